// input/legacy_joystick.cpp: presence and direction of the legacy joysticks.
#include "input/legacy_joystick.h"

#include "platform/joystick.h"

// Tracks whether devices 0 and 1 are present and turns a stick reading into a keypad direction
// code.
int32_t g_joystick_flags = JOYSTICK_CHECK_REQUESTED;
bool g_joystick_events_used = false, g_joystick_events_computed = false;
bool g_joystick_off = false;

void joystick_check_presence()
{
    if (!g_joystick_events_used) return;
    for (int d = 0; d < 2; ++d) {
        const int32_t bit = d == 0 ? JOYSTICK_1_PRESENT : JOYSTICK_2_PRESENT;
        if (joystick_device_present(d)) g_joystick_flags |= bit;
        else g_joystick_flags &= ~bit;
    }
}

int joystick_device_index(int id) { return id == 2 ? 1 : 0; }

int joystick_direction(int id)
{
    JoystickReading r;
    if (!joystick_device_read(joystick_device_index(id), r)) return 101;
    // Row and column add up: x 10000 with y 50000 gives 97 + 0 = 97, x 30000 with y 10000 gives 98
    // + 6 = 104.
    const int row = r.y <= 19999 ? 6 : r.y <= 44000 ? 3 : 0;
    const int column = r.x <= 19999 ? 97 : r.x <= 44000 ? 98 : 99;
    return column + row;
}
