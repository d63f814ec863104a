// runtime/builtin_variables.h: the table of built-in variables (instance and global variables the runtime defines).
#pragma once
#include <cstdint>

/// Index of the first built-in variable of the global group; the ones below it are
/// per-instance. No built-in variable counts as global until the registry sets it.
extern int32_t g_builtin_variable_mark;

/// Index of the built-in variable with that name, or -1.
int32_t builtin_variable_find(const char* name);
/// The name of a built-in variable index, or a fixed text for an index outside the table.
const char* builtin_variable_name(int32_t index);
