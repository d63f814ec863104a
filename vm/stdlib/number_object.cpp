// vm/stdlib/number_object.cpp: the Number standard object.
#include "vm/stdlib/number_object.h"

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/convert.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/number_format.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/stdlib_setup.h"

// Builds the script-side Number class and carries out its calls. number_object_setup makes the
// prototype and the constructor, links them to each other and binds the constructor on the global
// object; it needs the Object and Function prototypes to exist by then. Calling Number converts
// its argument to a plain real, while constructing wraps the converted real in an object through
// number_object_new. The prototype's methods first unwrap self with number_of, then check their
// argument, then produce text through ToString or number_format. g_number_prototype is the shared
// state: the set-up writes it and number_object_new reads it.
ScriptObject* g_number_prototype = nullptr;
// Serves as the class tag on objects, the tag number_of tests for, and the property name the
// constructor is bound under, so changing it changes all three.
const char* const NUMBER_CLASS_NAME = "Number";

namespace {

// For the methods and the constructor's `prototype` slot; the constants and the primitive value
// use 0 instead, which leaves them fixed.
constexpr uint32_t ATTRIBUTES_METHOD = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;

const char* const MSG_CALL_NOT_A_NUMBER = "Number: the argument cannot be converted to a number";
const char* const MSG_TO_STRING_SELF = "Number.prototype.toString: this is not a Number object";
const char* const MSG_RADIX = "toString: the radix must be between 2 and 36";
// The 21 in these texts is typed out, so it has to be changed together with NUMBER_DIGIT_LIMIT.
const char* const MSG_FIXED_DIGITS = "toFixed: the digit count must be between 0 and 21";
const char* const MSG_EXPONENTIAL_DIGITS = "toExponential: the digit count must be between 0 and 21";
const char* const MSG_PRECISION = "toPrecision: the precision must be between 1 and 21";

// The primitive value of a Number object (self), or false when self is not one.
bool number_of(ScriptObject* self, double* out)
{
    // The class name decides, so the prototype itself passes too and its methods work on it as the
    // number 0.
    if (!self || !object_class_is(self, NUMBER_CLASS_NAME)) return false;
    // A missing or non-real slot reads as 0 and still counts as a Number object.
    const ScriptValue* slot = object_find_slot(self, PRIMITIVE_VALUE_PROPERTY);
    *out = slot && value_kind(slot) == VALUE_REAL ? slot->real : 0.0;
    return true;
}

// ToNumber of a value, the conversion's answer in *code.
double to_number(const ScriptValue* v, int32_t* code)
{
    ScriptValue n;
    value_set_released(&n);
    *code = value_to_number(&n, v);
    // When the conversion leaves no real behind, the answer is NaN; callers that care why look at
    // the code.
    const double d = value_kind(&n) == VALUE_REAL ? n.real : std::nan("");
    value_clear(&n);
    return d;
}

// ToInteger of an argument as a 32-bit integer (out-of-range values as INT32_MIN, so they fail
// every digit-count test).
int32_t integer_argument(const ScriptValue* arg) { return real_to_int32_trunc(value_to_integer(arg)); }

void decimal_text(ScriptValue* result, double v)
{
    ScriptValue number, text;
    value_set_released(&text);
    value_set_released(&number);
    value_set_real(&number, v);
    value_to_string(&text, &number);
    // The old result is released before the new text replaces it. `text` is not cleared
    // afterwards, because its string now belongs to the result.
    value_clear(result);
    *result = text;
}

void set_text(ScriptValue* result, const std::string& text) { value_set_string(result, text.c_str()); }

struct Method {
    // The length goes to native_function_object_new, so it becomes both the `length` property and
    // the number of slots the native is said to read.
    const char* name;
    NativeFunction native;
    int32_t length;
};
// toString is listed with 0 although it can take a radix: it touches args[0] only after checking
// argc.
const Method METHODS[] = {
    {"toString", number_proto_to_string, 0},
    {"toLocaleString", number_proto_to_locale_string, 0},
    {"valueOf", number_proto_value_of, 0},
    {"toFixed", number_proto_to_fixed, 1},
    {"toExponential", number_proto_to_exponential, 1},
    {"toPrecision", number_proto_to_precision, 1},
};

double smallest_subnormal()
{
    // Only the lowest mantissa bit is set, with sign and exponent zero, which is 2^-1074 or about
    // 4.94e-324, the smallest positive double. memcpy moves the bits without breaking the aliasing
    // rules.
    const uint64_t bits = 1;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

ScriptObject* number_object_new(double value)
{
    ScriptObject* number = plain_object_new();
    // Storing the property can allocate, and nothing else refers to the new object yet.
    gc_root_push(number);
    number->class_name = NUMBER_CLASS_NAME;
    // Before the set-up and after shut-down the object keeps the Object prototype that
    // plain_object_new gave it.
    if (g_number_prototype) {
        number->prototype = g_number_prototype;
        gc_write_barrier(number, g_number_prototype);
    }
    object_set_real(number, PRIMITIVE_VALUE_PROPERTY, value, 0);
    gc_root_pop();
    return number;
}

void number_object_setup()
{
    ScriptObject* prototype = plain_object_new();
    g_number_prototype = prototype;
    // Has to follow the assignment above, since a null variable is ignored. It also precedes the
    // allocations below, so the prototype is already kept when they run.
    stdlib_object_keep(&g_number_prototype);
    prototype->class_name = NUMBER_CLASS_NAME;
    object_set_real(prototype, PRIMITIVE_VALUE_PROPERTY, 0.0, 0);
    for (const Method& m : METHODS)
        object_set_object(prototype, m.name, native_function_object_new(m.native, m.length, false), ATTRIBUTES_METHOD);

    FunctionObject* ctor = native_function_object_new(number_constructor_call, 0, false);
    // Held until the constructor is fully filled in and bound, as the property stores below may
    // allocate.
    gc_root_push(ctor);
    // The function object was made without a construct hook; setting this one is what lets `new
    // Number` give a Number object instead of a plain one.
    ctor->construct = number_constructor_construct;
    ctor->prototype = g_object_prototype;  // not the Function prototype: no call, apply or bind of its own
    gc_write_barrier(ctor, g_object_prototype);
    object_set_object(prototype, "constructor", ctor, 0);
    object_set_real(ctor, "MAX_VALUE", 1.7976931348623157e308, 0);
    object_set_real(ctor, "MIN_VALUE", smallest_subnormal(), 0);
    object_set_real(ctor, "NaN", std::nan(""), 0);
    object_set_real(ctor, "NEGATIVE_INFINITY", -HUGE_VAL, 0);
    object_set_real(ctor, "POSITIVE_INFINITY", HUGE_VAL, 0);
    // Instance-of reads this slot: if it held no object, function_has_instance would answer 2 and
    // the caller would throw. It is written in place, so the old value is released first and the
    // write barrier is issued by hand.
    if (ScriptValue* slot = object_slot_at(ctor, prototype_slot_id())) {
        value_clear(slot);
        slot->object = prototype;
        slot->kind = VALUE_OBJECT;
        slot->flags = ATTRIBUTES_METHOD;
        gc_write_barrier(ctor, prototype);
    }
    if (g_global_object) object_set_object(g_global_object, NUMBER_CLASS_NAME, ctor, 0);
    gc_root_pop();
}

void number_constructor_call(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc < 1) {
        value_set_real(result, 0.0);
        return;
    }
    int32_t code;
    const double d = to_number(&args[0], &code);
    // No number can be made from the argument, and no exception exists yet, so one is thrown here.
    if (code == CONVERT_NONE) {
        script_throw_type_error(MSG_CALL_NOT_A_NUMBER);
        return;
    }
    // The conversion itself has already thrown; that exception stands and the result is left
    // untouched.
    if (code == CONVERT_THROWN) return;
    value_set_real(result, d);
}

void number_constructor_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                  const ScriptValue* args)
{
    int32_t code = CONVERT_DONE;
    const double d = argc < 1 ? 0.0 : to_number(&args[0], &code);
    value_set_object(result, number_object_new(d));
}

void number_proto_value_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    value_set_real(result, v);
}

void number_proto_to_locale_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t,
                                   const ScriptValue*)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    // The text is the same as toString without a radix, with no grouping or local decimal sign:
    // 1234.5 stays "1234.5".
    decimal_text(result, v);
}

void number_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                            const ScriptValue* args)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(MSG_TO_STRING_SELF);
        return;
    }
    int32_t radix = 10;
    // The radix is truncated to an integer, so 16.9 counts as 16.
    if (argc == 1 && value_kind(&args[0]) != VALUE_UNDEFINED) radix = integer_argument(&args[0]);
    if (radix == 10) {
        decimal_text(result, v);
        return;
    }
    if (radix < 2 || radix > 36) {
        script_throw_range_error(MSG_RADIX);
        return;
    }
    // number_radix_text must not get an infinity: its loop for large integers divides by the radix
    // until the value is small enough, which infinity never becomes. The radix test comes first,
    // so a bad radix throws for infinities too.
    if (std::isinf(v)) {
        decimal_text(result, v);
        return;
    }
    // For 255.5 in radix 16 the integer part gives f and f, and 0.5 * 16 gives the digit 8 with
    // nothing left, so the text is "ff.8".
    set_text(result, number_radix_text(v, radix));
}

void number_proto_to_fixed(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    const int32_t digits = argc >= 1 ? integer_argument(&args[0]) : 0;
    // Checked before the value is looked at, so a bad count throws even for NaN.
    if (digits < 0 || digits > NUMBER_DIGIT_LIMIT) {
        script_throw_range_error(MSG_FIXED_DIGITS);
        return;
    }
    // NaN needs its own branch because it fails the 1e21 comparison and would reach the C
    // formatter. From 1e21 up, infinities included, ToString's form is used, so fixed texts have
    // at most 21 digits before the point and 21 after it, well within the formatter's buffer.
    if (std::isnan(v)) set_text(result, "NaN");
    else if (std::fabs(v) >= 1e21) decimal_text(result, v);
    else set_text(result, number_fixed_text(v, digits));
}

void number_proto_to_exponential(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                 const ScriptValue* args)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    int32_t digits = NUMBER_EXPONENTIAL_DEFAULT_DIGITS;
    // An undefined argument counts as none, so the default of six digits applies: 1234.5 gives
    // "1.234500e+03".
    if (argc >= 1 && value_kind(&args[0]) != VALUE_UNDEFINED) {
        digits = integer_argument(&args[0]);
        if (digits < 0 || digits > NUMBER_DIGIT_LIMIT) {
            script_throw_range_error(MSG_EXPONENTIAL_DIGITS);
            return;
        }
    }
    if (std::isnan(v)) set_text(result, "NaN");
    else set_text(result, number_exponential_text(v, digits));
}

void number_proto_to_precision(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                               const ScriptValue* args)
{
    double v;
    if (!number_of(self, &v)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    // Without a precision no rounding takes place and the plain decimal text is returned; this has
    // to come before the conversion, which would turn undefined into a number.
    if (argc < 1 || value_kind(&args[0]) == VALUE_UNDEFINED) {
        decimal_text(result, v);
        return;
    }
    const int32_t precision = integer_argument(&args[0]);
    // The lower bound is 1, not 0 as in the two methods above, because a number cannot be shown
    // with no significant digits.
    if (precision < 1 || precision > NUMBER_DIGIT_LIMIT) {
        script_throw_range_error(MSG_PRECISION);
        return;
    }
    // 123 with precision 5 first formats as "123", then gets the two missing digits and becomes
    // "123.00"; 1234.5 with precision 2 gives "1.2e+03".
    if (std::isnan(v)) set_text(result, "NaN");
    else set_text(result, number_precision_text(v, precision));
}
