// input/window_input.h: the window procedure's keyboard, mouse and typed-text messages, handed
// on to the keyboard and mouse state (input/input_state.h).
#pragma once
#include <cstdint>

/// The mouse phase of the frame runs only while this is on; nothing changes it during a run.
extern bool g_mouse_events_on;

/// The character a key types on a US layout, with Shift held or not: letters, digits, space and the
/// punctuation keys (the keypad's digits and operators too); 0 for a key that types none here
/// (Backspace, Tab, Enter and Escape type theirs with their key-down).
uint32_t key_character_us(int virtual_key, bool shift);
/// A made-up key-down asks for its key's character: typed as a typed key's, upper case (or the
/// shifted punctuation) while Shift is held.
void window_key_typed(int virtual_key);

/// The pointer moved to a client point: kept as the pending mouse position.
void window_mouse_move(int x, int y);
/// A key press with its virtual key code; key data nonzero when the key was already down.
void window_key_down_with_modifiers(int virtual_key, uint32_t key_data);
void window_key_up_with_modifiers(int virtual_key);
/// Button 1 left, 2 right, 3 middle, at a client point.
void window_mouse_button_down(int button, int x, int y);
void window_mouse_button_up(int button, int x, int y);
/// Wheel movement: above 0 up, below 0 down. Answers 0 when a wheel flag was set, 1 for a zero delta.
int window_mouse_wheel(int delta);
/// The window gained or lost the focus: held keys and the mouse's buttons and wheel are forgotten
/// (their releases may never arrive).
void window_activation_changed();
/// The window lost activation: notes it for the operating-system event pump, which turns it into
/// the deactivation log lines and the one-step flag.
void os_state_refresh();
