// io/ds_nested.cpp: nested-container destruction for map and list clears.
#include "io/ds_nested.h"

#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/value.h"

#include <algorithm>
#include <vector>

namespace {

// The containers whose clear is running, innermost last. Clears run under the container lock.
std::vector<const void*>& clearing()
{
    static std::vector<const void*> running;
    return running;
}

bool clear_running(const void* container)
{
    const auto& running = clearing();
    return std::find(running.begin(), running.end(), container) != running.end();
}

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

bool ds_clear_begin(const void* container)
{
    if (clear_running(container)) return false;
    clearing().push_back(container);
    return true;
}

void ds_clear_end(const void* container)
{
    auto& running = clearing();
    running.erase(std::find(running.begin(), running.end(), container));
}

void ds_nested_destroy(const ScriptValue* value)
{
    if ((value->kind & (VALUE_MARK_MAP | VALUE_MARK_LIST)) == 0) return;
    const int64_t id = marker_id(value);
    if (value->kind & VALUE_MARK_MAP) {
        DsMap* map = ds_slot_get(g_ds_maps, id);
        if (!map || clear_running(map)) return;
        ds_slot_free(g_ds_maps, int32_t(id));  // before destroying: a second path to it finds the slot free
        ds_map_delete_handle(map);
        return;
    }
    DsList* list = ds_slot_get(g_ds_lists, id);
    if (!list || clear_running(list)) return;
    ds_slot_free(g_ds_lists, int32_t(id));
    ds_list_free(list);
}
