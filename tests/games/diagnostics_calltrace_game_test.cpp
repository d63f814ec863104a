// tests/games/diagnostics_calltrace_game_test.cpp: the call-trace option names every code the
// game runs, in the order it runs them; without it nothing is traced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// The create event calls the script twice, printing between the calls, then ends the game.
const std::string GAME = game_listing::GameText("name=calltrace")
                             .script("greet", 0, "debug_message('hello');")
                             .code("create", "greet(); debug_message('between'); greet(); game_end();")
                             .lines("object caller\nevent create 0 create\nroom only\ninstance 0 0 caller\n")
                             .text();

std::vector<std::string> traced(const GameResult& r)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines())
        if (line.rfind("call ", 0) == 0 || line == "hello" || line == "between") out.push_back(line);
    return out;
}

TEST(DiagnosticsCallTraceGame, TheOptionNamesEachCodeAsItStartsAndIsOffWithoutIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.args = {"-calltrace"};
    const GameResult r = game_play("calltrace", GAME, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {"call create", "call greet", "hello", "between", "call greet", "hello"};
    EXPECT_EQ(traced(r), want) << r.describe();

    const GameResult plain = game_play_again(r);
    ASSERT_EQ(plain.exit_code, 0) << plain.describe();
    EXPECT_EQ(traced(plain), (std::vector<std::string>{"hello", "between", "hello"})) << plain.describe();
}

}  // namespace
