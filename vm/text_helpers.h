// vm/text_helpers.h: checked text parsers.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/log.h"
#include "runtime/text_buffer.h"

struct ScriptValue;

// ---- Checked parsers --------------------------------------------------------------------
// Each parses from the start of the text (leading white space skipped, as the C library does)
// in the "C" locale whatever the process locale. Nothing parsed sets `failed` and, when
// `report` is set, raises a formatted runtime error naming the text.

bool text_to_bool_checked(const char* text, bool report, bool& failed);
double text_to_real_checked(const char* text, bool report, bool& failed);
int64_t text_to_int_checked(const char* text, bool report, bool& failed);
