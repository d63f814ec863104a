// runtime/convert.cpp: the script type conversions on the program's value kinds.
//
// The program has more value kinds than the standard has types: int32, int64 and bool values are
// numbers or booleans held differently; arrays, pointers, accessor references, iterators and
// unset values have no standard counterpart and either raise a runtime error or convert to a
// fixed text.
#include "runtime/convert.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <utf8proc.h>

#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/number_text.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"

// Converts script values between kinds: to primitive, boolean, number, integer, 32-bit integers,
// text and object. Number and text conversions first reduce an object through value_to_primitive,
// which calls its toString or valueOf method, and then hand the primitive to a helper that
// switches on the kind. The integer conversions build on value_to_number, and text_to_number does
// the parsing for strings. Script code can run during these steps, so most functions return a
// CONVERT_ code, which callers check before using the result. Temporary primitives are owned
// locally and cleared before returning.
const char* const VALUE_UNKNOWN_KIND_TEXT = "unknown";
const char* const DATE_CLASS_NAME = "Date";
// While this is null, value_to_object answers CONVERT_NONE for numbers, strings and booleans.
PrimitiveWrapperMaker g_to_object_wrapper = nullptr;

namespace {

constexpr uint64_t NAN_BITS = 0x7FFFFFFFFFFFFFFFull;
// The first double above the int64 range; low_word tests against it before casting.
constexpr double TWO_POW_63 = 9223372036854775808.0;

// Copies the fixed bit pattern into a double, so every NaN made here has the same bits.
double nan_value()
{
    double d;
    memcpy(&d, &NAN_BITS, sizeof d);
    return d;
}

// Overwrites the fields without releasing what was there, so `dst` must not hold a string or
// object reference, which would be lost.
void set_real_fresh(ScriptValue* dst, double d)
{
    dst->real = d;
    dst->flags = 0;
    dst->kind = VALUE_REAL;
}

bool is_callable(const ScriptValue* v)
{
    // The kind is tested first because the object field is meaningful only for objects.
    return value_kind(v) == VALUE_OBJECT && object_is_function(v->object);
}

// The hexadecimal form: `p` points at the first digit after 0x. The digits accumulate in 32 bits
// and wrap around (0x80000000 is -2147483648; longer numbers keep their low 32 bits). Unsigned
// arithmetic gives that wrap-around without signed overflow.
double read_hex(const char*& p)
{
    uint32_t value = 0;
    while (char_is_digit_in_base(static_cast<unsigned char>(*p), 16)) {
        // For "1F" the value goes from 1 to 1 x 16 + 15 = 31.
        value = value * 16u + static_cast<uint32_t>(digit_value_in_base(static_cast<unsigned char>(*p), 16));
        ++p;
    }
    return static_cast<double>(static_cast<int32_t>(value));
}

// Reads with strtod from `p`; when it accepts nothing, reading stays at p and the result is NaN
// (the trailing text then decides, which also gives NaN).
double read_decimal(const char*& p)
{
    char* end = nullptr;
    double d = text_strtod(p, &end);
    if (end == p)
        return nan_value();
    p = end;
    return d;
}

int32_t number_from_primitive(ScriptValue* dst, const ScriptValue* src);

}  // namespace

// ---- Digits and white space -------------------------------------------------------------

bool char_is_digit_in_base(uint32_t c, int32_t base)
{
    return digit_value_in_base(c, base) >= 0;
}

int32_t digit_value_in_base(uint32_t c, int32_t base)
{
    int32_t value;
    if (c >= '0' && c <= '9')
        value = static_cast<int32_t>(c - '0');
    else if (c >= 'a' && c <= 'z')
        value = static_cast<int32_t>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z')
        value = static_cast<int32_t>(c - 'A') + 10;
    else
        return -1;
    // A digit must lie below the base: 'f' gives 15 in base 16 and -1 in base 10. Letters reach 35
    // at most, and a base above 36 rejects every character.
    return value < base && base <= 36 ? value : -1;
}

bool codepoint_is_white_space(uint32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x2028:
        return true;
    default:
        break;
    }
    // Without this exit, controls such as 0x01 would count as white space, because their category
    // Cc lies in the range accepted below.
    if (c <= 0xA0)
        return false;
    // Above U+00A0 the general category decides: spacing marks (Mc), the three separators (Zs,
    // Zl, Zp) and the other-categories Cc, Cf, Cs and Co. A code point past Unicode reads the
    // lookup's first record, whose category (unassigned) is none of them.
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // The range test relies on the order of the utf8proc enumeration, where the separators are
    // directly followed by Cc, Cf, Cs and Co.
    return category == UTF8PROC_CATEGORY_MC ||
           (category >= UTF8PROC_CATEGORY_ZS && category <= UTF8PROC_CATEGORY_CO);
}

// ---- ToNumber's text grammar ------------------------------------------------------------

double text_to_number(const char* text)
{
    // A null, empty or all-blank text is the number 0, not NaN.
    if (text == nullptr || text[0] == '\0')
        return 0.0;
    const char* p = text;
    // Leading white space.
    for (;;) {
        if (*p == '\0')
            return 0.0;
        // Decoding advances a copy, so `p` still points at the first character that is not white
        // space when the loop ends.
        const char* next = p;
        if (!codepoint_is_white_space(utf8_decode_next(next)))
            break;
        p = next;
    }

    double result;
    const char c = *p;
    if (c == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // A bare "0x" is NaN; at least one digit has to follow the prefix.
        if (!char_is_digit_in_base(static_cast<unsigned char>(*p), 16))
            return nan_value();
        result = read_hex(p);
    } else if (c == 'I') {
        // Only the full, case-sensitive word is accepted, so "Inf" gives NaN.
        if (strncmp(p, "Infinity", 8) != 0)
            return nan_value();
        result = std::numeric_limits<double>::infinity();
        p += 8;
    } else if (c == '-' || c == '+') {
        if (strncmp(p + 1, "Infinity", 8) == 0) {
            result = c == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            // Nine characters are the sign and the eight letters of the word.
            p += 9;
        } else {
            result = read_decimal(p);
        }
    } else if ((c >= '0' && c <= '9') || c == '.') {
        result = read_decimal(p);
    } else {
        return nan_value();
    }

    // Only white space may follow.
    while (*p != '\0') {
        // The decoder moves `p` on by itself. "12 " passes and stays 12, while "12px" stops at 'p'
        // and becomes NaN.
        if (!codepoint_is_white_space(utf8_decode_next(p)))
            return nan_value();
    }
    return result;
}

// ---- ToPrimitive ------------------------------------------------------------------------

void object_get_property_value(ScriptObject* object, ScriptValue* out, const char* name)
{
    // Set before the checks, so a null argument or a missing property leaves `out` unset.
    value_init_unset(out);
    if (object == nullptr || name == nullptr)
        return;
    ScriptValue found;
    if (object_get_property(object, &found, name) == VALUE_UNSET)
        return;
    if (value_is_accessor(&found)) {
        ScriptValue result;
        value_set_released(&result);
        // An accessor's value is what its getter returns, and the getter runs script code with
        // `object` as its receiver.
        accessor_call_getter(object, &result, &found);
        *out = result;  // moves the reference the getter's result holds
        return;
    }
    *out = found;  // the lookup's copy is owned: it moves into out
}

int32_t object_default_value(ScriptObject* object, ScriptValue* dst, uint32_t hint)
{
    // The hint picks which method is tried first: a string hint starts with toString, a numeric
    // one with valueOf. With other hints only objects of the Date class start with toString.
    bool string_first;
    if (hint == VALUE_STRING)
        string_first = true;
    else if (hint == VALUE_REAL || hint == VALUE_INT32 || hint == VALUE_INT64)
        string_first = false;
    else
        string_first = object != nullptr && object->class_name != nullptr &&
                       strcmp(object->class_name, DATE_CLASS_NAME) == 0;
    const char* const order[2] = {string_first ? "toString" : "valueOf", string_first ? "valueOf" : "toString"};

    for (const char* name : order) {
        ScriptValue method;
        object_get_property_value(object, &method, name);
        // A missing or non-callable property is not an error; the other method gets its turn.
        if (!is_callable(&method)) {
            value_clear(&method);
            continue;
        }
        ScriptValue result;
        value_set_released(&result);
        const int32_t code = function_object_call(object, &result, static_cast<FunctionObject*>(method.object), 0, nullptr);
        // The method is released before the code is examined, so each outcome below has already
        // given up that reference.
        value_clear(&method);
        if (code == CONVERT_THROWN) {
            value_clear(&result);
            return CONVERT_THROWN;
        }
        // A primitive ends the search. Its reference moves to `dst`, so `result` must not be
        // cleared on this path; an object result is cleared and the next method is tried.
        if (value_is_primitive(&result)) {
            *dst = result;  // the destination takes the result's reference
            return CONVERT_DONE;
        }
        value_clear(&result);
    }
    // Neither method gave a primitive, and `dst` has not been written.
    return CONVERT_NONE;
}

int32_t value_to_primitive(ScriptValue* dst, const ScriptValue* src, uint32_t hint)
{
    switch (value_kind(src)) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_UNDEFINED: case VALUE_INT32:
    case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL:
        // The old content of `dst` is not released here, so callers pass a value that owns
        // nothing.
        value_set_released(dst);
        value_copy(dst, src);
        return CONVERT_DONE;
    case VALUE_OBJECT:
        return object_default_value(src->object, dst, hint);
    default:
        runtime_error_fmt("cannot convert a value of kind %u to a primitive value", static_cast<unsigned>(value_kind(src)));
        return CONVERT_NONE;
    }
}

// ---- ToBoolean, ToNumber, ToInteger, ToInt32, ToUint32 ----------------------------------

bool value_to_bool(const ScriptValue* v)
{
    switch (value_kind(v)) {
    // Both zeros and NaN are false.
    case VALUE_REAL: return !(v->real == 0.0 || std::isnan(v->real));
    case VALUE_INT32: return v->i32 != 0;
    case VALUE_INT64: return v->i64 != 0;
    // Booleans keep their state in the real field, which is why number_from_primitive can treat
    // them like reals.
    case VALUE_BOOL: return v->real != 0.0;
    // Only the length counts, so the texts "0" and "false" are both true.
    case VALUE_STRING: return v->text != nullptr && v->text->length > 0;
    case VALUE_OBJECT: return true;
    case VALUE_UNDEFINED: case VALUE_NULL: return false;
    default:
        runtime_error_fmt("cannot convert a value of kind %u to a boolean", static_cast<unsigned>(value_kind(v)));
        return false;
    }
}

namespace {

int32_t number_from_primitive(ScriptValue* dst, const ScriptValue* src)
{
    switch (value_kind(src)) {
    case VALUE_REAL: case VALUE_BOOL: set_real_fresh(dst, src->real); return CONVERT_DONE;
    case VALUE_INT32: set_real_fresh(dst, static_cast<double>(src->i32)); return CONVERT_DONE;
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
    case VALUE_INT64: set_real_fresh(dst, static_cast<double>(src->i64)); return CONVERT_DONE;
    case VALUE_UNDEFINED: set_real_fresh(dst, nan_value()); return CONVERT_DONE;
    case VALUE_NULL: set_real_fresh(dst, 0.0); return CONVERT_DONE;
    case VALUE_STRING:
        set_real_fresh(dst, text_to_number(src->text != nullptr ? src->text->text : nullptr));
        return CONVERT_DONE;
    default:
        return CONVERT_DONE;  // nothing written for kinds without a number
    }
}

}  // namespace

int32_t value_to_number(ScriptValue* dst, const ScriptValue* src)
{
    // Kinds other than objects need no script call and skip the temporary.
    if (value_kind(src) != VALUE_OBJECT)
        return number_from_primitive(dst, src);
    ScriptValue primitive;
    // value_to_primitive may fail without writing its destination, so the temporary needs a
    // defined state for the value_clear that follows.
    value_set_released(&primitive);
    const int32_t code = value_to_primitive(&primitive, src, VALUE_REAL);
    if (code != CONVERT_DONE) {
        value_clear(&primitive);
        return code;
    }
    const int32_t result = number_from_primitive(dst, &primitive);
    value_clear(&primitive);
    return result;
}

double value_to_integer(const ScriptValue* v)
{
    ScriptValue number;
    // The preset 0 is the answer for kinds that number_from_primitive leaves unwritten.
    set_real_fresh(&number, 0.0);
    // A failed conversion, a thrown one included, also reads as 0, since this function has no code
    // to return.
    if (value_to_number(&number, v) != CONVERT_DONE || value_kind(&number) != VALUE_REAL)
        return 0.0;
    const double x = number.real;
    if (std::isnan(x))
        return 0.0;
    if (x == 0.0 || std::isinf(x))
        return x;
    // Rounds toward zero: 2.7 gives 2 and -2.7 gives -2.
    return std::trunc(x);
}

namespace {

// Steps shared by ToInt32 and ToUint32: the low 32 bits of the number truncated to 64 bits;
// false (result +0) for NaN, infinities, zeros and magnitudes of 2^63 and more.
int32_t low_word(ScriptValue* dst, const ScriptValue* src, uint32_t& word, bool& nonzero)
{
    ScriptValue number;
    set_real_fresh(&number, 0.0);
    const int32_t code = value_to_number(&number, src);
    // On failure `dst` stays as the caller left it.
    if (code != CONVERT_DONE)
        return code;
    set_real_fresh(dst, 0.0);
    nonzero = false;
    const double x = value_kind(&number) == VALUE_REAL ? number.real : 0.0;
    if (std::isnan(x) || std::isinf(x) || x == 0.0)
        return CONVERT_DONE;
    const double n = std::trunc(x);
    // Casting a double outside the int64 range is undefined in C++, so the test must come before
    // the cast. It also catches -2^63, which would fit, but the low word of that is 0 anyway.
    if (std::fabs(n) >= TWO_POW_63)
        return CONVERT_DONE;
    // Going through uint64 makes negative numbers wrap: -1 gives 0xFFFFFFFF, and 4294967297 gives
    // 1.
    word = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(n)));
    // Tells that `word` was taken, not that it differs from zero: 0.5 arrives here with a word of
    // 0.
    nonzero = true;
    return CONVERT_DONE;
}

}  // namespace

int32_t value_to_int32(ScriptValue* dst, const ScriptValue* src)
{
    uint32_t word = 0;
    bool nonzero = false;
    const int32_t code = low_word(dst, src, word, nonzero);
    // The word is read as signed, so 3000000000 becomes -1294967296.
    if (code == CONVERT_DONE && nonzero)
        dst->real = static_cast<double>(static_cast<int32_t>(word));
    return code;
}

int32_t value_to_uint32(ScriptValue* dst, const ScriptValue* src)
{
    uint32_t word = 0;
    bool nonzero = false;
    const int32_t code = low_word(dst, src, word, nonzero);
    // The same word read as unsigned: -1 becomes 4294967295.
    if (code == CONVERT_DONE && nonzero)
        dst->real = static_cast<double>(word);
    return code;
}

// ---- ToString ---------------------------------------------------------------------------

namespace {

int32_t string_from_primitive(ScriptValue* dst, const ScriptValue* src)
{
    char buffer[256];
    switch (value_kind(src)) {
    case VALUE_REAL: {
        // NaN, the infinities and zero have fixed texts and are settled before number_to_text;
        // negative zero also prints as "0".
        const double x = src->real;
        if (std::isnan(x))
            value_set_string(dst, "NaN");
        else if (std::isinf(x))
            value_set_string(dst, x < 0 ? "-Infinity" : "Infinity");
        else if (x == 0.0)
            value_set_string(dst, "0");
        else if (number_to_text(buffer, &x, 0, sizeof buffer) != nullptr)
            value_set_string(dst, buffer);
        else
            value_set_string(dst, "NaN");  // unreachable: 256 bytes hold every double
        return CONVERT_DONE;
    }
    case VALUE_INT32:
    case VALUE_INT64: {
        // to_chars writes no terminator, so one byte of the buffer is held back for it.
        const int64_t n = value_kind(src) == VALUE_INT32 ? src->i32 : src->i64;
        *std::to_chars(buffer, buffer + sizeof buffer - 1, n).ptr = '\0';
        value_set_string(dst, buffer);
        return CONVERT_DONE;
    }
    case VALUE_STRING:
        value_copy(dst, src);
        return CONVERT_DONE;
    case VALUE_UNDEFINED: value_set_string(dst, "undefined"); return CONVERT_DONE;
    case VALUE_NULL: value_set_string(dst, "null"); return CONVERT_DONE;
    case VALUE_BOOL: value_set_string(dst, src->real != 0.0 ? "true" : "false"); return CONVERT_DONE;
    default:
        // Kinds such as arrays get a fixed text here and raise no error, unlike in value_to_bool.
        value_set_string(dst, VALUE_UNKNOWN_KIND_TEXT);
        return CONVERT_DONE;
    }
}

}  // namespace

int32_t value_to_string(ScriptValue* dst, const ScriptValue* src)
{
    // `dst` is reset before `src` is read, so the two must be different values. After a failed
    // conversion it stays unset.
    value_init_unset(dst);
    if (value_kind(src) != VALUE_OBJECT)
        return string_from_primitive(dst, src);
    ScriptValue primitive;
    value_set_released(&primitive);
    // The string hint makes toString the first method tried.
    const int32_t code = value_to_primitive(&primitive, src, VALUE_STRING);
    if (code != CONVERT_DONE) {
        value_clear(&primitive);
        return code;
    }
    const int32_t result = string_from_primitive(dst, &primitive);
    value_clear(&primitive);
    return result;
}

// ---- ToObject ---------------------------------------------------------------------------

int32_t value_to_object(ScriptValue* dst, const ScriptValue* src)
{
    switch (value_kind(src)) {
    case VALUE_OBJECT:
        value_set_released(dst);
        value_copy(dst, src);
        return CONVERT_DONE;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // Undefined and null have no object form; no error is raised here, so the caller has to
        // act on the code.
        return CONVERT_NONE;
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: case VALUE_STRING: case VALUE_BOOL: {
        // The wrapper objects come from the standard library's constructors; without them there
        // is no conversion yet.
        if (g_to_object_wrapper == nullptr)
            return CONVERT_NONE;
        // Integers are widened to a real first, so the wrapper maker sees only reals, strings and
        // booleans.
        if (value_kind(src) == VALUE_INT32 || value_kind(src) == VALUE_INT64) {
            ScriptValue real;
            set_real_fresh(&real, value_kind(src) == VALUE_INT32 ? static_cast<double>(src->i32)
                                                                 : static_cast<double>(src->i64));
            return g_to_object_wrapper(dst, &real);
        }
        return g_to_object_wrapper(dst, src);
    }
    default:
        runtime_error_fmt("cannot convert a value of kind %u to an object", static_cast<unsigned>(value_kind(src)));
        return CONVERT_NONE;
    }
}

// ---- Kinds ------------------------------------------------------------------------------

bool value_kinds_differ(uint32_t a, uint32_t b)
{
    if (a == b)
        return false;
    // Besides treating such kinds as different, this keeps the shift counts below the width of the
    // mask.
    if (a > 13 || b > 13)
        return true;
    constexpr uint32_t NUMERIC = (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) | (1u << VALUE_BOOL);
    // Two kinds that both hold numbers count as alike, so int32 against bool gives false, while
    // string against real gives true.
    return !(((NUMERIC >> a) & 1u) && ((NUMERIC >> b) & 1u));
}
