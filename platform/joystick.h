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
/// Closes the devices opened so far.
void joystick_devices_close();
