// input/virtual_keys.h: on-screen rectangles in GUI space that act as keys or mouse buttons while
// a pointer is down inside them. The input tick tests the pointers against them once a frame and
// ORs the result into the frame copy of the key and button flags; the frame draws the visible
// ones; a room's end frees them; the game save keeps them.
//
// The frame's drawing of the visible keys goes through g_virtual_keys_draw_rect, which the program
// fills at start-up with the debug overlay's rectangle drawing; while it is empty (tests) nothing
// is drawn.
#pragma once
#include <cstdint>
#include <string>

struct IniFile;

inline constexpr int32_t VIRTUAL_KEY_COUNT = 128;
inline constexpr int16_t VIRTUAL_KEY_ACTIVE = 1;
inline constexpr int16_t VIRTUAL_KEY_VISIBLE = 2;
/// The first word of the saved table.
inline constexpr int32_t VIRTUAL_KEYS_SAVE_MARK = 852;

/// Options-file names: the section holding the count, and each key's own section
/// (VIRTUAL_KEYS_KEY_SECTION followed by the key's number from 0).
inline constexpr const char* VIRTUAL_KEYS_SECTION = "VirtualKeys";
inline constexpr const char* VIRTUAL_KEYS_COUNT_KEY = "count";
inline constexpr const char* VIRTUAL_KEYS_TEXT_KEY = "text";
inline constexpr const char* VIRTUAL_KEYS_KEY_SECTION = "VirtualKey";

struct VirtualKey {
    int16_t flags = 0;   ///< bit 0 active, bit 1 visible; 0: the slot is free
    int16_t index = 0;   ///< the slot's own position
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width = 0, height = 0;
    int32_t reserved[2] = {};
    int32_t key = 0;     ///< key index 0..255; 0: drives `button` of device 0
    int32_t button = 0;  ///< mouse button 1..3
};

/// The table (null before creation and after freeing).
extern VirtualKey* g_virtual_keys;
/// The slots hit in the previous update: bit i of word i / 64 for slot i (all 128 slots).
extern uint64_t g_virtual_key_hits[2];
/// Draws one filled white rectangle in window coordinates (the drawing side installs it).
extern void (*g_virtual_keys_draw_rect)(float x1, float y1, float x2, float y2);

/// Makes the table; called by input start-up.
void virtual_keys_create();
/// The per-frame update, after the gamepad poll; live input only.
void virtual_keys_update();
/// Frees the table; called by input shut-down.
void virtual_keys_free();
/// The first free slot, or -1.
int32_t virtual_key_free_slot();
void virtual_key_delete(int32_t slot);
/// Frees every slot (a room's end).
void virtual_keys_clear();
/// Draws the visible keys over the finished frame, scaled from GUI space into the window.
void virtual_keys_draw();
/// Defines keys from the options file (the sections named above).
void virtual_keys_load_settings(const IniFile* options);
int32_t key_name_parse(const char* name);
int32_t button_name_parse(const char* name);
