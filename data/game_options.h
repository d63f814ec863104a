// data/game_options.h: game options from the OPTN chunk and from the options file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/data_image.h"

struct IniFile;

// Bit numbers of the option flag word (newer layout; the older layout
// stores one int32 per option).
enum OptionFlag : int {
    OPTION_FULLSCREEN = 0,
    OPTION_NEW_AUDIO = 2,
    OPTION_SHOW_CURSOR = 4,
    OPTION_DISPLAY_CHANGE = 7,
    OPTION_ALT_ENTER = 9,
    OPTION_PAUSE_UNFOCUSED = 15,
    OPTION_ERRORS_ABORT = 21,
    OPTION_MISSING_VARIABLE = 22,
    OPTION_COLLISION_TREE = 26,
    OPTION_BBOX_ROUNDING = 27,
    OPTION_SANDBOX_OFF = 28,
};

extern uint32_t g_option_flags;
inline bool option_flag(int bit) { return (g_option_flags >> bit) & 1u; }

extern bool g_option_display_change;  // bit 7, read by display set-up
extern int32_t g_option_value_a;
extern uint32_t g_option_window_colour;

/// Hands the window its colour, its cursor option and its full-screen-switch option as soon as
/// the options are known (defaults at the start of a load, then the options chunk). The main
/// window lies above the reader: the program installs it at start-up; empty until then.
extern void (*g_options_window_apply)(uint32_t window_colour, bool show_cursor, bool fullscreen_switch);
extern int32_t g_option_depth_code;
extern int32_t g_option_resolution_code;
extern int32_t g_option_frequency_code;
extern int32_t g_option_value_b;
extern int32_t g_option_value_c;
extern uint32_t g_option_data_block;  // image offset of the option data block
extern int32_t g_option_value_d;

// Named constants kept for the post-load step that defines them.
extern std::vector<std::string> g_option_constant_names;
extern std::vector<std::string> g_option_constant_values;
/// Defines every named constant of the game options (g_option_constant_names) in order; false
/// at the first invalid name.
bool constants_define_all();

// Settings taken from OPTN's fixed constant names and from the options file.
extern int32_t g_options_sleep_margin_ms;
extern int32_t g_options_draw_colour;
extern int32_t g_options_draw_colour_reset;
extern int32_t g_overlay_build_number;
extern int32_t g_overlay_build_revision;

// Fixed names of OPTN's setting constants (also in docs/format.md).
extern const char* const OPTION_CONSTANT_SLEEP_MARGIN;
extern const char* const OPTION_CONSTANT_DRAW_COLOUR;
extern const char* const OPTION_CONSTANT_BUILD_NUMBER;
extern const char* const OPTION_CONSTANT_BUILD_REVISION;

// The options file's settings.
extern int32_t g_display_mode_flag_a;   // display mode key: 0 -> (1, 0), 1 -> (0, 0), 2 -> (0, 1)
extern int32_t g_display_mode_flag_b;
extern bool g_display_flag;             // display flag key
extern bool g_orientation_flags[4];     // landscape, portrait, landscape flipped, portrait flipped
extern int32_t g_debug_overlay_flags;
/// The options file asked for the physics engine-check context (the debug overlay key).
extern bool g_physics_assert_requested;
extern bool g_options_interpreter_flag;
extern bool g_debugger_requested;
extern std::string g_debugger_host;
extern int32_t g_debugger_link_port;

// The command line's abort-on-error option (the error settings themselves are in runtime/error.h).
extern bool g_cmdline_abort_on_error;

// Set by the command line: the options file then leaves that key alone.
extern bool g_cmdline_display_mode_set;
extern bool g_cmdline_display_flag_set;
extern bool g_cmdline_sleep_margin_set;

void options_defaults();
bool options_load_chunk(const ImageRegion& chunk);
/// Forgets both constant lists (names and values); constants already defined from them stay.
void options_constants_forget();
void options_file_apply(const IniFile* ini);
/// Writes the source document's value of the key into the target document; nothing when the
/// source lacks the key or either document is null.
void ini_copy_key(IniFile* target, const IniFile* source, const char* section, const char* key);
