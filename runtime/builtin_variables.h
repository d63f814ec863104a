// runtime/builtin_variables.h: the table of built-in variables (instance and global variables the runtime defines).
//
// The table maps an index (the id compiled code uses for a built-in variable) to a name, a getter
// and an optional setter, and keeps a name index. The game world fills it once at start-up: the
// instance variables first, then the global ones; `g_builtin_variable_mark` separates the two.
#pragma once
#include <cstdint>

#include "runtime/instance.h"

/// Entries the table can hold.
inline constexpr int32_t BUILTIN_VARIABLE_MAX = 500;

extern BuiltinVariableEntry g_builtin_variables[BUILTIN_VARIABLE_MAX];
/// Entries in use (indices 0 .. count - 1).
extern int32_t g_builtin_variable_count;
/// Index of the first built-in variable of the global group; the ones below it are
/// per-instance. No built-in variable counts as global until the registry sets it.
extern int32_t g_builtin_variable_mark;

/// Shows the full-table message (a message box; tests put their own in its place).
extern void (*g_builtin_variable_full_message_test_seam)(const char* text);
/// The text of the full-table message.
extern const char* const BUILTIN_VARIABLE_FULL_TEXT;

/// Empties the table and the name index (the start of a registration pass).
void builtin_variables_begin();
/// Appends one entry (the name is copied); a null setter makes the variable read-only. A full
/// table shows the message and registers nothing.
void builtin_variable_register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
/// Index of the built-in variable with that name, or -1.
int32_t builtin_variable_find(const char* name);
/// The name of a built-in variable index, or a fixed text for an index outside the table.
const char* builtin_variable_name(int32_t index);
/// Frees every name and the name index; the table is empty afterwards.
void builtin_variables_clear();
/// Writes one line per entry, in index order, to `path` ("name rw" or "name r"). False when the
/// file cannot be opened.
bool builtin_variables_dump(const char* path);
/// The table in registration order (the game world's `builtin_variables` entry).
const BuiltinVariableEntry* builtin_variables_table(int32_t* count);
