// runtime/builtin_registry.h: the table of built-in functions, registered by name and called by index.
//
// Every script-callable native function is entered once, by name, in g_builtins; byte code
// calls it by its table index. Scripts and extension functions share the same call-number
// space (FunctionId). Entries are only appended, so an index never changes while the table
// lives, but the array may move when it grows: keep indices, never entry pointers, across a
// registration.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// The uniform signature of every built-in: the result (prepared by the caller, overwritten in
/// place), self, other, the argument count and the arguments (read-only).
using BuiltinFunction = void (*)(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                 const ScriptValue* args);

inline constexpr int32_t BUILTIN_ARGC_ANY = -1;      ///< declared argument count: any number
inline constexpr int32_t BUILTIN_NAME_SIZE = 64;     ///< name field, terminating zero included
inline constexpr int32_t BUILTIN_TABLE_GROWTH = 500; ///< entries added whenever the table is full

/// FunctionId ranges: 0..99999 a built-in index, 100000 + s script s, 499999 the
/// execute-script built-in, 500000 + e extension function e, -1 unknown.
inline constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
inline constexpr int32_t FUNCTION_ID_EXECUTE_SCRIPT = 499999;
inline constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
inline constexpr int32_t FUNCTION_ID_UNKNOWN = -1;
/// function_argc's answer for an id that names nothing.
inline constexpr int32_t FUNCTION_ARGC_UNKNOWN = -100;
/// The script-visible name of the execute-script built-in.
extern const char* const BUILTIN_EXECUTE_SCRIPT_NAME;

struct BuiltinEntry {
    char name[BUILTIN_NAME_SIZE];  ///< UTF-8, at most 63 bytes and a zero
    BuiltinFunction function;
    int32_t argc;                  ///< declared count, or BUILTIN_ARGC_ANY
};

struct BuiltinTable {
    BuiltinEntry* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    /// Set once the player's built-in families are in the table; a later load finds them
    /// there (at the same indices) instead of appending a second copy. Cleared with the table.
    bool families_registered = false;
};
extern BuiltinTable g_builtins;

/// Where the name lookups below find scripts and extension functions: the program installs the
/// script store's and the extension packages' lookups at start-up. Until then no name is a
/// script or an extension function.
struct FunctionNameHooks {
    int32_t (*script_find)(const char* name) = nullptr;     ///< script index, or -1
    int32_t (*extension_find)(const char* name) = nullptr;  ///< extension function index, or -1
    int32_t (*extension_argc)(int32_t index) = nullptr;     ///< declared count, or -100 when unknown
};
extern FunctionNameHooks g_function_name_hooks;

/// Name of the built-in (or script) running now; the argument readers quote it. The
/// interpreter sets it around each call and restores the previous one afterwards.
extern const char* g_current_function_name;

/// Appends a built-in. `flag` is accepted for the registration sites and not stored. There is
/// no duplicate check: lookups find the first entry of a name. A name of 64 bytes or more does
/// not fit the entry and is refused with a line on the error log.
void builtin_register(const char* name, BuiltinFunction function, int32_t argc, int32_t flag = 0);
/// For 0 <= index < count writes the entry, its function and its argument count (each out
/// pointer may be null) and answers true; any other index writes nothing and answers false.
bool builtin_entry_get(int32_t index, BuiltinEntry** entry, BuiltinFunction* function, int32_t* argc);
/// The declared argument count of a FunctionId (-1 any, -100 unknown).
int32_t function_argc(int32_t id);
/// The FunctionId of a name: a script first, then an extension function, then the
/// execute-script built-in's name, then the first built-in of that name (case matters).
/// Sets `id` to -1 and answers false when nothing has that name.
bool function_id_by_name(const char* name, int32_t* id);
/// Index of the first built-in with that name, or -1 (no scripts or extensions consulted).
int32_t builtin_find(const char* name);
/// Replaces the function of the first entry with that name; nothing when there is none.
void builtin_rebind(const char* name, BuiltinFunction function);
/// Frees the table (shut-down); the table is then empty with capacity 0.
void builtins_free();
