// The physics built-ins: their table, the world and body checks, targets and joint instances.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "data/room.h"
#include "physics/physics_builtins.h"
#include "physics/physics_joint.h"
#include "physics/physics_variables.h"
#include "runtime/value_array.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "runtime/variable_targets.h"
#include "runtime/world_services.h"
#include "tests/physics/physics_support.h"
#include "world/hooks/hook_install.h"

namespace {

// The callbacks set in SetUp capture nothing, so they reach the running test's room and scene
// through these two globals.
Room* g_room = nullptr;
// Stays null unless a test sets it, and the target walk then visits no instance.
PhysicsScene* g_scene = nullptr;

class PhysicsBuiltinsTest : public ::testing::Test {
protected:
    Room room;
    void SetUp() override
    {
        physics_errors_reset();
        // The built-in table outlives a single test, so the rows are added just once per process;
        // a second registration would repeat them.
        if (builtin_find("physics_world_create") < 0) builtins_register_physics();
        g_room = &room;
        g_physics_world_hooks = PhysicsWorldHooks{};
        room.speed = 60;
        // Mechanism test: the current room is the fixture's own room with its physics world;
        // world_physics_game_test runs the installed hooks.
        g_world_services.current_room = []() { return g_room; };
        // TARGET_LIST_ROOM visits every instance, while other lists match on object_index. The
        // walk follows the scene's creation order, which decides whose outcome comes last, and a
        // visit returning false ends it.
        g_variable_targets.each = [](TargetList list, int32_t object, TargetVisit visit, void* user) {
            if (!g_scene) return;
            for (auto& i : g_scene->instances)
                if ((list == TARGET_LIST_ROOM || i->object_index == object) && !visit(i.get(), user)) return;
        };
    }
    void TearDown() override
    {
        // The test body's PhysicsScene is already destroyed here and took its world with it, so
        // these pointers must be cleared before anything follows them.
        room.physics_world = nullptr;
        g_scene = nullptr;
        g_room = nullptr;
        // Back to the hooks the program installs at start-up.
        hooks_install();
        physics_errors_reset();
    }
    // Calls a built-in through its table row, as a script would, with self also passed as the
    // other instance. The count handed over is that of the given values, not the row's argc.
    double call(const char* name, std::vector<double> values, Instance* self = nullptr)
    {
        const int32_t index = builtin_find(name);
        EXPECT_GE(index, 0) << name;
        // EXPECT_GE does not stop the test, so a missing name must return before the index is
        // used.
        if (index < 0) return -999;
        // Sixteen spare zeros follow the given values, so a built-in that reads past a short list
        // finds real 0 instead of running off the array.
        std::vector<ScriptValue> args(values.size() + 16);
        for (size_t k = 0; k < args.size(); ++k) value_set_real(&args[k], k < values.size() ? values[k] : 0.0);
        ScriptValue result;
        // Preset to a value no test expects, so a built-in that leaves its result alone is not
        // mistaken for one answering 0 or -1.
        value_set_real(&result, -999);
        g_builtins.entries[index].function(&result, self, self, int32_t(values.size()), args.data());
        return value_get_real(&result);
    }
};

TEST_F(PhysicsBuiltinsTest, TableHoldsNinetyEightRowsInOrder)
{
    // Offsets count from the first physics row, because other rows may stand before it: 0 to 53
    // are the core rows, 54 to 97 the 44 particle rows.
    const int32_t first = builtin_find("physics_world_create");
    EXPECT_EQ(builtin_find("physics_joint_delete"), first + 53);
    EXPECT_EQ(builtin_find("physics_particle_create"), first + 54);
    EXPECT_EQ(builtin_find("physics_particle_set_gravity_scale"), first + 97);
    EXPECT_EQ(g_builtins.entries[first + 44].argc, 13) << "the prismatic creator";
}

// Without a world every world built-in reports an error and does nothing else.
TEST_F(PhysicsBuiltinsTest, WorldBuiltinsNeedAWorld)
{
    // The scene has a world of its own, but room.physics_world stays null, and that is what the
    // built-ins check. The body exists, so a missing body cannot be the cause of the errors.
    PhysicsScene s;
    Instance* self = s.box(10, 10, 5, 5, 1.0f);
    const char* rows[] = {"physics_world_gravity", "physics_world_update_speed", "physics_world_update_iterations",
                          "physics_world_draw_debug", "physics_pause_enable", "physics_apply_force",
                          "physics_apply_impulse", "physics_mass_properties", "physics_remove_fixture",
                          "physics_joint_delete"};
    for (const char* name : rows) {
        // Without this reset the count of 1 left by the previous row would let a silent row pass.
        physics_errors_reset();
        call(name, {1, 1, 1, 1}, self);
        EXPECT_EQ(g_error_shown, 1) << name;
    }
    // Every particle, group and particle-setting row.
    const int32_t first = builtin_find("physics_particle_create");
    for (int32_t k = first; k < first + 44; ++k) {
        physics_errors_reset();
        // Twelve values cover the longest particle row, physics_particle_group_begin.
        call(g_builtins.entries[k].name, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, self);
        EXPECT_EQ(g_error_shown, 1) << g_builtins.entries[k].name;
    }
    // The force and impulse rows ran on this body above, so a zero velocity shows they stopped at
    // the error.
    EXPECT_EQ(physics_body_engine(self->physics_body)->GetLinearVelocity().x, 0.0f);
    // Fixture queries of a caller without a body answer -1; the setters 0.
    Instance* bare = s.instance(50, 50);
    for (const char* name : {"physics_get_friction", "physics_get_density", "physics_get_restitution"})
        EXPECT_EQ(call(name, {0}, bare), -1) << name;
    EXPECT_EQ(call("physics_set_friction", {0, 1}, bare), 0);
}

// A world made by a script; fixtures bound by target; the last outcome of remove; overlap
// against self; joints between object instances.
TEST_F(PhysicsBuiltinsTest, ScriptBuiltWorldFixturesAndJoints)
{
    PhysicsScene s;
    g_scene = &s;
    call("physics_world_create", {0.05});
    ASSERT_NE(room.physics_world, nullptr);
    PhysicsWorld* w = room.physics_world;
    // The scene's first world is freed by hand, since overwriting s.world would lose the last
    // pointer to it.
    physics_world_free(s.world);
    s.world = w;  // the scene frees the room's world
    EXPECT_EQ(w->scale, 0.05f);
    EXPECT_EQ(w->update_speed, 60);
    physics_errors_reset();
    call("physics_world_create", {std::numeric_limits<double>::infinity()});
    EXPECT_EQ(w->scale, 0.05f) << "a second call with a bad scale changes nothing";
    EXPECT_EQ(g_error_shown, 1);
    physics_errors_reset();
    // Creation order matters below: a and b share object 5, and c of object 6 comes last.
    Instance* a = s.instance(100, 100, 5);
    Instance* b = s.instance(200, 100, 5);
    Instance* c = s.instance(300, 100, 6);
    const double f = call("physics_fixture_create", {});
    call("physics_fixture_set_box_shape", {f, 10, 10});
    call("physics_fixture_set_density", {f, 1});
    EXPECT_EQ(call("physics_fixture_bind", {f, 7}, a), -1) << "no instance of object 7";
    // Binds to both a and b; each gets its first fixture, index 0.
    EXPECT_EQ(call("physics_fixture_bind", {f, 5}, a), 0);
    // Target -3 reaches all three instances: a and b get index 1, c gets index 0, and c's index is
    // returned.
    EXPECT_EQ(call("physics_fixture_bind", {f, -3}, a), 0) << "c is the last instance, its first fixture";
    ASSERT_NE(a->physics_body, nullptr);
    EXPECT_EQ(physics_body_fixture_density(a->physics_body, 1), 1.0f) << "a was bound twice";
    // 100 pixels times the scale 0.05 is 5 metres.
    EXPECT_NEAR(physics_body_engine(a->physics_body)->GetPosition().x, 5.0f, 1e-6);
    // Removes fixture 1 from a and b; fixture 0 stays on both and serves the overlap checks below.
    EXPECT_EQ(call("physics_remove_fixture", {5, 1}, a), 1);
    EXPECT_EQ(call("physics_remove_fixture", {-3, 1}, a), 0) << "c has no fixture 1: the last outcome";
    EXPECT_EQ(call("physics_test_overlap", {100, 100, 0, -1}, a), 1) << "self against self";
    // The only instance of object 6 is c, 200 pixels away from the tested position.
    EXPECT_EQ(call("physics_test_overlap", {100, 100, 0, 6}, a), 0);
    const double joint = call("physics_joint_revolute_create", {5, 6, 250, 100, -10, 10, 1, 0, 0, 0, 0}, a);
    ASSERT_GT(joint, 0);
    // The anchor is stored in metres, 250 * 0.05 = 12.5, and divided by the scale again when read.
    EXPECT_NEAR(call("physics_joint_get_value", {joint, 0}), 250.0, 1e-3);
    EXPECT_NEAR(call("physics_joint_get_value", {joint, 20}), 10.0, 1e-4);
    physics_errors_reset();
    EXPECT_EQ(call("physics_joint_get_value", {joint + 100, 0}), -1);
    EXPECT_EQ(g_error_shown, 1);
    physics_errors_reset();
    EXPECT_EQ(call("physics_joint_distance_create", {5, 123456, 0, 0, 0, 0, 0}, a), -1);
    EXPECT_EQ(g_error_shown, 1) << "missing instance";
    call("physics_joint_delete", {joint});
    EXPECT_EQ(physics_joint_find(int32_t(joint)), nullptr);
    // Binding does not use up the fixture, so the script's f still needs its own delete.
    call("physics_fixture_delete", {f});
    (void)b;
    (void)c;
}

}  // namespace

namespace {

// The instance variables: pixels through the scale, pixels per step through the rate,
// undefined without a world.
TEST_F(PhysicsBuiltinsTest, InstanceVariablesReadAndWriteTheBody)
{
    PhysicsScene s(0.1f, 60);
    Instance* i = s.box(100, 50, 10, 10, 1.0f);
    ScriptValue out;
    physics_variable_get(i, 1, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED) << "no world in the room";
    EXPECT_FALSE(physics_variable_set(i, 1, 5.0));
    // The room only borrows the world; the scene still owns and frees it.
    room.physics_world = s.world;
    physics_variable_get(i, 1, ARRAY_INDEX_NONE, &out);
    EXPECT_NEAR(value_get_real(&out), 100.0, 1e-4);
    EXPECT_TRUE(physics_variable_set(i, 6, 2.0));  // 2 px per step at rate 60 = 12 m/s
    EXPECT_NEAR(physics_body_engine(i->physics_body)->GetLinearVelocity().x, 12.0f, 1e-5);
    // The same velocity read per second: 12 m/s / 0.1 = 120 pixels, where variable 6 took 2 pixels
    // per step.
    physics_variable_get(i, 4, ARRAY_INDEX_NONE, &out);
    EXPECT_NEAR(value_get_real(&out), 120.0, 1e-3);
    // 80 pixels * 0.1 = 8 metres.
    EXPECT_TRUE(physics_variable_set(i, 2, 80.0));
    EXPECT_NEAR(physics_body_engine(i->physics_body)->GetPosition().y, 8.0f, 1e-5);
    physics_variable_get(i, 18, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(value_get_real(&out), 1.0);
    physics_variable_get(i, 23, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(value_get_real(&out), 0.0) << "no collision running";
    // The read before left 0.0 in out, so it is cleared to make an untouched result visible.
    value_set_undefined(&out);
    physics_variable_get(i, 24, 0, &out);
    EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED) << "no point: left as it was";
    physics_errors_reset();
    // True means the variable was handled, not that the value was taken: the error is reported and
    // x stays at 100 * 0.1 = 10 metres.
    EXPECT_TRUE(physics_variable_set(i, 1, NAN));
    EXPECT_EQ(g_error_shown, 1);
    EXPECT_NEAR(physics_body_engine(i->physics_body)->GetPosition().x, 10.0f, 1e-5);
    room.physics_world = nullptr;
}

}  // namespace
