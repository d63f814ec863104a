// io/ds_registry.h: the six global slot tables of data-structure containers, id allocation and
// reuse, the container lock, lookups, live counts and the existence test.
//
// A script holds a container by an integer id that indexes its kind's table; ids are never
// shifted, destroying a container only nulls its slot, and the lowest free slot is reused first.
// The lock guards maps (and nested destruction) against the worker threads that build event maps
// and the collector; it is re-entrant because map operations run under it and call each other.
#pragma once
#include <cstdint>

struct DsMap;
struct DsList;
struct DsStack;
struct DsQueue;
struct DsGrid;
struct DsPriorityQueue;

/// The kinds as the existence test numbers them.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

/// One kind's table. Ids 0 to count − 1 are valid; a free slot among them is null. Slots at or
/// above count are never read. A slot is freed through ds_slot_free, which keeps `free_from` true.
template <typename T>
struct DsSlotTable {
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t count = 0;
    /// Every slot below it holds a container: the search for the lowest free slot starts there,
    /// so a game that creates many containers and keeps them does not scan them all each time.
    int32_t free_from = 0;
};

extern DsSlotTable<DsMap> g_ds_maps;
extern DsSlotTable<DsList> g_ds_lists;
extern DsSlotTable<DsStack> g_ds_stacks;
extern DsSlotTable<DsQueue> g_ds_queues;
extern DsSlotTable<DsGrid> g_ds_grids;
extern DsSlotTable<DsPriorityQueue> g_ds_priorities;

/// The fixed text of the runtime error for a missing container (every kind shares it).
extern const char* const DS_MISSING_TEXT;

// ---- the container lock -----------------------------------------------------------------------

void ds_lock();
void ds_unlock();

/// Holds the container lock for a scope.
struct DsLockGuard {
    DsLockGuard() { ds_lock(); }
    ~DsLockGuard() { ds_unlock(); }
    DsLockGuard(const DsLockGuard&) = delete;
    DsLockGuard& operator=(const DsLockGuard&) = delete;
};

// ---- slot allocation --------------------------------------------------------------------------

/// The lowest free slot, or a new one at count (the array grows by 16 entries, then doubles, when full).
/// The caller stores its container in the slot. Takes no lock.
template <typename T>
int32_t ds_slot_alloc_from(DsSlotTable<T>& table, int32_t from);
template <typename T>
int32_t ds_slot_alloc(DsSlotTable<T>& table)
{
    return ds_slot_alloc_from(table, 0);
}

/// Stores a new container in the lowest free slot of its table; its id.
template <typename T>
int32_t ds_publish(DsSlotTable<T>& table, T* container)
{
    const int32_t id = ds_slot_alloc(table);
    table.slots[id] = container;
    return id;
}

/// ds_slot_alloc for a caller that knows every slot below `from` is taken (one that fills many
/// slots in a row): the search starts there.
template <typename T>
int32_t ds_slot_alloc_from(DsSlotTable<T>& table, int32_t from)
{
    for (int32_t i = from > table.free_from ? from : table.free_from; i < table.count; ++i)
        if (!table.slots[i]) {
            table.free_from = i;  // the caller may leave it free: it is then found again
            return i;
        }
    const int32_t id = table.count;
    if (table.count >= table.capacity) {
        // 16 more slots at first, then twice as many, so that a game that keeps creating
        // containers copies each pointer a bounded number of times.
        const int32_t capacity = table.capacity >= 16 && table.capacity <= INT32_MAX / 2 ? 2 * table.capacity
                                                                                         : table.count + 16;
        T** grown = new T*[capacity]();
        for (int32_t i = 0; i < table.count; ++i) grown[i] = table.slots[i];
        delete[] table.slots;
        table.slots = grown;
        table.capacity = capacity;
    }
    table.slots[id] = nullptr;
    table.free_from = id;
    ++table.count;
    return id;
}

/// Nulls a slot (the caller deletes its container) and lets the next allocation find it.
template <typename T>
void ds_slot_free(DsSlotTable<T>& table, int32_t id)
{
    table.slots[id] = nullptr;
    if (id < table.free_from) table.free_from = id;
}

/// ds_slot_alloc of the map, list and stack tables: the id, whose slot the caller then fills. The
/// map form takes the lock itself; a caller that may race other threads holds it until it has
/// stored its map (the slot stays free, so null, until then).
int32_t ds_map_slot_alloc();
int32_t ds_list_slot_alloc();
int32_t ds_stack_slot_alloc();

/// The container in a slot, or null when the id is negative, not below count, or free.
template <typename T>
T* ds_slot_get(const DsSlotTable<T>& table, int64_t id)
{
    return (id >= 0 && id < table.count) ? table.slots[id] : nullptr;
}

// ---- lookups ----------------------------------------------------------------------------------

/// The map in that slot, read under the lock; null when missing.
DsMap* ds_map_get(int64_t id);
/// The list in that slot; when missing, raises the container-missing error and returns null.
DsList* ds_list_get_checked(int64_t id);

/// Slot array and count of a table (the collector, the CSV reader, the debugger link, the grid built-ins).
DsGrid** ds_grid_table(int32_t* count);
DsPriorityQueue** ds_priority_table(int32_t* count);
DsQueue** ds_queue_table(int32_t* count);
DsStack** ds_stack_table(int32_t* count);

// ---- counters and existence -------------------------------------------------------------------

int32_t ds_map_live_count();
int32_t ds_list_live_count();
int32_t ds_stack_live_count();
int32_t ds_queue_live_count();
int32_t ds_grid_live_count();
int32_t ds_priority_live_count();

/// True when the kind is 1 to 6 and the id names a live container of it (under the lock). An
/// unknown kind is simply false.
bool ds_exists(int64_t id, int32_t kind);
