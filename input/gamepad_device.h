// input/gamepad_device.h: gamepad devices and the table of them. A back end writes a device's
// raw buttons, axes and hats once a frame; the built-ins read them through control codes:
//   button queries: n is button n; 0x1000 | n is axis n as a button (its positive half, or its
//     negative half with 0x2000; 0x4000 is ignored);
//   axis queries: n is axis n with the dead zone (negated with 0x8000); 0x1000 | n is button n.
// Slots 0..3 of the table are the standard controllers, slots 4.. the other devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

constexpr int32_t GAMEPAD_CODE_AXIS_AS_BUTTON = 0x1000;  // also "button as axis" in axis queries
constexpr int32_t GAMEPAD_CODE_NEGATIVE_HALF = 0x2000;
constexpr int32_t GAMEPAD_CODE_IGNORED = 0x4000;
constexpr int32_t GAMEPAD_CODE_NEGATE = 0x8000;
constexpr int GAMEPAD_STANDARD_SLOTS = 4;
constexpr int GAMEPAD_DESCRIPTION_MAX = 512;
/// Asynchronous system event number of connection changes.
constexpr int32_t GAMEPAD_SYSTEM_EVENT = 75;

extern const char* const GAMEPAD_DEFAULT_DESCRIPTION;
/// The keys and texts of the connection event's map.
extern const char* const GAMEPAD_EVENT_KIND_KEY;
extern const char* const GAMEPAD_EVENT_INDEX_KEY;
extern const char* const GAMEPAD_EVENT_CONNECTED;
extern const char* const GAMEPAD_EVENT_LOST;

struct GamepadDevice {
    bool connected = false;
    int32_t button_count = 0, axis_count = 0, hat_count = 0;
    std::vector<float> buttons_previous, buttons_current;
    std::vector<float> axes_current, axes_previous;
    std::vector<int32_t> hats_current, hats_previous;
    GamepadMapping* mapping = nullptr;  ///< owned unless it came from the database
    std::string identifier;             ///< 32 hex digits; empty for standard controllers
    float button_threshold = 0.5f;
    float dead_zone = 0.0f;
    float vibration_left = 0.0f, vibration_right = 0.0f;
    std::string description;
};

/// The table; built-ins address devices by slot.
extern std::vector<GamepadDevice*> g_gamepads;

GamepadDevice* gamepad_create(int32_t buttons, int32_t axes);
void gamepad_destroy(GamepadDevice* d);
void gamepad_set_counts(GamepadDevice* d, int32_t buttons, int32_t axes, int32_t hats);
/// previous := current; then current := the new values given (null arrays leave theirs).
void gamepad_frame_update(GamepadDevice* d, const float* buttons, const float* axes, const int32_t* hats);
void gamepad_reset_values(GamepadDevice* d);
/// Posts a connection event when the flag changes; values are reset when it is now clear.
void gamepad_set_connected(GamepadDevice* d, bool connected);
void gamepad_set_description(GamepadDevice* d, const char* text);
/// Drops an owned mapping, stores the identifier's hex text and takes the database's mapping.
void gamepad_set_identifier(GamepadDevice* d, const uint8_t identifier[16]);
/// Drops an owned mapping and parses the line into the device's own one (none when it does not parse).
void gamepad_set_mapping_text(GamepadDevice* d, const char* text);
void gamepad_clear_mapping(GamepadDevice* d);
void gamepad_set_vibration(GamepadDevice* d, float left, float right);
int32_t gamepad_button_count(const GamepadDevice* d);
int32_t gamepad_axis_count(const GamepadDevice* d);
int32_t gamepad_hat_count(const GamepadDevice* d);
int32_t gamepad_hat_value(const GamepadDevice* d, int32_t hat);

bool gamepad_button_check(const GamepadDevice* d, int32_t code);
bool gamepad_button_pressed(const GamepadDevice* d, int32_t code);
bool gamepad_button_released(const GamepadDevice* d, int32_t code);
float gamepad_button_value(const GamepadDevice* d, int32_t code);
float gamepad_axis_value(const GamepadDevice* d, int32_t code);

/// The slot's device, or null for a bad slot.
GamepadDevice* gamepad_at(int32_t slot);
/// Logs the new count; new slots are empty, dropped slots' devices destroyed.
void gamepads_resize(int32_t count);
/// k + 4 slots and the four standard controllers (16 buttons, 4 axes) in slots 0..3.
void gamepads_table_create(int32_t other_slots);
/// Destroys every device and empties the table.
void gamepads_table_destroy();
/// A connected event for every connected device (after a game restart).
void gamepads_post_connected();
/// One device lost (nothing for null): a lost event when it was connected, which also gets the
/// default description; its values reset.
void gamepad_set_lost(GamepadDevice* d);
/// Every device lost: a lost event for each that was connected, which also gets the default
/// description; every device's values reset.
void gamepads_set_all_lost();

/// Mapped conversion: the raw arrays rearranged in the standard layout (17 buttons, then the
/// unused raw buttons; 4 axes, then the unused raw axes), written to the device. Raw indices a
/// mapping names that the device lacks read 0.
void gamepad_apply_mapping(GamepadDevice* d, const GamepadMapping& m, const float* buttons, int32_t button_count,
                           const float* axes, int32_t axis_count, const int32_t* hats, int32_t hat_count);
