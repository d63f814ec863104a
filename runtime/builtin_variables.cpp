// runtime/builtin_variables.cpp: the table of built-in variables.
#include "runtime/builtin_variables.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/message_box.h"
#include "runtime/memory.h"
#include "runtime/robin_map.h"
#include "runtime/text.h"

// Keeps the built-in variables in a fixed array and finds them by name through a map. A
// registration pass starts with builtin_variables_begin; each builtin_variable_register call then
// fills the next slot and enters its name with that slot's index. The map's keys are the strings
// the array's entries own, so the two are emptied together.
BuiltinVariableEntry g_builtin_variables[BUILTIN_VARIABLE_MAX];
int32_t g_builtin_variable_count = 0;
int32_t g_builtin_variable_mark = INT32_MAX;

const char* const BUILTIN_VARIABLE_FULL_TEXT = "Too many built-in variables: the table holds 500.";

void (*g_builtin_variable_full_message_test_seam)(const char* text) = [](const char* text) { message_box_show(text); };

namespace {

// Name -> index. Its keys are the entries' own name copies.
StrMap g_names(128);

void free_names()
{
    // Goes over all 500 slots, not just those in use. Resetting an entry drops the pointer to its
    // freed name, so a second call cannot free it again.
    for (BuiltinVariableEntry& e : g_builtin_variables) {
        mem_free(const_cast<char*>(e.name));
        e = BuiltinVariableEntry{};
    }
    g_builtin_variable_count = 0;
    strmap_free(g_names);
    g_names.capacity = 128;
}

}  // namespace

void builtin_variables_begin()
{
    free_names();
    strmap_init(g_names);
}

void builtin_variable_register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_builtin_variable_count >= BUILTIN_VARIABLE_MAX) {
        g_builtin_variable_full_message_test_seam(BUILTIN_VARIABLE_FULL_TEXT);
        return;
    }
    BuiltinVariableEntry& e = g_builtin_variables[g_builtin_variable_count];
    mem_free(const_cast<char*>(e.name));
    // One copy serves as both the entry's name and the map's key, so it must live until
    // free_names. A null name is stored as empty text.
    char* copy = cstring_dup(name ? name : "");
    e.name = copy;
    e.getter = getter;
    e.setter = setter;
    strmap_insert(g_names, copy, g_builtin_variable_count);
    ++g_builtin_variable_count;
}

int32_t builtin_variable_find(const char* name)
{
    if (!name) return -1;
    const int32_t at = strmap_find(g_names, name);
    // `at` is a position in the map's own storage; the table index is the value kept there.
    return at < 0 ? -1 : int32_t(g_names.entries[at].value);
}

const char* builtin_variable_name(int32_t index)
{
    if (index < 0 || index >= g_builtin_variable_count) return "<no built-in variable>";
    return g_builtin_variables[index].name;
}

// The name index goes with the names: its keys are those names.
void builtin_variables_clear() { free_names(); }

// Writes the built-in variable table to a file, for tests and for debugging the table.
bool builtin_variables_dump(const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    for (int32_t i = 0; i < g_builtin_variable_count; ++i) {
        const BuiltinVariableEntry& e = g_builtin_variables[i];
        std::fprintf(f, e.setter ? "%s rw\n" : "%s r\n", e.name);
    }
    std::fclose(f);
    return true;
}

const BuiltinVariableEntry* builtin_variables_table(int32_t* count)
{
    *count = g_builtin_variable_count;
    // An empty table gives null rather than the array. The count is written either way, so `count`
    // must not be null.
    return g_builtin_variable_count > 0 ? g_builtin_variables : nullptr;
}
