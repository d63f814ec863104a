// world/events/input_events.h: the keyboard, key-press, key-release and mouse events of a frame, read from
// the frame copy of the keyboard and mouse state (input/input_state.h).
#pragma once
#include <cstdint>

#include "input/window_input.h"

struct Instance;

/// Device 0's mouse position in room coordinates this frame and the frame before.
extern int32_t g_mouse_room_x, g_mouse_room_y;
extern int32_t g_mouse_room_prev_x, g_mouse_room_prev_y;

/// What the mouse phase asks of others: whether an instance contains a room point (precise), and
/// device 0's mouse position in room coordinates. The defaults are the collision code's precise
/// point test and the view ports' window-to-room mapping; tests put their own here.
struct MouseEventHooks {
    bool (*instance_contains_point)(Instance* instance, float x, float y);
    void (*mouse_room_position)(int32_t& x, int32_t& y);
};
extern MouseEventHooks g_mouse_event_test_seam;
MouseEventHooks mouse_event_hooks_default();

/// Dispatch passes of one event: every live instance of every object with a handler (keyboard 5,
/// key-press 9, key-release 10, mouse 6), or only those under the mouse.
void keyboard_event_all(int32_t number);
void key_press_event_all(int32_t number);
void key_release_event_all(int32_t number);
void mouse_event_all(int32_t number);
void mouse_event_under_mouse(int32_t number);

/// Keyboard, key-press and key-release events of keys 8..255, then their "any key" and "no key" events.
void keyboard_events_step();
/// The mouse phase: mouse_events_step, as one profiler sample while the profiler runs.
void input_events_step();
/// Gestures, then the mouse button, enter and leave, and wheel events of device 0.
void mouse_events_step();
/// Evaluates which instances are under the mouse and fires the enter (10) and leave (11) events.
void mouse_enter_leave_step();
