// io/ds_registry.cpp: the container slot tables, the container lock, lookups and counters.
#include "io/ds_registry.h"

#include <mutex>

#include "runtime/error.h"

// Keeps every script-visible container in one table per kind, where the id is the index into that
// kind's slot array. Allocation and lookup are thin calls into the header's templates. The map
// functions and ds_exists take the container lock around their table access, while the list,
// stack, queue, grid and priority helpers read their tables without it. The lock functions share
// one recursive mutex.
DsSlotTable<DsMap> g_ds_maps;
DsSlotTable<DsList> g_ds_lists;
DsSlotTable<DsStack> g_ds_stacks;
DsSlotTable<DsQueue> g_ds_queues;
DsSlotTable<DsGrid> g_ds_grids;
DsSlotTable<DsPriorityQueue> g_ds_priorities;

// The extern declaration in the header matters: a const object at namespace scope would otherwise
// be private to this file.
const char* const DS_MISSING_TEXT = "The container does not exist";

namespace {

// Made on first use, so worker threads that build event maps before start-up finishes find it.
std::recursive_mutex& container_mutex()
{
    // C++11 makes this initialisation thread-safe, so two threads arriving first together still
    // share one mutex.
    static std::recursive_mutex mutex;
    return mutex;
}

// The table's count includes freed slots, so live ones have to be counted: 5 slots with 2 null
// give 3.
template <typename T>
int32_t live_count(const DsSlotTable<T>& table)
{
    int32_t live = 0;
    for (int32_t i = 0; i < table.count; ++i)
        if (table.slots[i]) ++live;
    return live;
}

}  // namespace

void ds_lock() { container_mutex().lock(); }
void ds_unlock() { container_mutex().unlock(); }

int32_t ds_map_slot_alloc()
{
    DsLockGuard guard;
    return ds_slot_alloc(g_ds_maps);
}

int32_t ds_list_slot_alloc() { return ds_slot_alloc(g_ds_lists); }
int32_t ds_stack_slot_alloc() { return ds_slot_alloc(g_ds_stacks); }

DsMap* ds_map_get(int64_t id)
{
    DsLockGuard guard;
    return ds_slot_get(g_ds_maps, id);
}

DsList* ds_list_get_checked(int64_t id)
{
    DsList* list = ds_slot_get(g_ds_lists, id);
    if (!list) runtime_error(DS_MISSING_TEXT, false);
    return list;
}

// The count takes in free slots, so a walker must skip nulls. The array pointer goes stale once an
// allocation grows the table.
DsGrid** ds_grid_table(int32_t* count) { *count = g_ds_grids.count; return g_ds_grids.slots; }
DsPriorityQueue** ds_priority_table(int32_t* count) { *count = g_ds_priorities.count; return g_ds_priorities.slots; }
DsQueue** ds_queue_table(int32_t* count) { *count = g_ds_queues.count; return g_ds_queues.slots; }
DsStack** ds_stack_table(int32_t* count) { *count = g_ds_stacks.count; return g_ds_stacks.slots; }

int32_t ds_map_live_count() { DsLockGuard guard; return live_count(g_ds_maps); }
int32_t ds_list_live_count() { return live_count(g_ds_lists); }
int32_t ds_stack_live_count() { return live_count(g_ds_stacks); }
int32_t ds_queue_live_count() { return live_count(g_ds_queues); }
int32_t ds_grid_live_count() { return live_count(g_ds_grids); }
int32_t ds_priority_live_count() { return live_count(g_ds_priorities); }

// An id means something only together with its kind: id 0 may be live in several tables at once.
bool ds_exists(int64_t id, int32_t kind)
{
    DsLockGuard guard;
    switch (kind) {
    case DS_KIND_MAP: return ds_slot_get(g_ds_maps, id) != nullptr;
    case DS_KIND_LIST: return ds_slot_get(g_ds_lists, id) != nullptr;
    case DS_KIND_STACK: return ds_slot_get(g_ds_stacks, id) != nullptr;
    case DS_KIND_QUEUE: return ds_slot_get(g_ds_queues, id) != nullptr;
    case DS_KIND_GRID: return ds_slot_get(g_ds_grids, id) != nullptr;
    case DS_KIND_PRIORITY: return ds_slot_get(g_ds_priorities, id) != nullptr;
    default: return false;
    }
}
