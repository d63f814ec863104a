// tests/io/ds_gc_visit_test.cpp: objects held by containers live or die under the generational and
// the full collection exactly as the containers' visits say (dequeued queue slots are visited,
// deleted list elements and removed priority entries are not).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "io/ds_destroy_all.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;

// Fills the value in by hand around a raw object pointer. value_init_unset runs first so that the
// fields not set here start in a known state.
ScriptValue object_value(ScriptObject* o)
{
    ScriptValue v;
    value_init_unset(&v);
    v.object = o;
    v.kind = VALUE_OBJECT;
    return v;
}

// Hands a detached container over to a registry table. From then on the table answers for it, and
// ds_destroy_all is what frees it.
template <typename T>
T* publish(DsSlotTable<T>& table, T* c)
{
    const int32_t id = ds_slot_alloc(table);  // before indexing: the slot array may move
    table.slots[id] = c;
    return c;
}

class DsCollector : public testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
        g_gc_enabled = true;
        g_gc_use_free_thread_requested = false;
        g_gc_use_free_thread = false;
        global = global_object_create(0);
    }
    // The containers go first, so that nothing they held is still kept when the collector shuts
    // down. The live count of 0 at the end then covers the global object as well as whatever the
    // test made.
    void TearDown() override
    {
        ds_destroy_all();
        gc_wait_idle();
        gc_shutdown();
        gc_free_thread_stop();
        gc_return_free_batches();
        object_free_list_clear();
        EXPECT_EQ(g_live_objects.count, 0);
        g_gc_enabled = false;
    }
    // The pointer is kept under its name for expect_live. Names must be unique within a test,
    // since a second object under the same name would replace the first and leave it unchecked.
    ScriptObject* make(const char* name)
    {
        ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
        objects[name] = o;
        return o;
    }
    // A freed record is not read (the sanitizer build poisons it while it waits): an object is live
    // while the live table holds it.
    void expect_live(std::initializer_list<const char*> live, const char* when)
    {
        // Objects are matched by address alone, so a test must not allocate between a collection
        // and this check: a new object could take the address of a dead one and make it look live.
        std::set<const ScriptObject*> table;
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (g_live_objects.objects[i]) table.insert(g_live_objects.objects[i]);
        for (const auto& [name, o] : objects) {
            // The check runs both ways: a listed object must be in the table, and an object made
            // by the test but not listed must be gone from it.
            const bool should = std::find_if(live.begin(), live.end(), [&](const char* n) { return name == n; }) != live.end();
            EXPECT_EQ(table.count(o) == 1, should) << name << " " << when;
        }
    }
    ScriptObject* global = nullptr;
    std::map<std::string, ScriptObject*> objects;
};

}  // namespace

TEST_F(DsCollector, HeldObjectsLiveAndDroppedOnesDie)
{
    DsMap* map = ds_map_new_detached();
    DsList* list = ds_list_new_detached();
    DsStack* stack = ds_stack_new_detached();
    DsQueue* queue = ds_queue_new_detached();
    DsGrid* grid = ds_grid_new_detached(2, 2);
    DsPriorityQueue* pq = ds_priority_new_detached();
    const ScriptValue one = real(1), two = real(2);
    {
        // One object serves as a key with a number for its value, the other as a value under a
        // number key, so a visit that covered just one side of an entry would lose one of them.
        ScriptValue key = object_value(make("map key")), value = object_value(make("map value"));
        ds_map_insert(map, &key, &one);
        ds_map_insert(map, &two, &value);
        ScriptValue el = object_value(make("list element")), gone = object_value(make("deleted element"));
        ds_list_add(list, &el);
        ds_list_add(list, &gone);
        ds_list_delete(list, 1);
        ScriptValue st = object_value(make("stack element"));
        ds_stack_push(stack, &st);
        ScriptValue dq = object_value(make("dequeued slot")), q = object_value(make("queued"));
        ds_queue_enqueue(queue, &dq);
        ds_queue_enqueue(queue, &q);
        ds_queue_dequeue(queue);
        ScriptValue cell = object_value(make("grid cell"));
        grid_cell_set(grid, 1, 1, &cell);
        ScriptValue pv = object_value(make("priority value")), pp = object_value(make("priority key"));
        ScriptValue removed = object_value(make("removed entry"));
        const ScriptValue zero = real(0);
        ds_priority_add(pq, &removed, &zero);
        ds_priority_add(pq, &pv, &one);
        // Here the object is the priority and the value is a number, the reverse of the entry
        // before, so both halves of a priority entry are tested.
        ds_priority_add(pq, &one, &pp);
        ScriptValue out = real(0);
        ds_priority_delete_min(pq, &out);  // takes "removed entry"; the last entry moves into its slot
        value_clear(&out);
    }
    // Of the eleven objects made above, nine should now be kept, and just by the containers in
    // these tables. The deleted element and the removed entry have no holder.
    publish(g_ds_maps, map);
    publish(g_ds_lists, list);
    publish(g_ds_stacks, stack);
    publish(g_ds_queues, queue);
    publish(g_ds_grids, grid);
    publish(g_ds_priorities, pq);

    const auto held = {"map key", "map value", "list element", "stack element", "dequeued slot", "queued",
                       "grid cell", "priority value", "priority key"};
    // The generational pass must already drop the two unheld objects. The full pass that follows
    // must then keep the same nine.
    gc_collect_generation(0, 0, true);
    expect_live(held, "after a generational collection");
    gc_collect_full(nullptr);
    expect_live(held, "after a full collection");

    // Clearing the queue must release the slot already dequeued as well as the one still waiting,
    // so both names leave the list together.
    ds_queue_clear(queue);
    gc_collect_full(nullptr);
    expect_live({"map key", "map value", "list element", "stack element", "grid cell", "priority value",
                 "priority key"},
                "after the queue was cleared");

    // TearDown calls ds_destroy_all again, so it also has to work on tables that are already
    // empty.
    ds_destroy_all();
    gc_collect_full(nullptr);
    expect_live({}, "after every container was destroyed");
}
