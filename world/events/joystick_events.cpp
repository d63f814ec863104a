// world/events/joystick_events.cpp: the legacy joysticks' events.
#include "world/events/joystick_events.h"

#include "input/legacy_joystick.h"
#include "platform/joystick.h"
#include "world/events/event_dispatch.h"
#include "world/events/input_events.h"

namespace {

constexpr int32_t LOW = 20000, HIGH = 44000;  // around the centre 32768: exactly these fire nothing

bool any_joystick_event()
{
    // These must match what device_events fires: left + 0..3 and first_button + 1..8, so 20 and 35
    // are never used.
    const int ranges[4][2] = {{16, 19}, {21, 28}, {31, 34}, {36, 43}};
    for (const auto& r : ranges)
        for (int n = r[0]; n <= r[1]; ++n)
            if (!event_list_objects(EVENT_MOUSE, n).empty()) return true;
    return false;
}

// Direction events first, then one event per held button 1..8.
void device_events(int device, int32_t left, int32_t first_button)
{
    JoystickReading r;
    if (!joystick_device_read(device, r)) return;
    // The axes are tested separately, so a diagonal fires two events: x 10000, y 50000 with left
    // 16 gives 16 and 19.
    if (r.x < LOW) mouse_event_all(left);
    if (r.x > HIGH) mouse_event_all(left + 1);
    if (r.y < LOW) mouse_event_all(left + 2);
    if (r.y > HIGH) mouse_event_all(left + 3);
    // Bit n - 1 is button n: with first_button 20, bit value 4 fires event 23.
    for (int n = 1; n <= 8; ++n)
        if (r.buttons & (1u << (n - 1))) mouse_event_all(first_button + n);
}

}  // namespace

void joystick_step()
{
    if (g_joystick_off) return;
    // The search runs once and its answer is kept until the computed flag is cleared elsewhere.
    if (!g_joystick_events_computed) {
        g_joystick_events_computed = true;
        g_joystick_events_used = any_joystick_event();
    }
    if (!g_joystick_events_used) return;
    // Handled before the presence bits are read, so changes the check makes to them count this
    // step.
    if (g_joystick_flags & JOYSTICK_CHECK_REQUESTED) {
        g_joystick_flags &= ~JOYSTICK_CHECK_REQUESTED;
        joystick_check_presence();
    }
    if (g_joystick_flags & JOYSTICK_1_PRESENT) device_events(0, 16, 20);
    if (g_joystick_flags & JOYSTICK_2_PRESENT) device_events(1, 31, 35);
}
