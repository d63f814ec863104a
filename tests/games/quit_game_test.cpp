// tests/games/quit_game_test.cpp: the user ends a busy game (SIGTERM, as a desktop session ending
// the program sends), played by the player: whatever the game is doing, the player ends within a
// few seconds (the promise is one; a loaded machine gets slack) through the game-end path. One game
// repeats a text to hundreds of megabytes in a single instruction, another recurses without end
// with a non-fatal error at every level, whose reports show the call stack cut to its innermost and
// outermost 50 calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// What "within a second" is allowed to take on a loaded test machine, in the sanitizer build (whose
// checks make each pass over hundreds of megabytes take a good part of a second).
constexpr double QUIT_BOUND_S = 5.0;

// Every step builds a text of 200 million bytes in one instruction, with no branch or script call
// after it that would pump the messages; the game-end event prints.
TEST(QuitGame, AHugeTextRepeatEndsSoonAfterTheQuitRequest)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_repeat");
    game.code("step", R"(
        debug_message('REPEAT-START');
        global.text = string_repeat('x', 200000000);
    )");
    game.code("game_end", "debug_message('game over');");
    game.lines("object worker\nevent step 0 step\nevent other 3 game_end\nroom only\ninstance 0 0 worker\n");
    GameOptions options;
    options.term_on_text = "REPEAT-START";
    options.timeout_s = 40;
    const GameResult r = game_play("quit_repeat", game.text(), options);
    ASSERT_GE(r.seconds_after_term, 0) << r.describe();
    EXPECT_LT(r.seconds_after_term, QUIT_BOUND_S) << r.describe();
    // The game ended through its game-end event.
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("game over").size(), 1u) << r.describe();
}

// The call stacks of the reports in the output that leave `left_out` calls out: the lines under
// each report's call-stack title. (Standard output and error share the output, so a report's copy
// on one of them may be split by the other's.)
std::vector<std::vector<std::string>> call_stacks_leaving_out(const GameResult& r, int left_out)
{
    const std::string cut = "    ... " + std::to_string(left_out) + " calls left out ...";
    const std::vector<std::string> lines = r.lines();
    std::vector<std::vector<std::string>> stacks;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != cut) continue;
        size_t first = i;
        while (first > 0 && lines[first - 1] != "call stack:") --first;
        size_t end = i;
        while (end < lines.size() && lines[end].rfind("    ", 0) == 0) ++end;
        stacks.emplace_back(lines.begin() + std::ptrdiff_t(first), lines.begin() + std::ptrdiff_t(end));
    }
    return stacks;
}

// A script that calls itself at every level after a non-fatal error (a text too long to make);
// level 600 prints a line that sends the quit request.
TEST(QuitGame, UnguardedRecursionWithAnErrorAtEveryLevelEndsSoonAndReportsACutCallStack)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_recursion");
    game.script("dive", 1, R"(
        if (argument0 == 600) debug_message('DIVE-DEEP');
        string_repeat('ab', 2000000000);
        dive(argument0 + 1);
    )");
    game.code("create", "dive(1);");
    game.code("game_end", "debug_message('game over');");
    game.lines("object diver\nevent create 0 create\nevent other 3 game_end\nroom only\ninstance 0 0 diver\n");
    GameOptions options;
    options.term_on_text = "DIVE-DEEP";
    options.timeout_s = 40;
    const GameResult r = game_play("quit_recursion", game.text(), options);
    ASSERT_GE(r.seconds_after_term, 0) << r.describe();
    EXPECT_LT(r.seconds_after_term, QUIT_BOUND_S) << "output of " << r.output_size << " bytes";
    EXPECT_EQ(r.signal, 0) << "output of " << r.output_size << " bytes";
    EXPECT_EQ(r.lines_after("game over").size(), 1u) << "output of " << r.output_size << " bytes";
    // Each report holds at most 101 call-stack lines: some 600 levels of them stay far below the
    // squared growth of whole stacks (about 2 kB a level, twice, at the deepest level alone).
    EXPECT_LT(r.output_size, uintmax_t(24) << 20);

    // The report at level 600: 601 calls (600 levels and the create event's code), the innermost
    // and outermost 50 of them, and a line for the 501 between.
    std::vector<std::string> want(101, "    dive");
    want[0] = "    dive";
    want[50] = "    ... 501 calls left out ...";
    want[100] = "    create";
    const std::vector<std::vector<std::string>> stacks = call_stacks_leaving_out(r, 501);
    ASSERT_FALSE(stacks.empty()) << "output of " << r.output_size << " bytes";
    EXPECT_NE(std::find(stacks.begin(), stacks.end(), want), stacks.end()) << testing::PrintToString(stacks.front());
}

}  // namespace
