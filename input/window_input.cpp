// input/window_input.cpp: seam of the window's input messages: keeps the mouse position, records nothing else yet.
#include "input/window_input.h"

int g_mouse_window_x = 0, g_mouse_window_y = 0;

void window_mouse_move(int x, int y)
{
    g_mouse_window_x = x;
    g_mouse_window_y = y;
}

void window_key_down_with_modifiers(int virtual_key, uint32_t key_data)
{
    (void)virtual_key;
    (void)key_data;
}

void window_key_up_with_modifiers(int virtual_key) { (void)virtual_key; }

void window_mouse_button_down(int button, int x, int y)
{
    (void)button;
    g_mouse_window_x = x;
    g_mouse_window_y = y;
}

void window_mouse_button_up(int button, int x, int y)
{
    (void)button;
    g_mouse_window_x = x;
    g_mouse_window_y = y;
}

int window_mouse_wheel(int delta) { return delta == 0 ? 1 : 0; }
void input_char_msg(uint32_t code) { (void)code; }
void os_state_refresh() {}
