// net/debugger_live.cpp: the walk over what the game can reach, for the debugger's references.
#include "net/debugger_live.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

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
    // The address is kept as a number and only compared with pointers the walk reaches. It is
    // never read through, so a reference to something already gone simply finds nothing.
    explicit LiveWalk(uintptr_t want) : want_(want) {}

    /// Walks until the wanted address is met (object_found or array_found) or all is seen.
    void run()
    {
        if (g_global_object) object(g_global_object);
        const InstanceIdMap& ids = g_instance_id_map;
        if (ids.buckets)
            for (int32_t b = 0; b <= ids.mask && !done(); ++b)
                for (const InstanceIdNode* n = ids.buckets[b].first; n && !done(); n = n->next) object(n->value);
        // Follows the chain of nested calls outwards, so values held only in the arguments or
        // locals of a waiting caller are found too.
        for (const VmContext* c = g_running_context; c && !done(); c = c->outer) {
            object(c->self);
            object(c->other);
            object(c->locals);
            if (c->arguments) values(c->arguments, c->argument_count);
            if (const ScriptValue* locals = vm_stack_locals(*c)) values(locals, c->stack_local_count);
        }
        // Uses a list of pending items instead of recursion, so long chains of nested structs and
        // arrays cannot exhaust the native stack.
        while (!pending_.empty() && !done()) {
            // Copied out before the pop, because visiting the item pushes more entries into the
            // same vector.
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
    // Exactly one of the two pointers is set; run() tells the kinds apart by the array pointer.
    struct Item {
        ScriptObject* object;
        ValueArray* array;
    };
    bool done() const { return object_found || array_found; }

    void object(ScriptObject* o)
    {
        // Each address is queued at most once, which ends the walk when objects refer to each
        // other in a circle.
        if (!o || !seen_.insert(o).second) return;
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
    // Takes a null pointer as an empty run. Values that are neither object nor array lead nowhere
    // and are skipped.
    void values(const ScriptValue* v, int32_t count)
    {
        for (int32_t i = 0; v && i < count && !done(); ++i) {
            if (value_kind(&v[i]) == VALUE_OBJECT) object(v[i].object);
            else if (value_kind(&v[i]) == VALUE_ARRAY) array(v[i].array);
        }
    }
    void slots(ScriptObject* o)
    {
        if (o->slots) {
            // The smaller of the two counts keeps the walk inside the allocated slots.
            values(o->slots, std::min(o->slot_count, o->capacity));
        } else if (o->map && o->map->entries) {
            // The mask is the last index, so a mask of 7 means 8 entries, and an entry with hash 0
            // is passed over as empty.
            for (int32_t i = 0; i <= o->map->mask && !done(); ++i)
                if (o->map->entries[i].hash != 0) values(o->map->entries[i].value, 1);
        }
        // The prototype is reached like a member, so structs held only by it count as live.
        object(o->prototype);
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
    // An instance at that address gives null: only objects that are not instances are answered
    // here.
    return walk.object_found && !object_is_instance(walk.object_found) ? walk.object_found : nullptr;
}

ValueArray* debugger_live_array(uint64_t reference)
{
    if (reference == 0) return nullptr;
    LiveWalk walk{uintptr_t(reference)};
    walk.run();
    // Stays null when the address turned out to be an object, since the walk stops there with
    // object_found set.
    return walk.array_found;
}
