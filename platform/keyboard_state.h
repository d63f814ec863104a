// platform/keyboard_state.h: the keyboard as the system sees it now (not as the game's frames saw
// it), and key events made up by the program.
#pragma once
#include <cstdint>

/// Whether the key with that virtual key code is held now: SDL's key state (so a real key only while
/// a window of the program has the keyboard focus), or a made-up key-down not yet released. 16, 17
/// and 18 (shift, control, alt) answer for either side.
bool keyboard_virtual_key_held(int virtual_key);
/// Whether the left (false) or right (true) Shift key is held now, as keyboard_virtual_key_held
/// answers for 0xA0 and 0xA1.
bool keyboard_shift_held(bool right);
/// Whether Num Lock is on.
bool keyboard_numlock_on();
/// Puts a key-down (or key-up) event of the virtual key into the program's own event queue, for the
/// window with that id; false when the key has no scancode or the queue refused it. A generic
/// modifier (16, 17, 18) stands for its left key. The key is held from the key-down until the
/// key-up for the queries above, as a real key is; SDL's own key state never sees it. SDL turns only
/// the keys really typed into text, so a key-down is followed by a typing event of the same key
/// (`keyboard_typed_event_type`), which the window's input turns into the key's character.
bool keyboard_key_event_push(int virtual_key, bool down, unsigned window_id);
/// The SDL event type of the typing events that follow made-up key-downs, carrying the virtual key
/// in `user.code` and the window in `user.windowID`; 0 until the first one is pushed.
uint32_t keyboard_typed_event_type();
