// input/pointer_devices.h: where each pointer device is in the window, for the view code that maps
// pointers to rooms. Input writes device 0 at every live latch; devices 1 to 9 keep their last
// position (nothing moves them yet).
#pragma once

constexpr int POINTER_DEVICE_COUNT = 10;

/// A device's position in window client coordinates; (0, 0) for a device outside 0..9. Its
/// signature is the one the view code's pointer hook takes, so it can be installed there as is.
void pointer_device_window_position(int device, int& x, int& y);
/// Sets a device's position; devices outside 0..9 are ignored.
void pointer_device_set_window_position(int device, int x, int y);
