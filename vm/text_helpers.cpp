// vm/text_helpers.cpp: checked text parsers.
#include "vm/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/error.h"
#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/value.h"

namespace {

// Every parse failure report quotes the text; a null text reads as empty.
const char* quoted(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// ---- Checked parsers --------------------------------------------------------------------

bool text_to_bool_checked(const char* text, bool report, bool& failed)
{
    failed = false;
    bool value = false;
    if (text == nullptr || !text_parse_bool(text, &value)) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to a boolean", quoted(text));
        return false;
    }
    return value;
}

double text_to_real_checked(const char* text, bool report, bool& failed)
{
    failed = false;
    char* end = nullptr;
    double value = text != nullptr ? text_strtod(text, &end) : 0.0;
    if (text == nullptr || end == text) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to a number", quoted(text));
        return 0.0;
    }
    return value;
}

int64_t text_to_int_checked(const char* text, bool report, bool& failed)
{
    failed = false;
    char* end = nullptr;
    long long value = text != nullptr ? text_strtoll(text, &end) : 0;
    if (text == nullptr || end == text) {
        failed = true;
        if (report)
            runtime_error_fmt("unable to convert string \"%s\" to an integer", quoted(text));
        return 0;
    }
    return value;
}
