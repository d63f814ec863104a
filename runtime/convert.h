// runtime/convert.h: the script type conversions (ToPrimitive, ToBoolean, ToNumber, ToInteger, ToInt32, ToUint32, ToString, ToObject) and truncation of reals to integers.
//
// Conversions that may run script code answer a code: CONVERT_DONE, CONVERT_NONE (no conversion;
// the caller raises the TypeError it needs) or CONVERT_THROWN (a script exception is pending;
// the caller returns at once). Destinations must hold nothing that needs release: they are
// overwritten, not released.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Truncation toward zero of a real to a 32-bit or 64-bit integer. NaN and reals whose truncation
/// lies outside the type's range give the type's smallest value (INT32_MIN, INT64_MIN), as the
/// processor's own conversion does. Every conversion of a real that may be out of range goes
/// through these, never through a plain cast, whose result would be undefined.
inline int32_t real_to_int32_trunc(double d)
{
    return (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
}
inline int64_t real_to_int64_trunc(double d)
{
    return (d >= -9223372036854775808.0 && d < 9223372036854775808.0) ? static_cast<int64_t>(d) : INT64_MIN;
}

/// Rounding to the nearest 32-bit integer, a tie going to the even neighbour (the processor's
/// own rounding). NaN and reals whose rounding lies outside int32 give INT32_MIN, as truncation does.
inline int32_t real_to_int32_round(double d)
{
    if (!(d > -2147483648.5 && d < 2147483647.5)) return INT32_MIN;
    const double whole = __builtin_nearbyint(d);
    return static_cast<int32_t>(whole);
}

constexpr int32_t CONVERT_DONE = 0;
constexpr int32_t CONVERT_NONE = 1;
constexpr int32_t CONVERT_THROWN = 2;

/// The text ToString gives (and typeof gives) for kinds without a standard counterpart.
extern const char* const VALUE_UNKNOWN_KIND_TEXT;
/// The class name of Date objects: without a hint they convert to a primitive in String order.
extern const char* const DATE_CLASS_NAME;

/// ToPrimitive. `hint` is a value kind: VALUE_STRING is the String hint; VALUE_REAL, VALUE_INT32
/// and VALUE_INT64 the Number hint; anything else no hint.
int32_t value_to_primitive(ScriptValue* dst, const ScriptValue* src, uint32_t hint);
/// [[DefaultValue]]: calls toString/valueOf in the hint's order until one gives a primitive.
int32_t object_default_value(ScriptObject* object, ScriptValue* dst, uint32_t hint);
/// [[Get]] with getters: `out` becomes the property found through the prototype chain (a getter's
/// result for an accessor), or stays unset when there is none.
void object_get_property_value(ScriptObject* object, ScriptValue* out, const char* name);
/// ToBoolean; kinds without a conversion raise a runtime error and give false.
bool value_to_bool(const ScriptValue* v);
/// ToNumber; the destination becomes a real.
int32_t value_to_number(ScriptValue* dst, const ScriptValue* src);
/// ToInteger (failures read as +0).
double value_to_integer(const ScriptValue* v);
/// ToInt32 and ToUint32; the destination becomes a real holding the integer.
int32_t value_to_int32(ScriptValue* dst, const ScriptValue* src);
int32_t value_to_uint32(ScriptValue* dst, const ScriptValue* src);
/// ToString; the destination becomes a string value.
int32_t value_to_string(ScriptValue* dst, const ScriptValue* src);
/// ToObject: a wrapper object for numbers, texts and booleans, the object itself for objects.
int32_t value_to_object(ScriptValue* dst, const ScriptValue* src);

/// The standard library's wrapper constructors (Number, String, Boolean objects), installed when
/// it is set up. While null, ToObject of a number, text or boolean answers CONVERT_NONE.
using PrimitiveWrapperMaker = int32_t (*)(ScriptValue* dst, const ScriptValue* primitive);
extern PrimitiveWrapperMaker g_to_object_wrapper;

/// The kind test of strict equality: false when the kinds are equal or both are numeric
/// (real, int32, int64, bool); kinds above 13 differ from every other.
bool value_kinds_differ(uint32_t a, uint32_t b);

/// ToNumber's text grammar on a UTF-8 text (null reads as empty).
double text_to_number(const char* text);
/// The white space ToNumber skips: TAB, LF, VT, FF, CR, SP, NBSP and U+2028; above U+00A0 every
/// code point of the general categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co (so U+2029, U+FEFF and
/// the space separators, but also private-use characters and format characters such as U+200B).
bool codepoint_is_white_space(uint32_t code_point);
/// Digits of base n (up to 36): 0-9 then letters in either case.
bool char_is_digit_in_base(uint32_t c, int32_t base);
/// The digit's value, or -1 when `c` is not a digit of the base.
int32_t digit_value_in_base(uint32_t c, int32_t base);
