// runtime/variable_access.h: the interpreter's direct reach into an object's user-variable slots.
//
// Every instance of an object adds its variables in the same order, so their property maps
// (same capacity, same insertions) keep each variable at the same entry. A small table keyed by
// variable id remembers the entry where the variable was last found; a lookup checks that entry
// first and falls back to the map's own search, so a stale hint only costs that search.
#pragma once

#include <cstdint>

#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"

/// Entry hints by variable slot (low bits): where the slot was last found in an object's map.
inline constexpr int32_t USER_SLOT_HINTS = 1024;
inline int32_t g_user_slot_hints[USER_SLOT_HINTS] = {};

/// The existing slot of user variable `slot` of an object that holds variables, found without
/// the hint (object_user_slot_find's fallback); a variable found in a map becomes its slot's hint.
ScriptValue* object_user_slot_search(ScriptObject* object, int32_t slot);

/// The existing slot of user variable `slot` (variable id minus the user base) of an object
/// that holds variables (any but an element store, extensible or not): the slot
/// variable_get_by_id and variable_set_by_id reach. Null when the object holds no variables or
/// has no such slot yet (the callers' slow paths then decide).
/// The interpreter asks this for every variable it reads or writes, so the common cases come
/// first: a flat slot, or the entry at the slot's hint in a map-storage object when it holds the
/// variable. Anything else goes to the search, which answers the same for it.
inline ScriptValue* object_user_slot_find(ScriptObject* object, int32_t slot)
{
    if (object) [[likely]] {
        if (ScriptValue* const flat = object->slots) {
            if (slot >= 0 && slot < object->capacity && !(object->flags & OBJECT_FLAG_ELEMENT_STORE) &&
                object->slot_count > 0)
                return &flat[slot];
        } else if (const PropertyMap* const m = object->map; m && m->entries) {
            const uint32_t h = uint32_t(g_user_slot_hints[slot & (USER_SLOT_HINTS - 1)]);
            if (h <= uint32_t(m->mask)) {
                const PropertyMapEntry& e = m->entries[h];
                if (e.key == slot && e.hash > 0 && slot >= 0 && !(object->flags & OBJECT_FLAG_ELEMENT_STORE) &&
                    object->slot_count > 0)
                    return e.value;
            }
        }
    }
    return object_user_slot_search(object, slot);
}

/// Calls visit(id, slot) for every set variable of the object (flat slots or map storage, in
/// storage order) whose id is below `limit`.
template <class Visit>
void object_variables_visit(ScriptObject* object, int32_t limit, Visit visit)
{
    if (object->slots) {
        for (int32_t s = 0; s < object->capacity && s < limit; ++s)
            if (value_kind(&object->slots[s]) != VALUE_UNSET) visit(s, &object->slots[s]);
    } else if (object->map) {
        int32_t cursor = 0;
        while (const PropertyMapEntry* e = robin_map_next(*object->map, cursor))
            if (e->key >= 0 && e->key < limit && e->value && value_kind(e->value) != VALUE_UNSET) visit(e->key, e->value);
    }
}
