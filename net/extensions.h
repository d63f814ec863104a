// net/extensions.h: the functions of the game's extension packages, as the built-in name lookups see them.
#pragma once
#include <cstdint>

/// Index of the extension function with that name, or -1.
int32_t extension_find_id(const char* name);
/// Declared argument count of extension function `index`, or -100 (unknown) when there is none.
int32_t extension_arg_count(int32_t index);

struct ScriptValue;
/// Calls extension function `index` with the arguments, writing its result; false for an
/// unknown index.
bool extension_call(int32_t index, int32_t argc, const ScriptValue* args, ScriptValue* result);
