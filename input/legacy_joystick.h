// input/legacy_joystick.h: the two legacy joysticks (ids 1 and 2, devices 0 and 1): presence
// flags and the keypad-style direction code. Their events are fired by the game world
// (world/events/joystick_events.h).
#pragma once
#include <cstdint>

constexpr int32_t JOYSTICK_1_PRESENT = 0x1, JOYSTICK_2_PRESENT = 0x2, JOYSTICK_CHECK_REQUESTED = 0x10000;

/// Presence bits and the check request; the first step checks presence.
extern int32_t g_joystick_flags;
/// Whether some object has a joystick event; computed once by the joystick step.
extern bool g_joystick_events_used, g_joystick_events_computed;
/// Set by the command line: legacy joysticks are never read.
extern bool g_joystick_off;

/// Re-reads the presence bits; only while joystick events are in use.
void joystick_check_presence();
/// The device behind joystick id: 1 for id 2, 0 for any other id.
int joystick_device_index(int id);
/// 97..105 as on the numeric keypad (101 centre, also when the device cannot be read).
int joystick_direction(int id);
