// runtime/builtin_registry.cpp: registration, lookup by name and id, and rebinding of built-ins.
#include "runtime/builtin_registry.h"

#include <cstring>

#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

// Keeps the built-ins in one growing array whose positions are the indices they are called by, and
// turns names into call numbers. Registration appends entries; a lookup by name scans from the
// front, and full name resolution asks the installed script and extension hooks before that scan.
// A helper calls a built-in with its argument list padded out by undefined values. The table in
// g_builtins starts empty and is empty again once freed.
const char* const BUILTIN_EXECUTE_SCRIPT_NAME = "script_execute";

BuiltinTable g_builtins;
FunctionNameHooks g_function_name_hooks;
const char* g_current_function_name = "";

void builtin_register(const char* name, BuiltinFunction function, int32_t argc, int32_t /*flag*/, int32_t reads)
{
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length >= size_t(BUILTIN_NAME_SIZE)) {
        // A cut name could never be found by its full text, so the entry is not made.
        g_log_error->print("built-in name refused (empty or %zu bytes, at most %d): %.*s\n", length,
                           BUILTIN_NAME_SIZE - 1, BUILTIN_NAME_SIZE, name ? name : "");
        return;
    }
    BuiltinTable& t = g_builtins;
    // Growth is by a fixed 500 entries: the first registration makes room for 500, the 501st for
    // 1000. The array may move here.
    if (t.count == t.capacity) {
        void* entries = t.entries;
        mem_grow(&entries, size_t(t.capacity + BUILTIN_TABLE_GROWTH) * sizeof(BuiltinEntry), "builtin_registry", __LINE__);
        t.entries = static_cast<BuiltinEntry*>(entries);
        t.capacity += BUILTIN_TABLE_GROWTH;
    }
    BuiltinEntry& e = t.entries[t.count++];
    std::memcpy(e.name, name, length + 1);
    e.function = function;
    e.argc = argc;
    // Without an explicit `reads` the declared count is taken, and BUILTIN_ARGC_ANY becomes 0:
    // argc 3 gives 3, argc -1 gives 0.
    e.reads = reads >= 0 ? reads : (argc > 0 ? argc : 0);
}

// Lays out `reads` slots, given arguments first: with argc 1 and reads 3, slots 1 and 2 are
// undefined. The function still receives the original argc, so it can tell an omitted argument
// from an undefined one. Callers must keep argc within `reads`, which alone sizes the heap block.
void builtin_call_padded_slow(BuiltinFunction function, int32_t reads, ScriptValue* result, ScriptObject* self,
                              ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    // Raw copies (no references taken): the arguments outlive the call, and the undefined
    // values own nothing.
    constexpr int32_t LOCAL_SLOTS = 16;
    ScriptValue local[LOCAL_SLOTS];
    ScriptValue* padded = reads <= LOCAL_SLOTS ? local : static_cast<ScriptValue*>(mem_alloc(sizeof(ScriptValue) * size_t(reads)));
    const int32_t given = argc > 0 && args ? argc : 0;
    if (given > 0) std::memcpy(static_cast<void*>(padded), args, sizeof(ScriptValue) * size_t(given));
    for (int32_t i = given; i < reads; ++i) value_set_released(&padded[i]);
    function(result, self, other, argc, padded);
    if (padded != local) mem_free(padded);
}

bool builtin_entry_get(int32_t index, BuiltinEntry** entry, BuiltinFunction* function, int32_t* argc)
{
    if (index < 0 || index >= g_builtins.count) return false;
    BuiltinEntry& e = g_builtins.entries[index];
    if (entry) *entry = &e;
    if (function) *function = e.function;
    if (argc) *argc = e.argc;
    return true;
}

// Inspection for tests: a registered function's argument count.
int32_t function_argc(int32_t id)
{
    if (id >= FUNCTION_ID_EXTENSION_BASE)
        return g_function_name_hooks.extension_argc ? g_function_name_hooks.extension_argc(id - FUNCTION_ID_EXTENSION_BASE)
                                                    : FUNCTION_ARGC_UNKNOWN;
    // Extension ids are already handled, so this covers 100000 to 499999, the execute-script id
    // included.
    if (id >= FUNCTION_ID_SCRIPT_BASE) return BUILTIN_ARGC_ANY;
    if (id < 0 || id >= g_builtins.count) return FUNCTION_ARGC_UNKNOWN;
    return g_builtins.entries[id].argc;
}

int32_t builtin_find(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        if (std::strcmp(g_builtins.entries[i].name, name) == 0) return i;
    }
    return -1;
}

bool function_id_by_name(const char* name, int32_t* id)
{
    *id = FUNCTION_ID_UNKNOWN;
    if (!name || !*name) return false;
    const int32_t s = g_function_name_hooks.script_find ? g_function_name_hooks.script_find(name) : -1;
    if (s >= 0) {
        *id = FUNCTION_ID_SCRIPT_BASE + s;
        return true;
    }
    const int32_t e = g_function_name_hooks.extension_find ? g_function_name_hooks.extension_find(name) : -1;
    if (e >= 0) {
        *id = FUNCTION_ID_EXTENSION_BASE + e;
        return true;
    }
    // With precompiled code this name gets no special id and goes on to the table scan.
    if (!g_format.code_precompiled && std::strcmp(name, BUILTIN_EXECUTE_SCRIPT_NAME) == 0) {
        *id = FUNCTION_ID_EXECUTE_SCRIPT;
        return true;
    }
    *id = builtin_find(name);
    return *id >= 0;
}

void builtin_rebind(const char* name, BuiltinFunction function)
{
    const int32_t i = builtin_find(name);
    // Index, argc and reads stay as registered, so calls by index reach the new function.
    if (i >= 0) g_builtins.entries[i].function = function;
}

void builtins_free()
{
    mem_free(g_builtins.entries);
    // The reset also clears families_registered, so a later load registers the families again.
    g_builtins = {};
}
