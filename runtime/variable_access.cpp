// runtime/variable_access.cpp: the interpreter's variable lookup when the hint does not hold.
#include "runtime/variable_access.h"

ScriptValue* object_user_slot_search(ScriptObject* object, int32_t slot)
{
    if (!object || (object->flags & OBJECT_FLAG_ELEMENT_STORE) || object->slot_count <= 0 || slot < 0)
        return nullptr;
    // When flat slots exist they alone decide: a slot at or past capacity is absent, and the map
    // is not consulted.
    if (object->slots) return slot < object->capacity ? &object->slots[slot] : nullptr;
    const PropertyMap* m = object->map;
    if (!m || !m->entries) return nullptr;
    const int32_t at = property_map_find(*m, slot);
    if (at < 0) return nullptr;
    // Slots 1024 apart overwrite each other's hint (5 and 1029 both use 5), so
    // object_user_slot_find must compare the entry's key.
    g_user_slot_hints[slot & (USER_SLOT_HINTS - 1)] = at;
    return m->entries[at].value;
}

