// tests/games/input_os_builtins_game_test.cpp: operating-system and runtime built-ins as a game
// uses them: the window and device handles handed to native code are the program's SDL window
// and OpenGL context (checked by SDL itself and by a test library that asks SDL which window and
// context are current), the clipboard takes a number as its text, and a change to another game
// file hands the next game its parameter resolved in the save folder; pending system events
// restored at start-up are mirrored to the save folder again at shut-down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"
#include "tools/game_listing/game_text.h"

namespace fs = std::filesystem;

namespace {

// native_define(library, name, convention 0, result text, then the argument kinds: 1, text) defines
// functions of text arguments with a text result.
std::string handles_game(const std::string& test_library)
{
    return game_listing::GameText("name=handles caption=HandleGame")
        .code("create", "global.check = native_define('" + test_library + "', 'native_handles_check', 0, 1, 2, 1, 1);\n"
                        "global.title = native_define('libSDL2-2.0.so.0', 'SDL_GetWindowTitle', 0, 1, 1, 1);\n"
                        "debug_message('handles ' + string(native_call(global.check, window_handle(), "
                        "d3d_device_handle())));\n"
                        "debug_message('title ' + string(native_call(global.title, window_handle())));\n"
                        "clipboard_set_text(42);\n"
                        "debug_message('clipboard ' + string(clipboard_get_text()));\n"
                        "game_end();\n")
        .lines("object o\nevent create 0 create\nroom only caption=HandleGame\ninstance 0 0 o\n")
        .text();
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
    const std::string second = game_listing::GameText("name=second")
                                   .code("create", "debug_message('parameter ' + string(parameter_string(3))); game_end();")
                                   .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
                                   .text();
    const std::vector<uint8_t> bytes = datafile::build_world(datafile::parse_world_description(second));
    GameOptions options;
    options.files["second.dat"] = std::string(bytes.begin(), bytes.end());
    // Two games start in one run: give the pair the time of two.
    options.timeout_s = 120;
    const std::string first = game_listing::GameText("name=first")
                                  .code("create", "game_change('second.dat', 'level.txt', 0, 0);")
                                  .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
                                  .text();
    const GameResult r = game_play("os_game_change", first, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> got = r.lines_after("parameter ");
    ASSERT_EQ(got.size(), 1u) << r.describe();
    EXPECT_EQ(got[0].rfind(r.save_folder + "/", 0), 0u) << got[0];
    EXPECT_EQ(fs::path(got[0]).filename(), "level.txt") << got[0];
}

// The pending operating-system events outlive the run: a list restored from the save folder at
// start-up is mirrored there again at shut-down, even when the game removed the file meanwhile.
TEST(InputOsBuiltinsGame, PendingSystemEventsAreMirroredAgainAtShutDown)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = game_listing::GameText("name=pending_events")
                                 .code("create", "file_delete('os_events.pending');\n"
                                                 "debug_message('pending file ' + string(file_exists('os_events.pending')));\n"
                                                 "game_end();")
                                 .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
                                 .text();
    const GameResult first = game_play("os_pending_events", game);
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    const fs::path file = fs::path(first.save_folder) / "pending_events" / "os_events.pending";
    EXPECT_FALSE(fs::exists(file)) << "a game without pending events leaves no file";

    // Two records as a run that could not deliver them left them: kind, text and zero, value.
    std::string records;
    auto put32 = [&records](uint32_t v) {
        for (int i = 0; i < 4; ++i) records += char(v >> (8 * i));
    };
    put32(1);
    records += std::string("open", 5);
    put32(7);
    put32(2);
    records += std::string("", 1);
    put32(0x3FC00000);  // 1.5f
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        out << records;
    }
    const GameResult again = game_play_again(first);
    ASSERT_EQ(again.exit_code, 0) << again.describe();
    EXPECT_EQ(again.lines_after("pending file "), std::vector<std::string>{"0"}) << again.describe();
    std::ifstream in(file, std::ios::binary);
    const std::string mirrored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(mirrored, records);
}

}  // namespace
