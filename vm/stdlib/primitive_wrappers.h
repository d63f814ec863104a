// vm/stdlib/primitive_wrappers.h: the objects that wrap a primitive value (Boolean, Number, String and Date objects), and ToObject of primitives.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Name of the internal property in which a wrapper object keeps its primitive value.
extern const char* const PRIMITIVE_VALUE_PROPERTY;

/// ToObject of a primitive (installed as the conversions' wrapper maker by the standard library
/// set-up): a number (real, int32 or int64 as a real) becomes a new Number object. Texts and
/// bools answer CONVERT_NONE until the String and Boolean objects exist.
int32_t primitive_wrapper_make(ScriptValue* dst, const ScriptValue* primitive);
