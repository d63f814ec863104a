// world/events/input_events.cpp: the keyboard and mouse event phases of the game step.
#include "world/events/input_events.h"

#include <vector>

#include "gfx/view_ports.h"
#include "input/gestures.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "runtime/format_flags.h"
#include "runtime/profiler_samples.h"
#include "runtime/instance.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/instances/instance_collision.h"
#include "world/events/live_instances.h"

int32_t g_mouse_room_x = 0, g_mouse_room_y = 0;
int32_t g_mouse_room_prev_x = 0, g_mouse_room_prev_y = 0;

MouseEventHooks mouse_event_hooks_default()
{
    MouseEventHooks h;
    // Instances under the mouse: the precise point test of the collision code.
    h.instance_contains_point = [](Instance* i, float x, float y) { return instance_collide_point(i, x, y, true); };
    // Device 0's window position mapped into the room through the view ports (the window
    // position itself while no room is current).
    h.mouse_room_position = [](int32_t& x, int32_t& y) { mouse_room_position(x, y, 0); };
    return h;
}
MouseEventHooks g_mouse_event_test_seam = mouse_event_hooks_default();

namespace {

constexpr int PROFILE_PHASE = 6, PROFILE_INPUT_EVENTS = 9;  // the profiler's kind and id of this phase
constexpr int FIRST_EVENT_KEY = 8;  // key indices 0..7 cause no events
constexpr int MOUSE_ENTER = 10, MOUSE_LEAVE = 11, MOUSE_ANY_PRESSED = 12, MOUSE_ANY_RELEASED = 13;
constexpr int MOUSE_NO_BUTTON = 3, MOUSE_WHEEL_UP = 60, MOUSE_WHEEL_DOWN = 61;

bool under_mouse(Instance* i)
{
    return g_mouse_event_test_seam.instance_contains_point(i, float(g_mouse_room_x), float(g_mouse_room_y));
}

void dispatch(int32_t type, int32_t number, bool only_under_mouse)
{
    const uint64_t stamp = event_pass_begin();
    event_list_walk_live(type, number, stamp, [&](Instance* i) {
        if (only_under_mouse && !under_mouse(i)) return;
        event_perform(i, i, type, number);
    });
}

// Held-button events of device 0; "no button" under the mouse when none is held.
void held_buttons()
{
    bool any = false;
    for (int b = 1; b <= INPUT_BUTTON_COUNT; ++b) {
        if (!mouse_button_down(b, 0) && !mouse_button_pressed(b, 0)) continue;
        any = true;
        mouse_event_under_mouse(b - 1);
        mouse_event_all(49 + b);
    }
    if (!any) mouse_event_under_mouse(MOUSE_NO_BUTTON);
}

}  // namespace

void keyboard_event_all(int32_t number) { dispatch(EVENT_KEYBOARD, number, false); }
void key_press_event_all(int32_t number) { dispatch(EVENT_KEY_PRESS, number, false); }
void key_release_event_all(int32_t number) { dispatch(EVENT_KEY_RELEASE, number, false); }
void mouse_event_all(int32_t number) { dispatch(EVENT_MOUSE, number, false); }
void mouse_event_under_mouse(int32_t number) { dispatch(EVENT_MOUSE, number, true); }

void keyboard_events_step()
{
    bool any_down = false, any_pressed = false, any_released = false;
    for (int k = FIRST_EVENT_KEY; k < INPUT_KEY_COUNT; ++k) {
        const bool down = key_down(k) != 0, pressed = key_pressed(k) != 0, released = key_released(k) != 0;
        if (down || pressed) {
            any_down = true;
            keyboard_event_all(k);
            if (pressed) {
                any_pressed = true;
                key_press_event_all(k);
            }
        }
        if (released) {
            any_released = true;
            key_release_event_all(k);
        }
    }
    keyboard_event_all(any_down ? 1 : 0);
    key_press_event_all(any_pressed ? 1 : 0);
    key_release_event_all(any_released ? 1 : 0);
}

void mouse_enter_leave_step()
{
    const uint64_t s1 = event_pass_begin();
    auto evaluate = [&](int32_t number) {
        for (int32_t object : event_list_objects(EVENT_MOUSE, number)) {
            ObjectInstances* lists = object_instances(object);
            if (!lists) continue;
            for (Instance* i : lists->own) {
                // Stamped so that an object in both lists has its instances evaluated once.
                if (!instance_is_live(i) || i->creation_stamp >= s1) continue;
                i->creation_stamp = s1;
                const int now = under_mouse(i) ? 1 : 2;
                i->mouse_over_state = int16_t((((i->mouse_over_state & 3) ^ now) << 2) | now);
            }
        }
    };
    evaluate(MOUSE_ENTER);
    evaluate(MOUSE_LEAVE);
    uint64_t stamp = event_pass_begin();
    event_list_walk_live(EVENT_MOUSE, MOUSE_ENTER, stamp, [](Instance* i) {
        if ((i->mouse_over_state & 0x5) == 0x5) event_perform(i, i, EVENT_MOUSE, MOUSE_ENTER);
    });
    stamp = event_pass_begin();
    event_list_walk_live(EVENT_MOUSE, MOUSE_LEAVE, stamp, [](Instance* i) {
        if ((i->mouse_over_state & 0xA) == 0xA) event_perform(i, i, EVENT_MOUSE, MOUSE_LEAVE);
    });
}

void input_events_step()
{
    // Under the profiler the whole phase is one sample; it is ended only if it was begun, even
    // when an event turns the profiler on or off meanwhile.
    const bool sampled = g_profiler_samples.on && g_profiler_samples.begin;
    if (sampled) g_profiler_samples.begin(PROFILE_PHASE, PROFILE_INPUT_EVENTS);
    mouse_events_step();
    if (sampled && g_profiler_samples.end) g_profiler_samples.end();
}

void mouse_events_step()
{
    if (!g_mouse_events_on) return;
    gestures_update();
    g_mouse_room_prev_x = g_mouse_room_x;
    g_mouse_room_prev_y = g_mouse_room_y;
    g_mouse_event_test_seam.mouse_room_position(g_mouse_room_x, g_mouse_room_y);
    const bool new_systems = g_format.new_systems;
    if (!new_systems) held_buttons();
    for (int b = 1; b <= INPUT_BUTTON_COUNT; ++b) {
        if (!mouse_button_pressed(b, 0)) continue;
        mouse_event_under_mouse(b + 3);
        mouse_event_all(MOUSE_ANY_PRESSED);
        mouse_event_all(52 + b);
    }
    if (new_systems) held_buttons();
    for (int b = 1; b <= INPUT_BUTTON_COUNT; ++b) {
        if (!mouse_button_released(b, 0)) continue;
        mouse_event_under_mouse(b + 6);
        mouse_event_all(MOUSE_ANY_RELEASED);
        mouse_event_all(55 + b);
    }
    mouse_enter_leave_step();
    if (mouse_wheel_up(0)) mouse_event_all(MOUSE_WHEEL_UP);
    if (mouse_wheel_down(0)) mouse_event_all(MOUSE_WHEEL_DOWN);
}
