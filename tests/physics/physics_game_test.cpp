// tests/physics/physics_game_test.cpp: writer-made games whose byte code makes a physics world at
// scale 0.1 and binds fixtures: the event trace has each collision event once per frame of
// contact on both instances, a sensor's at first touch only, none for an object without
// collision events; and a game calling every particle built-in in a room without physics, which
// only reports errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/post_load.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/run_state.h"
#include "tests/physics/physics_support.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/start/startup.h"

namespace {

// The code both games share: the controller makes the world, a floor box and a dense ball bind
// their fixtures.
const char* const WORLD_FLOOR_AND_BALL = R"(.code ctrl_create
push.d 0.1
conv.d.v
call.i physics_world_create 1
discard.v
exit.i
.code floor_create
call.i physics_fixture_create 0
pop.v.v global.f
push.d 8
conv.d.v
push.d 200
conv.d.v
push.v global.f
call.i physics_fixture_set_box_shape 3
discard.v
push.d -1
conv.d.v
push.v global.f
call.i physics_fixture_bind 2
discard.v
push.v global.f
call.i physics_fixture_delete 1
discard.v
exit.i
.code ball_create
call.i physics_fixture_create 0
pop.v.v global.f
push.d 8
conv.d.v
push.v global.f
call.i physics_fixture_set_circle_shape 2
discard.v
push.d 1
conv.d.v
push.v global.f
call.i physics_fixture_set_density 2
discard.v
push.d -1
conv.d.v
push.v global.f
call.i physics_fixture_bind 2
discard.v
push.v global.f
call.i physics_fixture_delete 1
discard.v
exit.i)";

// Objects: 0 ctrl (makes the world, reports "frame" each step), 1 floor (static box), 2 ball
// (dynamic circle), 3 ghost (dynamic box, no collision events, reports its y each step), 4 zone
// (static sensor box the ball falls through).
const std::string COLLISIONS = std::string(R"(
header name=physics systems=0 rooms=0
function physics_world_create
function physics_fixture_create
function physics_fixture_set_box_shape
function physics_fixture_set_circle_shape
function physics_fixture_set_density
function physics_fixture_set_sensor
function physics_fixture_bind
function physics_fixture_delete
function test_report
function test_game_end
asm
.global f
.builtin y 1
)") + WORLD_FLOOR_AND_BALL + R"(
.code ctrl_step
push.s "frame"
conv.s.v
call.i test_report 1
discard.v
exit.i
.code ghost_create
call.i physics_fixture_create 0
pop.v.v global.f
push.d 8
conv.d.v
push.d 8
conv.d.v
push.v global.f
call.i physics_fixture_set_box_shape 3
discard.v
push.d 1
conv.d.v
push.v global.f
call.i physics_fixture_set_density 2
discard.v
push.d -1
conv.d.v
push.v global.f
call.i physics_fixture_bind 2
discard.v
push.v global.f
call.i physics_fixture_delete 1
discard.v
exit.i
.code ghost_step
push.v self.y
call.i test_report 1
discard.v
exit.i
.code zone_create
call.i physics_fixture_create 0
pop.v.v global.f
push.d 3
conv.d.v
push.d 30
conv.d.v
push.v global.f
call.i physics_fixture_set_box_shape 3
discard.v
push.d 1
conv.d.v
push.v global.f
call.i physics_fixture_set_sensor 2
discard.v
push.d -1
conv.d.v
push.v global.f
call.i physics_fixture_bind 2
discard.v
push.v global.f
call.i physics_fixture_delete 1
discard.v
exit.i
.code ball_floor
push.s "ball-floor"
conv.s.v
call.i test_report 1
discard.v
exit.i
.code floor_ball
push.s "floor-ball"
conv.s.v
call.i test_report 1
discard.v
exit.i
.code ball_zone
push.s "ball-zone"
conv.s.v
call.i test_report 1
discard.v
exit.i
.code zone_ball
push.s "zone-ball"
conv.s.v
call.i test_report 1
discard.v
exit.i
end
object ctrl
event create 0 ctrl_create
event step 0 ctrl_step
object floor
event create 0 floor_create
event collision 2 floor_ball
object ball
event create 0 ball_create
event collision 1 ball_floor
event collision 4 ball_zone
object ghost
event create 0 ghost_create
event step 0 ghost_step
object zone
event create 0 zone_create
event collision 2 zone_ball
room only speed=60
instance 0 0 ctrl
instance 320 300 floor
instance 320 230 ball
instance 200 230 ghost
instance 320 255 zone
)";

class PhysicsGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        physics_errors_reset();
        builtin_variables_register_all();
    }
    void TearDown() override
    {
        written_game::unload();
        // The game ends as the player's shut-down ends it: its scripts and objects free their
        // codes (a later case whose instances share an object index would run them), and the
        // pass's end releases its global container.
        asset_stores_free();
        run_state_free();
        physics_errors_reset();
    }
};

TEST_F(PhysicsGame, CollisionEventsOncePerFrameOfContactOnBothInstances)
{
    ASSERT_TRUE(written_game::load(COLLISIONS)) << load_error_text();
    written_game::run(150);
    EXPECT_EQ(g_error_shown, 0);
    // Split the trace into frames: each starts with "frame" (the step event, before motion) and
    // ends with the ghost's y (its step event comes after the ball's... in object order) — so
    // gather the collision reports between consecutive "frame" lines.
    std::vector<std::vector<std::string>> frames;
    std::vector<double> ghost_y;
    for (const std::string& r : written_game::reports()) {
        if (r == "frame") frames.emplace_back();
        else if (!r.empty() && (std::isdigit(static_cast<unsigned char>(r[0])) || r[0] == '-')) ghost_y.push_back(std::stod(r));
        else if (!frames.empty()) frames.back().push_back(r);
    }
    ASSERT_GE(frames.size(), 140u);
    int contact_frames = 0, zone = 0, zone_back = 0;
    for (const auto& f : frames) {
        int ball_floor = 0, floor_ball = 0;
        for (const std::string& e : f) {
            ball_floor += e == "ball-floor";
            floor_ball += e == "floor-ball";
            zone += e == "ball-zone";
            zone_back += e == "zone-ball";
        }
        EXPECT_LE(ball_floor, 1);
        EXPECT_EQ(ball_floor, floor_ball) << "both instances get the pair's event in the same frame";
        contact_frames += ball_floor;
    }
    EXPECT_GT(contact_frames, 10);
    EXPECT_EQ(zone, 1) << "a sensor reports its first touch only";
    EXPECT_EQ(zone_back, 1);
    ASSERT_FALSE(ghost_y.empty());
    EXPECT_GT(ghost_y.back(), 400.0) << "the ghost has no collision events and fell through the floor";
}

// The 44 particle rows with their argument counts, in registration order after the 54 core rows.
const std::pair<const char*, int> PARTICLE_ROWS[] = {
    {"physics_particle_create", 8}, {"physics_particle_delete", 1}, {"physics_particle_delete_region_circle", 3},
    {"physics_particle_delete_region_box", 4}, {"physics_particle_delete_region_poly", 1},
    {"physics_particle_set_flags", 2}, {"physics_particle_set_category_flags", 2}, {"physics_particle_draw", 4},
    {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0}, {"physics_particle_get_data", 2},
    {"physics_particle_get_data_particle", 3}, {"physics_particle_group_begin", 12}, {"physics_particle_group_circle", 2},
    {"physics_particle_group_box", 3}, {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
    {"physics_particle_group_end", 0}, {"physics_particle_group_join", 2}, {"physics_particle_group_delete", 1},
    {"physics_particle_group_count", 1}, {"physics_particle_group_get_data", 3}, {"physics_particle_group_get_mass", 1},
    {"physics_particle_group_get_inertia", 1}, {"physics_particle_group_get_centre_x", 1},
    {"physics_particle_group_get_centre_y", 1}, {"physics_particle_group_get_vel_x", 1},
    {"physics_particle_group_get_vel_y", 1}, {"physics_particle_group_get_ang_vel", 1},
    {"physics_particle_group_get_x", 1}, {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
    {"physics_particle_group_set_flags", 2}, {"physics_particle_group_get_flags", 1},
    {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0}, {"physics_particle_get_density", 0},
    {"physics_particle_get_damping", 0}, {"physics_particle_get_gravity_scale", 0},
    {"physics_particle_set_max_count", 1}, {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1},
    {"physics_particle_set_damping", 1}, {"physics_particle_set_gravity_scale", 1},
};

// A game whose create event calls each particle row with its argument count (all arguments 1)
// and reports each result, then reports "done" and ends.
std::string particle_rows_game()
{
    std::string functions, code;
    for (const auto& [name, argc] : PARTICLE_ROWS) {
        functions += std::string("function ") + name + "\n";
        for (int k = 0; k < argc; ++k) code += "push.d 1\nconv.d.v\n";
        code += std::string("call.i ") + name + " " + std::to_string(argc) + "\ncall.i test_report 1\ndiscard.v\n";
    }
    return "header name=particles systems=0 rooms=0\n" + functions +
           "function test_report\nfunction test_game_end\nasm\n.code create\n" + code +
           "push.s \"done\"\nconv.s.v\ncall.i test_report 1\ndiscard.v\ncall.i test_game_end 0\ndiscard.v\nexit.i\nend\n"
           "object caller\nevent create 0 create\nroom only speed=60\ninstance 0 0 caller\n";
}

TEST_F(PhysicsGame, ParticleRowsInARoomWithoutPhysicsOnlyReportTheError)
{
    ASSERT_TRUE(written_game::load(particle_rows_game())) << load_error_text();
    const int32_t first = builtin_find("physics_world_create");
    ASSERT_GE(first, 0);
    for (size_t k = 0; k < std::size(PARTICLE_ROWS); ++k) {
        EXPECT_EQ(builtin_find(PARTICLE_ROWS[k].first), first + 54 + int32_t(k)) << PARTICLE_ROWS[k].first;
        EXPECT_EQ(g_builtins.entries[first + 54 + int32_t(k)].argc, PARTICLE_ROWS[k].second) << PARTICLE_ROWS[k].first;
    }
    EXPECT_EQ(builtin_find("physics_particle_set_gravity_scale"), first + 97) << "98 rows in all";
    written_game::run(5);
    const std::vector<std::string>& r = written_game::reports();
    ASSERT_EQ(r.size(), std::size(PARTICLE_ROWS) + 1);
    EXPECT_EQ(r.back(), "done");
    EXPECT_EQ(g_error_shown, 1);
    // Every row with a result answers -1 without a world: creations, counts, group queries and
    // the settings' getters.
    for (size_t k : {0, 9, 17, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36, 37, 38})
        EXPECT_EQ(r[k], "-1") << PARTICLE_ROWS[k].first;
}

// A persistent physics room left for another room, then the game ends; the balls change object
// in their collision events with the floor, and the changed object leaves the room. Run under the
// sanitizers: clean, and nothing leaks.
const std::string PERSISTENT = std::string(R"(
header name=persistent systems=0 rooms=0,1
function physics_world_create
function physics_fixture_create
function physics_fixture_set_box_shape
function physics_fixture_set_circle_shape
function physics_fixture_set_density
function physics_fixture_bind
function physics_fixture_delete
function instance_change
function room_goto_next
function test_report
function test_game_end
asm
.global f
)") + WORLD_FLOOR_AND_BALL + R"(
.code ball_floor
push.s "changed"
conv.s.v
call.i test_report 1
discard.v
push.d 0
conv.d.v
push.d 3
conv.d.v
call.i instance_change 2
discard.v
exit.i
.code changed_step
call.i room_goto_next 0
discard.v
exit.i
.code ender_create
push.s "second room"
conv.s.v
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object ctrl
event create 0 ctrl_create
object floor
event create 0 floor_create
object ball
event create 0 ball_create
event collision 1 ball_floor
object changed
event step 0 changed_step
object ender
event create 0 ender_create
room first speed=60 persistent=1
instance 0 0 ctrl
instance 320 300 floor
instance 320 270 ball
instance 380 270 ball
room second speed=60
instance 0 0 ender
)";

TEST_F(PhysicsGame, LeavingAPersistentPhysicsRoomThenEndingTheGameIsClean)
{
    ASSERT_TRUE(written_game::load(PERSISTENT)) << load_error_text();
    written_game::run(200);
    const std::vector<std::string>& r = written_game::reports();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "second room");
    EXPECT_GE(std::count(r.begin(), r.end(), "changed"), 1);
    EXPECT_EQ(g_error_shown, 0);
}

}  // namespace
