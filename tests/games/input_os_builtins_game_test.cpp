// tests/games/input_os_builtins_game_test.cpp: operating-system and runtime built-ins as a game
// uses them: the window and device handles handed to native code are the program's SDL window
// and OpenGL context (checked by SDL itself and by a test library that asks SDL which window and
// context are current), the clipboard takes a number as its text, and a change to another game
// file hands the next game its parameter resolved in the save folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"

namespace fs = std::filesystem;

namespace {

std::string push_text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string push_real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }

// native_define(library, name, convention 0, result text, n, the n kinds 1 (text)), pushed last first.
std::string define_text_function(const std::string& library, const std::string& name, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += push_real(1);
    return s + push_real(n) + push_real(1) + push_real(0) + push_text(name) + push_text(library) + "call.i native_define " +
           std::to_string(n + 5) + "\n";
}

std::string handles_game(const std::string& test_library)
{
    return "header name=handles caption=HandleGame\nfunction debug_message\nfunction game_end\nfunction string\n"
           "function native_define\nfunction native_call\nfunction window_handle\nfunction d3d_device_handle\n"
           "function clipboard_set_text\nfunction clipboard_get_text\nasm\n.global check\n.global title\n"
           ".code create\n" +
           define_text_function(test_library, "native_handles_check", 2) + "pop.v.v global.check\n" +
           define_text_function("libSDL2-2.0.so.0", "SDL_GetWindowTitle", 1) + "pop.v.v global.title\n" +
           listing::say_value("handles ", "call.i d3d_device_handle 0\ncall.i window_handle 0\npush.v global.check\n"
                                          "call.i native_call 3\n") +
           listing::say_value("title ", "call.i window_handle 0\npush.v global.title\ncall.i native_call 2\n") +
           push_real(42) + "call.i clipboard_set_text 1\ndiscard.v\n" +
           listing::say_value("clipboard ", "call.i clipboard_get_text 0\n") +
           "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject o\nevent create 0 create\n"
           "room only caption=HandleGame\ninstance 0 0 o\n";
}

TEST(InputOsBuiltinsGame, HandlesAreTheSdlWindowAndTheGlContextAndTheClipboardTakesNumbers)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const fs::path library = fs::path(game_player_binary()).parent_path() / "tests" / "native_test_library.so";
    ASSERT_TRUE(fs::exists(library)) << "build the native_test_library target first: " << library;
    const GameResult r = game_play("os_handles", handles_game(library.string()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("handles "), std::vector<std::string>{"window; context;"}) << r.describe();
    EXPECT_EQ(r.lines_after("title "), std::vector<std::string>{"HandleGame"}) << r.describe();
    EXPECT_EQ(r.lines_after("clipboard "), std::vector<std::string>{"42"}) << r.describe();
}

TEST(InputOsBuiltinsGame, AChangedGameGetsItsParameterResolvedInTheSaveFolder)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The second game prints the fourth word of its command line (program, option, file, parameter).
    const std::string second = "header name=second\nfunction debug_message\nfunction game_end\nfunction string\n"
                               "function parameter_string\nasm\n.code create\n" +
                               listing::say_value("parameter ", push_real(3) + "call.i parameter_string 1\n") +
                               "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject o\nevent create 0 create\n"
                               "room only\ninstance 0 0 o\n";
    const std::vector<uint8_t> bytes = datafile::build_world(datafile::parse_world_description(second));
    GameOptions options;
    options.files["second.dat"] = std::string(bytes.begin(), bytes.end());
    // Two games start in one run: give the pair the time of two.
    options.timeout_s = 120;
    const std::string first = "header name=first\nfunction game_change\nasm\n.code create\n" + push_real(0) + push_real(0) +
                              push_text("level.txt") + push_text("second.dat") +
                              "call.i game_change 4\ndiscard.v\nexit.i\nend\nobject o\nevent create 0 create\n"
                              "room only\ninstance 0 0 o\n";
    const GameResult r = game_play("os_game_change", first, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> got = r.lines_after("parameter ");
    ASSERT_EQ(got.size(), 1u) << r.describe();
    EXPECT_EQ(got[0].rfind(r.save_folder + "/", 0), 0u) << got[0];
    EXPECT_EQ(fs::path(got[0]).filename(), "level.txt") << got[0];
}

}  // namespace
