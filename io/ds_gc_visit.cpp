// io/ds_gc_visit.cpp: collector visits of the containers.
#include "io/ds_gc_visit.h"

#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "runtime/gc.h"

namespace {

// Walks the script values held in containers and passes each one's address to a collector
// function. One visit overload per container type knows its storage, and the macro below wraps
// them into gather, mark and shallow-mark functions for a single container. visit_all runs the
// same overloads over every registered container under the container lock. Nothing here changes a
// container; the callback decides what a visit means.
template <typename F>
void visit(const DsMap* m, F f)
{
    const DsMapTable* t = m->table;
    if (!t) return;
    // The mask is the highest bucket index, hence the inclusive bound: a mask of 7 visits buckets
    // 0 to 7.
    for (int32_t b = 0; b <= t->mask; ++b)
        for (const DsMapNode* n = t->buckets[b].head; n; n = n->next) {
            // Keys are visited as well as values, since both are script values.
            f(&n->entry.key);
            f(&n->entry.value);
        }
}

template <typename F>
void visit(const DsList* l, F f) { for (int32_t i = 0; i < l->count; ++i) f(&l->items[i]); }
template <typename F>
void visit(const DsStack* s, F f) { for (int32_t i = 0; i < s->count; ++i) f(&s->items[i]); }
// Goes through the whole capacity rather than the queued range, so unused slots must hold valid
// values too.
template <typename F>
void visit(const DsQueue* q, F f) { for (int32_t i = 0; i < q->capacity; ++i) f(&q->items[i]); }
template <typename F>
void visit(const DsGrid* g, F f)
{
    // Widened before multiplying: 50000 by 50000 cells would overflow 32 bits.
    const int64_t n = int64_t{g->width} * g->height;
    for (int64_t i = 0; i < n; ++i) f(&g->cells[i]);  // storage order is rows outer, columns inner
}
template <typename F>
void visit(const DsPriorityQueue* p, F f)
{
    // Values and priorities are separate arrays, each with its own capacity, and both are walked
    // to the end, filled or not.
    for (int32_t i = 0; i < p->value_capacity; ++i) f(&p->values[i]);
    for (int32_t i = 0; i < p->priority_capacity; ++i) f(&p->priorities[i]);
}

template <typename T, typename F>
void visit_table(const DsSlotTable<T>& table, F f)
{
    for (int32_t i = 0; i < table.count; ++i)  // count is read again after every container
        if (const T* c = table.slots[i]) visit(c, f);
}

template <typename F>
void visit_all(F f)
{
    // Held until every table is done, so code that takes the same lock cannot add or free
    // containers midway.
    DsLockGuard guard;
    visit_table(g_ds_maps, f);
    visit_table(g_ds_lists, f);
    visit_table(g_ds_stacks, f);
    visit_table(g_ds_queues, f);
    visit_table(g_ds_grids, f);
    visit_table(g_ds_priorities, f);
}

}  // namespace

// The pointer type of c picks the visit overload. These per-container functions take no lock
// themselves, unlike visit_all.
#define DS_GC_VISITS(Type, name)                                                                   \
    void ds_##name##_gather_roots(const Type* c, int generation)                                  \
    {                                                                                              \
        visit(c, [&](const ScriptValue* v) { gc_mark_stack_push_value(v, generation); });          \
    }                                                                                              \
    void ds_##name##_mark(const Type* c, uint32_t* bitmap, int32_t bits)                           \
    {                                                                                              \
        visit(c, [&](const ScriptValue* v) { gc_mark_value(v, bitmap, bits); });                   \
    }                                                                                              \
    void ds_##name##_mark_shallow(const Type* c, uint32_t* bitmap, int32_t bits)                   \
    {                                                                                              \
        visit(c, [&](const ScriptValue* v) { gc_mark_value_shallow(v, bitmap, bits); });           \
    }
// The second argument is pasted into the names, so this line defines ds_map_gather_roots,
// ds_map_mark and ds_map_mark_shallow.
DS_GC_VISITS(DsMap, map)
DS_GC_VISITS(DsList, list)
DS_GC_VISITS(DsStack, stack)
DS_GC_VISITS(DsQueue, queue)
DS_GC_VISITS(DsGrid, grid)
DS_GC_VISITS(DsPriorityQueue, priority)
#undef DS_GC_VISITS

void ds_all_gather_roots(int generation)
{
    // Does for all containers what the gather_roots functions do for one, passing the generation
    // on unchanged.
    visit_all([&](const ScriptValue* v) { gc_mark_stack_push_value(v, generation); });
}
