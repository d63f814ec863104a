// net/extensions.cpp: the functions of the game's extension packages, as the built-in name lookups see them.
// Seam: extension packages are not loaded yet, so no name is an extension function, no index
// has an argument count and no index can be called.
#include "net/extensions.h"

#include "runtime/builtin_registry.h"

int32_t extension_find_id(const char*) { return -1; }
int32_t extension_arg_count(int32_t) { return FUNCTION_ARGC_UNKNOWN; }
bool extension_call(int32_t, int32_t, const ScriptValue*, ScriptValue*) { return false; }
