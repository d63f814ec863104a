// tests/games/io_sandbox_default_game_test.cpp: a game written by the data-file tool keeps its files
// in its own folders unless its options turn the sandbox off, which the player says once at load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace fs = std::filesystem;

namespace {

// The create event asks whether /etc/passwd exists and writes a file at an absolute path outside
// the game's folders, then ends the game.
std::string game(const std::string& options, const std::string& outside)
{
    return game_listing::GameText("name=sandbox")
        .code("create", "debug_message('passwd ' + string(file_exists('/etc/passwd')));\n"
                        "global.f = file_text_open_write('" + outside + "');\n"
                        "if (global.f >= 0) {\n"
                        "    file_text_write_string(global.f, 'escaped');\n"
                        "    file_text_close(global.f);\n"
                        "}\n"
                        "game_end();\n")
        .lines(options + "object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
        .text();
}

const char* const SANDBOX_OFF_LINE = "The file sandbox is off for this game";

TEST(IoSandboxDefaultGame, WrittenGamesAreSandboxedUnlessTheyTurnItOff)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        const char* what;
        const char* options;
        bool confined;
    };
    const Case cases[] = {
        {"the writer's default", "", true},
        {"the options' sandbox-off flag", "options flags=0x10000000\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outside = make_temp_dir("sandbox_outside") + "/escaped.txt";
        const GameResult r = game_play("io_sandbox", game(c.options, outside));
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("passwd "), std::vector<std::string>{c.confined ? "0" : "1"}) << r.describe();
        EXPECT_EQ(fs::exists(outside), !c.confined) << r.describe();
        int said = 0;
        for (const std::string& line : r.lines()) said += line.find(SANDBOX_OFF_LINE) != std::string::npos;
        EXPECT_EQ(said, c.confined ? 0 : 1) << r.describe();
    }
}

// Symbolic links in the save folder, put there between two runs: one leading out of it, one
// leading nowhere. The second run's writes through them are refused, each with a line that says
// what is wrong with its link, and nothing is written outside.
TEST(IoSandboxDefaultGame, WritesThroughLinksOutOrToNothingAreRefusedForTheirReason)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string text = game_listing::GameText("name=sandbox_links")
        .code("create", "for (var i = 0; i < 2; i++) {\n"
                        "    var name = i == 0 ? 'out/new.txt' : 'dangling.txt';\n"
                        "    var f = file_text_open_write(name);\n"
                        "    debug_message('opened ' + name + ' ' + string(f >= 0));\n"
                        "    if (f >= 0) file_text_close(f);\n"
                        "}\n"
                        "game_end();\n")
        .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
        .text();
    const GameResult first = game_play("io_sandbox_links", text);
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    const std::string save = first.save_folder + "/sandbox_links";
    ASSERT_TRUE(fs::is_directory(save)) << first.describe();
    for (const char* name : {"out", "dangling.txt"}) fs::remove_all(save + "/" + name);
    const std::string outside = make_temp_dir("sandbox_links_outside");
    fs::create_symlink(outside, save + "/out");
    fs::create_symlink(outside + "/missing/target.txt", save + "/dangling.txt");
    const GameResult r = game_play_again(first);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("opened "), (std::vector<std::string>{"out/new.txt 0", "dangling.txt 0"})) << r.describe();
    EXPECT_EQ(r.lines_after("File name refused: "),
              (std::vector<std::string>{"a link leads out of the save folder: " + save + "/out/new.txt",
                                        "a link leads nowhere: " + save + "/dangling.txt"}))
        << r.describe();
    EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
