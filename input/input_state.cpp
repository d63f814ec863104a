// input/input_state.cpp: the keyboard and mouse state, its message handlers, the per-step latch
// and the queries built-ins make of it.
#include "input/input_state.h"

#include <cstring>

#include "input/gamepad_poll.h"
#include "input/input_record.h"
#include "input/pointer_devices.h"
#include "input/virtual_keys.h"
#include "platform/joystick.h"
#include "platform/keyboard_state.h"
#include "platform/pointer.h"
#include "runtime/utf8.h"

// Window messages set flags in g_input_pending as they arrive, and input_frame_tick turns them
// into g_input once a step, where the queries read them. The tick first zeroes the one-frame
// flags, then either plays a recorded frame or calls input_latch_frame, which copies the held
// state, ORs in the presses and releases and empties those in the pending copy. Held flags stay in
// both copies until a release or a clear. A setter whose value must outlast the next live latch
// has to write both copies, because the latch overwrites the frame copy from the pending one.
InputFrameState g_input;
InputPendingState g_input_pending;
int32_t g_typed_text_length = 0;
int32_t g_key_map[INPUT_KEY_COUNT];
int32_t g_input_frame_count = 0;
PointerRecord g_pointers_live[POINTER_RECORD_COUNT];
PointerRecord g_pointers_frame[POINTER_RECORD_COUNT];
bool g_input_seed_pending = false;
bool (*g_input_shift_poll_test_seam)(bool right) = keyboard_shift_held;

static_assert(INPUT_DEVICE_COUNT == POINTER_DEVICE_COUNT, "one set of pointer devices");

namespace {

// The key map is the identity from the start, before input_init runs.
struct KeyMapIdentity {
    // g_key_map is zero-filled at load, so without this constructor the virtual keys would all map
    // to index 0 until key_map_reset first ran.
    KeyMapIdentity() { key_map_reset(); }
} g_key_map_identity;

// Windows virtual key codes 160 and 161. input_latch_frame hands them to shift_poll as key indices
// directly, so a remap in g_key_map does not move the polled Shift state.
constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1;
constexpr uint32_t BACKSPACE = 8;

bool key_in_range(int key) { return key >= 0 && key < INPUT_KEY_COUNT; }
bool button_in_range(int button) { return button >= 1 && button <= INPUT_BUTTON_COUNT; }
// Expects both arguments checked by the caller. Button 2 of device 1 lands in 1 * 3 + 2 - 1 = 4;
// device 0 takes slots 0 to 2, matching the pending arrays.
int button_slot(int button, int device) { return device * INPUT_BUTTON_COUNT + button - 1; }

// The key index of a virtual key, or -1 when the key map sends it out of range.
int mapped_key(int virtual_key)
{
    // Checked before and after the lookup: the first test guards the array read, the second
    // catches an index that key_map_set stored unchecked.
    if (!key_in_range(virtual_key)) return -1;
    const int index = g_key_map[virtual_key];
    return key_in_range(index) ? index : -1;
}

void pointer_mouse_write(int32_t flags, int x, int y)
{
    PointerRecord& p = g_pointers_live[0];
    p.flags = flags;
    p.x = x;
    p.y = y;
    p.moved = 0;
}

// The pending text takes the frame copy's text, terminator and all.
void typed_text_to_pending() { std::memcpy(g_input_pending.typed_text, g_input.typed_text, sizeof g_input.typed_text); }

// Writes the polled state of one Shift key into its pending flags.
void shift_poll(int key, bool right)
{
    // The edge comes from comparing the poll with the frame copy, which still holds the previous
    // step's key_down. Held with key_down 0 gives a press; held again next step, key_down is 1 and
    // pressed is 0. Whatever messages left in these flags is replaced.
    if (g_input_shift_poll_test_seam(right)) {
        g_input_pending.key_pressed[key] = g_input.key_down[key] ? 0 : 1;
        g_input_pending.key_down[key] = 1;
        g_input_pending.key_released[key] = 0;
    } else {
        g_input_pending.key_released[key] = g_input.key_down[key] ? 1 : 0;
        g_input_pending.key_down[key] = 0;
        g_input_pending.key_pressed[key] = 0;
    }
}

// Copies state put into the frame copy over the pending one, so the latch that follows writes the
// same values back instead of stale ones.
void seed_pending_from_frame()
{
    InputPendingState& p = g_input_pending;
    p.last_char = g_input.last_char;
    typed_text_to_pending();
    p.last_key = g_input.last_key;
    p.current_key = g_input.current_key;
    std::memcpy(p.key_down, g_input.key_down, sizeof p.key_down);
    std::memcpy(p.key_released, g_input.key_released, sizeof p.key_released);
    std::memcpy(p.key_pressed, g_input.key_pressed, sizeof p.key_pressed);
    p.last_button = g_input.last_button[0];
    p.current_button = g_input.current_button[0];
    std::memcpy(p.button_down, g_input.button_down, sizeof p.button_down);
    std::memcpy(p.button_released, g_input.button_released, sizeof p.button_released);
    std::memcpy(p.button_pressed, g_input.button_pressed, sizeof p.button_pressed);
    p.wheel_up = g_input.wheel_up[0];
    p.wheel_down = g_input.wheel_down[0];
}

}  // namespace

void input_key_down_msg(int virtual_key, bool repeat)
{
    const int key = mapped_key(virtual_key);
    if (key < 0) return;
    InputPendingState& p = g_input_pending;
    // An auto-repeat of the current key puts that key here too, which is why input_key_up_msg
    // tests previous != key.
    p.previous_current_key = p.current_key;
    p.last_key = key;
    p.current_key = key;
    // Both tests are needed: key_down stops a second press while the key is held, and repeat stops
    // one when input_keys_clear has zeroed key_down under a key still held.
    if (!p.key_down[key] && !repeat) p.key_pressed[key] = 1;
    p.key_down[key] = 1;
}

void input_key_up_msg(int virtual_key)
{
    const int key = mapped_key(virtual_key);
    if (key < 0) return;
    InputPendingState& p = g_input_pending;
    // With 65 down, then 66 down, releasing 66 finds previous 65 still held and makes it current;
    // releasing 65 first leaves current at 66.
    if (key == p.current_key) {
        const int previous = p.previous_current_key;
        // Releasing the key held last hands "current" back to the one held before it, if still held.
        if (key_in_range(previous) && p.key_down[previous] && previous != key) p.current_key = previous;
        else p.current_key = 0;
    }
    p.key_down[key] = 0;
    p.key_released[key] = 1;
}

void input_char_msg(uint32_t code)
{
    InputPendingState& p = g_input_pending;
    p.last_char = int32_t(code);
    // Typing keeps at most 1023 code points, which leaves a slot for the terminator. At length
    // 1023, a typed character moves typed_text[1022] to slot 0, goes into slot 1 and leaves length
    // 2. A length of 1024 from input_set_typed_text restarts the same way.
    if (g_typed_text_length >= TYPED_TEXT_MAX - 1) {
        // A full text starts over from its last code point.
        const uint32_t last = p.typed_text[g_typed_text_length - 1];
        std::memset(p.typed_text, 0, sizeof p.typed_text);
        p.typed_text[0] = last;
        g_typed_text_length = 1;
    }
    // Backspace on empty text falls through: 8 is below 32, so nothing is appended and just the
    // terminator is written again.
    if (code == BACKSPACE && p.typed_text[0] != 0 && g_typed_text_length > 0) {
        --g_typed_text_length;
        p.typed_text[g_typed_text_length] = 0;
        return;
    }
    if (code >= 32) p.typed_text[g_typed_text_length++] = code;
    p.typed_text[g_typed_text_length] = 0;
}

void input_mouse_down_msg(int button, int x, int y)
{
    if (!button_in_range(button)) return;
    InputPendingState& p = g_input_pending;
    p.last_button = button;
    p.current_button = button;
    if (!p.button_down[button - 1]) p.button_pressed[button - 1] = 1;
    p.button_down[button - 1] = 1;
    if (button == 1) pointer_mouse_write(POINTER_DOWN_FLAGS, x, y);
}

void input_mouse_up_msg(int button, int x, int y)
{
    if (!button_in_range(button)) return;
    InputPendingState& p = g_input_pending;
    p.current_button = 0;
    // A pending press stays: a click that starts and ends between two frames reports both its
    // press and its release in the next frame, as a key tapped between two frames does.
    p.button_down[button - 1] = 0;
    p.button_released[button - 1] = 1;
    if (button == 1) pointer_mouse_write(0, x, y);
}

// A flag rather than a count: three notches between two latches still read as 1 for one step.
void input_wheel_up_msg() { g_input_pending.wheel_up = 1; }
void input_wheel_down_msg() { g_input_pending.wheel_down = 1; }

void input_latch_frame()
{
    InputPendingState& p = g_input_pending;
    // Has to come before the Shift poll and the copies below, or the stale pending copy would
    // overwrite the state being kept.
    if (g_input_seed_pending) {
        g_input_seed_pending = false;
        seed_pending_from_frame();
    }
    pointer_global_position(g_input.cursor_x, g_input.cursor_y);
    pointer_device_set_window_position(0, p.mouse_x, p.mouse_y);
    g_input.mouse_x = p.mouse_x;
    g_input.mouse_y = p.mouse_y;
    g_pointers_live[0].x = p.mouse_x;
    g_pointers_live[0].y = p.mouse_y;
    g_pointers_live[0].moved = 0;
    // Must run before key_down is copied below: the poll needs the previous step's value to find a
    // press or release.
    shift_poll(VK_LSHIFT, false);
    shift_poll(VK_RSHIFT, true);

    g_input.last_char = p.last_char;
    std::memcpy(g_input.typed_text, p.typed_text, sizeof g_input.typed_text);
    g_input.last_key = p.last_key;
    g_input.current_key = p.current_key;
    std::memcpy(g_input.key_down, p.key_down, sizeof g_input.key_down);
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) {
        // ORed, not assigned, so calling input_latch_frame again before the next tick adds new
        // edges without losing those already latched.
        g_input.key_pressed[k] |= p.key_pressed[k];
        g_input.key_released[k] |= p.key_released[k];
    }
    g_input.last_button[0] = p.last_button;
    g_input.current_button[0] = p.current_button;
    for (int b = 0; b < INPUT_BUTTON_COUNT; ++b) {
        g_input.button_down[b] = p.button_down[b];
        g_input.button_pressed[b] |= p.button_pressed[b];
        g_input.button_released[b] |= p.button_released[b];
    }
    g_input.wheel_up[0] = p.wheel_up;
    g_input.wheel_down[0] = p.wheel_down;

    // Edges are emptied once handed over, so one press shows in a single step; key_down and
    // button_down stay, as they describe what is still held.
    std::memset(p.key_pressed, 0, sizeof p.key_pressed);
    std::memset(p.key_released, 0, sizeof p.key_released);
    std::memset(p.button_pressed, 0, sizeof p.button_pressed);
    std::memset(p.button_released, 0, sizeof p.button_released);
    p.wheel_up = 0;
    p.wheel_down = 0;
}

void input_frame_tick()
{
    ++g_input_frame_count;
    // Runs before playback or latch, because the latch ORs into the press and release arrays.
    // Covers all devices; the down flags are left alone.
    std::memset(g_input.key_pressed, 0, sizeof g_input.key_pressed);
    std::memset(g_input.key_released, 0, sizeof g_input.key_released);
    std::memset(g_input.wheel_up, 0, sizeof g_input.wheel_up);
    std::memset(g_input.wheel_down, 0, sizeof g_input.wheel_down);
    std::memset(g_input.button_pressed, 0, sizeof g_input.button_pressed);
    std::memset(g_input.button_released, 0, sizeof g_input.button_released);
    if (g_input_playback_on) {
        // A played-back run never latches live input, even when its file did not open.
        input_playback_frame();
        // The played-back mouse position goes where the live latch puts the live one: the room
        // mapping and the window position built-ins read device 0's entry of the position table.
        pointer_device_set_window_position(0, g_input.mouse_x, g_input.mouse_y);
    } else {
        input_latch_frame();
        xinput_poll();
        virtual_keys_update();
    }
    if (g_input_record_on) input_record_frame();
}

void input_pointers_frame_copy() { std::memcpy(g_pointers_frame, g_pointers_live, sizeof g_pointers_frame); }

void input_init()
{
    std::memset(g_pointers_frame, 0, sizeof g_pointers_frame);
    input_clear();
    key_map_reset();
    input_record_open();
    virtual_keys_create();
}

void input_shutdown()
{
    // The plain joysticks (read on demand by the older joystick built-ins) close with the gamepads.
    joystick_devices_close();
    gamepads_shutdown();
    input_record_close();
    virtual_keys_free();
}

// A key still held reads as up afterwards; its next auto-repeat message sets key_down again
// without a press. previous_current_key keeps its value, but input_key_up_msg uses it only when
// key_down is set for it.
void input_keys_clear()
{
    g_input.last_key = g_input.current_key = g_input.last_char = 0;
    g_input_pending.last_key = g_input_pending.current_key = g_input_pending.last_char = 0;
    std::memset(g_input.key_down, 0, sizeof g_input.key_down);
    std::memset(g_input.key_pressed, 0, sizeof g_input.key_pressed);
    std::memset(g_input.key_released, 0, sizeof g_input.key_released);
    std::memset(g_input_pending.key_down, 0, sizeof g_input_pending.key_down);
    std::memset(g_input_pending.key_pressed, 0, sizeof g_input_pending.key_pressed);
    std::memset(g_input_pending.key_released, 0, sizeof g_input_pending.key_released);
}

void input_clear()
{
    input_typed_text_clear();
    input_keys_clear();
    mouse_device_clear(0);
}

int key_down(int key) { return key_in_range(key) ? g_input.key_down[key] : 0; }
int key_pressed(int key) { return key_in_range(key) ? g_input.key_pressed[key] : 0; }
int key_released(int key) { return key_in_range(key) ? g_input.key_released[key] : 0; }

void key_clear(int key)
{
    if (!key_in_range(key)) return;
    g_input.key_down[key] = g_input.key_pressed[key] = g_input.key_released[key] = 0;
    g_input_pending.key_down[key] = g_input_pending.key_pressed[key] = g_input_pending.key_released[key] = 0;
}

int key_current() { return g_input.current_key; }

void key_set_current(int key)
{
    // Lasts until the next live latch, which copies the pending current_key over it.
    if (key_in_range(key)) g_input.current_key = key;
}

int key_last() { return g_input.last_key; }

// The key is not range-checked. The frame's current key stays for this step and reads 0 after the
// next live latch unless a key message comes first.
void key_set_last(int key)
{
    g_input.last_key = key;
    g_input_pending.last_key = key;
    g_input_pending.current_key = 0;
}

int key_last_char() { return g_input.last_char; }

void key_set_last_char(int value)
{
    // 65 stays 65, while 200 (0xC8) becomes -56.
    const int32_t c = int8_t(uint8_t(value & 0xFF));
    g_input.last_char = c;
    g_input_pending.last_char = c;
}

int key_map_get(int virtual_key) { return key_in_range(virtual_key) ? g_key_map[virtual_key] : virtual_key; }

void key_map_set(int virtual_key, int index)
{
    // The index is stored as given; mapped_key turns an index outside 0..255 into -1 and the key's
    // messages are then ignored. Mapping 65 to 66 makes messages for 65 set the flags of key 66.
    if (key_in_range(virtual_key)) g_key_map[virtual_key] = index;
}

void key_map_reset()
{
    for (int k = 0; k < INPUT_KEY_COUNT; ++k) g_key_map[k] = k;
}

void input_typed_text_get(char* out)
{
    char* pos = out;
    // Each code point takes at most 4 UTF-8 bytes, so 1024 of them and the terminator fit in
    // TYPED_TEXT_UTF8_SIZE, 4097 bytes.
    for (int i = 0; i < TYPED_TEXT_MAX && g_input.typed_text[i] != 0; ++i) {
        const uint32_t c = g_input.typed_text[i];
        // Only Unicode scalar values are text; anything else (from a game-made file) is skipped.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
        utf8_encode(pos, c);
    }
    *pos = 0;
}

void input_set_typed_text(const char* utf8)
{
    int n = 0;
    if (utf8) {
        const char* pos = utf8;
        while (n < TYPED_TEXT_MAX && *pos) g_input.typed_text[n++] = utf8_decode_next(pos);
    }
    // n can reach 1024, which is the last slot of the 1025-element array.
    g_input.typed_text[n] = 0;
    g_typed_text_length = n;
    typed_text_to_pending();
}

void input_typed_text_clear()
{
    // A zero in slot 0 is enough: later slots keep old values, but readers stop at the terminator
    // and input_char_msg writes a new one after each append.
    g_input.typed_text[0] = 0;
    g_typed_text_length = 0;
    typed_text_to_pending();
}

int mouse_button_down(int button, int device)
{
    return button_in_range(button) && input_device_in_range(device) ? g_input.button_down[button_slot(button, device)] : 0;
}

int mouse_button_pressed(int button, int device)
{
    return button_in_range(button) && input_device_in_range(device) ? g_input.button_pressed[button_slot(button, device)] : 0;
}

int mouse_button_released(int button, int device)
{
    return button_in_range(button) && input_device_in_range(device) ? g_input.button_released[button_slot(button, device)]
                                                              : 0;
}

void mouse_button_clear(int button, int device)
{
    if (!button_in_range(button) || !input_device_in_range(device)) return;
    const int s = button_slot(button, device);
    g_input.button_down[s] = g_input.button_pressed[s] = g_input.button_released[s] = 0;
    // The pending copy has device 0 only. Leaving it set would let the next latch bring the button
    // back.
    if (device == 0)
        g_input_pending.button_down[button - 1] = g_input_pending.button_pressed[button - 1] =
            g_input_pending.button_released[button - 1] = 0;
}

int mouse_device_button(int device) { return input_device_in_range(device) ? g_input.current_button[device] : 0; }

void mouse_device_set_button(int button, int device)
{
    if (button_in_range(button) && input_device_in_range(device)) g_input.current_button[device] = button;
}

int mouse_device_last_button(int device) { return input_device_in_range(device) ? g_input.last_button[device] : 0; }

void mouse_device_set_last_button(int button, int device)
{
    if (button_in_range(button) && input_device_in_range(device)) g_input.last_button[device] = button;
}

void mouse_device_clear(int device)
{
    if (!input_device_in_range(device)) return;
    g_input.last_button[device] = g_input.current_button[device] = 0;
    for (int b = 1; b <= INPUT_BUTTON_COUNT; ++b) {
        const int s = button_slot(b, device);
        g_input.button_down[s] = g_input.button_pressed[s] = g_input.button_released[s] = 0;
    }
    g_input.wheel_up[device] = g_input.wheel_down[device] = 0;
    if (device != 0) return;
    InputPendingState& p = g_input_pending;
    p.last_button = p.current_button = 0;
    std::memset(p.button_down, 0, sizeof p.button_down);
    std::memset(p.button_pressed, 0, sizeof p.button_pressed);
    std::memset(p.button_released, 0, sizeof p.button_released);
    p.wheel_up = p.wheel_down = 0;
}

int mouse_wheel_up(int device) { return input_device_in_range(device) ? g_input.wheel_up[device] : 0; }
int mouse_wheel_down(int device) { return input_device_in_range(device) ? g_input.wheel_down[device] : 0; }
