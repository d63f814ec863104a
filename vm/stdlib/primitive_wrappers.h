// vm/stdlib/primitive_wrappers.h: the objects that wrap a primitive value (Boolean, Number, String and Date objects), and ToObject of primitives.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Name of the internal property in which a wrapper object keeps its primitive value.
extern const char* const PRIMITIVE_VALUE_PROPERTY;

/// ToObject of a primitive (installed as the conversions' wrapper maker by the standard library
/// set-up): a text becomes a new String object, a bool a new Boolean object and a number (real,
/// int32 or int64 as a real) a new Number object; other values answer CONVERT_NONE.
int32_t primitive_wrapper_make(ScriptValue* dst, const ScriptValue* primitive);
