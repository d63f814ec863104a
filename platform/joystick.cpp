// platform/joystick.cpp: plain joysticks over SDL's joystick API.
#include "platform/joystick.h"

#include <SDL2/SDL.h>

namespace {

// Turns up to two SDL joysticks into fixed-range readings and capability records. Each query goes
// through one lookup that starts the subsystem if needed, refreshes SDL's state and opens or
// reopens the slot's device, so callers need no setup call. Closing empties the slots and releases
// the subsystem, after which a new query starts over.
constexpr int DEVICE_SLOTS = 2;
SDL_Joystick* g_devices[DEVICE_SLOTS] = {};
// The joystick subsystem is started once for these devices and held until they are closed, so the
// game-controller layer stopping its own use of it never takes the open devices away.
bool g_joysticks_started = false;

bool subsystem_ready()
{
    if (!g_joysticks_started) g_joysticks_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    return g_joysticks_started;
}

// The opened device at `index`, reopened when the one held was detached.
SDL_Joystick* device(int index)
{
    // The index is checked first, so a bad one never starts the subsystem.
    if (index < 0 || index >= DEVICE_SLOTS || !subsystem_ready()) return nullptr;
    SDL_JoystickUpdate();
    SDL_Joystick*& j = g_devices[index];
    if (j && SDL_JoystickGetAttached(j)) return j;
    if (j) SDL_JoystickClose(j);
    // A failed open leaves the slot null, so the next query tries again.
    j = index < SDL_NumJoysticks() ? SDL_JoystickOpen(index) : nullptr;
    return j;
}

int32_t axis(SDL_Joystick* j, int n)
{
    // Shifts SDL's signed range up by 32768: -32768 becomes 0 and 32767 becomes 65535. An axis the
    // device lacks reads as centred.
    return n < SDL_JoystickNumAxes(j) ? int32_t(SDL_JoystickGetAxis(j, n)) + 32768 : 32768;
}

int32_t hat_degrees(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return -1;
    }
}

}  // namespace

bool joystick_device_present(int index) { return device(index) != nullptr; }

bool joystick_device_read(int index, JoystickReading& out)
{
    SDL_Joystick* j = device(index);
    if (!j) return false;
    out.x = axis(j, 0);
    out.y = axis(j, 1);
    out.z = axis(j, 2);
    out.r = axis(j, 3);
    out.u = axis(j, 4);
    out.v = axis(j, 5);
    out.buttons = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, so further buttons are dropped.
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
    out.pov = SDL_JoystickNumHats(j) > 0 ? hat_degrees(SDL_JoystickGetHat(j, 0)) : -1;
    return true;
}

bool joystick_device_caps(int index, JoystickCaps& out)
{
    out = JoystickCaps();
    SDL_Joystick* j = device(index);
    if (!j) return false;
    if (const char* name = SDL_JoystickName(j)) SDL_strlcpy(out.name, name, sizeof out.name);
    const int axes = SDL_JoystickNumAxes(j), buttons = SDL_JoystickNumButtons(j);
    out.axes = uint32_t(axes > 0 ? axes : 0);
    out.buttons = uint32_t(buttons > 0 ? buttons : 0);
    const uint32_t axis_bits[4] = {JOYSTICK_CAP_Z, JOYSTICK_CAP_R, JOYSTICK_CAP_U, JOYSTICK_CAP_V};
    // Axes 0 and 1 have no bit. With four axes, a = 2 and 3 set the Z and R bits, giving 3.
    for (int a = 2; a < axes && a < 6; ++a) out.flags |= axis_bits[a - 2];
    if (SDL_JoystickNumHats(j) > 0) out.flags |= JOYSTICK_CAP_POV;
    return true;
}

void joystick_devices_close()
{
    // Devices are closed while the subsystem still runs, and nulled slots make a repeated call
    // harmless.
    for (SDL_Joystick*& j : g_devices) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    if (g_joysticks_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joysticks_started = false;
}
