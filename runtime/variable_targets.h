// runtime/variable_targets.h: reading and writing variables by id through targets: instances, objects, the global container and the global scope chain.
//
// A variable id is a built-in variable index (0..9999 here) or 100000 + slot. A
// target is an instance specifier as the interpreter resolves it: -3 every instance
// of the room, 100000 and up an instance id, 0..99999 an object index (with its
// descendants). Reads never raise errors: a read that finds no instance sets
// g_variable_target_missing for the interpreter to report. Main thread only.
#pragma once
#include <cstdint>

#include "runtime/builtin_variables.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"

struct ScriptObject;
struct ScriptValue;
struct Instance;

/// Ids from 0 to this are built-in variable indices for the operations here.
constexpr int32_t VARIABLE_BUILTIN_LAST = 9999;

/// The instance lists a target walks; the game world owns them.
enum TargetList : int32_t {
    TARGET_LIST_ROOM = 0,        ///< the current room's active instance list
    TARGET_LIST_OBJECT = 1,      ///< an object's instances, its descendants' included
    TARGET_LIST_CREATED = 2,     ///< instances created during this frame
    TARGET_LIST_ACTIVATION = 3,  ///< instances waiting for (de)activation
};

/// Visits one instance; answers false to stop the walk.
using TargetVisit = bool (*)(Instance* instance, void* user);

/// What target resolution needs of the game world: its instance lists. Instances reached by
/// id come from the instance id map, so they work before the game world exists (tests,
/// tools). The game world installs its room, object and pending lists here at start-up.
struct VariableTargetHooks {
    /// Visits the instances of `list` in order (for TARGET_LIST_OBJECT those of
    /// `object_index` and its descendants) until `visit` answers false.
    void (*each)(TargetList list, int32_t object_index, TargetVisit visit, void* user) =
        [](TargetList, int32_t, TargetVisit, void*) {};
    /// Whether the instance's object, or one of its ancestors, has `object_index`.
    bool (*is_of_object)(Instance* instance, int32_t object_index) = nullptr;  ///< null: own index only
    /// The name of an object index, or null when there is no such object.
    const char* (*object_name)(int32_t object_index) = [](int32_t) -> const char* { return nullptr; };
};
extern VariableTargetHooks g_variable_targets;

/// Set when a read found no instance for its target.
extern bool g_variable_target_missing;

// --- Built-in variables' names on script objects ----------------------------------------

/// Whether a built-in variable index belongs to the global group (the game's global state:
/// room_speed, score, ...), whose getter and setter serve every target alike.
inline bool builtin_variable_is_global(int32_t id) { return id >= g_builtin_variable_mark; }

/// User variable slots of the built-in variables' names, by built-in index (-1: not asked yet),
/// valid for the name tables of `epoch`.
struct BuiltinNameSlots {
    uint32_t epoch = 0;
    bool valid = false;
    int32_t slots[BUILTIN_VARIABLE_MAX];
};
/// The slots the name map gives those names (every object but the old mode's global container).
extern BuiltinNameSlots g_builtin_member_slots;

/// builtin_member_id's lookup (registers the name when new, fills the table).
int32_t builtin_member_id_lookup(ScriptObject* object, int32_t id);

/// The user variable id (100000 + slot) of the variable named as built-in variable `id` on a
/// script object that is not an instance: a struct, a constructed or JSON object, an array
/// object, or the global container (numbered by the global table in the old object mode). The
/// name is registered when new; -1 for an id that names no built-in variable. Found once per
/// built-in and name-table load (then read from the table here, inline), so a member named x
/// costs what one named px does.
inline int32_t builtin_member_id(ScriptObject* object, int32_t id)
{
    const BuiltinNameSlots& t = g_builtin_member_slots;
    if (id >= 0 && id < BUILTIN_VARIABLE_MAX && t.valid && t.epoch == g_variable_tables_epoch &&
        t.slots[id] >= 0 && (g_gc_enabled || object != g_global_object))
        return VARIABLE_ID_USER_BASE + t.slots[id];
    return builtin_member_id_lookup(object, id);
}

/// Whether a variable id is a built-in variable's index.
inline bool variable_id_is_builtin(int32_t id) { return id >= 0 && id <= VARIABLE_BUILTIN_LAST; }

/// The id a variable access by `id` uses on `self`: a built-in variable of the instance group
/// (x, speed, ...) names, on a script object that is not an instance (a struct as a method's or a
/// with-block's self), that object's own variable of the built-in's name (builtin_member_id);
/// every other id, on every other self, is used as it is.
inline int32_t variable_id_on(ScriptObject* self, int32_t id)
{
    if (!variable_id_is_builtin(id) || !self || object_is_instance(self) || builtin_variable_is_global(id)) return id;
    return builtin_member_id(self, id);
}

/// A plain assignment into an object's slot (with `index`, into an element of the array it
/// holds): a slot that was unset gets the flags 7 (enumerable, configurable, writable), one that
/// was set keeps its attribute bits; the owner mark follows the value. `holder` owns the slot.
void variable_slot_assign(ScriptObject* holder, ScriptValue* slot, ScriptValue* value, int32_t index);

/// Puts a value read back from a saved game into a variable's slot: a variable that exists keeps
/// its attribute bits, one that was unset becomes a variable as a plain assignment makes it
/// (flags 7); the saved form holds no attributes. An object, which the saved form holds by its
/// kind alone, reads back as an object value with no object (null), except that a variable
/// holding a function value keeps it: a function holds no state of its own, and the saved form
/// cannot name it.
void saved_value_restore(ScriptValue* slot, const ScriptValue* value);

// --- Instance variables -----------------------------------------------------------------

/// Reads variable `id` of an object (an instance, a struct, the global container)
/// with `index` (ARRAY_INDEX_NONE for none) into `out`, which starts unset. Built-in
/// ids go to the built-in variable's getter, except that on a script object that is not an
/// instance one of the instance group (x, speed, ...) names the object's own variable of that
/// name (builtin_member_id). False when nothing was read.
bool variable_get_by_id(ScriptObject* self, int32_t id, int32_t index, ScriptValue* out);
/// Writes variable `id` of an object (built-in ids as for the read); the setter answers false
/// when the variable is read-only. A user variable is written by variable_slot_assign; a new
/// one on an object that takes no new variables (sealed, frozen, not extensible) is dropped.
/// An object without variables answers true and keeps nothing.
bool variable_set_by_id(ScriptObject* self, int32_t id, int32_t index, ScriptValue* value);

// --- Through targets ---------------------------------------------------------------------

/// Reads from the first instance the target names (see the header comment).
bool target_variable_get(int32_t target, int32_t id, int32_t index, ScriptValue* out);
/// Writes to every instance the target names; a target without any instance is a
/// fatal formatted error. Answers the last write's answer.
bool target_variable_set(int32_t target, int32_t id, int32_t index, ScriptValue* value);
/// A name of the target's object for messages.
const char* target_object_name(int32_t target);
/// Like target_variable_get/set but by slot, without built-ins, errors or the missing
/// flag; an object index selects instances whose own object index is equal.
bool target_slot_get(int32_t target, int32_t slot, int32_t index, ScriptValue* out);
bool target_slot_set(int32_t target, int32_t slot, int32_t index, ScriptValue* value);

// --- Global variables ----------------------------------------------------------------------

/// Reads global `id` from the global container (creating the slot in map storage).
/// An unset global whose name is a built-in function's yields a function object
/// calling that built-in. A built-in variable of the global group reads through its getter;
/// one of the instance group names the container's own variable of that name (also for the
/// writes and the chain below).
bool global_variable_get(int32_t id, int32_t index, ScriptValue* out);
/// Writes global `id`; the slot keeps its flags word, and a slot that was unset
/// gets the flags 7 (enumerable, configurable, writable).
void global_variable_set(int32_t id, int32_t index, ScriptValue* value);
/// The global scope chain: the global container, then its outer-scope links.
bool global_chain_get(int32_t id, int32_t index, ScriptValue* out);
void global_chain_set(int32_t id, int32_t index, ScriptValue* value);
/// Deletes a global along the chain: false when its flags forbid it (no value 2).
bool global_chain_delete(int32_t id, int32_t index);

// --- Variable flags ------------------------------------------------------------------------

/// One byte per user-variable slot: 1 marks a plain global of the global container.
struct VariableFlags {
    int32_t count = 0;
    uint8_t* bytes = nullptr;
};
extern VariableFlags g_variable_flags;

/// 10000 bytes, all 0 (at game load).
void variable_flags_reset();
/// Marks slot id - 100000, growing the bytes 1000 at a time to cover it.
void variable_flag_set(int32_t id);
/// The byte of slot id - 100000, or 0 outside the array.
uint8_t variable_flag_get(int32_t id);
/// Reallocates to n bytes (0 frees them).
void variable_flags_resize(int32_t n);
