// tests/world/input_events_test.cpp: keyboard, key-press, key-release and mouse events fired from the
// latched keyboard and mouse state, over a small object table of the test's own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/general_info.h"
#include "data/room.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/view_ports.h"
#include "platform/sdl_video.h"
#include "input/gestures.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/profiler_samples.h"
#include "runtime/run_state.h"
#include "runtime/world_services.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_phases.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/events/input_events.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "tests/support/hook_table_scope.h"

namespace {

using Event = std::tuple<int32_t, int32_t, int32_t>;  // type, number, instance id
std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;  // object, type, number
std::vector<Event> g_runs;
std::set<int32_t> g_under_mouse;  // ids the point test says contain the mouse
void (*g_on_run)(Instance*, int32_t, int32_t) = nullptr;
Room* g_room = nullptr;

constexpr int VK_A = 0x41;

class InputEvents : public ::testing::Test {
protected:
    HookTableScope<decltype(g_input_shift_poll_test_seam)> shift_poll_scope{g_input_shift_poll_test_seam};
    void SetUp() override
    {
        g_handlers.clear();
        g_runs.clear();
        g_under_mouse.clear();
        g_on_run = nullptr;
        hooks_install();
        // Mechanism test: a table of three objects set up by hand (tests/world/handler_table.h);
        // input_keys_game_test plays a game loaded from its data file.
        handler_table::install(3);
        handler_table::g_run = [](Instance* self, ScriptObject*, int32_t t, int32_t n) {
            g_runs.emplace_back(t, n, self->id);
            if (g_on_run) g_on_run(self, t, n);
        };
        g_mouse_event_test_seam.instance_contains_point = [](Instance* i, float, float) { return g_under_mouse.count(i->id) > 0; };
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = false;
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        room_init(&room);
        room_set_current(&room);
        g_room = &room;
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
        g_input_shift_poll_test_seam = [](bool) { return false; };
        input_init();
        input_frame_tick();
    }
    void TearDown() override
    {
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        handler_table::free();
        g_mouse_event_test_seam = mouse_event_hooks_default();
        g_room_request = ROOM_REQUEST_NONE;
        g_format.new_systems = saved_new_systems;
        g_room = nullptr;
        // Presses on newer files start gesture recognisers; the program's shut-down frees them.
        gestures_shutdown();
        hooks_install();  // back to the hooks the program installs at start-up
    }
    void handle(int32_t object, int32_t type, std::initializer_list<int32_t> numbers)
    {
        for (int32_t n : numbers) g_handlers.insert({object, type, n});
    }
    // One game step's input: tick, then both event phases; the events fired, in order.
    std::vector<Event> step()
    {
        g_runs.clear();
        input_frame_tick();
        keyboard_events_step();
        input_events_step();
        return g_runs;
    }
    Instance* make(int32_t object) { return room_instance_create(&room, 0, 0, object); }
    bool saved_new_systems = false;
    Room room;
};

std::vector<int32_t> numbers(const std::vector<Event>& events, int32_t type)
{
    std::vector<int32_t> out;
    for (const Event& e : events)
        if (std::get<0>(e) == type) out.push_back(std::get<1>(e));
    return out;
}

TEST_F(InputEvents, KeyboardPressAndReleaseEventsFollowTheKeyAcrossFrames)
{
    handle(0, EVENT_KEYBOARD, {0, 1, VK_A});
    handle(0, EVENT_KEY_PRESS, {0, 1, VK_A});
    handle(0, EVENT_KEY_RELEASE, {0, 1, VK_A});
    handle(0, EVENT_KEYBOARD, {5});  // index below 8: never fires
    handler_table::set_handlers(g_handlers);
    Instance* i = make(0);
    const int32_t id = i->id;

    // No key: the three "no key" events.
    EXPECT_EQ(step(), (std::vector<Event>{{5, 0, id}, {9, 0, id}, {10, 0, id}}));
    // A tap between frames: keyboard, press, release in that order, then the "any key" events.
    input_key_down_msg(VK_A, false);
    input_key_up_msg(VK_A);
    EXPECT_EQ(step(), (std::vector<Event>{{5, VK_A, id}, {9, VK_A, id}, {10, VK_A, id}, {5, 1, id}, {9, 1, id}, {10, 1, id}}));
    // Held over three frames: keyboard each frame, press in the first, release after.
    input_key_down_msg(VK_A, false);
    EXPECT_EQ(step(), (std::vector<Event>{{5, VK_A, id}, {9, VK_A, id}, {5, 1, id}, {9, 1, id}, {10, 0, id}}));
    input_key_down_msg(VK_A, true);
    EXPECT_EQ(step(), (std::vector<Event>{{5, VK_A, id}, {5, 1, id}, {9, 0, id}, {10, 0, id}}));
    EXPECT_EQ(step(), (std::vector<Event>{{5, VK_A, id}, {5, 1, id}, {9, 0, id}, {10, 0, id}}));
    input_key_up_msg(VK_A);
    EXPECT_EQ(step(), (std::vector<Event>{{10, VK_A, id}, {5, 0, id}, {9, 0, id}, {10, 1, id}}));
    input_key_down_msg(5, false);
    EXPECT_EQ(step(), (std::vector<Event>{{5, 0, id}, {9, 0, id}, {10, 0, id}}));
}

TEST_F(InputEvents, MouseButtonEventsFollowTheDataFileFormatsOrder)
{
    std::initializer_list<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61};
    handle(0, EVENT_MOUSE, all);
    handler_table::set_handlers(g_handlers);
    Instance* under = make(0);
    make(0);  // not under the mouse: only the "anywhere" events
    g_under_mouse = {under->id};
    auto events_of = [&](const std::vector<Event>& events, int32_t id) {
        std::vector<int32_t> out;
        for (const Event& e : events)
            if (std::get<2>(e) == id) out.push_back(std::get<1>(e));
        return out;
    };
    struct Case { bool new_systems; std::vector<int32_t> under, elsewhere; };
    const Case cases[] = {
        {false, {0, 50, 4, 12, 53}, {50, 12, 53}},
        {true, {4, 12, 53, 0, 50}, {12, 53, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_systems);
        g_format.new_systems = c.new_systems;
        input_mouse_down_msg(1, 3, 4);
        const std::vector<Event> pressed = step();
        EXPECT_EQ(events_of(pressed, under->id), c.under);
        EXPECT_EQ(events_of(pressed, under->id + 1), c.elsewhere);
        input_mouse_up_msg(1, 3, 4);
        EXPECT_EQ(events_of(step(), under->id), (std::vector<int32_t>{3, 7, 13, 56}));
    }
    // A right click between frames is pressed, held and released in the next step (no "no button"
    // event then); a wheel turn fires on every instance.
    input_mouse_down_msg(2, 0, 0);
    input_mouse_up_msg(2, 0, 0);
    input_wheel_up_msg();
    input_wheel_down_msg();
    EXPECT_EQ(events_of(step(), under->id), (std::vector<int32_t>{5, 12, 54, 1, 51, 8, 13, 57, 60, 61}));
    // Middle held: 2 under the mouse, 52 anywhere.
    input_mouse_down_msg(3, 0, 0);
    step();
    EXPECT_EQ(events_of(step(), under->id), (std::vector<int32_t>{2, 52}));
}

TEST_F(InputEvents, WithTheProgramsHooksUnderTheMouseMeansInsideTheInstancesCollisionBox)
{
    // The program's own point test (not this fixture's list): a 16 x 16 sprite with its origin at
    // its centre, one instance over the pointer and one away from it.
    g_mouse_event_test_seam = mouse_event_hooks_default();
    sprite_store_clear();
    sprite_store_resize(1);
    Sprite* s = sprite_store_fill(0, "box");
    s->frame_count = 1;
    s->width = s->height = 16;
    s->box = {0, 0, 15, 15};
    s->origin_x = s->origin_y = 8;
    handle(0, EVENT_MOUSE, {4, 12});
    handler_table::set_handlers(g_handlers);
    auto place = [&](double x, double y) {
        Instance* i = make(0);
        i->x = x;
        i->y = y;
        i->sprite_index = 0;
        i->flags |= INSTANCE_BBOX_STALE;
        return i->id;
    };
    const int32_t over = place(8, 8), away = place(100, 100);
    g_format.new_systems = false;
    // The window reports the pointer's move before the press there: the position is the one the
    // last move left, which an earlier session may have left anywhere.
    window_mouse_move(3, 4);
    input_mouse_down_msg(1, 3, 4);
    const std::vector<Event> events = step();
    input_mouse_up_msg(1, 3, 4);
    sprite_store_clear();
    EXPECT_EQ(events, (std::vector<Event>{{EVENT_MOUSE, 4, over}, {EVENT_MOUSE, 12, over}, {EVENT_MOUSE, 12, away}}));
}

TEST_F(InputEvents, EnterFiresAtTheFirstEvaluationUnderTheMouseAndLeaveOnceItMovesAway)
{
    handle(0, EVENT_MOUSE, {10, 11});
    handle(1, EVENT_MOUSE, {10});
    handler_table::set_handlers(g_handlers);
    Instance* a = make(0);
    Instance* b = make(1);
    Instance* c = make(0);
    const int32_t A = a->id, B = b->id, C = c->id;
    // Rows: which instances are under the mouse this step, and the events that fire.
    struct Row { std::set<int32_t> under; std::vector<Event> want; };
    const Row rows[] = {
        {{A, B}, {{6, 10, A}, {6, 10, B}}},
        {{A, B}, {}},
        {{B}, {{6, 11, A}}},
        {{}, {}},  // object 1 has no leave event
        {{C}, {{6, 10, C}}},
        {{C}, {}},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(n++);
        g_under_mouse = r.under;
        EXPECT_EQ(step(), r.want);
    }
}

TEST_F(InputEvents, PassesSkipNewDestroyedAndDeactivatedInstances)
{
    handle(0, EVENT_KEYBOARD, {0});
    handle(0, EVENT_MOUSE, {3});
    handler_table::set_handlers(g_handlers);
    Instance* a = make(0);
    Instance* dead = make(0);
    Instance* asleep = make(0);
    dead->flags |= INSTANCE_DESTROYED;
    asleep->flags |= INSTANCE_DEACTIVATED;
    g_under_mouse = {a->id, dead->id, asleep->id};
    // The first instance makes another of its object during the pass: the new one waits for
    // the next pass.
    static int32_t made = 0;
    made = 0;
    g_on_run = [](Instance* self, int32_t type, int32_t) {
        if (type == EVENT_KEYBOARD && !made) made = room_instance_create(g_room, 0, 0, self->object_index)->id;
    };
    const std::vector<Event> first = step();
    ASSERT_NE(made, 0);
    g_under_mouse.insert(made);
    EXPECT_EQ(first, (std::vector<Event>{{5, 0, a->id}, {6, 3, a->id}}));
    const std::vector<Event> second = step();
    EXPECT_EQ(numbers(second, EVENT_KEYBOARD), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(second.size(), 4u);
}

TEST_F(InputEvents, UnderTheProfilerTheMousePhaseIsOneSampleEvenWhenMouseEventsAreOff)
{
    static std::vector<std::string> calls;
    calls.clear();
    g_profiler_samples.begin = [](int kind, int id) { calls.push_back(std::to_string(kind) + ":" + std::to_string(id)); };
    g_profiler_samples.end = []() { calls.push_back("end"); };
    g_profiler_samples.on = true;
    input_events_step();
    g_mouse_events_on = false;
    input_events_step();
    g_mouse_events_on = true;
    g_profiler_samples.on = false;
    input_events_step();  // profiler off: no sample
    g_profiler_samples = ProfilerSampleHooks{};
    EXPECT_EQ(calls, (std::vector<std::string>{"6:9", "end", "6:9", "end"}));
}

// The room position of the mouse goes through the view ports: without views the whole room is
// mapped onto the window, so a 500-pixel window over a 1000-pixel room doubles the position.
TEST(MouseRoomPosition, MapsTheWindowPositionIntoTheRoom)
{
    std::string why;
    ASSERT_TRUE(sdl_video_start(why)) << why;
    window_create(500, 500);
    ASSERT_NE(g_main_window, nullptr);
    const GraphicsDevice saved_gfx = g_gfx;
    const WorldServices saved_services = g_world_services;
    void (*const saved_mouse)(int, int&, int&) = g_view_mouse_window_position;
    g_gfx.backbuffer_width = g_gfx.backbuffer_height = 500;
    static Room room;
    room = Room();
    room.width = room.height = 1000;
    static bool have_room;
    have_room = true;  // a static: set on every run, not once per process
    g_world_services.current_room = []() -> Room* { return have_room ? &room : nullptr; };
    g_view_mouse_window_position = [](int, int& x, int& y) {
        x = 250;
        y = 100;
    };
    view_ports_init();
    g_app_surface = AppSurfaceState();
    int32_t x = 0, y = 0;
    mouse_event_hooks_default().mouse_room_position(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 200);
    have_room = false;  // no room: the window position as it is
    mouse_event_hooks_default().mouse_room_position(x, y);
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, 100);
    view_ports_clear_all();
    g_app_surface = AppSurfaceState();
    g_view_mouse_window_position = saved_mouse;
    g_world_services = saved_services;
    g_gfx = saved_gfx;
    window_destroy();
    sdl_video_stop();
}

}  // namespace
