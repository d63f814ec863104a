// vm/stdlib/kind_builtins.h: the game API's kind tests, number tests, kind name and explicit conversions.
//
// The kind tests read their argument without any reader (no conversion, no error) and compare
// the whole kind word, markers included, so a real carrying a container marker is not a real
// here; each answers the real 1 or 0. Each conversion sets the result's kind before it reads
// the argument: when the accessor reports and errors are trapped, the result is the target kind
// with the accessor's default payload.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

#define KIND_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
KIND_BUILTIN(builtin_value_is_bool);
KIND_BUILTIN(builtin_value_is_real);
KIND_BUILTIN(builtin_value_is_string);
KIND_BUILTIN(builtin_value_is_array);
KIND_BUILTIN(builtin_value_is_undefined);
KIND_BUILTIN(builtin_value_is_int32);
KIND_BUILTIN(builtin_value_is_int64);
KIND_BUILTIN(builtin_value_is_ptr);
KIND_BUILTIN(builtin_value_is_kind4);
KIND_BUILTIN(builtin_value_is_kind8);
KIND_BUILTIN(builtin_value_is_kind9);
/// Reads the argument with arg_double.
KIND_BUILTIN(builtin_value_is_nan);
KIND_BUILTIN(builtin_value_is_infinite);
/// The text of value_kind_name (a function object is named apart from other objects).
KIND_BUILTIN(builtin_value_kind_name);
KIND_BUILTIN(builtin_value_to_real);
KIND_BUILTIN(builtin_value_to_bool);
/// The text form of the value (value_append_text).
KIND_BUILTIN(builtin_value_to_string);
KIND_BUILTIN(builtin_value_to_int64);
/// The whole 64-bit payload of value_to_pointer_bits; the pointer owns nothing.
KIND_BUILTIN(builtin_value_to_ptr);
/// 1 when the argument is an object holding a function object, else 0 (not registered in the math family).
KIND_BUILTIN(builtin_value_is_method);
#undef KIND_BUILTIN
