// runtime/builtin_variables.cpp: the table of built-in variables.
// Seam: no built-in variable is registered yet, so no name is a built-in variable, every
// index answers the fixed text and the global group's mark stays above every index; the game
// world's variable registry replaces this file.
#include "runtime/builtin_variables.h"

#include <climits>

int32_t g_builtin_variable_mark = INT32_MAX;

int32_t builtin_variable_find(const char*) { return -1; }

const char* builtin_variable_name(int32_t) { return "<no built-in variable>"; }
