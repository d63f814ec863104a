// tests/world/joystick_events_test.cpp: the legacy joysticks' events and direction codes, read from
// SDL virtual joysticks.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include <SDL2/SDL.h>

#include "data/general_info.h"
#include "data/room.h"
#include "input/legacy_joystick.h"
#include "platform/joystick.h"
#include "platform/window_events.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_step.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/events/joystick_events.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"

namespace {

std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;
std::vector<int32_t> g_fired;  // mouse event numbers, in order

class Joysticks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        g_handlers.clear();
        g_fired.clear();
        hooks_install();
        // Mechanism test: a table of one object set up by hand (tests/world/handler_table.h), to
        // drive the joystick events alone.
        handler_table::install(1);
        handler_table::g_run = [](Instance* , ScriptObject*, int32_t t, int32_t n) {
            if (t == EVENT_MOUSE) g_fired.push_back(n);
        };
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        room_init(&room);
        room_set_current(&room);
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
        g_joystick_flags = JOYSTICK_CHECK_REQUESTED;
        g_joystick_events_computed = g_joystick_events_used = false;
        g_joystick_off = false;
        room_instance_create(&room, 0, 0, 0);
    }
    void TearDown() override
    {
        detach_all();
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        handler_table::free();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        hooks_install();  // back to the hooks the program installs at start-up
    }
    // Closes the player's handles and detaches every virtual device, the last first: a device's
    // number is its index, and detaching one moves the later ones down. (A device left attached
    // outlives the subsystem's stop when some other use still holds it started.)
    void detach_all()
    {
        joystick_devices_close();
        for (auto d = devices.rbegin(); d != devices.rend(); ++d) SDL_JoystickDetachVirtual(*d);
        devices.clear();
    }
    int attach()
    {
        const int d = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
        EXPECT_GE(d, 0) << SDL_GetError();
        devices.push_back(d);
        return d;
    }
    // Sets the axes and buttons of the device at `index` through an opened handle.
    void set(int index, int x, int y, std::initializer_list<int> buttons = {})
    {
        SDL_Joystick* j = SDL_JoystickOpen(index);
        ASSERT_NE(j, nullptr);
        SDL_JoystickSetVirtualAxis(j, 0, int16_t(x - 32768));
        SDL_JoystickSetVirtualAxis(j, 1, int16_t(y - 32768));
        for (int b = 0; b < 8; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
        for (int b : buttons) SDL_JoystickSetVirtualButton(j, b - 1, 1);
        SDL_JoystickUpdate();
        SDL_JoystickClose(j);
    }
    void handle(std::initializer_list<int32_t> numbers)
    {
        for (int32_t n : numbers) g_handlers.insert({0, EVENT_MOUSE, n});
        handler_table::set_handlers(g_handlers);
    }
    std::vector<int32_t> step()
    {
        g_fired.clear();
        joystick_step();
        return g_fired;
    }
    std::vector<int> devices;
    Room room;
};

TEST_F(Joysticks, AxesFireOutsideTheDeadZoneAndButtonsFireTheirOwnEvents)
{
    handle({16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43});
    attach();
    attach();
    struct Row { int x, y; std::initializer_list<int> buttons; std::vector<int32_t> want; };
    const Row rows[] = {
        {20000, 44000, {}, {}},
        {19999, 44001, {}, {16, 19}},
        {44001, 32768, {}, {17}},
        {32768, 0, {3}, {18, 23}},
        {32768, 32768, {1, 8}, {21, 28}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        set(0, r.x, r.y, r.buttons);
        set(1, 32768, 32768);
        EXPECT_EQ(step(), r.want);
    }
    // Joystick 2 uses 31..34 and 36..43.
    set(0, 32768, 32768);
    set(1, 0, 65535, {2});
    EXPECT_EQ(step(), (std::vector<int32_t>{31, 34, 37}));
}

TEST_F(Joysticks, DirectionCodesFollowTheKeypad)
{
    EXPECT_EQ(joystick_direction(1), 101);  // no device
    attach();
    struct Row { int x, y, want; };
    const Row rows[] = {
        {0, 65535, 97}, {32768, 65535, 98}, {65535, 65535, 99}, {0, 32768, 100}, {32768, 32768, 101},
        {65535, 32768, 102}, {0, 0, 103}, {32768, 0, 104}, {65535, 0, 105}, {44000, 20000, 101}, {44001, 19999, 105},
    };
    for (const Row& r : rows) {
        set(0, r.x, r.y);
        EXPECT_EQ(joystick_direction(1), r.want) << r.x << "," << r.y;
    }
}

TEST_F(Joysticks, DevicesAreReadOnlyWhenSomeObjectHasAJoystickEventAndPresenceFollowsAttachment)
{
    handle({3});  // not a joystick event
    attach();
    set(0, 0, 0, {1});
    EXPECT_TRUE(step().empty());
    EXPECT_TRUE(g_joystick_events_computed);
    EXPECT_FALSE(g_joystick_events_used);
    EXPECT_EQ(g_joystick_flags, JOYSTICK_CHECK_REQUESTED);  // never checked

    // With joystick events: nothing present at first; attaching re-reads presence through the
    // window procedure's device-change event.
    detach_all();
    g_handlers.clear();
    g_joystick_events_computed = false;
    handle({16});
    EXPECT_TRUE(step().empty());
    EXPECT_EQ(g_joystick_flags & (JOYSTICK_1_PRESENT | JOYSTICK_2_PRESENT), 0);
    attach();
    set(0, 0, 32768);
    SDL_Event e{};
    e.type = SDL_JOYDEVICEADDED;
    window_proc(e);
    EXPECT_EQ(g_joystick_flags & JOYSTICK_1_PRESENT, JOYSTICK_1_PRESENT);
    EXPECT_EQ(step(), (std::vector<int32_t>{16}));
    // The option that turns them off.
    g_joystick_off = true;
    EXPECT_TRUE(step().empty());
}

// The game step runs the joystick events after the keyboard's, with a room-change check of their
// own: a room change asked for by a keyboard event leaves them for the next room. (No joystick
// reaches a headless player, so this runs the step itself over a virtual device.)
TEST_F(Joysticks, TheStepRunsThemAfterTheKeyboardEventsAndNotAfterARoomChange)
{
    g_handlers = {{0, EVENT_MOUSE, 16}, {0, EVENT_STEP, 1}, {0, EVENT_KEYBOARD, 0}};
    handler_table::set_handlers(g_handlers);
    attach();
    set(0, 0, 32768);
    static std::vector<std::pair<int32_t, int32_t>> order;
    static bool change;
    change = false;  // a static: set on every run, not once per process
    handler_table::g_run = [](Instance*, ScriptObject*, int32_t t, int32_t n) {
        order.push_back({t, n});
        if (change && t == EVENT_KEYBOARD) g_room_request = 0;
    };
    order.clear();
    game_step();
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{EVENT_STEP, 1}, {EVENT_KEYBOARD, 0}, {EVENT_MOUSE, 16}}));
    order.clear();
    change = true;
    game_step();
    g_room_request = ROOM_REQUEST_NONE;
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{EVENT_STEP, 1}, {EVENT_KEYBOARD, 0}}));
}

}  // namespace
