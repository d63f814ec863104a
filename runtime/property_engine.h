// runtime/property_engine.h: named properties of script objects: the standard property hooks, lookup through the prototype chain, definition, deletion and assignment.
//
// A property lives in a value slot of the object's map storage, keyed by the variable id of its
// name (the shared instance-variable name table; a new name is registered when it is first
// defined or read). Its attributes travel in the slot's flags word: VALUE_FLAG_ENUMERABLE (1),
// VALUE_FLAG_CONFIGURABLE (2), VALUE_FLAG_WRITABLE (4). A data property is its value; an
// accessor property is an object value holding an OBJECT_ACCESSOR object (slot 0 the getter,
// slot 1 the setter). A property holding undefined counts as absent when it is (re)defined and
// in the deletion test; an unset slot is no property at all.
//
// Objects reach their properties through their three hooks (get own, delete, define own); a
// null hook inherits the nearest one up the prototype chain. Plain objects, prototypes,
// function objects and error objects carry the standard hooks below; array and argument
// objects replace the get and define hooks with their element hooks.
//
// Every get-own hook, and everything that hands out what one found (object_get_property,
// object_get_own_first_hook), follows one rule, stated where ObjectGetOwnHook is declared:
// the out value is an owned copy that the caller releases.
//
// Refused definitions, deletions and assignments raise a TypeError only on the strict or
// throwing paths; the engine raises script errors through g_property_engine_hooks, which the
// standard library fills when it is set up.
#pragma once
#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/value.h"

struct ScriptValue;

/// Class-name texts of the objects the engine treats specially (compared byte for byte, so a
/// copy of the text names the same class).
extern const char* const OBJECT_CLASS_NAME;
extern const char* const ARRAY_CLASS_NAME;
extern const char* const ARGUMENTS_CLASS_NAME;
extern const char* const ERROR_CLASS_NAME;
extern const char* const FUNCTION_CLASS_NAME;
/// Whether the object's class-name text equals `class_name`.
bool object_class_is(const ScriptObject* object, const char* class_name);

/// What the engine needs of the standard library above it. Every entry may be null: a null
/// thrower reports the message as a runtime error instead, and without the array and argument
/// store paths an assignment goes through the object's define hook.
struct PropertyEngineHooks {
    void (*throw_type_error)(const char* message) = nullptr;
    void (*throw_range_error)(const char* message) = nullptr;
    /// Stores an existing own property of an array object (the Array object's store path).
    void (*array_put_by_name)(ScriptObject* array, const char* name, ScriptValue* value) = nullptr;
    /// Stores an existing own property of an argument object.
    void (*arguments_put_by_name)(ScriptObject* arguments, const char* name, ScriptValue* value) = nullptr;
    /// How many index properties 0 .. n-1 an object's get-own hook makes on demand without
    /// storing them (String objects' characters); 0 for other objects. The property iterator
    /// lists them after the object's stored properties.
    int32_t (*virtual_index_count)(ScriptObject* object) = nullptr;
};
extern PropertyEngineHooks g_property_engine_hooks;
/// Raise a TypeError or a RangeError through the hooks.
void property_throw_type_error(const char* message);
void property_throw_range_error(const char* message);

/// Messages of the engine's refusals (the standard library's tests quote them).
extern const char* const PROPERTY_MSG_DEFINE_REFUSED;
extern const char* const PROPERTY_MSG_PUT_REFUSED;
extern const char* const PROPERTY_MSG_DELETE_REFUSED;
extern const char* const PROPERTY_MSG_ACCESSOR_REDEFINED;

// ---- The standard hooks -------------------------------------------------------------------

/// The standard get-own hook: `out` becomes an owned copy of the own map slot of `name` (the
/// name is registered when new), or unset. Flat slots are not consulted.
void object_hook_get_own(ScriptObject* object, ScriptValue* out, const char* name);
/// The standard delete hook; `out` becomes a boolean (see the .cpp for the rules).
void object_hook_delete(ScriptObject* object, ScriptValue* out, const char* name, bool strict);
/// The standard define hook: defines or redefines an own property whose new value and
/// attribute word are `value` and its flags word. 1 done; refused: 2 with the throw flag, else 0.
int32_t object_define_own_property(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag);
/// How the standard define hook treats a new value (its flags word the new attribute word) for
/// an existing property `current` (neither unset nor undefined): nothing to change, a store with
/// the attribute word left in `word`, or a refusal.
enum : int32_t { PROPERTY_REDEFINE_NONE = 0, PROPERTY_REDEFINE_STORE = 1, PROPERTY_REDEFINE_REFUSED = 2 };
int32_t property_redefinition(const ScriptValue* current, const ScriptValue* value, uint32_t* word);
/// Gives an object the three standard hooks.
void object_hooks_set_standard(ScriptObject* object);

// ---- Lookups ----------------------------------------------------------------------------------

/// The property through the prototype chain: for each object from `object` on, its nearest
/// get-own hook (an object with no hook on its chain is read as the standard hook reads it);
/// the first result that is not unset is answered (no getter is called). `out` is an owned
/// copy (release it), or unset; the answer is its kind.
uint32_t object_get_property(ScriptObject* object, ScriptValue* out, const char* name);
/// The object's own property through the first get-own hook on its chain, called with the
/// object itself; unset when there is none. `out` is an owned copy.
void object_get_own_first_hook(ScriptObject* object, ScriptValue* out, const char* name);
/// Whether the name is found on the object or its prototype chain.
bool object_has_property(ScriptObject* object, const char* name);
/// The nearest object of the chain from `object` whose own property `name` exists (holds
/// anything but unset), or null.
ScriptObject* object_property_holder(ScriptObject* object, const char* name);

// ---- Descriptor predicates ---------------------------------------------------------------------

/// An object value holding an accessor object.
inline bool value_is_accessor(const ScriptValue* value)
{
    return value_kind(value) == VALUE_OBJECT && value->object && value->object->object_class == OBJECT_ACCESSOR;
}
/// Anything but unset and an accessor object.
bool value_is_data(const ScriptValue* value);
/// Only VALUE_UNSET.
bool value_is_unset(const ScriptValue* value);

// ---- Definition, deletion and assignment ------------------------------------------------------

/// Calls the first define hook from the object up its chain (passing the object), or
/// object_define_own_property when there is none. Answers what the hook answers.
int32_t object_define_via_hook(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag);
/// True when the own property has the value undefined or is configurable; otherwise a
/// TypeError when strict, and false.
bool object_can_delete(ScriptObject* object, const char* name, bool strict);
/// Whether an assignment of `name` may go ahead ([[CanPut]], see the .cpp).
bool object_can_put(ScriptObject* object, const char* name);
/// Assignment: an inherited or own accessor's setter is called; otherwise the own property
/// is written (a new one with the attribute word 7). A refusal throws a TypeError when strict.
void object_put(ScriptObject* object, ScriptValue* value, const char* name, bool strict);

// ---- Well-known property slots --------------------------------------------------------------

/// The variable id of the `prototype` name (registered when new; cached until the name
/// tables change). Function, array and error objects keep their `prototype` object there.
int32_t prototype_slot_id();
/// A plain object whose `constructor` property (attribute word 6) refers to `owner`, stored in
/// the owner's `prototype` slot as an object value with attribute word 6. The new object's
/// prototype is `object_prototype`; its class name and hooks are the plain object's.
ScriptObject* object_prototype_slot_fill(ScriptObject* owner, ScriptObject* object_prototype);
