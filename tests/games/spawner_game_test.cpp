// tests/games/spawner_game_test.cpp: the commonest shape of a game loop, played by the player: a
// spawner's step event makes an enemy each step and counts the enemies and the pickups, objects
// that stand after it in the object table and have no instance yet when the game starts. The
// lists of those objects are made during the spawner's own event pass, while that pass walks the
// spawner's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(SpawnerGame, AStepEventMakesTheFirstInstancesOfLaterObjects)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        game_listing::GameText("name=spawner systems=1 width=64 height=48")
            .code("start", "global.steps = 0;")
            .code("tick", "instance_create(10, 10, enemy);\n"
                          "debug_message('enemies ' + string(instance_number(enemy)) + ' ' + string(instance_number(pickup)));\n"
                          "global.steps += 1; if (global.steps == 4) game_end();\n")
            .lines("object spawner\nevent create 0 start\nevent step 0 tick\nobject wall\nobject enemy\nobject pickup\n"
                   "room arena width=64 height=48 speed=30\ninstance 0 0 spawner\n")
            .text();
    const GameResult r = game_play("spawner", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("enemies "), (std::vector<std::string>{"1 0", "2 0", "3 0", "4 0"})) << r.describe();
}

}  // namespace
