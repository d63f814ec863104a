// vm/stdlib/string_units.h: UTF-16 positions in UTF-8 texts, as the String object counts them.
//
// The String natives count positions in UTF-16 units computed from the UTF-8 text (a code point
// above U+FFFF counts two). The units come from the text object (text_utf16_units), which works
// them out once and keeps them, so a position costs the same in a long text as in a short one.
#pragma once
#include <cstdint>

#include "runtime/text.h"

struct ScriptValue;

/// The UTF-16 unit at `index` of a string value's text; 0 when the index is negative or at or
/// past the end (and for a value that is not a string).
uint16_t utf16_unit_at(const ScriptValue* string, int32_t index);
/// The first position from `start` at which the needle's units all equal the haystack's; an empty
/// needle gives min(start, haystack count); a start at or past the haystack's count, or no
/// occurrence, gives -1.
int32_t utf16_index_of(const Utf16Units& haystack, const Utf16Units& needle, int32_t start);
/// `result` becomes a new string of units [start, start + count) of a text (utf16_units_to_text).
void utf16_range_to_text(const Utf16Units& units, ScriptValue* result, int32_t start, int32_t count);
/// UTF-16 units as a new string value in `result`: a surrogate pair is one code point; a high
/// surrogate that is the last unit, or a low one without a high one before it, is a code point of
/// its own; a high surrogate followed by anything but a low one is dropped. Each code point is
/// written as standard UTF-8 (surrogates in three bytes); a code point 0 ends the text.
void utf16_units_to_text(const uint16_t* units, int32_t count, ScriptValue* result);
