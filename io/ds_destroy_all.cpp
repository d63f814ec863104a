// io/ds_destroy_all.cpp: shut-down destruction of every container.
#include "io/ds_destroy_all.h"

#include "io/async_request.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"

int32_t* g_ds_network_event_map_id = nullptr;

namespace {

// Nulls the slot before deleting, so a nested marker met during the delete finds it free.
template <typename T, typename Delete>
void destroy_table(DsSlotTable<T>& table, Delete destroy)
{
    for (int32_t i = 0; i < table.count; ++i) {
        T* container = table.slots[i];
        if (!container) continue;
        ds_slot_free(table, i);
        destroy(container);
    }
}

}  // namespace

void ds_destroy_all()
{
    DsLockGuard guard;
    destroy_table(g_ds_maps, ds_map_delete_handle);
    destroy_table(g_ds_lists, ds_list_free);
    destroy_table(g_ds_stacks, ds_stack_free);
    destroy_table(g_ds_queues, ds_queue_free);
    destroy_table(g_ds_priorities, ds_priority_free);
    destroy_table(g_ds_grids, ds_grid_free);
    g_async_map = -1;
    if (g_ds_network_event_map_id) *g_ds_network_event_map_id = -1;
}
