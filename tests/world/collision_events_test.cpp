// tests/world/collision_events_test.cpp: collision events of written games with the collision tree on and off, against each other and against GEOS, and the small cases of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/instances/rtree.h"
#include "world/start/startup.h"

namespace {

using Event = std::tuple<int64_t, int32_t, int32_t, int32_t, int32_t>;  // step, type, number, self, other

std::vector<Event> g_events;
std::vector<std::string> g_boxes;  // "step id left top right bottom" at each end step

const uint32_t TREE_FLAGS = (1u << OPTION_COLLISION_TREE) | (1u << OPTION_BBOX_ROUNDING);

// test_spawn (object): makes an instance of the object at the caller's position, as the
// instance built-ins will.
void builtin_test_spawn(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    if (!object_is_instance(self) || !g_current_room_ptr) return;
    Instance* s = static_cast<Instance*>(self);
    room_instance_create(g_current_room_ptr, s->x, s->y, arg_int(args, 0));
}

// test_note (): the games' handlers call it first; it notes a collision event (step, number, self,
// other) and, in an end-step event, the instance's box.
void builtin_test_note(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    if (!object_is_instance(self)) return;
    Instance* i = static_cast<Instance*>(self);
    const int32_t type = g_event_context.type, number = g_event_context.number;
    if (type == EVENT_COLLISION)
        g_events.emplace_back(g_step_count, type, number, i->id,
                              object_is_instance(other) ? static_cast<Instance*>(other)->id : 0);
    if (type == EVENT_STEP && number == STEP_END) {
        instance_bbox_refresh(i);
        char line[96];
        std::snprintf(line, sizeof line, "%lld %d %d %d %d %d %d", static_cast<long long>(g_step_count), i->id,
                      i->object_index, i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
        g_boxes.push_back(line);
    }
}

// The sprites the games use: 0 a plain 16 x 16 block, 1 a plain 12 x 20 block, 2 a precise
// 16 x 16 disc, 3 a precise two-frame sprite (a disc, then a bar). Origins at the centres.
void sprites_install()
{
    sprite_store_clear();
    sprite_store_resize(4);
    auto make = [](int32_t index, int32_t w, int32_t h, bool precise, int32_t frames) {
        Sprite* s = sprite_store_fill(index, "s");
        s->frame_count = frames;
        s->width = w;
        s->height = h;
        s->box = {0, 0, w - 1, h - 1};
        s->origin_x = w / 2;
        s->origin_y = h / 2;
        s->precise = precise;
        s->separating_axis = false;
        if (!precise) return;
        s->masks.assign(size_t(frames), {});
        for (int32_t f = 0; f < frames; ++f) {
            s->masks[size_t(f)].bytes.assign(size_t(w * h), 0);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;
                    const bool on = f == 0 ? dx * dx + dy * dy <= w * w : (y >= h / 2 - 2 && y <= h / 2 + 1);
                    s->masks[size_t(f)].bytes[size_t(y * w + x)] = on ? 1 : 0;
                }
        }
        s->mask_per_frame = true;
        s->masks_built = true;
    };
    make(0, 16, 16, false, 1);
    make(1, 12, 20, false, 1);
    make(2, 16, 16, true, 1);
    make(3, 16, 16, true, 2);
}

class CollisionGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        g_boxes.clear();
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
        g_option_flags = 0;
    }
    void finish()
    {
        if (!loaded) return;
        loaded = false;
        game_end_run();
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
        g_error_happened = 0;
        g_error_abort_pending = 0;
    }

    // Loads the game, installs the sprites, starts it with the given option flags.
    void start(const std::string& text, uint32_t flags)
    {
        finish();
        g_events.clear();
        g_boxes.clear();
        datafile::WorldDesc world = datafile::parse_world_description(text);
        world.game.options = datafile::OptionsDesc{};
        world.game.options->flags = flags;
        bytes = datafile::build_world(world);
        g_link_resolver_test_seam = link_resolver_default();
        if (builtin_find("test_spawn") < 0) {
            builtin_register("test_spawn", builtin_test_spawn, 1);
            builtin_register("test_note", builtin_test_note, 0);
        }
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
        loaded = true;
        sprites_install();
        run_start();
        ASSERT_EQ(g_run_flag, 1);
    }

    Instance* by_id(int32_t id) { return instance_find_by_id(id); }

    std::vector<uint8_t> bytes;
    bool loaded = false;
};

// The big scene: static solid walls, plain runners and drifters colliding with each other,
// precise turned spinners stopped by the walls, and animated precise blinkers meeting runners.
std::string big_scene(std::vector<std::pair<float, float>>& speeds)
{
    std::mt19937 rng(99);
    auto real = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(rng)); };
    std::ostringstream t;
    t << "header name=crowd systems=1 rooms=0\nfunction test_note\n"
         "asm\n.code note\ncall.i test_note 0\ndiscard.v\nexit.i\nend\n"
         "object wall solid=1 sprite=0\n"
         "object runner sprite=1\nevent collision 4 note\nevent step 2 note\n"
         "object spinner sprite=2\nevent collision 0 note\n"
         "object blinker sprite=3\nevent collision 1 note\n"
         "object drifter sprite=0\nevent collision 1 note\nevent step 2 note\n"
         "room field width=320 height=240\n";
    const float walls[4][2] = {{60, 60}, {260, 60}, {60, 180}, {260, 180}};
    for (auto& w : walls) {
        t << "instance " << w[0] << ' ' << w[1] << " wall\n";
        speeds.emplace_back(0.0f, 0.0f);
    }
    const char* kinds[] = {"runner", "spinner", "blinker", "drifter"};
    for (int n = 0; n < 56; ++n) {
        const char* kind = kinds[n % 4];
        t << "instance " << real(0, 320) << ' ' << real(0, 240) << ' ' << kind;
        if (n % 4 == 1) t << " angle=" << real(0, 360) << " xscale=" << real(0.8, 1.5);
        t << '\n';
        speeds.emplace_back(real(-3, 3), real(-3, 3));
    }
    return t.str();
}

}  // namespace

// 60 instances for 300 steps with the tree on and off: the same collision events each step and
// the same positions, and the plain pairs' events are exactly the pairs whose boxes overlap as
// GEOS finds them.
TEST_F(CollisionGame, TreeAndPairTableGiveTheSameEventsAndPositions)
{
    std::vector<std::pair<float, float>> speeds;
    const std::string scene = big_scene(speeds);
    std::vector<Event> traces[2];
    std::vector<std::string> positions[2];
    std::vector<std::string> boxes;
    for (int run = 0; run < 2; ++run) {
        start(scene, run == 0 ? 0u : TREE_FLAGS);
        ASSERT_EQ(collision_tree_on(), run == 1);
        for (size_t k = 0; k < speeds.size(); ++k) {
            Instance* i = by_id(100001 + int32_t(k));
            ASSERT_NE(i, nullptr);
            instance_set_hspeed(i, speeds[k].first);
            instance_set_vspeed(i, speeds[k].second);
        }
        for (int step = 0; step < 300; ++step) {
            frame_run();
            ASSERT_EQ(g_run_flag, 1);
            std::ostringstream p;
            for (size_t k = 0; k < speeds.size(); ++k) {
                Instance* i = by_id(100001 + int32_t(k));
                p << i->x << ',' << i->y << ' ';
                if ((i->x < 0 && i->horizontal_speed < 0) || (i->x > 320 && i->horizontal_speed > 0))
                    instance_set_hspeed(i, -i->horizontal_speed);
                if ((i->y < 0 && i->vertical_speed < 0) || (i->y > 240 && i->vertical_speed > 0))
                    instance_set_vspeed(i, -i->vertical_speed);
            }
            positions[run].push_back(p.str());
        }
        traces[run] = g_events;
        std::sort(traces[run].begin(), traces[run].end());
        if (run == 0) boxes = g_boxes;
    }
    ASSERT_GT(traces[0].size(), 100u);
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(positions[0], positions[1]);
    std::set<int32_t> walls_hit;
    for (const Event& e : traces[0])
        if (std::get<2>(e) == 0) walls_hit.insert(std::get<4>(e));
    EXPECT_FALSE(walls_hit.empty());  // the solid rule ran

    // Runner-drifter events against GEOS on the end-step boxes (neither object is moved by the
    // collision pass, so those are the boxes the pass saw).
    std::ostringstream in;
    for (const std::string& b : boxes) in << "b " << b << '\n';
    for (const Event& e : traces[0])
        if (std::get<2>(e) == 4) in << "e " << std::get<0>(e) << ' ' << std::get<3>(e) << ' ' << std::get<4>(e) << '\n';
    const std::string dir = make_temp_dir("collision_events");
    const std::string body = in.str();
    ASSERT_TRUE(write_file_bytes(dir + "/log.txt", body.data(), body.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(R"PY(
import sys
from collections import defaultdict
from shapely.geometry import box
boxes = defaultdict(dict); got = defaultdict(set)
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == 'b':
        s, i, o, l, t, r, b = (int(v) for v in p[1:])
        boxes[s][i] = (o, box(l, t, r + 1, b + 1))
    else:
        got[int(p[1])].add((int(p[2]), int(p[3])))
bad = 0; pairs = 0
for s, inst in boxes.items():
    want = set()
    for i, (o, bi) in inst.items():
        if o != 1: continue
        for j, (p2, bj) in inst.items():
            if p2 == 4 and bi.intersection(bj).area > 0: want.add((i, j))
    pairs += len(want)
    if want != got[s]:
        bad += 1
        if bad < 5: print('step', s, 'want', sorted(want), 'got', sorted(got[s]))
print('pairs', pairs, 'bad', bad)
)PY",
                                {dir + "/log.txt"}, out));
    EXPECT_NE(out.find("bad 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("pairs 0 "), std::string::npos) << out;
}

// The small cases of the collision tree and its events, one row each.
TEST_F(CollisionGame, SmallCases)
{
    const std::string header = "header name=small systems=1 rooms=0\nfunction test_spawn\nfunction test_note\nasm\n"
                               ".code note\ncall.i test_note 0\ndiscard.v\nexit.i\n"
                               ".code spawn\ncall.i test_note 0\ndiscard.v\npush.d 1\nconv.d.v\ncall.i test_spawn 1\n"
                               "discard.v\nexit.i\nend\n";
    // Two solid blocks moving into each other.
    {
        SCOPED_TRACE("a solid pair goes back to its previous positions with one event each");
        for (uint32_t flags : {0u, TREE_FLAGS}) {
            start(header + "object block solid=1 sprite=0\nevent collision 0 note\nroom r\ninstance 100 100 block\n"
                           "instance 122 100 block\n",
                  flags);
            Instance* a = by_id(100001);
            Instance* b = by_id(100002);
            instance_set_hspeed(a, 2);
            instance_set_hspeed(b, -2);
            frame_run();  // 102 and 120: apart
            frame_run();  // 104 and 118 overlap: both go back, and again after trying their motion
            EXPECT_EQ(a->x, 102.0f);
            EXPECT_EQ(b->x, 120.0f);
            std::vector<Event> want = {{1, EVENT_COLLISION, 0, 100001, 100002}, {1, EVENT_COLLISION, 0, 100002, 100001}};
            std::sort(g_events.begin(), g_events.end());
            EXPECT_EQ(g_events, want) << "flags " << flags;
        }
    }
    {
        SCOPED_TRACE("two still overlapping instances get their events every step with the tree");
        start(header + "object a sprite=0\nevent collision 1 note\nobject b sprite=0\nroom r\ninstance 100 100 a\n"
                       "instance 104 100 b\n",
              TREE_FLAGS);
        for (int s = 0; s < 5; ++s) frame_run();
        EXPECT_EQ(g_events.size(), 5u);
    }
    {
        SCOPED_TRACE("an instance made in a collision event is not tested in the same pass");
        for (uint32_t flags : {0u, TREE_FLAGS}) {
            start(header + "object a sprite=0\nevent collision 1 spawn\nobject b sprite=0\nevent collision 0 note\n"
                           "room r\ninstance 100 100 a\ninstance 104 100 b\n",
                  flags);
            frame_run();
            // a meets b once (one event each way); the b made by a's event is not met this step.
            int64_t step0 = 0;
            for (const Event& e : g_events) step0 += std::get<0>(e) == 0;
            EXPECT_EQ(step0, 2) << "flags " << flags;
            g_events.clear();
            frame_run();
            // Next step the new b meets a too.
            EXPECT_EQ(g_events.size(), 4u) << "flags " << flags;
        }
    }
    {
        SCOPED_TRACE("a query over all instances puts each instance in the tree once");
        start(header + "object a sprite=0\nobject b sprite=1\nobject c\nroom r\ninstance 10 10 a\ninstance 50 10 a\n"
                       "instance 90 10 b\ninstance 130 10 c\n",
              TREE_FLAGS);
        auto count_items = [] {
            std::vector<void*> items;
            rtree_query_rect(g_instance_tree, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, nullptr,
                             [](void* item, void* user) {
                                 static_cast<std::vector<void*>*>(user)->push_back(item);
                                 return true;
                             },
                             &items);
            std::sort(items.begin(), items.end());
            EXPECT_TRUE(std::adjacent_find(items.begin(), items.end()) == items.end());
            return items.size();
        };
        EXPECT_EQ(count_items(), 0u);  // no object takes part yet
        EXPECT_EQ(instance_tree_prepare_target(-3, nullptr), 1);
        EXPECT_EQ(count_items(), 3u);  // the instance without a sprite stays out
        EXPECT_EQ(instance_tree_prepare_target(-3, nullptr), 1);
        EXPECT_EQ(count_items(), 3u);
        EXPECT_EQ(instance_tree_prepare_target(0, nullptr), 1);
        EXPECT_EQ(count_items(), 3u);
        EXPECT_EQ(instance_tree_prepare_target(99, nullptr), -1);
        EXPECT_EQ(instance_tree_prepare_target(100001, nullptr), 2);
    }
    {
        SCOPED_TRACE("a deactivated instance leaves the tree and fires no events");
        start(header + "object a sprite=0\nevent collision 1 note\nobject b sprite=0\nroom r\ninstance 100 100 a\n"
                       "instance 104 100 b\n",
              TREE_FLAGS);
        frame_run();
        ASSERT_EQ(g_events.size(), 1u);
        Instance* b = by_id(100002);
        ASSERT_TRUE(b->flags & INSTANCE_IN_TREE);
        instance_set_deactivated(b, true);
        EXPECT_FALSE(b->flags & INSTANCE_IN_TREE);
        g_events.clear();
        for (int s = 0; s < 3; ++s) frame_run();
        EXPECT_TRUE(g_events.empty());
    }
}
