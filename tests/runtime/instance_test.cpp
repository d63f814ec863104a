// tests/runtime/instance_test.cpp: instances: construction, built-in variable accessors, the id map and destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

// Builds instances against a fake instance world and checks their starting fields, built-in
// variable accessors, lookup by id, text dump and destruction. The fixture swaps the hooks in
// g_instance_world for lambdas that bump the counters below, so a test can tell how often
// construction and destruction called out. Accessors appear when g_gc_enabled is set before
// instance_init. The hooks, the id map and the live object table are process-wide, so TearDown
// empties or restores them after each test.
int g_bound = 0;
int g_pending_removed = 0;
int g_tree_removed = 0;

bool get_x(Instance* self, int32_t, ScriptValue* out)
{
    value_set_real(out, self->x);
    return true;
}
bool set_x(Instance* self, int32_t, ScriptValue* value)
{
    self->x = float(value->real);
    return true;
}
bool get_id(Instance* self, int32_t, ScriptValue* out)
{
    value_set_real(out, self->id);
    return true;
}

// The three rows cover a variable that can be written, one with a null setter, which makes it
// read-only, and one that must be left off the instance.
const BuiltinVariableEntry TABLE[] = {
    {"x", get_x, set_x},
    {"id", get_id, nullptr},
    {"argument_0", get_id, nullptr},  // a global variable: never an instance property
};

class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 4);
        // Copied before any hook is replaced, so TearDown can put the real set back.
        saved = g_instance_world;
        g_bound = g_pending_removed = g_tree_removed = 0;
        // Mechanism test: the instance world is fakes that count the list and tree removals, to drive the
        // instance routines without a room.
        g_instance_world.set_object = [](Instance* i, int32_t, bool) {
            ++g_bound;
            i->sprite_index = 3;
            i->depth = 10;
        };
        g_instance_world.pending_lists_remove = [](Instance*) { ++g_pending_removed; };
        g_instance_world.tree_remove = [](Instance*) { ++g_tree_removed; };
        g_instance_world.builtin_variables = [](int32_t* count) {
            *count = 3;
            return TABLE;
        };
        // Gives the alarms their starting value, which the construction and dump tests then see as
        // -1.
        g_instance_world.alarm_default = -1;
    }
    void TearDown() override
    {
        // Runs while the fake hooks are still installed, because destroying an instance calls
        // pending_lists_remove and tree_remove.
        instances_destroy_all();
        if (g_gc_enabled) {
            // The collector is idle and shut down before the loop below releases objects from the
            // live table.
            gc_wait_idle();
            gc_shutdown();
            g_gc_enabled = false;
        }
        // Walks the whole capacity and skips null entries, since the live objects need not sit
        // together at the front. This frees what a test left behind, such as the holder in the
        // destruction test.
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (ScriptObject* o = g_live_objects.objects[i]) object_release(o, false);
        object_free_list_clear();
        g_instance_world = saved;
        EXPECT_EQ(g_live_objects.count, 0);
    }
    InstanceWorldHooks saved;
};

TEST_F(Instances, ConstructedWithTheirFields)
{
    Instance* i = instance_init(12.5f, -4.0f, 100007, -1, true);
    EXPECT_EQ(i->object_class, OBJECT_INSTANCE);
    EXPECT_EQ(i->id, 100007);
    EXPECT_EQ(i->object_index, 0) << "-1 becomes 0";
    EXPECT_EQ(g_bound, 1) << "bound to its object definition";
    EXPECT_EQ(i->sprite_index, 3);
    EXPECT_EQ(i->depth, 10.0f);
    for (float v : {i->x, i->start_x, i->previous_x}) EXPECT_EQ(v, 12.5f);
    for (float v : {i->y, i->start_y, i->previous_y}) EXPECT_EQ(v, -4.0f);
    EXPECT_EQ(i->image_speed, 1.0f);
    EXPECT_EQ(i->scale_x, 1.0f);
    EXPECT_EQ(i->scale_y, 1.0f);
    EXPECT_EQ(i->alpha, 1.0f);
    EXPECT_EQ(i->blend_colour, 0xFFFFFFu);
    EXPECT_EQ(i->gravity_direction, 270.0f);
    EXPECT_EQ(i->layer_id, -1);
    EXPECT_EQ(i->mouse_over_state, 2);
    EXPECT_EQ(i->last_frame_count, -1.0f);
    for (int32_t a : i->alarms) EXPECT_EQ(a, -1);
    // A link that points to itself is an empty ring.
    EXPECT_EQ(i->collision_link.next, &i->collision_link);
    EXPECT_EQ(i->with_link.list, nullptr);
    EXPECT_EQ(i->extra_state, nullptr);
    // A valid index means that the instance is registered in g_live_objects.
    EXPECT_GE(i->live_index, 0);
    EXPECT_EQ(i->map, nullptr) << "map storage, made on first use";
    delete i;
}

TEST_F(Instances, BuiltinVariablesAreAccessorsWhenCollectorIsOn)
{
    // Must be set before instance_init, which decides then whether to create the accessors.
    g_gc_enabled = true;
    Instance* i = instance_init(3, 4, 100001, 0, false);
    ScriptValue* x = object_find_slot(i, "x");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(value_kind(x), VALUE_OBJECT);
    EXPECT_EQ(x->object->object_class, OBJECT_ACCESSOR);
    EXPECT_EQ(x->flags, 1u);
    EXPECT_EQ(object_find_slot(i, "argument_0"), nullptr);

    ScriptValue result, value;
    value_init_unset(&result);
    value_init_unset(&value);
    // Goes through get_x, which reads the field of the instance: 3.
    accessor_call_getter(i, &result, x);
    EXPECT_EQ(result.real, 3.0);
    value_set_real(&value, 40);
    // set_x writes 40 into the field i->x, while the slot goes on holding the accessor.
    accessor_call_setter(i, &value, x);
    EXPECT_EQ(i->x, 40.0f);

    // Read-only: assigning is ignored and the getter stays.
    ScriptValue* id = object_find_slot(i, "id");
    accessor_call_setter(i, &value, id);
    ASSERT_EQ(value_kind(id), VALUE_OBJECT);
    accessor_call_getter(i, &result, id);
    EXPECT_EQ(result.real, 100001.0);
    delete i;
}

TEST_F(Instances, NoAccessorsWhenCollectorIsOff)
{
    Instance* i = instance_init(0, 0, 100002, 0, false);
    EXPECT_EQ(object_find_slot(i, "x"), nullptr);
    delete i;
}

TEST_F(Instances, FoundByIdAndBucketsShared)
{
    Instance* a = instance_init(0, 0, 100000, 0, false);
    // The ids differ by 512 and share their low nine bits (160), so removing one must leave the
    // other reachable in the same chain.
    Instance* b = instance_init(0, 0, 100512, 0, false);  // same bucket as 100000
    instance_id_map_insert(g_instance_id_map, a->id, a);
    instance_id_map_insert(g_instance_id_map, b->id, b);
    EXPECT_EQ(instance_find_by_id(100000), a);
    EXPECT_EQ(instance_find_by_id(100512), b);
    EXPECT_EQ(instance_find_by_id(100001), nullptr);
    // Negative ids must give null rather than index a bucket.
    for (int32_t id : {-1, -4, -100000}) EXPECT_EQ(instance_find_by_id(id), nullptr);
    EXPECT_TRUE(instance_id_map_remove(g_instance_id_map, 100000));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(instance_id_map_remove(g_instance_id_map, 100000));
    EXPECT_EQ(instance_find_by_id(100000), nullptr);
    EXPECT_EQ(instance_find_by_id(100512), b);
    // a has left the map, so the test deletes it. b is still mapped and goes with
    // instances_destroy_all in TearDown.
    delete a;
}

TEST_F(Instances, DestroyedWithEverythingTheyOwn)
{
    g_gc_enabled = true;
    Instance* i = instance_init(0, 0, 100003, 0, false);
    i->extra_state = instance_extra_state_init(new InstanceExtraState);
    EXPECT_EQ(i->extra_state->path_index, -1);
    EXPECT_EQ(i->extra_state->timeline_speed, 1.0f);
    object_set_text(i, "name", "owned text", 7);
    // Stored into an older object: the instance is in a remembered set.
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    gc_object_set_generation(holder, 2);
    // An object of generation 2 now refers to one of generation 0, so the barrier has to remember
    // i.
    gc_write_barrier(holder, i);
    ASSERT_TRUE(gc_generation_remembers(0, i));
    const int32_t live_before = g_live_objects.count;
    delete i;  // LeakSanitizer checks the extra state, the text and the slots went too
    EXPECT_EQ(g_pending_removed, 1);
    // Destruction calls the tree removal twice but the pending list removal once.
    EXPECT_EQ(g_tree_removed, 2);
    // Just the instance leaves the table; the holder stays live until TearDown.
    EXPECT_EQ(g_live_objects.count, live_before - 1);
    // The entry must go with the instance, or the remembered set would keep a pointer to freed
    // memory.
    EXPECT_FALSE(gc_generation_remembers(0, i));
}

TEST_F(Instances, ShutDownDestroysEachInstanceOnce)
{
    for (int32_t k = 0; k < 1100; ++k) {
        Instance* i = instance_init(0, 0, 100000 + k, 0, false);
        instance_id_map_insert(g_instance_id_map, i->id, i);
    }
    // One instance under a second id as well: still deleted once.
    instance_id_map_insert(g_instance_id_map, 200000, instance_find_by_id(100005));
    instances_destroy_all();
    EXPECT_EQ(g_instance_id_map.count, 0);
    EXPECT_EQ(g_pending_removed, 1100);
    EXPECT_EQ(instance_find_by_id(100005), nullptr);
    // mask is the index of the last bucket, hence the <=.
    for (int32_t b = 0; b <= g_instance_id_map.mask; ++b) EXPECT_EQ(g_instance_id_map.buckets[b].first, nullptr);
}

TEST(Ellipse, ContainsPoint)
{
    const int32_t box[4] = {0, 0, 10, 10};
    struct Case { double x, y; bool inside; };
    // The box gives centre (5, 5) and radius 5. For (0, 5) the sum of squares is 1 + 0 = 1, on the
    // edge and counted as inside; for the corner (0, 0) it is 1 + 1 = 2, outside.
    const Case cases[] = {{5, 5, true},  {0, 5, true},   {10, 5, true}, {5, 0, true},
                          {0, 0, false}, {10, 10, false}, {11, 5, false}};
    for (const Case& c : cases) EXPECT_EQ(ellipse_contains_point(box, c.x, c.y), c.inside) << c.x << "," << c.y;
}

}  // namespace

namespace {

TEST_F(Instances, DumpWritesFieldsAndVariables)
{
    Instance* i = instance_init(7, 8, 100009, 0, false);
    object_set_real(i, "health", 3, 7);
    TextBufferChannel out;
    instance_dump(i, &out);
    // The find calls below need text, so a dump that wrote nothing ends the test here.
    ASSERT_NE(out.text, nullptr);
    const std::string text = out.text;
    // Whole numbers are written without decimals, and the variable set by name appears beside the
    // built-in fields.
    for (const char* expected : {"id: 100009\n", "x: 7\n", "y: 8\n", "alarm[11]: -1\n", "health: 3\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
    delete i;
}

}  // namespace
