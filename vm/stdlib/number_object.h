// vm/stdlib/number_object.h: the Number standard object: the constructor, its five constants, Number objects and the prototype's methods.
//
// A Number object is a plain object with the Number class name whose primitive value (a real,
// attribute word 0) sits under PRIMITIVE_VALUE_PROPERTY; the prototype is one of value 0. The
// constructor's prototype is the Object prototype. The methods accept only Number objects as
// self. Decimal texts are ToString's; see number_format.h for the others, and
// NUMBER_DIGIT_LIMIT for the most digits toFixed, toExponential and toPrecision accept.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The Number prototype (null until the set-up, and after shut-down).
extern ScriptObject* g_number_prototype;
/// The class-name text of Number objects and of the prototype.
extern const char* const NUMBER_CLASS_NAME;

/// Makes the prototype, its methods and the constructor, and binds `Number` on the global object.
void number_object_setup();
/// A new Number object holding `value`.
ScriptObject* number_object_new(double value);

#define NUMBER_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
/// Number called as a function: ToNumber of argument 0 (0 without one).
NUMBER_NATIVE(number_constructor_call);
/// new Number: a Number object of ToNumber of argument 0 (0 without one).
NUMBER_NATIVE(number_constructor_construct);
NUMBER_NATIVE(number_proto_value_of);
NUMBER_NATIVE(number_proto_to_locale_string);
/// Radix 2 to 36 from exactly one defined argument; otherwise (and for 10) the decimal text.
NUMBER_NATIVE(number_proto_to_string);
NUMBER_NATIVE(number_proto_to_fixed);
NUMBER_NATIVE(number_proto_to_exponential);
NUMBER_NATIVE(number_proto_to_precision);
#undef NUMBER_NATIVE
