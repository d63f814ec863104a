// tests/games/diagnostics_debugger_wait_game_test.cpp: with -debug and no debugger coming, the
// game waits at start, and says so once: the announcement it repeats every half second for a
// debugger to find is not logged each time. The player is ended after twelve seconds: time for a
// loaded machine's sanitizer build to start and then to announce itself many times over.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(DiagnosticsDebuggerWaitGame, TheWaitForADebuggerIsSaidOnce)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    game_listing::GameText game("name=waiting");
    game.code("create", "debug_message('the room started');");
    game.lines("object starter\nevent create 0 create\nroom only\ninstance 0 0 starter\n");
    GameOptions options;
    options.leading_args = {"-debug"};  // it acts only while no data file is named yet
    options.timeout_s = 12;
    const GameResult r = game_play("debugger_wait", game.text(), options);
    ASSERT_TRUE(r.built) << r.describe();
    int waiting = 0, announcing = 0;
    for (const std::string& line : r.lines()) {
        waiting += line.rfind("Debugger: waiting for a debugger", 0) == 0;
        announcing += line.find("announcing") != std::string::npos;
    }
    EXPECT_EQ(waiting, 1) << r.describe();
    EXPECT_EQ(announcing, 1) << r.describe();
    EXPECT_EQ(r.output.find("the room started"), std::string::npos) << "the game did not wait\n" << r.describe();
}

}  // namespace
