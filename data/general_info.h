// data/general_info.h: the header chunk (GEN8, GEN7, GENL), the room order and display set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/data_image.h"

// Header values taken by the pre-pass.
extern uint8_t g_debugging_off;                // header byte 0; non-zero: debugging off
extern int g_general_format_version_prepass;   // byte 1 as the pre-pass saw it
extern int32_t g_general_systems_word;         // the word at +44
extern std::string g_game_label;               // text at +8
extern std::string g_game_overlay_text;        // text at +4, shown by the debug overlay's header
extern std::string g_game_name;                // text at +40: the per-user save folder name
extern uint32_t g_game_id;
extern int32_t g_window_width;
extern int32_t g_window_height;
extern uint32_t g_game_flags;
extern std::string g_window_caption_text;
extern int64_t g_general_value104;             // kept
extern int64_t g_feature_mask;                 // all ones below format version 12
extern int32_t g_service_app_id;
extern int32_t g_debugger_port;
extern bool g_gc_enabled_from_header;          // header flag 0x8000
extern bool g_restricted;                      // header flag 0x1000, relaunch or command line

// Values of the main pass.
extern uint32_t g_general_info;                // image offset of the header record, 0 before
extern uint32_t g_general_words[5];            // the five words at +20..+36
extern bool g_general_info_read;
extern double g_frame_rate;                    // 0 until a header supplies one
extern std::vector<int32_t> g_room_order;

extern int32_t g_instance_id_counter;          // instance ids are handed out above it
extern int32_t g_tile_id_counter;              // tile ids are handed out above it

// Set by the windowed-start command-line option: clears bit 0 of the flags.
extern bool g_windowed_start;

// Header flag bits.
constexpr uint32_t GAME_FLAG_FULLSCREEN = 0x1;
constexpr uint32_t GAME_FLAG_RESTRICTED = 0x1000;
constexpr uint32_t GAME_FLAG_ROAMING_SAVES = 0x2000;
constexpr uint32_t GAME_FLAG_GENERATIONAL_GC = 0x8000;
constexpr uint32_t GAME_FLAG_SPLASH = 0x10000;

bool general_info_prepass(const ImageRegion& record);
bool general_info_load_chunk(const ImageRegion& record);
void general_info_reset();

// Fills g_room_order from the record (count and list position by format version).
bool room_order_load(const ImageRegion& record, int format_version, uint32_t* end_offset);
int32_t room_next(int32_t room);
int32_t room_previous(int32_t room);

void instance_id_counter_set(int32_t id);
void tile_id_counter_set(int32_t id);

// Display mode translated from the option codes (-1: leave that axis).
struct DisplayMode {
    int width = -1, height = -1, frequency = -1, depth = -1;
};
DisplayMode display_mode_from_codes(int resolution_code, int frequency_code, int depth_code);
