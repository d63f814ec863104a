// input/gamepad_poll.h: the gamepad back ends over SDL (platform/game_controller.h) and the
// frame's gamepad poll.
//  - Standard controllers (slots 0..3): SDL game controllers, the first four in connection
//    order; a freed slot is taken by the next one attached. Read once a frame, only while the
//    game window has the focus, as a report (button word, triggers, sticks with up positive).
//  - Other devices (slots 4..11, unless the direct-input-off option is set): every other
//    joystick, and controllers beyond four, read raw (buttons, axes, hats) and, when the
//    mapping database knows the product, rearranged into the standard layout.
// See docs/platform.md, "Gamepads".
#pragma once

#include <cstdint>

/// How long one frame's rumble lasts when the next frame does not renew it.
constexpr uint32_t GAMEPAD_RUMBLE_MS = 250;
/// Slots of the other devices when they are on.
constexpr int32_t GAMEPAD_OTHER_SLOTS = 8;
/// Bit of the data file's 64-bit feature mask that enables the standard controllers.
constexpr uint64_t GAMEPAD_FEATURE_STANDARD = 0x4;

/// Whether the game window is in front; the window's focus unless a test puts its own in place.
extern bool (*g_gamepad_focus_check_test_seam)();

/// At window creation: starts SDL's controller subsystem, creates the device table (4 slots,
/// or 12 with the other devices) and assigns the attached devices.
void gamepads_start();
/// A device was attached or detached: checks the standard controllers and enumerates the others.
void gamepads_devices_changed();
/// The frame's gamepad poll, after the live latch: the other devices, then the standard ones.
void xinput_poll();
/// Destroys every device and closes every handle; called by input shut-down.
void gamepads_shutdown();

/// Marks the standard-controller back end usable (SDL's controller subsystem started) and
/// checks the controllers; false when SDL cannot start it.
bool xinput_load();
bool xinput_loaded();
/// One log line the first time a reading built-in finds the back end unusable.
void xinput_warn_unloaded();
void xinput_poll_connections();
/// The standard constants (0x8001..0x8010 buttons, 0x8011..0x8014 axes) as control codes of `pad`.
int32_t xinput_button_code(int32_t pad, int32_t code);
int32_t xinput_axis_code(int32_t pad, int32_t code);
int32_t dinput_button_code(int32_t code);
int32_t dinput_axis_code(int32_t code);
/// After the mapping database changed: devices without a mapping of their own take the database's.
void gamepads_refresh_mappings();
