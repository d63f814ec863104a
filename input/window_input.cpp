// input/window_input.cpp: the window's input messages handed on to the keyboard and mouse state.
#include "input/window_input.h"

#include "input/os_event_queue.h"

#include "input/input_state.h"

// Hands window messages to the input state and works out which character a key types on a US
// layout. Key, button and wheel messages go through the input state's message functions, while
// pointer movement is written straight into the pending state.
bool g_mouse_events_on = true;

void window_mouse_move(int x, int y)
{
    g_input_pending.mouse_x = x;
    g_input_pending.mouse_y = y;
}

void window_key_down_with_modifiers(int virtual_key, uint32_t key_data)
{
    input_key_down_msg(virtual_key, key_data != 0);
}

void window_key_up_with_modifiers(int virtual_key) { input_key_up_msg(virtual_key); }

uint32_t key_character_us(int vk, bool shift)
{
    if (vk >= 'A' && vk <= 'Z') return uint32_t(shift ? vk : vk - 'A' + 'a');
    // The string is indexed by the digit, so Shift with 2 picks entry 2, '@'.
    if (vk >= '0' && vk <= '9') return uint32_t(shift ? ")!@#$%^&*("[vk - '0'] : vk);
    if (vk >= 0x60 && vk <= 0x69) return uint32_t('0' + vk - 0x60);  // the keypad's digits
    struct Punctuation {
        int vk;
        char plain, shifted;
    };
    // Space and the keypad operators repeat one character in both columns because Shift does not
    // change them.
    static constexpr Punctuation KEYS[] = {
        {0x20, ' ', ' '},  {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
        {0xBE, '.', '>'},  {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
        {0xDD, ']', '}'},  {0xDE, '\'', '"'}, {0x6A, '*', '*'}, {0x6B, '+', '+'}, {0x6D, '-', '-'},
        {0x6E, '.', '.'},  {0x6F, '/', '/'},
    };
    for (const Punctuation& k : KEYS)
        if (k.vk == vk) return uint32_t(uint8_t(shift ? k.shifted : k.plain));
    return 0;
}

void window_key_typed(int virtual_key)
{
    constexpr int VK_SHIFT = 0x10;
    // Shift is read from the pending state, where this file also keeps pointer movement, not from
    // the frame copy.
    const uint32_t code = key_character_us(virtual_key, g_input_pending.key_down[VK_SHIFT] != 0);
    // A key without a character here, such as an arrow key, sends no character message.
    if (code != 0) input_char_msg(code);
}

void window_mouse_button_down(int button, int x, int y) { input_mouse_down_msg(button, x, y); }

void window_mouse_button_up(int button, int x, int y) { input_mouse_up_msg(button, x, y); }

int window_mouse_wheel(int delta)
{
    if (delta > 0) input_wheel_up_msg();
    else if (delta < 0) input_wheel_down_msg();
    else return 1;
    return 0;
}

void window_activation_changed()
{
    input_keys_clear();
    mouse_device_clear(0);
}

void os_state_refresh() { os_deactivation_note(); }
