// tests/games/spawner_game_test.cpp: the commonest shape of a game loop, played by the player: a
// spawner's step event makes an enemy each step and counts the enemies and the pickups, objects
// that stand after it in the object table and have no instance yet when the game starts. The
// lists of those objects are made during the spawner's own event pass, while that pass walks the
// spawner's list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/described_game.h"
#include "tests/support/game_harness.h"

namespace {

using namespace described;

TEST(SpawnerGame, AStepEventMakesTheFirstInstancesOfLaterObjects)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string l = ".global steps\n.code start\n" + assign("global.steps", num(0)) + "exit.i\n";
    l += ".code tick\n" + call("instance_create", {num(10), num(10), num(2)});
    l += print_all("enemies ", {call_value("instance_number", {num(2)}), call_value("instance_number", {num(3)})});
    l += count_and_end("global.steps", 4) + "exit.i\n";
    const std::string game = described_game("header name=spawner systems=1 width=64 height=48", "", l, R"(object spawner
event create 0 start
event step 0 tick
object wall
object enemy
object pickup
room arena width=64 height=48 speed=30
instance 0 0 spawner
)");
    const GameResult r = game_play("spawner", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("enemies "), (std::vector<std::string>{"1 0", "2 0", "3 0", "4 0"})) << r.describe();
}

}  // namespace
