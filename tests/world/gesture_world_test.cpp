// tests/world/gesture_world_test.cpp: gesture events in the game world: a tap at a room point fires the instance event on the instances there (in the order they were collected) and
// the global event on every instance with it, with the event data map readable meanwhile.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/general_info.h"
#include "data/room.h"
#include "input/gesture_events.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/events/gesture_world.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"

namespace {

using Run = std::tuple<int32_t, int32_t, int32_t>;  // number, instance id, event data map
std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;  // object, type, number
std::vector<Run> g_runs;

class GestureWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_handlers.clear();
        g_runs.clear();
        hooks_install();
        // Mechanism test: a table of three objects set up by hand (tests/world/handler_table.h), to
        // drive the gesture events alone.
        handler_table::install(3);
        handler_table::g_run = [](Instance* self, ScriptObject*, int32_t t, int32_t n) {
            EXPECT_EQ(t, EVENT_GESTURE);
            g_runs.emplace_back(n, self->id, g_event_data_map);
        };
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        sprite_store_clear();
        sprite_store_resize(1);
        Sprite* s = sprite_store_fill(0, "square");
        s->frame_count = 1;
        s->width = s->height = 16;
        s->box = {0, 0, 15, 15};
        room_init(&room);
        room_set_current(&room);
        g_instance_id_counter = 100000;
    }
    void TearDown() override
    {
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        sprite_store_clear();
        handler_table::free();
        gesture_events_free();
        ds_destroy_all();
        hooks_install();  // back to the hooks the program installs at start-up
    }
    Instance* make(int32_t object, float x, float y)
    {
        Instance* i = room_instance_create(&room, x, y, object);
        i->sprite_index = 0;
        i->flags |= INSTANCE_BBOX_STALE;
        return i;
    }
    // A tap at the room point (x, y): its targets collected as the recognisers collect them,
    // posted with a map and performed.
    void tap_at(float x, float y)
    {
        std::vector<int32_t> targets;
        gesture_instances_at(GESTURE_TAP, x, y, targets, false);
        gesture_event_post(GESTURE_TAP, ds_map_new(), targets);
        gesture_events_dispatch();
    }
    Room room;
};

TEST_F(GestureWorld, TapPerformsInstanceAndGlobalEvents)
{
    g_handlers.insert({0, EVENT_GESTURE, GESTURE_TAP});
    g_handlers.insert({1, EVENT_GESTURE, GESTURE_TAP});
    g_handlers.insert({2, EVENT_GESTURE, GESTURE_GLOBAL_BASE + GESTURE_TAP});
    handler_table::set_handlers(g_handlers);
    Instance* a = make(1, 10, 10);  // object 1 first in creation, object 0 first in the object list
    Instance* b = make(0, 12, 12);
    Instance* global_only = make(2, 10, 10);  // under the tap, but only the global event
    Instance* away = make(0, 200, 200);
    const int32_t ids[] = {a->id, b->id, global_only->id, away->id};
    tap_at(15, 15);
    ASSERT_EQ(g_runs.size(), 3u);
    // Instances under the point, objects in list order; then the global event.
    EXPECT_EQ(std::get<0>(g_runs[0]), GESTURE_TAP);
    EXPECT_EQ(std::get<1>(g_runs[0]), ids[1]);
    EXPECT_EQ(std::get<1>(g_runs[1]), ids[0]);
    EXPECT_EQ(std::get<0>(g_runs[2]), GESTURE_GLOBAL_BASE + GESTURE_TAP);
    EXPECT_EQ(std::get<1>(g_runs[2]), ids[2]);
    // Every run saw the same event data map, gone afterwards.
    EXPECT_GE(std::get<2>(g_runs[0]), 0);
    EXPECT_EQ(std::get<2>(g_runs[1]), std::get<2>(g_runs[0]));
    EXPECT_EQ(std::get<2>(g_runs[2]), std::get<2>(g_runs[0]));
    EXPECT_EQ(g_event_data_map, -1);
}

TEST_F(GestureWorld, TargetsGoneOrMadeLaterAreSkipped)
{
    g_handlers.insert({0, EVENT_GESTURE, GESTURE_DRAG_START});
    handler_table::set_handlers(g_handlers);
    Instance* a = make(0, 0, 0);
    Instance* b = make(0, 0, 0);
    std::vector<int32_t> ids;
    gesture_instances_at(GESTURE_DRAG_START, 5, 5, ids, false);
    EXPECT_EQ(ids, (std::vector<int32_t>{a->id, b->id}));
    gesture_instances_at(GESTURE_DRAG_START, 5, 5, ids, true);
    EXPECT_EQ(ids.size(), 2u);
    gesture_instances_at(GESTURE_DRAGGING, 5, 5, ids, false);  // no object has it
    EXPECT_EQ(ids.size(), 2u);
    a->flags |= INSTANCE_DEACTIVATED;
    ids.push_back(999999);  // no such instance
    gesture_event_perform(GESTURE_DRAG_START, ids);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_EQ(std::get<1>(g_runs[0]), b->id);
    a->flags &= ~INSTANCE_DEACTIVATED;
}

}  // namespace
