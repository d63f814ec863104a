// system/user_input_builtins.h: the user-input family of built-ins: keyboard, mouse, joysticks,
// dialogs, file dialogs, high scores and older display functions that no longer show anything.
#pragma once
#include <cstdint>
#include <string>

struct ScriptValue;
struct ScriptObject;

/// Copies the game's title into the dialog caption, registers the 112 built-ins of the family and,
/// for data files of the newer format, the gesture settings through `g_gesture_settings_register`.
void builtins_register_user_input();
/// Registers the 22 gesture-setting built-ins; the program installs the gesture recognisers'
/// registration here at start-up. While it is empty (tests) newer data files get no gesture
/// settings.
extern void (*g_gesture_settings_register)();

/// The check schemes of the key and button built-ins over one set of flags: key 0 = no key 0..255
/// set, 1 = any set, 2..255 that key, others 0.
int key_code_check(const uint8_t* flags, int key);

/// Removes `count` code points from a UTF-8 text in place, starting at code point `start`
/// (1-based); nothing for count <= 0 or start outside 1..length; a count running past the end
/// removes the rest.
void text_edit_range(std::string& text, int start, int count);
/// -1, 0 or 1 by the sign of a - b (0 when the difference is 0 or NaN): the comparison of an
/// ascending sort of reals.
int real_compare(double a, double b);

/// Waits (pumping the window's events every 50 ms) until a key goes down; a window close ends it too.
void keyboard_wait();
/// The same for a mouse button of device 0; a press made before the call does not count.
void mouse_wait();
/// The interval of those waits.
inline constexpr int INPUT_WAIT_INTERVAL_MS = 50;

/// The joystick built-ins' value when the point of view is centred or cannot be read.
inline constexpr double JOYSTICK_POV_NONE = -1.0;
