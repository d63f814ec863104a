// input/window_input.h: seam for the keyboard, mouse and typed-text messages the main window hands to input.
#pragma once
#include <cstdint>

/// Mouse position of pointer 0 in window coordinates (kept from the window's mouse events).
extern int g_mouse_window_x, g_mouse_window_y;

/// The pointer moved to a client point: kept as the mouse position of pointer 0.
void window_mouse_move(int x, int y);
/// A key press with its virtual key code; the shift, alt and control bits come from the key states.
/// Seam: there is no keyboard state yet, so the press is not recorded.
void window_key_down_with_modifiers(int virtual_key, uint32_t key_data);
/// A key release. Seam: not recorded yet.
void window_key_up_with_modifiers(int virtual_key);
/// Button 1 left, 2 right, 3 middle, at a client point. Seam: not recorded yet.
void window_mouse_button_down(int button, int x, int y);
void window_mouse_button_up(int button, int x, int y);
/// Wheel movement: above 0 up, below 0 down. Answers 0 when a wheel flag was set, 1 for a zero delta.
/// Seam: the wheel flags are not kept yet.
int window_mouse_wheel(int delta);
/// A typed character (code point). Seam: there is no typed-text buffer yet.
void input_char_msg(uint32_t code);
/// The window lost activation: the OS-side input state must be read again. Seam: nothing to refresh yet.
void os_state_refresh();
