// platform/joystick.h: the plain joysticks (SDL joysticks by device index), read on demand.
#pragma once
#include <cstdint>

/// A joystick's state: axes on 0..65535 (centre 32768), buttons as bits (bit n - 1 for button n).
struct JoystickReading {
    int32_t x = 32768, y = 32768, z = 32768, r = 32768, u = 32768, v = 32768;
    uint32_t buttons = 0;
    int32_t pov = -1;  ///< hat direction in hundredths of a degree clockwise from up; -1 centred
};

/// Whether a joystick with that device index is attached (starts SDL's joystick subsystem on first use).
bool joystick_device_present(int index);
/// Reads the device's state now; false when there is no such device.
bool joystick_device_read(int index, JoystickReading& out);
/// What a joystick offers: its product name, axes and buttons, and capability bits (1 z axis,
/// 2 r axis, 4 u axis, 8 v axis, 16 point of view).
struct JoystickCaps {
    char name[260] = {};
    uint32_t axes = 0, buttons = 0, flags = 0;
};
constexpr uint32_t JOYSTICK_CAP_Z = 1, JOYSTICK_CAP_R = 2, JOYSTICK_CAP_U = 4, JOYSTICK_CAP_V = 8,
                   JOYSTICK_CAP_POV = 16;
/// False when there is no such device.
bool joystick_device_caps(int index, JoystickCaps& out);
/// Closes the devices opened so far and lets SDL's joystick subsystem go (the next read starts it
/// again). The input shut-down calls it.
void joystick_devices_close();
