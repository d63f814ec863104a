// diagnostics/debugger_live.cpp: the walk over what the game can reach, for the debugger's references.
#include "diagnostics/debugger_live.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "vm/interp.h"

namespace {

/// Walks from the roots until the wanted address turns up as an object or an array.
class LiveWalk {
public:
    explicit LiveWalk(uintptr_t want) : want_(want) {}

    /// Walks until the wanted address is met (object_found or array_found) or all is seen.
    void run()
    {
        // The roots only test and queue what they meet; the loop over `pending_` below opens the
        // queued items afterwards.
        if (g_global_object) object(g_global_object);
        const InstanceIdMap& ids = g_instance_id_map;
        if (ids.buckets)
            for (int32_t b = 0; b <= ids.mask && !done(); ++b)
                for (const InstanceIdNode* n = ids.buckets[b].first; n && !done(); n = n->next) object(n->value);
        containers();
        // Contexts are chained outward, so a value held only by an outer context's locals or
        // arguments is still found.
        for (const VmContext* c = g_running_context; c && !done(); c = c->outer) {
            object(c->self);
            object(c->other);
            object(c->locals);
            if (c->arguments) values(c->arguments, c->argument_count);
            if (const ScriptValue* locals = vm_stack_locals(*c)) values(locals, c->stack_local_count);
        }
        // An explicit stack replaces recursion, so long chains of nested structs cannot exhaust
        // the call stack. Cycles end because `seen_` lets each address in once.
        while (!pending_.empty() && !done()) {
            // Copied before the pop, because opening the item pushes onto `pending_` and may move
            // its storage.
            const Item item = pending_.back();
            pending_.pop_back();
            if (item.array) {
                for (int32_t r = 0; r < item.array->row_count && item.array->rows; ++r)
                    values(item.array->rows[r].items, item.array->rows[r].count);
            } else {
                slots(item.object);
            }
        }
    }
    ScriptObject* object_found = nullptr;
    ValueArray* array_found = nullptr;

private:
    struct Item {
        ScriptObject* object;
        ValueArray* array;
    };
    bool done() const { return object_found || array_found; }

    void object(ScriptObject* o)
    {
        // The insert both records the address and reports whether it was there already, so shared
        // and self-referring objects are opened once.
        if (!o || !seen_.insert(o).second) return;
        // Tested on meeting rather than on opening, so the walk ends as soon as the address turns
        // up and the match itself is not queued.
        if (reinterpret_cast<uintptr_t>(o) == want_) {
            object_found = o;
            return;
        }
        pending_.push_back({o, nullptr});
    }
    void array(ValueArray* a)
    {
        if (!a || !seen_.insert(a).second) return;
        if (reinterpret_cast<uintptr_t>(a) == want_) {
            array_found = a;
            return;
        }
        pending_.push_back({nullptr, a});
    }
    void values(const ScriptValue* v, int32_t count)
    {
        // A null `v` or a count of zero or less reads nothing; kinds other than object and array
        // are passed over.
        for (int32_t i = 0; v && i < count && !done(); ++i) {
            if (value_kind(&v[i]) == VALUE_OBJECT) object(v[i].object);
            else if (value_kind(&v[i]) == VALUE_ARRAY) array(v[i].array);
        }
    }
    void slots(ScriptObject* o)
    {
        // Variables come from the slot array or, without one, from the hash map. The smaller of
        // count and capacity bounds the read: count 12 with capacity 8 reads 8.
        if (o->slots) {
            values(o->slots, std::min(o->slot_count, o->capacity));
        } else if (o->map && o->map->entries) {
            // `mask` is the last index, not the size: with mask 7, entries 0 to 7 are visited.
            // Entries with hash 0 are skipped.
            for (int32_t i = 0; i <= o->map->mask && !done(); ++i)
                if (o->map->entries[i].hash != 0) values(o->map->entries[i].value, 1);
        }
        object(o->prototype);
    }

    /// Every container of the six tables holds its values for the game (ids are never
    /// collected): lists and stacks below their count, queues from head to tail, grid cells,
    /// priority-queue values, map keys and values. Under the container lock (worker threads fill
    /// maps).
    void containers()
    {
        // Held until the method returns. Values are only queued here; what they contain is opened
        // later in `run`, after the lock is released.
        DsLockGuard hold;
        for (int32_t i = 0; i < g_ds_lists.count && !done(); ++i)
            if (const DsList* l = g_ds_lists.slots[i]) values(l->items, l->count);
        for (int32_t i = 0; i < g_ds_stacks.count && !done(); ++i)
            if (const DsStack* st = g_ds_stacks.slots[i]) values(st->items, st->count);
        // With head 2 and tail 5, items 2, 3 and 4 are read; a queue whose bounds do not fit its
        // storage is skipped.
        for (int32_t i = 0; i < g_ds_queues.count && !done(); ++i)
            if (const DsQueue* q = g_ds_queues.slots[i]; q && q->items && q->head >= 0 && q->tail <= q->capacity)
                values(q->items + q->head, q->tail - q->head);
        for (int32_t i = 0; i < g_ds_grids.count && !done(); ++i)
            if (const DsGrid* g = g_ds_grids.slots[i]; g && g->cells)
                values(g->cells, int32_t(int64_t(g->width) * int64_t(g->height)));
        for (int32_t i = 0; i < g_ds_priorities.count && !done(); ++i)
            if (const DsPriorityQueue* pq = g_ds_priorities.slots[i]) values(pq->values, pq->count);
        for (int32_t i = 0; i < g_ds_maps.count && !done(); ++i) {
            const DsMap* m = g_ds_maps.slots[i];
            if (!m || !m->table || !m->table->buckets) continue;
            for (int32_t b = 0; b <= m->table->mask && !done(); ++b)
                for (const DsMapNode* n = m->table->buckets[b].head; n && !done(); n = n->next) {
                    values(&n->entry.key, 1);
                    values(&n->entry.value, 1);
                }
        }
    }

    uintptr_t want_;
    std::unordered_set<const void*> seen_;
    std::vector<Item> pending_;
};

}  // namespace

ScriptObject* debugger_live_struct(uint64_t reference)
{
    if (reference == 0) return nullptr;
    LiveWalk walk{uintptr_t(reference)};
    walk.run();
    // An instance at the address also ends the walk, but the answer is then null, so callers get
    // structs only.
    return walk.object_found && !object_is_instance(walk.object_found) ? walk.object_found : nullptr;
}

ValueArray* debugger_live_array(uint64_t reference)
{
    if (reference == 0) return nullptr;
    LiveWalk walk{uintptr_t(reference)};
    walk.run();
    return walk.array_found;
}
