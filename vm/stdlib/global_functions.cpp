// vm/stdlib/global_functions.cpp: isNaN, isFinite, parseInt, parseFloat and the native of unsupported functions.
#include "vm/stdlib/global_functions.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/number_text.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/stdlib/error_classes.h"

const char* const PARSE_INT_MSG = "parseInt: the argument cannot be converted to a text";
const char* const PARSE_FLOAT_MSG = "parseFloat: the argument cannot be converted to a text";
const char* const NUMBER_TEST_MSG = "the argument cannot be converted to a number";
const char* const NOT_SUPPORTED_MSG = "this function is not supported";

namespace {

constexpr uint64_t NAN_BITS = 0x7FFFFFFFFFFFFFFFull;

void result_nan(ScriptValue* result)
{
    if (value_needs_release(result)) value_release(result);
    result->bits = NAN_BITS;
    result->flags = 0;
    result->kind = VALUE_REAL;
}

// Only these five bytes count as white space before a number (not vertical tab, no-break
// space or the other Unicode spaces).
bool parse_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// ToNumber of argument 0 (undefined without one). False when the conversion failed: a pending
// exception is left to unwind, a missing conversion is thrown as a TypeError.
bool number_argument(int32_t argc, const ScriptValue* args, double* out)
{
    ScriptValue undefined, number;
    value_set_released(&undefined);
    value_set_released(&number);
    const int32_t status = value_to_number(&number, argc > 0 ? &args[0] : &undefined);
    if (status != CONVERT_DONE) {
        value_clear(&number);
        if (status == CONVERT_NONE) script_throw_type_error(NUMBER_TEST_MSG);
        return false;
    }
    *out = value_kind(&number) == VALUE_REAL ? number.real : 0.0;
    return true;
}

// Argument 0 as a text (value_to_string); false after throwing the native's TypeError, or when an
// exception is already pending.
bool text_argument(const ScriptValue* args, ScriptValue* text, const char* message)
{
    value_set_released(text);
    const int32_t status = value_to_string(text, &args[0]);
    if (status == CONVERT_DONE && value_kind(text) == VALUE_STRING) return true;
    value_clear(text);
    if (status == CONVERT_NONE) script_throw_type_error(message);
    return false;
}

}  // namespace

void global_is_nan(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    double x = 0;
    if (!number_argument(argc, args, &x)) return;
    value_set_bool(result, std::isnan(x));
}

void global_is_finite(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    double x = 0;
    if (!number_argument(argc, args, &x)) return;
    value_set_bool(result, std::isfinite(x));
}

void global_parse_int(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 1 || !args) {
        result_nan(result);
        return;
    }
    ScriptValue text;
    if (!text_argument(args, &text, PARSE_INT_MSG)) return;
    int32_t radix = 0;
    if (argc >= 2) {
        ScriptValue r;
        value_set_released(&r);
        const int32_t status = value_to_int32(&r, &args[1]);
        if (status != CONVERT_DONE) {
            value_clear(&r);
            value_clear(&text);
            if (status == CONVERT_NONE) script_throw_type_error(NUMBER_TEST_MSG);
            return;
        }
        radix = int32_t(r.real);
    }
    const char* p = text.text && text.text->text ? text.text->text : "";
    while (parse_space(*p)) ++p;
    uint32_t sign = 1;
    if (*p == '-') {
        sign = uint32_t(-1);
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    const bool hex_prefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        radix = 10;
        if (hex_prefix) {
            radix = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        value_clear(&text);
        result_nan(result);
        return;
    } else if (radix == 16 && hex_prefix) {
        p += 2;
    }
    if (digit_value_in_base(static_cast<unsigned char>(*p), radix) < 0) {
        value_clear(&text);
        result_nan(result);
        return;
    }
    // The digits accumulate in 32 bits and wrap around; unsigned arithmetic gives that
    // wrap-around without signed overflow.
    uint32_t value = 0;
    for (int32_t d; (d = digit_value_in_base(static_cast<unsigned char>(*p), radix)) >= 0; ++p)
        value = value * uint32_t(radix) + uint32_t(d);
    value_clear(&text);
    value_set_real(result, double(int32_t(sign * value)));
}

void global_parse_float(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 1 || !args) {
        result_nan(result);
        return;
    }
    ScriptValue text;
    if (!text_argument(args, &text, PARSE_FLOAT_MSG)) return;
    const char* p = text.text && text.text->text ? text.text->text : "";
    while (parse_space(*p)) ++p;
    // strtod itself would also skip vertical tab: a number after one is no number here.
    if (*p == '\v') {
        value_clear(&text);
        result_nan(result);
        return;
    }
    char* end = nullptr;
    errno = 0;
    const double x = text_strtod(p, &end);
    const bool overflow = errno == ERANGE && std::isinf(x);
    const bool read = end != p;
    value_clear(&text);
    if (!read || overflow) result_nan(result);
    else value_set_real(result, x);
}

void native_not_supported(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    script_throw_reference_error(NOT_SUPPORTED_MSG);
}
