// world/start/command_line.cpp: the start-up options of the command line.
#include "world/start/command_line.h"

#include <cstdlib>
#include <cstring>

#include "data/data_file.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "vm/code_object.h"
#include "vm/interp.h"

// Turns the argument list into start-up settings in one pass from left to right: each token is
// looked up in a fixed table, and its position there selects the action. Results land in
// g_command_line_settings, and several options also set globals owned by other modules in the same
// step. Order matters, because -debug depends on whether g_data_file_path is already filled, by
// app_main before the parse or by an earlier -game. app_main parses again on each pass of its
// restart loop, so state left by the previous pass has to be considered.
CommandLineSettings g_command_line_settings;
std::vector<std::string> g_command_line_args;

// The position is the option's identity: command_line_parse switches on index + 1, so "-game" at
// index 8 is case 9. Inserting or reordering entries shifts the cases after them, and both the
// loop bound 31 and the prefix test at index 24 must follow.
const char* const COMMAND_LINE_OPTIONS[31] = {
    "-debug",        "-calltrace",     "-lenient",      "-noextensions", "-noerrordialogs", "-norun",
    "-noaudio",      "-windowed",      "-game",         "-next",         "-text1",          "-text2",
    "-record",       "-restricted",    "-flag15",       "-flag16",       "-mixerpanel",     "-packetlog",
    "-flag19",       "-playback",      "-output",       "-errorlog",     "-batch",          "-profile",
    "-gamearg:",     "-sleepmargin",   "-displaymode1", "-displaymode2", "-flag29",         "-displayflag",
    "-nodirectinput",
};
// Kept by hand, with nothing tying it to the table: a new option has to be added in both places.
// The table also accepts options this text leaves out, such as -text1 and -flag15.
const char* const COMMAND_LINE_USAGE =
    "usage: player [-game FILE.dat] [OPTIONS...]\n"
    "Plays a game data file; without -game, game.dat from the program's folder.\n"
    "  -game FILE             play FILE; its folder is the game folder\n"
    "  -windowed              start in a window even when the game asks for full screen\n"
    "  -noaudio               play without opening a sound device\n"
    "  -debug                 (before -game) open the debugger link on 127.0.0.1 and wait at start\n"
    "                         until a debugger lets the game go; shows the overlay's time bars\n"
    "  -profile FILE SECONDS  write a profile of each frame to FILE every SECONDS seconds and at the\n"
    "                         end (a bare name lands in the save folder)\n"
    "  -calltrace             log every script call on the debug channel\n"
    "  -record FILE           write every frame's keyboard and mouse state to FILE\n"
    "  -playback FILE         play the game again from a recorded FILE\n"
    "  -batch                 no dialogs; on an error or a crash print the script call stack and\n"
    "                         exit with a non-zero code; exit after the first room creation code\n"
    "                         that runs (the first room's, or a later room's when it has none)\n"
    "  -gamearg:TEXT          hand TEXT to the game as its parameter\n"
    "  -next FILE             play FILE after this game ends\n"
    "  -output FILE           copy the output channel to FILE\n"
    "  -errorlog FILE         copy the error channel to FILE\n"
    "  -mixerpanel            open the debug overlay's mixer panel at start\n"
    "  -h, --help             print this text\n"
    "Options for tests and tools: -norun -noerrordialogs -noextensions -lenient -restricted -packetlog\n"
    "  -nodirectinput -sleepmargin MS -displaymode1 -displaymode2 -displayflag\n";
// Must stay equal to entry 24 of COMMAND_LINE_OPTIONS: the match uses the table's text, while the
// cut uses this length.
const char* const GAME_PARAMETER_PREFIX = "-gamearg:";
const char* const GAME_PARAMETER_PREFIX_LONG = "-gamearg://";

namespace {

// strtol stops at the first character that is not part of the number, so "250ms" gives 250 and an
// empty text gives 0.
int32_t token_int(const std::string& s)
{
    // A number that does not parse gives 0.
    return int32_t(std::strtol(s.c_str(), nullptr, 10));
}

// A token a person meant as an option: a dash and a letter, or two dashes. A lone dash or a
// negative number is a plain word.
bool looks_like_option(const std::string& t)
{
    // The length test comes first so that t[1] below is a real character; it also rules out a lone
    // "-".
    if (t.size() < 2 || t[0] != '-') return false;
    const char c = t[1];
    // "-5" fails all three tests and stays a plain word, while "-x" and "--x" pass.
    return c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// g_data_file_path is deliberately not among the values reset: the caller may have put the default
// file there, and it stands unless -game replaces it.
void command_line_parse(const std::vector<std::string>& args)
{
    CommandLineSettings& s = g_command_line_settings;
    // Only the settings listed here return to their defaults. The others, such as call_trace,
    // batch or follow_up_file, keep what an earlier parse gave them until their option appears
    // again.
    s.debug_run = false;
    s.extension_calls_blocked = false;
    s.recording = false;
    s.playback = false;
    s.code_runs = true;
    s.audio_off = false;
    s.windowed_start = false;
    s.help = false;
    s.game_file.clear();
    g_debug_overlay_flags = 0;
    g_windowed_start = false;
    g_code_enabled = true;
    // Copied whole before the loop, so recognised options and their values stay in the list along
    // with the unknown tokens.
    g_command_line_args = args;

    size_t i = 0;
    // An option's value: the next token, or an empty one at the end.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    // value() moves i onto the token it takes, so the loop's own step then passes over it. That
    // token is never looked up as an option, even when it begins with '-'.
    for (; i < args.size(); ++i) {
        const std::string& t = args[i];
        int option = -1;
        for (int k = 0; k < 31; ++k) {
            // Only "-gamearg:" is matched by its beginning, since its text follows in the same
            // token; the rest must match exactly. A token shorter than the prefix compares
            // unequal.
            bool match = k == 24 ? t.compare(0, std::strlen(COMMAND_LINE_OPTIONS[k]), COMMAND_LINE_OPTIONS[k]) == 0
                                 : t == COMMAND_LINE_OPTIONS[k];
            if (match) {
                option = k + 1;
                break;
            }
        }
        switch (option) {
        case 1:
            // Only when no data file was found next to the program.
            if (g_data_file_path.empty()) {
                s.debug_run = true;
                g_debug_overlay_flags = 2;
                g_physics_assert_requested = true;  // physics refusals carry their context
            } else {
                g_log_error->print("Option -debug is ignored once a data file is named: give it before -game\n");
            }
            break;
        case 2:
            // Every script and code run is named on the debug channel.
            s.call_trace = true;
            g_trace_calls = true;
            break;
        case 3:
            s.lenient_undefined = true;
            g_lenient_undefined = true;
            break;
        case 4: s.extension_calls_blocked = true; break;
        case 5:
            s.error_dialogs = false;
            g_show_error_dialog = false;
            break;
        case 6:
            s.code_runs = false;
            g_code_enabled = false;
            break;
        case 7: s.audio_off = true; break;
        case 8:
            s.windowed_start = true;
            g_windowed_start = true;
            break;
        case 9:
            // With no token after -game this empties the path, even when app_main had found a
            // default file.
            g_data_file_path = value();
            s.game_file = g_data_file_path;
            break;
        case 10: s.follow_up_file = value(); break;
        case 11: s.text_setting_1 = value(); break;
        case 12: s.text_setting_2 = value(); break;
        case 13:
            s.recording = true;
            // Recording and playback share this field: when both options are given both flags are
            // set, and the later file name wins.
            s.input_file = value();
            break;
        case 14:
            s.restricted = true;
            g_restricted = g_dynamic_calls_off = true;
            break;
        case 15: s.flag_15 = true; break;
        case 16: s.flag_16a = s.flag_16b = true; break;
        // The bit is added rather than assigned, so the 2 from an earlier -debug survives: 2 |
        // 0x10 gives 0x12.
        case 17: g_debug_overlay_flags |= 0x10; break;
        case 18: s.packet_log = true; break;
        case 19: s.flag_19 = true; break;
        case 20:
            s.playback = true;
            s.input_file = value();
            break;
        case 21:
            s.output_log = true;
            s.output_log_file = value();
            log_set_file(0, s.output_log_file.c_str());
            break;
        case 22:
            s.error_log = true;
            s.error_log_file = value();
            log_set_verbose(true);
            log_set_file(1, s.error_log_file.c_str());
            break;
        case 23:
            // Crash handlers, exit after the room, abort on error without a
            // dialog, no splash.
            s.batch = true;
            g_cmdline_abort_on_error = g_opt_abort_on_error = true;
            g_no_dialogs = true;
            break;
        case 24:
            // Takes two tokens in this order: "-profile p.txt 5" gives the file p.txt and the
            // interval 5. If the command line ends after the name, the interval is 0.
            s.profile_file = value();
            s.profile_interval = token_int(value());
            break;
        case 25: {
            size_t skip = t.compare(0, std::strlen(GAME_PARAMETER_PREFIX_LONG), GAME_PARAMETER_PREFIX_LONG) == 0
                              ? std::strlen(GAME_PARAMETER_PREFIX_LONG)
                              : std::strlen(GAME_PARAMETER_PREFIX);
            s.game_parameter = t.substr(skip);
            if (!s.game_parameter.empty() && s.game_parameter.back() == '/') s.game_parameter.pop_back();
            break;
        }
        case 26:
            s.sleep_margin_ms = token_int(value());
            g_options_sleep_margin_ms = s.sleep_margin_ms;
            // Set even when the value is missing or not a number, in which case the margin is 0.
            g_cmdline_sleep_margin_set = true;
            break;
        case 27:
            // The two display mode options each write both flags, so exactly one is 1 and the
            // later option wins.
            g_display_mode_flag_a = 1;
            g_display_mode_flag_b = 0;
            g_cmdline_display_mode_set = true;
            break;
        case 28:
            g_display_mode_flag_a = 0;
            g_display_mode_flag_b = 1;
            g_cmdline_display_mode_set = true;
            break;
        case 29: s.flag_29 = true; break;
        case 30:
            s.display_flag = true;
            g_display_flag = true;
            g_cmdline_display_flag_set = true;
            break;
        case 31: s.direct_input_off = true; break;
        default:
            // Unknown tokens stay in the argument list, where the game can read them. The first
            // token is the program itself.
            if (i == 0) break;
            if (t == "-h" || t == "--help") {
                // Parsing goes on after this, so the remaining options still take effect; app_main
                // prints the usage text and returns once the parse is over.
                s.help = true;
            } else if (looks_like_option(t)) {
                g_log_error->print("Unknown option %s: the player ignores it (-h lists the options)\n", t.c_str());
            }
            break;
        }
    }
}

// For tests: parses a whole command line given as one text.
void command_line_parse_text(const char* text) { command_line_parse(command_line_split(text)); }
