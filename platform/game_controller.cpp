// platform/game_controller.cpp: game controllers and joysticks over SDL.
#include "platform/game_controller.h"

#include <SDL2/SDL.h>

// Finds, opens and reads pads through SDL, which lists devices by an index that can shift when one
// comes or goes; callers therefore keep instance ids, and opening searches the list again. One
// started flag gates listing, opening and updating, so the order is start, list, open, then update
// and read, then close before stop. An opened handle holds a joystick whichever way it was opened,
// which serves the raw reads, the kind and the attached test. Its controller is set only when
// asked for, and the report and rumble work only with it.
struct PadHandle {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  ///< set for controller handles; owns the joystick then
};

namespace {

// Set while this code holds its one start of the subsystem. SDL counts starts and stops, so the
// flag keeps them paired however often the functions below are called.
bool g_started = false;

// Divides by 32767 so that full positive travel gives exactly 1. The negative range is one step
// longer: -32768 / 32767 is just below -1, and is clamped to -1.
float axis_unit(int16_t v)
{
    const float f = float(v) / 32767.0f;
    return f < -1.0f ? -1.0f : f;
}

}  // namespace

bool pad_subsystem_start()
{
    // A failed start leaves the flag false, so the next call tries again.
    if (!g_started) g_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return g_started;
}

bool pad_subsystem_started() { return g_started; }

void pad_subsystem_stop()
{
    // Without this test a second stop would give back a start that some other user of the
    // subsystem made.
    if (!g_started) return;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_started = false;
}

void pad_state_update()
{
    if (g_started) SDL_GameControllerUpdate();
}

void pad_devices_list(std::vector<PadDeviceInfo>& out)
{
    // Cleared before the test, so a caller gets an empty list, not an old one, when the subsystem
    // is not running.
    out.clear();
    if (!g_started) return;
    // A negative error result simply runs the loop zero times.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        PadDeviceInfo d;
        d.instance_id = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id means the index no longer names a device, so the entry is skipped.
        if (d.instance_id < 0) continue;
        d.is_controller = SDL_IsGameController(i) == SDL_TRUE;
        const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
        static_assert(sizeof g.data == sizeof d.guid);
        SDL_memcpy(d.guid, g.data, sizeof d.guid);
        const char* name = SDL_JoystickNameForIndex(i);
        // SDL may have no name for a device, and a std::string must not be built from null.
        d.name = name ? name : "";
        out.push_back(std::move(d));
    }
}

PadHandle* pad_open(int32_t instance_id, bool as_controller)
{
    if (!g_started) return nullptr;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != instance_id) continue;
        PadHandle* pad = new PadHandle;
        if (as_controller) {
            pad->controller = SDL_GameControllerOpen(i);
            // This joystick belongs to the controller and must not be closed on its own.
            pad->joystick = pad->controller ? SDL_GameControllerGetJoystick(pad->controller) : nullptr;
        } else {
            pad->joystick = SDL_JoystickOpen(i);
        }
        // Catches a failure of either way of opening; pad_close copes with the half-filled handle
        // and frees it.
        if (!pad->joystick) {
            pad_close(pad);
            return nullptr;
        }
        return pad;
    }
    return nullptr;
}

void pad_close(PadHandle* pad)
{
    if (!pad) return;
    // Closing the controller also closes its joystick, so only one of the two calls may run.
    if (pad->controller) SDL_GameControllerClose(pad->controller);
    else if (pad->joystick) SDL_JoystickClose(pad->joystick);
    delete pad;
}

bool pad_attached(const PadHandle* pad) { return pad && pad->joystick && SDL_JoystickGetAttached(pad->joystick); }

PadKind pad_kind(const PadHandle* pad)
{
    if (!pad || !pad->joystick) return PadKind::OTHER;
    switch (SDL_JoystickGetType(pad->joystick)) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return PadKind::GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL: return PadKind::WHEEL;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return PadKind::ARCADE_STICK;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return PadKind::FLIGHT_STICK;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return PadKind::DANCE_PAD;
    case SDL_JOYSTICK_TYPE_GUITAR: return PadKind::GUITAR;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return PadKind::DRUM_KIT;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return PadKind::ARCADE_PAD;
    default: return PadKind::OTHER;
    }
}

bool pad_read_report(PadHandle* pad, PadReport& out)
{
    // Reset first, so a failed read leaves a report with nothing pressed and all axes at 0.
    out = PadReport{};
    if (!pad || !pad->controller || !SDL_GameControllerGetAttached(pad->controller)) return false;
    static const struct {
        SDL_GameControllerButton button;
        uint32_t bit;
    } BITS[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_REPORT_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_REPORT_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_REPORT_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_REPORT_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_REPORT_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_REPORT_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_REPORT_LEFT_STICK},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_REPORT_RIGHT_STICK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_REPORT_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_REPORT_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_REPORT_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_REPORT_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_REPORT_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_REPORT_Y},
    };
    SDL_GameController* c = pad->controller;
    for (const auto& b : BITS)
        if (SDL_GameControllerGetButton(c, b.button)) out.buttons |= b.bit;
    // Triggers rest at 0 and have no negative side: 16384 gives about 0.5, 32767 gives 1, and
    // anything below 0 gives 0.
    const auto trigger = [c](SDL_GameControllerAxis a) {
        const int v = SDL_GameControllerGetAxis(c, a);
        return v <= 0 ? 0.0f : float(v) / 32767.0f;
    };
    out.left_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out.right_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // SDL counts down as positive on the vertical axes; the report counts up as positive.
    out.left_x = axis_unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    // Stick fully up reads -32768, which is clamped to -1 and negated to 1.
    out.left_y = -axis_unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out.right_x = axis_unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    out.right_y = -axis_unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

void pad_rumble(PadHandle* pad, uint16_t low, uint16_t high, uint32_t duration_ms)
{
    if (pad && pad->controller) SDL_GameControllerRumble(pad->controller, low, high, duration_ms);
}

void pad_raw_counts(const PadHandle* pad, int32_t& buttons, int32_t& axes, int32_t& hats)
{
    buttons = axes = hats = 0;
    if (!pad || !pad->joystick) return;
    // SDL answers a negative number on error; 0 keeps the counts usable as array sizes and loop
    // bounds.
    buttons = SDL_max(0, SDL_JoystickNumButtons(pad->joystick));
    axes = SDL_max(0, SDL_JoystickNumAxes(pad->joystick));
    hats = SDL_max(0, SDL_JoystickNumHats(pad->joystick));
}

void pad_raw_read(PadHandle* pad, float* buttons, float* axes, int32_t* hats)
{
    int32_t nb, na, nh;
    // The counts are read afresh, so the arrays must have been sized from the same handle. A null
    // handle gives three zeros, and the loops then never touch it.
    pad_raw_counts(pad, nb, na, nh);
    for (int32_t i = 0; i < nb; ++i) buttons[i] = SDL_JoystickGetButton(pad->joystick, i) ? 1.0f : 0.0f;
    for (int32_t i = 0; i < na; ++i) axes[i] = axis_unit(SDL_JoystickGetAxis(pad->joystick, i));
    // Diagonals combine two bits: up and right together read 1 + 2 = 3.
    for (int32_t i = 0; i < nh; ++i) hats[i] = SDL_JoystickGetHat(pad->joystick, i);
}

std::string pad_sdl_mapping_database()
{
    std::string text;
    // The mappings need the subsystem, so it is started here if necessary and left running.
    if (!pad_subsystem_start()) return text;
    const int n = SDL_GameControllerNumMappings();
    for (int i = 0; i < n; ++i) {
        char* line = SDL_GameControllerMappingForIndex(i);
        if (!line) continue;
        text += line;
        text += '\n';
        // SDL allocates each line for the caller, who must free it.
        SDL_free(line);
    }
    return text;
}
