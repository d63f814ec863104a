// platform/game_controller.h: game controllers and joysticks over SDL's game-controller and
// joystick subsystems: which devices are attached, their raw state, the standard controller
// report of recognised controllers, rumble, and SDL's own mapping database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PadHandle;

/// One attached device, as SDL lists it now.
struct PadDeviceInfo {
    int32_t instance_id = -1;    ///< stable while attached
    bool is_controller = false;  ///< SDL knows a controller mapping for it
    uint8_t guid[16] = {};       ///< SDL's 16-byte product identifier
    std::string name;
};

/// Bits of the controller report word: pad directions, start, back, stick presses, shoulders,
/// then the four face buttons at 12..15; bits 10 and 11 stay clear (the triggers are analogue).
enum : uint32_t {
    PAD_REPORT_DPAD_UP = 1u << 0,
    PAD_REPORT_DPAD_DOWN = 1u << 1,
    PAD_REPORT_DPAD_LEFT = 1u << 2,
    PAD_REPORT_DPAD_RIGHT = 1u << 3,
    PAD_REPORT_START = 1u << 4,
    PAD_REPORT_BACK = 1u << 5,
    PAD_REPORT_LEFT_STICK = 1u << 6,
    PAD_REPORT_RIGHT_STICK = 1u << 7,
    PAD_REPORT_LEFT_SHOULDER = 1u << 8,
    PAD_REPORT_RIGHT_SHOULDER = 1u << 9,
    PAD_REPORT_A = 1u << 12,
    PAD_REPORT_B = 1u << 13,
    PAD_REPORT_X = 1u << 14,
    PAD_REPORT_Y = 1u << 15,
};

/// A controller's report: the button word, triggers 0..1, sticks -1..1 with up positive.
struct PadReport {
    uint32_t buttons = 0;
    float left_trigger = 0, right_trigger = 0;
    float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
};

/// Starts SDL's game-controller subsystem (joysticks included); true when it runs.
bool pad_subsystem_start();
bool pad_subsystem_started();
/// Stops SDL's game-controller subsystem (close every device first); the gamepad shut-down calls it.
void pad_subsystem_stop();
/// Brings SDL's joystick state up to date (what the event pump does when it runs).
void pad_state_update();
/// The attached devices in SDL's device order.
void pad_devices_list(std::vector<PadDeviceInfo>& out);

/// Opens the device with that instance id, as a controller or as a plain joystick; null when it
/// is gone or cannot be opened.
PadHandle* pad_open(int32_t instance_id, bool as_controller);
void pad_close(PadHandle* pad);
bool pad_attached(const PadHandle* pad);

/// What kind of controller the device says it is.
enum class PadKind : uint8_t { OTHER, GAMEPAD, WHEEL, ARCADE_STICK, FLIGHT_STICK, DANCE_PAD, GUITAR, DRUM_KIT, ARCADE_PAD };
PadKind pad_kind(const PadHandle* pad);

/// Controller handles: the report; false when the device is gone.
bool pad_read_report(PadHandle* pad, PadReport& out);
/// Controller handles: motor speeds 0..65535, kept for `duration_ms`.
void pad_rumble(PadHandle* pad, uint16_t low, uint16_t high, uint32_t duration_ms);

/// Raw counts of any handle.
void pad_raw_counts(const PadHandle* pad, int32_t& buttons, int32_t& axes, int32_t& hats);
/// Raw state into arrays sized by the counts: buttons 0 or 1, axes -1..1 (value / 32767,
/// clamped), hats as SDL's direction masks (up 1, right 2, down 4, left 8).
void pad_raw_read(PadHandle* pad, float* buttons, float* axes, int32_t* hats);

/// SDL's mapping database for this platform, one line each (its own and any added since).
std::string pad_sdl_mapping_database();
