// runtime/variable_registry.h: variable ids, the tables that map variable names to slots, and the debug line tables.
//
// A VariableId is 0..99999 for a built-in variable index, 100000 + slot for a user variable
// (a global, instance or local slot depending on how it is addressed; in old-format files the
// position in the one legacy list), and -1 when unknown.
// Every name the tables hold is an owned tracked copy.
#pragma once

#include <cstdint>

#include "runtime/robin_map.h"

struct ScriptObject;

inline constexpr int32_t VARIABLE_ID_USER_BASE = 100000;
inline constexpr int32_t VARIABLE_ID_UNKNOWN = -1;

/// Kinds of a variable reference in the data file's variable chunk (and instance specifiers).
enum : int32_t {
    VARIABLE_KIND_INSTANCE = -1,
    VARIABLE_KIND_GLOBAL = -5,
    VARIABLE_KIND_BY_NAME = -6,
    VARIABLE_KIND_LOCAL = -7,
    VARIABLE_KIND_STACKTOP = -9,
    VARIABLE_KIND_ARGUMENT = -11,
    VARIABLE_KIND_STATIC = -12,
};

/// Text answered for an id or slot that names no variable.
extern const char* const VARIABLE_NAME_PLACEHOLDER;

// --- Pointer lists ----------------------------------------------------------------------

/// A growable array of owned pointers. `used` is one more than the highest slot ever set.
/// `filled_below` is where the search for a free slot starts: every slot below it is set (it
/// never exceeds `used`), so adding many names one after another does not rescan the list.
/// Only the calls below may clear a slot.
struct PointerList {
    int32_t capacity = 0;
    int32_t used = 0;
    int32_t grow_step = 8;
    void** items = nullptr;
    int32_t filled_below = 0;
};
/// Sets the capacity to n (new items read null); n = 0 frees the items array and sets used to 0.
/// Items dropped by shrinking are not freed.
void pointer_list_resize(PointerList& list, int32_t n);
/// Item i for 0 <= i < capacity, else null.
void* pointer_list_get(const PointerList& list, int32_t i);
/// Stores the pointer in the first null slot below used, or appends it (growing by the grow
/// step when full); raises used to slot + 1 and answers the slot.
int32_t ptr_list_add(PointerList& list, void* pointer);
/// Frees every item (mem_free), sets them null and used to 0; the capacity stays.
void pointer_list_free_items(PointerList& list);

// --- The name tables --------------------------------------------------------------------

extern PointerList g_global_variable_names;    ///< owned names by global slot
extern PointerList g_instance_variable_names;  ///< owned names by instance-variable slot
extern StrMap& g_variable_name_map;            ///< owned name -> slot (instance and object variables)
/// Old-format files: every variable name in the order first seen.
struct LegacyVariableNames {
    char** names = nullptr;
    int32_t count = 0;
};
extern LegacyVariableNames g_legacy_variable_names;
/// Set while the loaded data file uses the old format (one legacy variable list).
extern bool g_variable_names_legacy;
/// Changes whenever the name tables are reset or freed: ids cached from a name are stale once
/// it differs from the value seen when they were cached.
extern uint32_t g_variable_tables_epoch;

/// Empties both name tables (freeing their names) and sizes them to the counts; replaces the
/// name map by a new empty one of capacity 128. With object references the instance table
/// covers the global slots as well (globals and instance variables share one numbering).
void variable_tables_reset(int32_t global_count, int32_t instance_count);
/// Registers a name of the data file's variable chunk (kinds above) and answers its id. With
/// object references a global also holds its slot in the instance table and the name map.
int32_t variable_name_register(const char* name, int32_t kind, int32_t slot);
/// Old-format files: the built-in variable index, else 100000 + the position in the legacy
/// list (the name is appended when new).
int32_t variable_id_by_name(const char* name);
/// Frees every table (also the legacy list); called at shut-down and by tests.
void variable_tables_free();

// --- Lookups ------------------------------------------------------------------------------

/// Global slot of the name (exact comparison), or -1.
int32_t global_name_find(const char* name);
/// The slot the name map holds for the name, or -1.
int32_t variable_name_slot_find(const char* name);
/// The slot of a variable of `object` by name, or -1. The global container in the old
/// object mode is numbered by the global table, every other object by the name map.
int32_t variable_slot_find(ScriptObject* object, const char* name);
/// Like variable_slot_find, but adds an unknown name and answers its new slot.
int32_t variable_slot_get(ScriptObject* object, const char* name);
/// The slot the name map holds for the name, adding the name (as a new instance-variable
/// slot) when it is unknown; what variable_slot_get does for every object but the global
/// container of the old object mode.
int32_t instance_variable_slot_get(const char* name);
/// 100000 + the position of the name in the legacy list, or -1.
int32_t legacy_variable_find(const char* name);
/// Adds the name to the legacy list when it is not there; answers 100000 + its position.
int32_t legacy_variable_find_or_add(const char* name);
/// The legacy list's name for an id, or the placeholder.
const char* legacy_variable_name(int32_t id);
/// The name of a built-in variable index, or a fixed text outside the table.
const char* builtin_variable_name(int32_t index);
/// A name for messages and the debugger: `code_name` names the running code (for locals),
/// `specifier` tells how the id is addressed (kinds above, or an instance id).
const char* variable_name_by_id(const char* code_name, int32_t specifier, int32_t id);
/// Kinds of debug_variable_id_by_name.
enum : int32_t { DEBUG_VARIABLE_GLOBAL = 0, DEBUG_VARIABLE_INSTANCE = 1, DEBUG_VARIABLE_LOCAL = 2, DEBUG_VARIABLE_ANY = 3 };
/// The id of a name for the debugger's watches, or -1. `running_code_name` names the code
/// that runs now (null when none) for local names.
int32_t debug_variable_id_by_name(const char* name, int32_t kind, const char* running_code_name = nullptr);

// --- Local-variable lists of codes ----------------------------------------------------------

/// The local-variable names of one code, filled from the data file's function chunk.
struct CodeLocalsView {
    const char* code_name = nullptr;
    int32_t count = 0;
    const char* const* names = nullptr;
};
/// Finds the local-variable list of a code by name; false when none (the interpreter's code
/// tables answer it through the hooks below).
bool code_locals_find(const char* code_name, CodeLocalsView& out);

/// What the registry asks of higher folders: the interpreter's local-variable lists and the
/// script store's names. The program installs them at start-up; until then no code has a
/// local list and no name is a script.
struct VariableNameHooks {
    bool (*code_locals_find)(const char* code_name, CodeLocalsView& out) = nullptr;
    int32_t (*script_find)(const char* name) = nullptr;  ///< script index, or -1
};
extern VariableNameHooks g_variable_name_hooks;
/// Prefix of the local list that belongs to a script's code.
extern const char* const SCRIPT_LOCALS_PREFIX;

// --- Debug line tables ------------------------------------------------------------------------

/// One entry of a code's debug line table, sorted by code offset.
struct DebugLineEntry {
    int32_t code_offset;
    int32_t source_position;  ///< byte offset into the code's debug text
};
/// The last entry whose code offset is at most `position`, or null (also for a missing table,
/// or when the first entry is already past the position). `byte_length` / 8 entries.
const DebugLineEntry* debug_line_entry_find(const DebugLineEntry* table, int32_t byte_length, int32_t position);
/// Six bytes at the second to seventh byte of a line that starts a named source section:
/// "#@line name 12" says the following lines are lines 12, 13, ... of `name`.
extern const char DEBUG_SOURCE_MARKER[7];
/// The 1-based source line of an entry's position in `text`, or -1. At a marker line the
/// marker's number counts, and `name_out` (when given) receives a tracked copy of the name.
int32_t debug_source_line(const DebugLineEntry* entry, const char* text, char** name_out);
/// The text of the source line that holds the entry's position, in a static 256-byte buffer
/// that the next call overwrites; a fixed text without an entry.
const char* debug_source_line_text(const DebugLineEntry* entry, const char* text);
