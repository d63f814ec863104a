// world/builtins/method_values.h: making a method value from a built-in or a script for an instance.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Bit of the function argument that marks a built-in index; the low 24 bits are the index.
constexpr int32_t METHOD_BUILTIN_BIT = 0x1000000;

/// (target, function) → a function value: a function object argument as it is; a built-in
/// index (with METHOD_BUILTIN_BIT) as a new native function object for that built-in; a script's
/// code index as a new function object running the script with the target's first instance
/// (relative to the calling self and other) as its bound self. An unknown index leaves the
/// result as it was. Not registered as a built-in.
void builtin_method_make(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
