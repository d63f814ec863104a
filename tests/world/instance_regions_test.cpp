// tests/world/instance_regions_test.cpp: the instance family in a running room: region
// deactivation and activation judged by shapely, ordered result lists judged by python's sort,
// the snapshots seeing every change of the room's lists, and random placement in a room smaller
// than the instance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/load_error.h"
#include "data/room.h"
#include "io/ds_list.h"
#include "io/ds_registry.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/room_writer.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_builtins.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/instances/motion_grid.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

// Calls a built-in of the family with real arguments (self given or none).
double call(const char* name, std::vector<double> values, Instance* self = nullptr)
{
    const int32_t index = builtin_find(name);
    EXPECT_GE(index, 0) << name;
    // One element more than there are values, so args.data() points at a real element even when a
    // built-in is called without arguments.
    std::vector<ScriptValue> args(values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i) value_set_real(&args[i], values[i]);
    ScriptValue result;
    // The preset -99 tells a built-in that left its result untouched from one that wrote 0. The
    // ordered list test relies on it for a list index that names no list.
    value_set_real(&result, -99);
    // The same instance goes in as self and as other; both are null when the caller gives none.
    g_builtins.entries[index].function(&result, self, self, int32_t(values.size()), args.data());
    return value_as_real(&result);
}

// Gives each test a freshly built game that is already running: one empty 1000 x 1000 room and two
// objects that share sprite 0. Tests create their own instances and drive the built-ins directly,
// without running frames, so pending activations take effect only where a test applies them.
class Regions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_no_dialogs = true;
        // The clock stands at 0 and waiting returns at once, so no test depends on real time.
        g_frame_clock_test_seam.now_us = []() { return int64_t(0); };
        g_frame_clock_test_seam.wait_us = [](int64_t) { return int64_t(0); };
        // Objects are numbered in the order written here: `box` is 0 and `wall` is 1, the indices
        // the tests pass to instance_create.
        const std::string text = "header name=regions systems=1 rooms=0\nasm\n.code nop\nexit.i\nend\n"
                                 "object box sprite=0\nobject wall sprite=0 solid=1\nroom r width=1000 height=1000\n";
        bytes = datafile::build_world(datafile::parse_world_description(text));
        g_link_resolver_test_seam = link_resolver_default();
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
        // The registry outlives a single test, so the family is registered only when one of its
        // names is not found yet.
        if (builtin_find("rectangle_in_circle") < 0) builtins_register_instance();
        sprite_store_clear();
        sprite_store_resize(1);
        Sprite* s = sprite_store_fill(0, "box");
        s->frame_count = 1;
        s->width = s->height = 16;
        // Box edges are inclusive pixel positions: 0 to 15 for a sprite 16 pixels wide.
        s->box = {0, 0, 15, 15};
        run_start();
        ASSERT_EQ(g_run_flag, 1);
    }
    void TearDown() override
    {
        // The run is ended only if it is still going, and before the runtime and the run state it
        // uses are taken down.
        if (g_run_flag) game_end_run();
        g_run_flag = 0;
        g_frame_clock_test_seam = FrameClock{};
        runtime_shutdown();
        run_state_free();  // the pass is over, as the player ends it
    }
    // Instances of `box` at random places and scales.
    std::vector<Instance*> scatter(int n, uint32_t seed)
    {
        // A fixed seed repeats the same number sequence on every run, so a failing round can be
        // reproduced.
        std::mt19937 rng(seed);
        std::vector<Instance*> made;
        for (int k = 0; k < n; ++k) {
            Instance* i = instance_create(0, float(rng() % 900), float(rng() % 900));
            // Scales are whole numbers, 1 to 4 across and 1 to 3 down, so boxes of different
            // shapes meet the regions.
            instance_set_xscale(i, float(1 + rng() % 4));
            instance_set_yscale(i, float(1 + rng() % 3));
            // The tests read the box fields directly, so the box must be brought up to date after
            // the scales are set.
            instance_bbox_refresh(i);
            made.push_back(i);
        }
        return made;
    }
    std::vector<uint8_t> bytes;
};

// Each round runs one region pass and writes down, as a string of 0s and 1s, which instances it
// acted on. Shapely then works out the same strings from the rectangles and boxes alone, and the
// two are compared round by round.
TEST_F(Regions, RegionPassesActOnTheInstancesShapelyFinds)
{
    const std::vector<Instance*> made = scatter(150, 7);
    std::mt19937 rng(11);
    std::ostringstream lines;
    std::vector<std::string> ours;
    for (int round = 0; round < 24; ++round) {
        // Corners lie in 0 to 799 and sides in 20 to 319, so some regions reach past the room's
        // edge at 1000.
        const double x = rng() % 800, y = rng() % 800, w = 20 + rng() % 300, h = 20 + rng() % 300;
        // Four rounds make a cycle: deactivate outside, deactivate inside, activate outside,
        // activate inside. Round 6, for example, has 6 % 2 = 0 and 6 % 4 = 2, so it activates what
        // lies outside.
        const bool inside = round % 2, activate = round % 4 >= 2;
        // An activation can only show on instances that are inactive, so these rounds first
        // deactivate everything.
        if (activate) call("instance_deactivate_all", {0});
        pending_activations_apply();
        if (activate) call("instance_activate_region", {x, y, w, h, double(inside)});
        else call("instance_deactivate_region", {x, y, w, h, double(inside), 0});
        std::string acted;
        // '1' means the pass acted on the instance: its flag is set after a deactivation, or
        // cleared after an activation. The flag is read before pending activations are applied, so
        // the region call itself must have changed it.
        for (Instance* i : made) acted += ((i->flags & INSTANCE_DEACTIVATED) != 0) != activate ? '1' : '0';
        ours.push_back(acted);
        lines << x << ' ' << y << ' ' << w << ' ' << h << ' ' << inside << '\n';
        // Everything becomes active again, so no round inherits the state of the one before.
        call("instance_activate_all", {});
        pending_activations_apply();
    }
    std::ostringstream boxes;
    // Boxes are written in the order of `made`, so character k of a result string means the same
    // instance here and in the script.
    for (Instance* i : made) boxes << i->bbox_left << ' ' << i->bbox_top << ' ' << i->bbox_right << ' ' << i->bbox_bottom << '\n';
    const std::string dir = make_temp_dir("regions");
    const std::string rect_text = lines.str(), box_text = boxes.str();
    ASSERT_TRUE(write_file_bytes(dir + "/rects.txt", rect_text.data(), rect_text.size()));
    ASSERT_TRUE(write_file_bytes(dir + "/boxes.txt", box_text.data(), box_text.size()));
    // For shapely, boxes that merely touch along an edge intersect, so touching counts as inside.
    // With `inside` 0 the comparison turns round and marks the boxes that do not meet the
    // rectangle.
    const char* const SCRIPT = R"(
import sys
from shapely.geometry import box
boxes = [box(*map(float, l.split())) for l in open(sys.argv[2])]
for l in open(sys.argv[1]):
    x, y, w, h, inside = map(float, l.split())
    r = box(x, y, x + w, y + h)
    print(''.join('1' if b.intersects(r) == bool(inside) else '0' for b in boxes))
)";
    std::string out;
    ASSERT_TRUE(python_run_code(SCRIPT, {dir + "/rects.txt", dir + "/boxes.txt"}, out)) << out;
    std::istringstream expected(out);
    for (size_t round = 0; round < ours.size(); ++round) {
        std::string want;
        // Each line of output is one word without spaces. Should the output run short, `want`
        // stays empty and the comparison fails.
        expected >> want;
        EXPECT_EQ(ours[round], want) << "round " << round;
    }
}

// Ordered result lists follow python's sort by squared distance (ties compared as sets).
TEST_F(Regions, OrderedListsFollowPythonsSortByDistance)
{
    scatter(120, 3);
    std::ostringstream lines;
    struct Query {
        const char* name;
        std::vector<double> args;  // without list and ordered
        double rx, ry;             // reference point
    };
    // The reference point depends on the query: the first corner for the rectangle, the centre for
    // circle and ellipse, the middle for the line, and the point itself for the position.
    const Query queries[] = {
        {"collision_rectangle_list", {100, 100, 700, 600, -3, 0, 0}, 100, 100},
        {"collision_circle_list", {450, 450, 300, -3, 0, 0}, 450, 450},
        {"collision_line_list", {0, 0, 900, 900, -3, 0, 0}, 450, 450},
        {"collision_ellipse_list", {200, 300, 800, 700, -3, 0, 0}, 500, 500},
        {"instance_position_list", {400, 400, -3}, 400, 400},
    };
    std::vector<std::vector<int32_t>> results;
    for (const Query& q : queries) {
        const int32_t list = int32_t(call("ds_list_create", {}));
        std::vector<double> args = q.args;
        // The list and the ordered flag are the last two arguments of each of these built-ins.
        args.push_back(list);
        args.push_back(1);
        const double found = call(q.name, args);
        DsList* l = ds_slot_get(g_ds_lists, list);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(found, l->count) << q.name;
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < l->count; ++k) ids.push_back(int32_t(value_as_real(&l->items[k])));
        results.push_back(ids);
        lines << q.rx << ' ' << q.ry;
        for (int32_t id : ids) {
            Instance* i = nullptr;
            // Positions come from a walk of the room's active list, so an id that belongs to no
            // active instance stops the test.
            for (Instance* j = g_current_room_ptr->active.head; j; j = j->room_next)
                if (j->id == id) i = j;
            ASSERT_NE(i, nullptr);
            lines << ' ' << id << ' ' << i->x << ' ' << i->y;
        }
        lines << '\n';
    }
    // An empty list would pass the order check trivially; this makes sure at least the rectangle
    // has something to sort.
    EXPECT_GT(results[0].size(), 10u);
    const std::string dir = make_temp_dir("ordered");
    const std::string text = lines.str();
    ASSERT_TRUE(write_file_bytes(dir + "/lists.txt", text.data(), text.size()));
    // Each input line is the reference point followed by id, x, y triples. Neighbours at equal
    // distance form a group whose ids are sorted: ids 3, 1, 2 at distances 5, 5, 9 become [1, 3],
    // [2]. An unsorted list gives other groups than the sorted one.
    const char* const SCRIPT = R"(
import sys, itertools
for l in open(sys.argv[1]):
    v = l.split(); rx, ry = float(v[0]), float(v[1]); rest = v[2:]
    items = [(int(rest[k]), float(rest[k + 1]), float(rest[k + 2])) for k in range(0, len(rest), 3)]
    d = lambda t: (t[1] - rx) ** 2 + (t[2] - ry) ** 2
    ours = [sorted(t[0] for t in g) for _, g in itertools.groupby(items, key=d)]
    want = [sorted(t[0] for t in g) for _, g in itertools.groupby(sorted(items, key=d), key=d)]
    print('ok' if ours == want else 'bad')
)";
    std::string out;
    ASSERT_TRUE(python_run_code(SCRIPT, {dir + "/lists.txt"}, out)) << out;
    EXPECT_EQ(out, "ok\nok\nok\nok\nok\n");
    // A list index that is no list leaves the result as it was.
    EXPECT_EQ(call("collision_rectangle_list", {0, 0, 900, 900, -3, 0, 0, 12345, 1}), -99);
}

// The snapshots are rebuilt after a creation and after a destruction without events, so the
// next pass sees the new instance and never the freed one.
TEST_F(Regions, SnapshotsFollowCreationAndDestruction)
{
    std::vector<Instance*> made = scatter(5, 1);
    // One full round of passes comes before the creation, so the next pass cannot pass merely by
    // being the first to look at the room.
    call("instance_deactivate_all", {0});
    call("instance_activate_all", {});
    pending_activations_apply();
    Instance* late = instance_create(0, 10, 10);
    call("instance_deactivate_all", {0});
    EXPECT_TRUE(late->flags & INSTANCE_DEACTIVATED);
    call("instance_activate_all", {});
    pending_activations_apply();
    // The id is copied now because the instance must not be read through `made[0]` once the purge
    // has run.
    const int32_t gone = made[0]->id;
    call("instance_destroy", {double(gone), 0});
    room_purge_destroyed(g_current_room_ptr);
    // The region covers the whole room, so each remaining instance is deactivated and the count
    // below drops to 0.
    call("instance_deactivate_region", {0, 0, 1000, 1000, 1, 0});
    for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) EXPECT_NE(i->id, gone);
    EXPECT_EQ(call("instance_number", {-3}), 0);
    call("instance_activate_all", {});
    pending_activations_apply();
    // Five scattered, one created late and one destroyed leave 5.
    EXPECT_EQ(call("instance_number", {-3}), 5);
}

// A room no wider or higher than the instance's box: the empty range keeps its lower bound.
TEST_F(Regions, MoveRandomInARoomSmallerThanTheBoxKeepsTheLowerBound)
{
    // At scale 4 the box is about 64 wide, and it is 16 high, so it fits the room of 10 in neither
    // direction.
    g_current_room_ptr->width = 10;
    g_current_room_ptr->height = 10;
    Instance* i = instance_create(0, 50, 60);
    instance_set_xscale(i, 4);
    instance_bbox_refresh(i);
    // The smallest position that keeps the box in the room is the distance from the box's edge to
    // the position. It is taken before the move changes both.
    const float lower_x = std::nearbyint(double(i->x) - i->bbox_left), lower_y = std::nearbyint(double(i->y) - i->bbox_top);
    call("move_random", {0, 0}, i);
    EXPECT_EQ(i->x, lower_x);
    EXPECT_EQ(i->y, lower_y);
    // Snapped: the position is a multiple of the snap.
    g_current_room_ptr->width = g_current_room_ptr->height = 1000;
    // The room is large again, so the range is not empty. A remainder of 0 holds for whichever
    // random position is drawn.
    call("move_random", {32, 32}, i);
    EXPECT_EQ(std::fmod(i->x, 32.0f), 0.0f);
    EXPECT_EQ(std::fmod(i->y, 32.0f), 0.0f);
}

// The cases share one instance and build on each other: the step that moves it to y 90 sets the
// position that the failing path call must leave alone.
TEST_F(Regions, PlannerEdgeCases)
{
    // Angles are degrees counted anticlockwise with y pointing down, so (0, -1) is up and gives
    // 90. Two equal points give 0.
    struct Direction {
        float x2, y2, want;
    } directions[] = {{1, 0, 0}, {0, -1, 90}, {-1, 0, 180}, {0, 1, 270}, {0, 0, 0}, {1, -1, 45}, {1, 1, 315}};
    for (const Direction& d : directions) EXPECT_FLOAT_EQ(planner_direction_to(0, 0, d.x2, d.y2), d.want) << d.x2 << "," << d.y2;

    Instance* self = instance_create(0, 100, 100);
    instance_create(1, 200, 100);  // a solid wall around the goal
    // A goal within reach but occupied: reached, and the instance stays.
    EXPECT_EQ(call("planner_linear_step", {200, 100, 500, 0}, self), 1);
    EXPECT_EQ(self->x, 100);
    // A step towards a free goal moves and turns the instance.
    EXPECT_EQ(call("planner_linear_step", {100, 50, 10, 0}, self), 0);
    // The goal is 50 away and the step is 10, so y goes from 100 to 90 and the call answers 0, not
    // there yet.
    EXPECT_EQ(self->y, 90);
    EXPECT_FLOAT_EQ(self->direction, 90);
    // A missing path: the error, false, and the instance where it was.
    g_error_abort_pending = 0;
    EXPECT_EQ(call("planner_linear_path", {999, 100, 50, 10, 0}, self), 0);
    EXPECT_NE(std::string(g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "")
                  .find("The path does not exist"),
              std::string::npos);
    EXPECT_EQ(call("motion_grid_path", {0, 999, 0, 0, 1, 1, 0}), 0);
    EXPECT_EQ(self->y, 90);
    // Potential settings are at least 1 each.
    call("planner_potential_settings", {0, -5, 0.5, 1});
    // The inputs 0, -5 and 0.5 are each raised to 1.
    EXPECT_EQ(g_planner_settings.max_rotation, 1);
    EXPECT_EQ(g_planner_settings.rotation_step, 1);
    EXPECT_EQ(g_planner_settings.ahead, 1);
    // The settings are global, so the defaults are put back for the tests that follow.
    g_planner_settings = PlannerSettings{};
}

}  // namespace
