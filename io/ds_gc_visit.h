// io/ds_gc_visit.h: the collector's visits of containers: every stored value handed to the pass's
// value marker.
//
// Visited: map keys then values in iteration order; list and stack elements below count; every
// queue slot up to capacity (dequeued and stale ones too); grid cells rows outer; priority-queue
// values then priorities up to each capacity. The whole-table passes take the container lock and
// walk maps, lists, stacks, queues, grids, priority queues in that order.
#pragma once
#include <cstdint>

struct DsMap;
struct DsList;
struct DsStack;
struct DsQueue;
struct DsGrid;
struct DsPriorityQueue;

#define DS_GC_VISITS(Type, name)                                            \
    void ds_##name##_gather_roots(const Type* c, int generation);          \
    void ds_##name##_mark(const Type* c, uint32_t* bitmap, int32_t bits);   \
    void ds_##name##_mark_shallow(const Type* c, uint32_t* bitmap, int32_t bits);
DS_GC_VISITS(DsMap, map)
DS_GC_VISITS(DsList, list)
DS_GC_VISITS(DsStack, stack)
DS_GC_VISITS(DsQueue, queue)
DS_GC_VISITS(DsGrid, grid)
DS_GC_VISITS(DsPriorityQueue, priority)
#undef DS_GC_VISITS

/// Every container of every table, under the lock, for one pass.
void ds_all_gather_roots(int generation);
