// world/start/command_line.h: the start-up options of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/command_line_tokens.h"  // command_line_next_token, command_line_split

// Settings the command line gives. Texts are owned copies; an option given
// again replaces its earlier text.
struct CommandLineSettings {
    bool debug_run = false;            // option -debug (only without a default data file)
    bool call_trace = false;
    bool lenient_undefined = false;
    bool extension_calls_blocked = false;
    bool error_dialogs = true;         // cleared by -noerrordialogs
    bool code_runs = true;             // cleared by -norun
    bool audio_off = false;
    bool windowed_start = false;
    std::string follow_up_file;        // -next
    std::string text_setting_1, text_setting_2;
    bool recording = false, playback = false;
    std::string input_file;            // shared by -record and -playback
    bool restricted = false;
    bool flag_15 = false, flag_16a = false, flag_16b = false, flag_19 = false, flag_29 = false;
    bool packet_log = false;
    bool output_log = false;
    std::string output_log_file;
    bool error_log = false;
    std::string error_log_file;
    bool batch = false;                // crash handlers, exit after room, abort on error, no splash
    std::string profile_file;
    int32_t profile_interval = 0;
    std::string game_parameter;
    int32_t sleep_margin_ms = 0;
    bool display_flag = false;         // -displayflag
    bool direct_input_off = false;
    bool help = false;                 // -h or --help: print the usage text and play nothing
    std::string game_file;             // the data file as -game names it, before it is made absolute
};
extern CommandLineSettings g_command_line_settings;

// The tokens of the last parse, in command-line order (the game can read them).
extern std::vector<std::string> g_command_line_args;

// Option texts, in comparison order.
extern const char* const COMMAND_LINE_OPTIONS[31];
// Option 25 is compared by prefix; the longer variant is also accepted.
extern const char* const GAME_PARAMETER_PREFIX;       // 9 characters
extern const char* const GAME_PARAMETER_PREFIX_LONG;  // 11 characters

// The options a person uses, one a line, printed for -h and --help.
extern const char* const COMMAND_LINE_USAGE;

// Parses a command line given as separate arguments (the process's own
// arguments, or those made for a relaunch). The first argument is the
// program and is kept in the argument list like every other token. A token
// that looks like an option (it begins with '-') but is none gets a one-line
// warning on the error channel; it still reaches the game's argument list.
void command_line_parse(const std::vector<std::string>& args);
// Splits a command-line text into tokens and parses them.
void command_line_parse_text(const char* text);
