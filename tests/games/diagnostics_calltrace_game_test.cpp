// tests/games/diagnostics_calltrace_game_test.cpp: the call-trace option names every code the
// game runs, in the order it runs them; without it nothing is traced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"

namespace {

// The create event calls the script twice, printing between the calls, then ends the game.
const std::string GAME = "header name=calltrace\nfunction debug_message\nfunction game_end\nfunction greet\nasm\n"
                         ".code greet_code\n" + listing::say("hello") + "exit.i\n"
                         ".code create\ncall.i greet 0\ndiscard.v\n" + listing::say("between") +
                         "call.i greet 0\ndiscard.v\ncall.i game_end 0\ndiscard.v\nexit.i\nend\n"
                         "script greet greet_code\nobject caller\nevent create 0 create\n"
                         "room only\ninstance 0 0 caller\n";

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
    const std::vector<std::string> want = {"call create", "call greet_code", "hello", "between", "call greet_code", "hello"};
    EXPECT_EQ(traced(r), want) << r.describe();

    const GameResult plain = game_play_again(r);
    ASSERT_EQ(plain.exit_code, 0) << plain.describe();
    EXPECT_EQ(traced(plain), (std::vector<std::string>{"hello", "between", "hello"})) << plain.describe();
}

}  // namespace
