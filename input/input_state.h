// input/input_state.h: what the keyboard and the mouse did, in two copies. The window's messages
// write the pending copy at any time; once per game step the tick moves it into the frame copy,
// which every built-in and the keyboard and mouse events read during that step.
#pragma once
#include <cstdint>

constexpr int INPUT_KEY_COUNT = 256;          ///< key indices 0..255
constexpr int INPUT_DEVICE_COUNT = 10;        ///< pointer devices 0..9; device 0 is the mouse
constexpr int INPUT_BUTTON_COUNT = 3;         ///< buttons 1 left, 2 right, 3 middle
constexpr int TYPED_TEXT_MAX = 1024;          ///< code points of typed text, before its terminator
constexpr int POINTER_RECORD_COUNT = 128;

inline bool input_device_in_range(int device) { return device >= 0 && device < INPUT_DEVICE_COUNT; }

/// The state of the current frame. Button flags are device-major: element device * 3 + button - 1.
struct InputFrameState {
    int32_t last_char = 0;
    uint32_t typed_text[TYPED_TEXT_MAX + 1] = {};
    int32_t last_key = 0;
    int32_t current_key = 0;
    uint8_t key_down[INPUT_KEY_COUNT] = {};
    uint8_t key_released[INPUT_KEY_COUNT] = {};
    uint8_t key_pressed[INPUT_KEY_COUNT] = {};
    int32_t last_button[INPUT_DEVICE_COUNT] = {};
    int32_t current_button[INPUT_DEVICE_COUNT] = {};
    uint8_t button_down[INPUT_DEVICE_COUNT * INPUT_BUTTON_COUNT] = {};
    uint8_t button_released[INPUT_DEVICE_COUNT * INPUT_BUTTON_COUNT] = {};
    uint8_t button_pressed[INPUT_DEVICE_COUNT * INPUT_BUTTON_COUNT] = {};
    uint8_t wheel_up[INPUT_DEVICE_COUNT] = {};
    uint8_t wheel_down[INPUT_DEVICE_COUNT] = {};
    int32_t cursor_x = 0, cursor_y = 0;  ///< the pointer in screen coordinates, taken at every live latch
    int32_t mouse_x = 0, mouse_y = 0;    ///< device 0 in window client coordinates
};

/// What the window's messages wrote since the last latch; buttons and wheel of device 0 only.
struct InputPendingState {
    int32_t last_char = 0;
    uint32_t typed_text[TYPED_TEXT_MAX + 1] = {};
    int32_t last_key = 0;
    int32_t current_key = 0;
    int32_t previous_current_key = 0;  ///< the key held before the current one
    uint8_t key_down[INPUT_KEY_COUNT] = {};
    uint8_t key_released[INPUT_KEY_COUNT] = {};
    uint8_t key_pressed[INPUT_KEY_COUNT] = {};
    int32_t last_button = 0;
    int32_t current_button = 0;
    uint8_t button_down[INPUT_BUTTON_COUNT] = {};
    uint8_t button_released[INPUT_BUTTON_COUNT] = {};
    uint8_t button_pressed[INPUT_BUTTON_COUNT] = {};
    uint8_t wheel_up = 0, wheel_down = 0;
    int32_t mouse_x = 0, mouse_y = 0;
};

/// One pointer: flags (bit 31 while down), position, a word input leaves alone, and a word
/// cleared whenever the position is written.
struct PointerRecord {
    int32_t flags;
    int32_t x, y;
    int32_t extra;
    int32_t moved;
};
constexpr int32_t POINTER_DOWN_FLAGS = int32_t(0x80000003u);

extern InputFrameState g_input;
extern InputPendingState g_input_pending;
/// Code points in the pending typed text; readers of the frame copy go by its terminator.
extern int32_t g_typed_text_length;
/// Virtual key to key index; the identity until a game changes it. Indices above 255 are ignored.
extern int32_t g_key_map[INPUT_KEY_COUNT];
extern int32_t g_input_frame_count;
/// Live pointer records (0 is the mouse), and the copy the main loop takes before every frame.
extern PointerRecord g_pointers_live[POINTER_RECORD_COUNT];
extern PointerRecord g_pointers_frame[POINTER_RECORD_COUNT];
/// When set, the first live latch seeds the pending copy from the frame copy (then clears it).
extern bool g_input_seed_pending;
/// The Shift poll of the live latch: is the left (false) or right (true) Shift key held now.
/// Starts as the platform's keyboard state; tests put their own in its place.
extern bool (*g_input_shift_poll_test_seam)(bool right);

// Message handlers, called by the window procedure in its message order.
void input_key_down_msg(int virtual_key, bool repeat);
void input_key_up_msg(int virtual_key);
void input_char_msg(uint32_t code);
void input_mouse_down_msg(int button, int x, int y);
void input_mouse_up_msg(int button, int x, int y);
void input_wheel_up_msg();
void input_wheel_down_msg();

// Frame operations.
/// Once per game step: clears the one-frame flags, then latches live input (or plays a recorded frame).
void input_frame_tick();
/// Moves the pending copy into the frame copy.
void input_latch_frame();
/// The main loop's copy of the live pointer records, taken before every frame.
void input_pointers_frame_copy();
void input_init();
void input_shutdown();
/// Forgets typed text, keys and device 0's buttons and wheel, in both copies.
void input_clear();
/// Forgets every key, the last and current key and the last character, in both copies.
void input_keys_clear();

// Queries and setters, on the frame copy unless said otherwise. Out-of-range arguments give 0
// and setters then do nothing.
int key_down(int key);
int key_pressed(int key);
int key_released(int key);
/// Clears the key's three flags in both copies.
void key_clear(int key);
int key_current();
/// Frame copy only.
void key_set_current(int key);
int key_last();
/// Both copies; the pending current key becomes 0.
void key_set_last(int key);
int key_last_char();
/// Stores the low 8 bits sign-extended, in both copies.
void key_set_last_char(int value);
/// A virtual key outside 0..255 comes back unchanged.
int key_map_get(int virtual_key);
void key_map_set(int virtual_key, int index);
void key_map_reset();

/// The frame copy's typed text as UTF-8 into `out` (room for TYPED_TEXT_UTF8_SIZE bytes).
constexpr int TYPED_TEXT_UTF8_SIZE = TYPED_TEXT_MAX * 4 + 1;
void input_typed_text_get(char* out);
/// Sets the frame text from UTF-8 (null clears it; at most 1024 code points), then copies it
/// into the pending copy.
void input_set_typed_text(const char* utf8);
void input_typed_text_clear();

int mouse_button_down(int button, int device);
int mouse_button_pressed(int button, int device);
int mouse_button_released(int button, int device);
void mouse_button_clear(int button, int device);
/// A device's current (held) and last pressed button in the frame copy; 0 for a device out of
/// range. The setters take buttons 1..3 only and change the frame copy alone.
int mouse_device_button(int device);
void mouse_device_set_button(int button, int device);
int mouse_device_last_button(int device);
void mouse_device_set_last_button(int button, int device);
void mouse_device_clear(int device);
int mouse_wheel_up(int device);
int mouse_wheel_down(int device);
