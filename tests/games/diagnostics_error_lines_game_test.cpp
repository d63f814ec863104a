// tests/games/diagnostics_error_lines_game_test.cpp: a game played beside its debug-info file
// reports a script error with source lines: the failing script's line and, in the call stack,
// the line of the code that called it, each with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(DiagnosticsErrorLinesGame, TheReportNamesTheLinesOfTheFailingCodeAndOfItsCaller)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = game_listing::GameText("name=error_lines")
                                 .script("fails", 0, "string_repeat('ab', 2000000000);")
                                 .code("create", "fails(); debug_message('went on'); game_end();")
                                 .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
                                 .text();
    // Every code (more entries than the game has) maps each position to the start of its source,
    // whose first line names the code's place in the table.
    datafile::DebugInfoDesc debug;
    for (int i = 0; i < 32; ++i) {
        debug.lines.push_back({{0, 0}});
        debug.sources.push_back("source line of code " + std::to_string(i) + "\nsecond line\n");
    }
    const std::vector<uint8_t> file = datafile::build_debug_info(debug);
    GameOptions options;
    options.files["game.dbginf"] = std::string(file.begin(), file.end());
    const GameResult r = game_play("error_lines", game, options);
    // The error does not end the game, but the process reports it by its status.
    ASSERT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.lines_after("went on").size(), 1u) << r.describe();

    const std::vector<std::string> lines = r.lines();
    auto starting = [&lines](const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l.substr(prefix.size()));
        return found;
    };
    const std::vector<std::string> failing = starting("in fails at line 1: source line of code ");
    const std::vector<std::string> caller = starting("    create (line 1): source line of code ");
    ASSERT_FALSE(failing.empty()) << r.describe();
    ASSERT_FALSE(caller.empty()) << "the caller's line comes from its own code's source text\n" << r.describe();
    EXPECT_NE(failing[0], caller[0]) << "each line is read from its own code's source";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    fails (line 1)"), std::ptrdiff_t(failing.size()))
        << r.describe();
}

}  // namespace
