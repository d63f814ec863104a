// io/ds_nested.cpp: nested-container destruction for map and list clears.
//
// Not yet: list markers. The list container is not built here yet; until it is, a value marked
// as a nested list is released like a plain value and the list stays in its slot.
#include "io/ds_nested.h"

#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/value.h"

namespace {

int64_t marker_id(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: return real_to_int64_trunc(v->real);
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return v->i64;
    default: return -1;
    }
}

}  // namespace

void ds_nested_destroy(const ScriptValue* value)
{
    if ((value->kind & (VALUE_MARK_MAP | VALUE_MARK_LIST)) == 0) return;
    const int64_t id = marker_id(value);
    if (value->kind & VALUE_MARK_MAP) {
        DsMap* map = ds_slot_get(g_ds_maps, id);
        if (!map || map->clearing) return;
        g_ds_maps.slots[id] = nullptr;  // before destroying: a second path to it finds the slot free
        ds_map_delete_handle(map);
    }
}
