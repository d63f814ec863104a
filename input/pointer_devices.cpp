// input/pointer_devices.cpp: the per-device pointer position table.
#include "input/pointer_devices.h"

#include <cstdint>

#include "input/input_state.h"

namespace {

// Keeps the last stored point of each pointer device in two parallel arrays, zero until first
// written.
int32_t g_device_x[POINTER_DEVICE_COUNT];
int32_t g_device_y[POINTER_DEVICE_COUNT];

// The accessors index these arrays after the input state's range check, so both device counts must
// agree.
static_assert(POINTER_DEVICE_COUNT == INPUT_DEVICE_COUNT);

}  // namespace

void pointer_device_window_position(int device, int& x, int& y)
{
    x = input_device_in_range(device) ? g_device_x[device] : 0;
    y = input_device_in_range(device) ? g_device_y[device] : 0;
}

void pointer_device_set_window_position(int device, int x, int y)
{
    if (!input_device_in_range(device)) return;
    g_device_x[device] = x;
    g_device_y[device] = y;
}
