// input/window_input.cpp: the window's input messages handed on to the keyboard and mouse state.
#include "input/window_input.h"

#include "input/os_event_queue.h"

#include "input/input_state.h"

bool g_mouse_events_on = true;

void window_mouse_move(int x, int y)
{
    g_input_pending.mouse_x = x;
    g_input_pending.mouse_y = y;
}

void window_key_down_with_modifiers(int virtual_key, uint32_t key_data)
{
    input_key_down_msg(virtual_key, key_data != 0);
}

void window_key_up_with_modifiers(int virtual_key) { input_key_up_msg(virtual_key); }

void window_mouse_button_down(int button, int x, int y) { input_mouse_down_msg(button, x, y); }

void window_mouse_button_up(int button, int x, int y) { input_mouse_up_msg(button, x, y); }

int window_mouse_wheel(int delta)
{
    if (delta > 0) input_wheel_up_msg();
    else if (delta < 0) input_wheel_down_msg();
    else return 1;
    return 0;
}

void window_activation_changed()
{
    input_keys_clear();
    mouse_device_clear(0);
}

void os_state_refresh() { os_deactivation_note(); }
