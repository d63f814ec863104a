// tests/world/instance_services_test.cpp: the instance services over written games: their small cases, every query with the collision tree against the plain walk on random scenes, the frame saved as PNG, and the room requests.
#include <gtest/gtest.h>

#include "data/layer_manager.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/pipeline_state.h"
#include "gfx/pixel_read.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

// Each option number is a bit position in the game's flags. Tests that compare both ways of
// searching start one game with 0 and one with these.
const uint32_t TREE_FLAGS = (1u << OPTION_COLLISION_TREE) | (1u << OPTION_BBOX_ROUNDING);
// Notes of the test built-ins in the order they ran; emptied whenever a game starts.
std::vector<std::string> g_trace;

// Built-ins of this test standing in for the instance and room built-ins.
void builtin_test_create(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Arguments are object, x and y. The assembled code pushes them in reverse, so `make_b` pushes
    // 0, 0 and then 1 to create object 1 at (0, 0).
    Instance* i = instance_create(arg_int(args, 0), arg_float(args, 1), arg_float(args, 2));
    // -4 is the answer when no instance could be made.
    value_set_real(result, i ? i->id : -4);
}
void builtin_test_mark(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    // Called after a nested creation, the mark shows when control is back in the outer event; 0
    // stands for a self that is no instance.
    g_trace.push_back("mark " + std::to_string(object_is_instance(self) ? static_cast<Instance*>(self)->id : 0));
}
// test_created (): notes the create event it runs in.
void builtin_test_created(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    // The event context is checked as well as self, so a note proves that the code ran as a create
    // event and not merely that it ran.
    if (g_event_context.type == EVENT_CREATE && object_is_instance(self))
        g_trace.push_back("create " + std::to_string(static_cast<Instance*>(self)->id));
}
void builtin_test_next(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    // This only files a request; the frames run by the test act on it.
    room_goto_next_request();
}

// Sprites: 0 a plain 16 x 16 block, 1 a precise 16 x 16 disc, 2 a separating-axis 24 x 8 bar.
void sprites_install()
{
    // Replaces whatever sprites the loaded game brought, so the indices 0 to 2 in the game
    // descriptions mean these three.
    sprite_store_clear();
    sprite_store_resize(3);
    auto make = [](int32_t index, int32_t w, int32_t h, bool precise, bool sat) {
        Sprite* s = sprite_store_fill(index, "s");
        s->frame_count = 1;
        s->width = w;
        s->height = h;
        // Edges are inclusive and the origin is the middle: a 16 x 16 sprite at x 44 covers 44 - 8
        // = 36 to 36 + 15 = 51. The positions expected in the move tests follow from this.
        s->box = {0, 0, w - 1, h - 1};
        s->origin_x = w / 2;
        s->origin_y = h / 2;
        s->precise = precise;
        s->separating_axis = sat;
        // Sprites that are not precise are tested by their box alone and get no mask.
        if (!precise) return;
        s->masks.assign(1, {});
        s->masks[0].bytes.assign(size_t(w * h), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Offsets from the centre are doubled to stay whole numbers. At width 16 the
                // corner pixel gives 15 * 15 + 15 * 15 = 450, more than 256, and is empty; pixel
                // (0, 7) gives 225 + 1 = 226 and is filled.
                const int dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;
                s->masks[0].bytes[size_t(y * w + x)] = dx * dx + dy * dy <= w * w ? 1 : 0;
            }
        // The mask was filled by hand above, so it is marked as already built.
        s->masks_built = true;
    };
    make(0, 16, 16, false, false);
    make(1, 16, 16, true, false);
    make(2, 24, 8, false, true);
}

// Declares the functions that the assembled code calls; the names must match those registered in
// `start`.
const char* const FUNCTIONS = "function test_create\nfunction test_mark\nfunction test_next\nfunction test_created\n";

// Lets one test play several written games in turn. `start` first takes down the game before it,
// then builds, loads and runs the new one; `finish` does the taking down and also serves the end
// of the test. `loaded` says whether there is anything to take down.
class Services : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the globals are reset here. No game is loaded until the test calls `start` with its
        // own description.
        g_trace.clear();
        g_exit_code = 0;
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        g_frame_clock_test_seam.now_us = []() { return int64_t(0); };
        g_frame_clock_test_seam.wait_us = [](int64_t) { return int64_t(0); };
    }
    void TearDown() override
    {
        finish();
        g_frame_clock_test_seam = FrameClock{};
        // The flags are global and were chosen by the last game, so they must not reach the next
        // test.
        g_option_flags = 0;
    }
    void finish()
    {
        // With nothing loaded this returns at once, so `start` and `TearDown` may both call it
        // without asking.
        if (!loaded) return;
        loaded = false;
        // The run ends while rooms, objects and code still exist; their stores are emptied only
        // afterwards.
        if (g_run_flag) game_end_run();
        rooms_in_play_free();
        carry_over_free();
        room_store_clear();
        object_instances_clear_all();
        event_lists_free();
        code_table_clear();
        vm_strings_clear();  // the code's strings go with it, as at shut-down
        instance_tree_free();
        sprite_store_clear();
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        // Some cases raise errors on purpose, so the error flags are reset before another game
        // starts.
        g_error_happened = 0;
        g_error_abort_pending = 0;
    }
    void start(const std::string& text, uint32_t flags = 0)
    {
        // The old game goes first, because `bytes` below is overwritten while that game might
        // otherwise still be loaded.
        finish();
        g_trace.clear();
        datafile::WorldDesc world = datafile::parse_world_description(text);
        // The description text sets no options, so a default block is made to carry the flags.
        world.game.options = datafile::OptionsDesc{};
        world.game.options->flags = flags;
        // Kept in a member so that the buffer lives as long as the game loaded from it.
        bytes = datafile::build_world(world);
        g_link_resolver_test_seam = link_resolver_default();
        // The registry keeps its entries between games, so the four are added only once, and
        // before the load of the game that names them.
        if (builtin_find("test_create") < 0) {
            builtin_register("test_create", builtin_test_create, 3);
            builtin_register("test_mark", builtin_test_mark, 0);
            builtin_register("test_next", builtin_test_next, 0);
            builtin_register("test_created", builtin_test_created, 0);
        }
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
        // Set only after a successful load, so a failed one leaves nothing for `finish` to take
        // down.
        loaded = true;
        // The sprites must be in place before the run starts, since the first room's instances use
        // them.
        sprites_install();
        run_start();
        ASSERT_EQ(g_run_flag, 1);
    }
    std::vector<uint8_t> bytes;
    bool loaded = false;
};

// Puts the shared head before a game body: the function names and five pieces of code that the
// body's events refer to by name. `make_b` notes its create event, creates object 1 and leaves a
// mark; `make_d` creates object 3. A body using either must therefore declare its objects in
// matching order.
std::string game(const std::string& body)
{
    return std::string("header name=services systems=1\n") + FUNCTIONS +
           "asm\n.code nop\nexit.i\n.code created\ncall.i test_created 0\ndiscard.v\nexit.i\n"
           ".code make_b\ncall.i test_created 0\ndiscard.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 1\nconv.d.v\n"
           "call.i test_create 3\ndiscard.v\ncall.i test_mark 0\ndiscard.v\nexit.i\n"
           ".code next\ncall.i test_next 0\ndiscard.v\nexit.i\n"
           ".code make_d\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\npush.d 3\nconv.d.v\ncall.i test_create 3\n"
           "discard.v\nexit.i\nend\n" +
           body;
}

// A set drops the order, which a tree search and a plain walk need not share, and sorts the ids
// for printing.
std::set<int32_t> ids_of(const std::vector<Instance*>& v)
{
    std::set<int32_t> s;
    for (Instance* i : v) s.insert(i->id);
    return s;
}

// Callback for an InstanceResultList: the untyped pointer is the vector given beside it, to which
// each find is added.
void append_to(void* list, Instance* i) { static_cast<std::vector<Instance*>*>(list)->push_back(i); }

}  // namespace

// The small cases of the services, one row each.
TEST_F(Services, SmallCases)
{
    {
        SCOPED_TRACE("a create event that creates runs the new instance's create event at once");
        start(game("object a\nevent create 0 make_b\nobject b\nevent create 0 created\nroom r\ninstance 5 5 a\n"));
        // The second create stands before the mark, so b's event ran inside the creation call,
        // before a's event went on.
        const std::vector<std::string> want = {"create 100001", "create 100002", "mark 100001"};
        EXPECT_EQ(g_trace, want);
        EXPECT_TRUE(instance_find_by_id(100002)->flags & INSTANCE_CREATED);
        EXPECT_EQ(instance_create(77, 0, 0), nullptr);  // unknown object: an error, no instance
    }
    {
        SCOPED_TRACE("the count of an object already holds an instance that changed into it this step");
        start(game("object a sprite=0\nobject b sprite=0\nroom r\ninstance 5 5 a\ninstance 50 5 a\n"));
        Instance* i = instance_find_by_id(100001);
        // Instance 100001 becomes object 1 without events. Room instances get ids from 100001
        // upwards in the order they are written.
        instance_change_object_checked(i, 1, false);
        EXPECT_EQ(instance_count(1), 1);
        // Both instances are counted once each, so the changed one is not counted under its old
        // and its new object.
        EXPECT_EQ(instance_count(-3), 2);
        // A target may also be an instance id: 1 if it exists, 0 if not. An object index that does
        // not exist counts 0 as well.
        EXPECT_EQ(instance_count(100002), 1);
        EXPECT_EQ(instance_count(100009), 0);
        EXPECT_EQ(instance_count(99), 0);
    }
    {
        SCOPED_TRACE("move contact with maximum 0 goes at most 1000 steps; NaN goes none");
        start(game("object a sprite=0\nroom r width=4000\ninstance 10 5 a\n"));
        Instance* i = instance_find_by_id(100001);
        // Nothing stands in the way and the room is 4000 wide, so only the limit stops it: 10 +
        // 1000 = 1010.
        instance_move_contact(i, 0, 0, true);
        EXPECT_FLOAT_EQ(i->x, 1010.0f);
        instance_move_contact(i, 0, std::numeric_limits<float>::quiet_NaN(), true);
        // The instance touches nothing, so even an endless maximum gives it nothing to move out
        // of.
        instance_move_outside(i, 0, std::numeric_limits<float>::infinity(), true);
        EXPECT_FLOAT_EQ(i->x, 1010.0f);
    }
    {
        SCOPED_TRACE("move contact stops at a solid; move outside leaves it");
        start(game("object a sprite=0\nobject wall sprite=0 solid=1\nroom r\ninstance 10 100 a\ninstance 60 100 wall\n"));
        Instance* i = instance_find_by_id(100001);
        instance_move_contact(i, 0, 100, false);
        EXPECT_FLOAT_EQ(i->x, 44.0f);  // box 36..51 meets the wall's 52..67 one step further
        // At 55 the box 47..62 overlaps the wall's 52..67. Moving left, it is first free at 44,
        // where the box ends at 51.
        instance_set_position(i, 55, 100);
        instance_move_outside(i, 180, 100, false);
        EXPECT_FLOAT_EQ(i->x, 44.0f);
    }
    // Run once with the plain walk and once with the tree, as the bounce has to find the same
    // walls either way.
    for (uint32_t flags : {0u, TREE_FLAGS}) {
        SCOPED_TRACE("plain bounce: a wall to the right reverses only h; a corner both");
        start(game("object a sprite=0\nobject wall sprite=0 solid=1\nroom r\ninstance 100 100 a\n"
                   "instance 116 100 wall\ninstance 116 116 wall\ninstance 300 300 a\ninstance 316 300 wall\n"
                   "instance 300 316 wall\ninstance 316 316 wall\n"),
              flags);
        // The box 92..107 touches the wall that begins at 108. Moving 4 right hits it, while
        // moving 3 up is free, so only the horizontal speed turns.
        Instance* a = instance_find_by_id(100001);
        instance_set_hspeed(a, 4);
        instance_set_vspeed(a, -3);
        instance_move_bounce(a, false, false);
        EXPECT_EQ(a->horizontal_speed, -4.0f);
        EXPECT_EQ(a->vertical_speed, -3.0f);
        // The first a and its two walls took ids 100001 to 100003, so this is the second a. It has
        // walls to the right and below, and each direction is blocked on its own.
        Instance* c = instance_find_by_id(100004);
        instance_set_hspeed(c, 4);
        instance_set_vspeed(c, 4);
        instance_move_bounce(c, false, false);
        EXPECT_EQ(c->horizontal_speed, -4.0f);
        EXPECT_EQ(c->vertical_speed, -4.0f);
        // The advanced bounce off the same wall turns the motion back to the left.
        instance_set_direction(a, 0);
        instance_set_speed(a, 4);
        instance_move_bounce(a, true, false);
        // A cosine below -0.5 means a direction between 120 and 240 degrees: leftwards, without
        // fixing the exact angle.
        EXPECT_LT(std::cos(a->direction * 3.14159265 / 180), -0.5) << a->direction;
    }
    {
        SCOPED_TRACE("nearest and furthest: the earlier of two at equal distance; an id target gives none");
        start(game("object a sprite=0\nroom r\ninstance 10 0 a\ninstance -10 0 a\ninstance 0 30 a\n"));
        // 100001 and 100002 are both 10 away, so the one earlier in the room wins; 100003 at 30 is
        // the furthest.
        EXPECT_EQ(instance_nearest(0, 0, 0)->id, 100001);
        EXPECT_EQ(instance_furthest(0, 0, 0)->id, 100003);
        EXPECT_EQ(instance_nearest(0, 0, 100001), nullptr);
        instance_set_position(instance_find_by_id(100001), std::numeric_limits<float>::quiet_NaN(), 0);
        // One instance at a NaN position must not keep the others from being found.
        EXPECT_NE(instance_nearest(0, 0, -3), nullptr);
    }
    {
        SCOPED_TRACE("position change and destroy act on the instances found before any event runs");
        // c's create and destroy events make a d at the same point: the walks must not visit them.
        start(game("object a sprite=0\nobject b sprite=0\nobject c sprite=0\nevent create 0 make_d\n"
                   "event destroy 0 make_d\nobject d sprite=0\nroom r\ninstance 0 0 a\ninstance 2 2 a\n"
                   "instance 300 300 a\n"));
        const int32_t before = instance_count(-3);
        // Point (1, 1) lies in the boxes of the instances at (0, 0) and (2, 2) but not of the one
        // at (300, 300). Each change runs c's create event, which adds a d at (0, 0), also over
        // the point.
        instance_position_change(1, 1, 2, true);
        EXPECT_EQ(instance_count(2), 2);  // the two changed ones
        EXPECT_EQ(instance_count(3), 2);  // each made one d, left alone
        // Three instances at first, plus the two new d.
        EXPECT_EQ(instance_count(-3), before + 2);
        instance_position_destroy(1, 1);
        int32_t destroyed = 0;
        // Destroyed instances stay in the active list with their flag set until a purge, so they
        // can be counted here, although instance_count leaves them out.
        for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) destroyed += (i->flags & INSTANCE_DESTROYED) != 0;
        EXPECT_EQ(destroyed, 4);  // the two c and two d found; the d made by the destroy events stay
        // The two d found were destroyed, and the destroy events of the two c made two others.
        EXPECT_EQ(instance_count(3), 2);
        EXPECT_EQ(instance_find_by_id(100003)->flags & INSTANCE_DESTROYED, 0u);
    }
    {
        SCOPED_TRACE("snap, wrap, move towards, sprite checks and hostile reals");
        start(game("object a sprite=0\nroom r width=200 height=100\ninstance 23 37 a\n"));
        Instance* i = instance_find_by_id(100001);
        // Each axis has its own snap: 23 goes to 20 by tens, 37 to 32 by sixteens.
        instance_move_snap(i, 10, 16);
        EXPECT_EQ(i->x, 20.0f);
        EXPECT_EQ(i->y, 32.0f);
        // No position is expected after these two calls; they only have to return. The next step
        // sets the position afresh.
        instance_move_snap(i, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
        instance_move_snap(i, 1e-30f, 1e30f);
        instance_set_position(i, -3, 50);
        instance_set_hspeed(i, -1);
        instance_move_wrap_by_sprite(i, true, true);
        // Leaving on the left adds the room's width and the sprite's width: -3 + 200 + 16 = 213.
        EXPECT_EQ(i->x, 200.0f - 3.0f + 16.0f);
        instance_move_towards_point(i, i->x + 30, i->y + 40, 5);
        // The offset (30, 40) is 50 long, so speed 5 splits into 3 and 4.
        EXPECT_FLOAT_EQ(i->horizontal_speed, 3.0f);
        EXPECT_FLOAT_EQ(i->vertical_speed, 4.0f);
        // The store holds three sprites, so 55 is refused and the old sprite stays, while 2, the
        // last, is taken.
        instance_sprite_set_checked(i, 55);
        EXPECT_EQ(i->sprite_index, 0);
        instance_sprite_set_checked(i, 2);
        EXPECT_EQ(i->sprite_index, 2);
        // This game is written with systems=1, where the layer variants give no instance.
        EXPECT_EQ(instance_create_layer_id(0, 0, 0, 5), nullptr);
        EXPECT_EQ(instance_create_layer_name(0, 0, 0, "Instances"), nullptr);
        // 5000 characters and the three of "-12": a long text is not cut short.
        EXPECT_EQ(text_with_int(std::string(5000, 'x').c_str(), -12).size(), 5003u);
    }
}

// With the newer systems every new instance is on a layer of the room: the layer variants put it
// on the layer named (at its depth), the others on a dynamic layer for their depth. A new
// instance's object joins the collision tree's members when an ancestor is one.
TEST_F(Services, NewInstancesJoinTheRoomsLayers)
{
    std::string text = game("object a sprite=0\nobject b sprite=0 parent=a\nroom r width=200 height=100\n");
    // `game` writes systems=1, and the two settings have the same length of 9 characters. Layers
    // need the newer value.
    text.replace(text.find("systems=1"), 9, "systems=2");
    start(text);
    Room* room = g_current_room_ptr;
    ASSERT_NE(room, nullptr);
    Layer* actors = layer_create(room, 40, "Actors");
    ASSERT_NE(actors, nullptr);
    Instance* by_name = instance_create_layer_name(0, 5, 6, "Actors");
    // Object 1, the child, goes in by id and object 0 by name, so both ways are held to the same
    // expectations below.
    Instance* by_id = instance_create_layer_id(1, 7, 8, actors->id);
    for (Instance* i : {by_name, by_id}) {
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->layer_id, actors->id);
        EXPECT_EQ(i->depth, 40.0f);
        EXPECT_TRUE(i->flags & INSTANCE_ON_LAYER);
        EXPECT_TRUE(i->flags & INSTANCE_CREATED);
        EXPECT_EQ(instance_find_by_id(i->id), i);
    }
    EXPECT_EQ(by_name->x, 5.0f);
    EXPECT_EQ(by_id->y, 8.0f);
    EXPECT_EQ(actors->elements.count, 2);
    EXPECT_EQ(instance_create_layer_id(0, 0, 0, actors->id + 1000), nullptr);
    EXPECT_EQ(instance_create_layer_name(0, 0, 0, "actors"), nullptr) << "names compare exactly";
    // The refused creations above may have raised errors; the flag is lowered before the next
    // part.
    g_error_happened = 0;

    object_get(0)->flags |= OBJECT_TREE_MEMBER;
    // Both bits are taken off the child, so creating an instance of it has to look up its parent
    // again to find that it is a member.
    object_get(1)->flags &= ~int32_t(OBJECT_TREE_MEMBER | OBJECT_TREE_CHECKED);
    Instance* plain = instance_create(1, 1, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->flags & INSTANCE_ON_LAYER);
    const Layer* home = layer_find_by_id(room, plain->layer_id);
    ASSERT_NE(home, nullptr);
    // The layer's depth is a whole number, so the instance's depth is cut to one before comparing.
    EXPECT_EQ(home->depth, int32_t(plain->depth));
    EXPECT_TRUE(object_get(1)->flags & OBJECT_TREE_MEMBER);
    // Made at a depth, the same.
    object_get(1)->flags &= ~int32_t(OBJECT_TREE_MEMBER);
    ASSERT_NE(instance_create_depth(1, 2, 2, 7), nullptr);
    EXPECT_TRUE(object_get(1)->flags & OBJECT_TREE_MEMBER);
}

// Random scenes: every query answers the same instances with the collision tree as with the
// plain walk.
TEST_F(Services, QueriesAgreeWithAndWithoutTheTree)
{
    // Each scene is written once and played twice, without and with the tree. Every query's
    // answers are turned into a line of text, and the two runs must give the same lines.
    for (int scene = 0; scene < 4; ++scene) {
        std::mt19937 rng(500 + scene);
        auto real = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(rng)); };
        std::ostringstream t;
        t << "object plain sprite=0\nobject disc sprite=1\nobject bar sprite=2\nobject wall sprite=0 solid=1\n"
             "object child sprite=0 parent=plain\nroom r width=400 height=400\n";
        const char* kinds[] = {"plain", "disc", "bar", "wall", "child"};
        for (int n = 0; n < 80; ++n) {
            // Kinds take turns, giving 16 of each; only the bars are turned, so the
            // separating-axis test meets slanted boxes.
            t << "instance " << real(0, 400) << ' ' << real(0, 400) << ' ' << kinds[n % 5];
            if (n % 5 == 2) t << " angle=" << real(0, 360);
            t << '\n';
        }
        const std::string text = game(t.str());
        std::vector<std::string> answers[2];
        for (int run = 0; run < 2; ++run) {
            start(text, run ? TREE_FLAGS : 0u);
            // Seeded anew inside the run loop, so both runs ask exactly the same questions.
            std::mt19937 q(900 + scene);
            auto qr = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(q)); };
            // Targets are everything, each of the five objects, and two single instances. Object 0
            // is also the parent of object 4.
            const int32_t targets[] = {-3, 0, 1, 2, 3, 4, 100005, 100010};
            for (int n = 0; n < 60; ++n) {
                const int32_t target = targets[n % 8];
                Instance* self = instance_find_by_id(100001 + int32_t(q() % 80));
                const float x1 = qr(-20, 420), y1 = qr(-20, 420), x2 = qr(-20, 420), y2 = qr(-20, 420);
                // The two options have periods 3 and 2, so all four combinations come up within
                // six queries.
                const bool precise = n % 3 == 0, not_me = n % 2 == 0;
                std::vector<Instance*> found;
                InstanceResultList list{append_to, &found};
                std::ostringstream a;
                a << n << ':';
                // Writes the ids found under the query's name and empties the vector, so the next
                // query starts from nothing.
                auto add = [&](const char* what) {
                    a << ' ' << what;
                    for (int32_t id : ids_of(found)) a << ' ' << id;
                    found.clear();
                };
                collision_rectangle_find(self, x1, y1, x2, y2, target, precise, not_me, &list);
                add("rect");
                collision_line_find(self, x1, y1, x2, y2, target, precise, not_me, &list);
                add("line");
                collision_point_find(self, x1, y1, target, precise, not_me, &list);
                add("point");
                collision_ellipse_find(self, x1, y1, x2, y2, target, precise, not_me, &list);
                add("ellipse");
                instance_place_find(self, x1, y1, target, &list);
                add("place");
                instance_position_find(x1, y1, target, &list);
                add("position");
                // Without a list the query returns a single instance. Only whether there is one is
                // compared, since the two searches may come upon different ones first.
                a << " found " << (collision_rectangle_find(self, x1, y1, x2, y2, target, precise, not_me, nullptr) != nullptr)
                  << (instance_place_find(self, x1, y1, target, nullptr) != nullptr) << " empty "
                  << instance_place_empty(self, x1, y1, target) << " free " << instance_place_free(self, x1, y1)
                  << " count " << instance_count(target);
                Instance* near = instance_nearest(x1, y1, target);
                // Here the very instance must agree, as nearest has one defined answer; 0 stands
                // for none.
                a << " near " << (near ? near->id : 0);
                answers[run].push_back(a.str());
            }
        }
        // Equal lengths are needed before the lines are compared by index.
        ASSERT_EQ(answers[0].size(), answers[1].size());
        for (size_t n = 0; n < answers[0].size(); ++n) EXPECT_EQ(answers[0][n], answers[1][n]) << "scene " << scene;
    }
}

// The frame saved as PNG: a valid file (pngcheck) whose pixels (PIL) equal the frame read back.
using ScreenSave = GfxFixture;
// Draws two colours, saves the frame, and reads the same frame back through the graphics layer.
// pngcheck judges the file's structure, and the script compares its pixels with the raw bytes.
TEST_F(ScreenSave, WritesTheFrameAsPng)
{
    sandbox_set_game("screen_save_test", false, false);
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF336699u, 1.0f, 0, CLEAR_COLOUR);
    // A second colour in one corner, so rows and channels in the wrong order would show.
    g_gl.glEnable(GL_SCISSOR_TEST);
    // An off-centre rectangle of unequal sides, which would land elsewhere if rows or columns were
    // swapped. Clearing obeys the scissor, so only this part changes colour.
    g_gl.glScissor(3, 5, 17, 9);
    g_gl.glClearColor(0.9f, 0.2f, 0.0f, 1.0f);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    g_gl.glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(screen_save_png(""));
    EXPECT_FALSE(screen_save_png(nullptr));
    // The name is relative to the save directory and contains a folder.
    ASSERT_TRUE(screen_save_png("shots/frame.png"));
    const std::string path = save_directory_get() + "shots/frame.png";
    std::string out;
    // Error output is joined to normal output, so a failure message shows what pngcheck said.
    ASSERT_TRUE(run_command("pngcheck '" + path + "' 2>&1", out)) << out;
    float vw = 0, vh = 0;
    view_get_size(vw, vh);
    int w = int(vw), h = int(vh);
    // The caller owns the buffer read back, four bytes a pixel, and frees it once it is written
    // out.
    uint32_t* px = gfx_read_backbuffer(w, h, 0, 0, w, h);
    ASSERT_NE(px, nullptr);
    const std::string raw = make_temp_dir("screen_png") + "/frame.rgba";
    ASSERT_TRUE(write_file_bytes(raw, px, size_t(w) * size_t(h) * 4));
    std::free(px);
    // Exactly two colours are required, so two equal but blank images do not pass. Otherwise the
    // mode, size and colour count are printed for the failure message.
    ASSERT_TRUE(python_run_code(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
raw = open(sys.argv[2], 'rb').read()
w, h = int(sys.argv[3]), int(sys.argv[4])
colours = len(set(im.convert('RGBA').getdata()))
print('same' if im.mode == 'RGBA' and im.size == (w, h) and im.tobytes() == raw and colours == 2 else
      'differs %s %s %d' % (im.mode, im.size, colours))
)PY",
                                {path, raw, std::to_string(w), std::to_string(h)}, out));
    EXPECT_EQ(out, "same\n");
    sandbox_reset();
}

// Going to the next room from the last one ends the run with the error and status 1.
TEST_F(Services, NextRoomAfterTheLastEndsTheRun)
{
    // Rooms are numbered as written, so `last` is 1. The only instance is there, and its step
    // event asks for the next room.
    start(game("object a\nevent step 0 next\nroom first\nroom last\ninstance 0 0 a\n"));
    room_goto_request(1);
    // At most 20 frames, so the test still ends if the run never stops.
    for (int n = 0; n < 20 && g_run_flag == 1; ++n) frame_run();
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_EQ(g_exit_code, 1);
    EXPECT_EQ(g_room_request, ROOM_REQUEST_QUIT);
    ASSERT_NE(g_last_error_text, nullptr);
    ASSERT_NE(g_last_error_text->text, nullptr);
    EXPECT_NE(std::string(g_last_error_text->text).find("Moving to next room after the last room."), std::string::npos)
        << g_last_error_text->text;
}
