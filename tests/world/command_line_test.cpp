// tests/world/command_line_test.cpp: the command-line options, tokens and the relaunch argument list.
#include <gtest/gtest.h>

#include <functional>

#include "data/data_file.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "world/start/startup.h"

namespace {

// These tests run the command-line parser, its tokenizer and the relaunch builder, then check the
// globals those calls write. Because that state outlives a test, the fixture resets it before and
// after each one, and the option table also resets it before each row. A row pairs a list of
// arguments with a check that runs only after the parse. The relaunch test closes the loop: the
// argument list it gets from relaunch_prepare goes back through command_line_parse.
struct OptionCase {
    std::vector<std::string> args;
    std::function<bool()> holds;
    const char* what;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Covers the settings the parser writes, not the relaunch globals such as g_game_change,
    // g_restart_flag and g_relaunch_mode; the relaunch test sets up and clears those itself.
    static void reset()
    {
        g_command_line_settings = CommandLineSettings{};
        g_data_file_path.clear();
        g_restricted = false;
        g_windowed_start = false;
        g_debug_overlay_flags = 0;
        g_physics_assert_requested = false;
        g_cmdline_display_mode_set = g_cmdline_display_flag_set = g_cmdline_sleep_margin_set = false;
        g_display_mode_flag_a = g_display_mode_flag_b = 0;
        g_display_flag = false;
        // This flag and g_code_enabled start out true because their options turn them off.
        // Starting from false, the -noerrordialogs and -norun rows could no longer show that the
        // option changed anything.
        g_show_error_dialog = true;
        g_opt_abort_on_error = g_cmdline_abort_on_error = g_no_dialogs = false;
        // The -output and -errorlog rows set log files, so both slots are given null here to keep
        // later tests from starting with them.
        log_set_file(0, nullptr);
        log_set_file(1, nullptr);
        log_set_verbose(false);
        g_code_enabled = true;
        g_lenient_undefined = false;
        g_trace_calls = false;
    }
};

TEST_F(CommandLine, EveryOptionActsAsItsTableSays)
{
    // A reference stays good across rows, since reset assigns a new value into the same global
    // object. The lambdas capture it and so read what the latest parse left.
    const CommandLineSettings& s = g_command_line_settings;
    // The -gamearg rows fix how slashes are trimmed: "level2/" becomes "level2", while "//x//"
    // loses both leading slashes but only one of the two trailing ones, giving "x/". Overlay flags
    // are compared for equality, so a bit left by an earlier row would fail the check.
    const std::vector<OptionCase> cases = {
        {{"-debug"}, [&] { return s.debug_run && g_debug_overlay_flags == 2 && g_physics_assert_requested; }, "debug run"},
        {{"-calltrace"}, [&] { return s.call_trace && g_trace_calls; }, "call trace"},
        {{"-lenient"}, [&] { return s.lenient_undefined && g_lenient_undefined; }, "runtime flag"},
        {{"-noextensions"}, [&] { return s.extension_calls_blocked; }, "extension block"},
        {{"-noerrordialogs"}, [&] { return !s.error_dialogs && !g_show_error_dialog; }, "error dialogs"},
        {{"-norun"}, [&] { return !s.code_runs && !g_code_enabled; }, "code run"},
        {{"-noaudio"}, [&] { return s.audio_off; }, "audio off"},
        {{"-windowed"}, [&] { return s.windowed_start && g_windowed_start; }, "windowed"},
        {{"-game", "/g/x.dat"}, [&] { return g_data_file_path == "/g/x.dat"; }, "game file"},
        {{"-next", "n.dat"}, [&] { return s.follow_up_file == "n.dat"; }, "follow-up"},
        {{"-text1", "a", "-text2", "b"}, [&] { return s.text_setting_1 == "a" && s.text_setting_2 == "b"; }, "texts"},
        {{"-record", "in.rec"}, [&] { return s.recording && s.input_file == "in.rec"; }, "record"},
        {{"-restricted"}, [&] { return s.restricted && g_restricted; }, "restricted"},
        {{"-flag15", "-flag16", "-flag19", "-flag29"},
         [&] { return s.flag_15 && s.flag_16a && s.flag_16b && s.flag_19 && s.flag_29; }, "plain flags"},
        {{"-mixerpanel"}, [&] { return g_debug_overlay_flags == 0x10; }, "mixer panel"},
        {{"-packetlog"}, [&] { return s.packet_log; }, "packet log"},
        {{"-record", "a", "-playback", "b"}, [&] { return s.recording && s.playback && s.input_file == "b"; },
         "playback shares the input file"},
        {{"-output", "o.log"},
         [&] { return s.output_log && s.output_log_file == "o.log" && g_log_file_a_on && std::string(g_log_file_a_path) == "o.log"; },
         "output log"},
        {{"-errorlog", "e.log"},
         [&] { return s.error_log && s.error_log_file == "e.log" && g_log_file_b_on; },
         "error log"},
        {{"-batch"}, [&] { return s.batch && g_opt_abort_on_error && g_no_dialogs; }, "batch"},
        {{"-profile", "p.txt", "250"}, [&] { return s.profile_file == "p.txt" && s.profile_interval == 250; }, "profile"},
        {{"-gamearg:level2/"}, [&] { return s.game_parameter == "level2"; }, "parameter, one slash dropped"},
        {{"-gamearg://x//"}, [&] { return s.game_parameter == "x/"; }, "parameter, longer variant"},
        {{"-gamearg:"}, [&] { return s.game_parameter.empty(); }, "empty parameter"},
        {{"-sleepmargin", "7"},
         [&] { return s.sleep_margin_ms == 7 && g_options_sleep_margin_ms == 7 && g_cmdline_sleep_margin_set; },
         "sleep margin"},
        {{"-sleepmargin", "x"}, [&] { return s.sleep_margin_ms == 0; }, "number that does not parse"},
        {{"-displaymode1"}, [&] { return g_display_mode_flag_a == 1 && g_display_mode_flag_b == 0 && g_cmdline_display_mode_set; },
         "display mode 1"},
        {{"-displaymode2"}, [&] { return g_display_mode_flag_a == 0 && g_display_mode_flag_b == 1; }, "display mode 2"},
        {{"-displayflag"}, [&] { return g_display_flag && g_cmdline_display_flag_set; }, "display flag"},
        {{"-nodirectinput"}, [&] { return s.direct_input_off; }, "direct input off"},
        {{"-game"}, [&] { return g_data_file_path.empty(); }, "value at the end is empty"},
        {{"-NOAUDIO", "--noaudio"}, [&] { return !s.audio_off; }, "exact, case-sensitive comparison"},
    };
    for (const OptionCase& c : cases) {
        // SetUp runs once for the whole table, so each row needs its own reset. Without it, the
        // path from a -game row would remain for the last -game row, which expects an empty one.
        reset();
        std::vector<std::string> args = {"/usr/bin/player"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        command_line_parse(args);
        // The row's label is printed on failure, and EXPECT lets the remaining rows run.
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_EQ(g_command_line_args, args) << c.what;  // every token is kept, in order
    }
}

TEST_F(CommandLine, DebugOptionHasNoEffectWhenADataFileIsKnown)
{
    // The path must be set before the parse. With it empty, as in the table's -debug row, the same
    // option sets the overlay flags to 2 instead of leaving 0.
    g_data_file_path = "/games/game.dat";
    command_line_parse({"player", "-debug"});
    EXPECT_FALSE(g_command_line_settings.debug_run);
    EXPECT_EQ(g_debug_overlay_flags, 0);
    EXPECT_FALSE(g_physics_assert_requested);
}

TEST_F(CommandLine, EachParseResetsTheFlagsOfItsFirstStep)
{
    command_line_parse({"player", "-noaudio", "-windowed", "-norun", "-record", "r", "-text1", "kept"});
    // No reset comes between the two calls, so the values checked below can only have been
    // restored by the second parse itself.
    command_line_parse({"player"});
    const CommandLineSettings& s = g_command_line_settings;
    EXPECT_FALSE(s.audio_off);
    EXPECT_FALSE(s.windowed_start);
    EXPECT_TRUE(s.code_runs);
    EXPECT_FALSE(s.recording);
    EXPECT_EQ(s.text_setting_1, "kept");  // not among the reset settings
}

TEST_F(CommandLine, TokensDropQuotesAndKeepQuotedSpaces)
{
    // Quotes may open in the middle of a token: x"y z"w becomes the single token xy zw. The double
    // space, the tab and the trailing space add no empty tokens.
    command_line_parse_text("player  -game \"C:/My Games/a b.dat\" x\"y z\"w\t-noaudio ");
    EXPECT_EQ(g_data_file_path, "C:/My Games/a b.dat");
    EXPECT_TRUE(g_command_line_settings.audio_off);
    EXPECT_EQ(g_command_line_args,
              (std::vector<std::string>{"player", "-game", "C:/My Games/a b.dat", "xy zw", "-noaudio"}));
    std::string token;
    // The first argument is the position to read from. With null text, or at the end of "abc", the
    // position comes back unchanged and the token is empty.
    EXPECT_EQ(command_line_next_token(0, nullptr, token), 0u);
    EXPECT_EQ(command_line_next_token(3, "abc", token), 3u);
    EXPECT_TRUE(token.empty());
}

TEST_F(CommandLine, RelaunchPassesTheParameterAsOneArgument)
{
    g_program_path = "/opt/player";
    g_game_change.requested = true;
    g_game_change.file = "/games/next game.dat";
    // The text deliberately looks like options. Split at its spaces, it would turn audio off and
    // replace the data file when parsed; as one element it matches no option.
    g_game_change.parameter = "level 3 -noaudio -game /etc/passwd";
    g_restart_flag = 0;
    relaunch_prepare();
    EXPECT_EQ(g_command_line, (std::vector<std::string>{"/opt/player", "-game", "/games/next game.dat",
                                                        "level 3 -noaudio -game /etc/passwd"}));
    EXPECT_EQ(g_relaunch_mode, 1);
    EXPECT_EQ(g_restart_flag, 1);
    // The request is used up by the call, which lets the next relaunch_prepare reach the follow-up
    // file.
    EXPECT_FALSE(g_game_change.requested);
    command_line_parse(g_command_line);
    EXPECT_EQ(g_data_file_path, "/games/next game.dat");
    EXPECT_FALSE(g_command_line_settings.audio_off);

    // A follow-up file runs once, with no follow-up of its own.
    g_command_line_settings.follow_up_file = "/games/after.dat";
    // Cleared so that the 1 expected below must come from this second call.
    g_restart_flag = 0;
    relaunch_prepare();
    EXPECT_EQ(g_command_line, (std::vector<std::string>{"/opt/player", "-game", "/games/after.dat"}));
    EXPECT_EQ(g_relaunch_mode, 0);
    EXPECT_EQ(g_restart_flag, 1);
    // Both the game change and the follow-up file are spent by now, so a third call finds nothing
    // to start and leaves the flag at 0.
    g_restart_flag = 0;
    relaunch_prepare();
    EXPECT_EQ(g_restart_flag, 0);
    g_relaunch_mode = 0;
}

}  // namespace
