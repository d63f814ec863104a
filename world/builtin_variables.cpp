// world/builtin_variables.cpp: the table of built-in variables.
// Seam: no built-in variable is registered yet, so no name is a built-in variable and every
// index answers the fixed text; the game world's variable registry replaces this file.
#include "world/builtin_variables.h"

int32_t builtin_variable_find(const char*) { return -1; }

const char* builtin_variable_name(int32_t) { return "<no built-in variable>"; }
