// tests/games/instance_values_game_test.cpp: a game of object references (header flag 0x8000),
// whose creation built-ins give the instances themselves, hands those instances to the built-ins
// that take instance ids and to with-blocks, played by the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// Two balls are made and held in locals; the game tests them, moves one through a with-block of
// each form (over a number and over a value), destroys it by the value it holds and tests both
// again: the destroyed one no longer exists and a with-block over it runs nothing. Before, the first
// built-in given an instance stopped the game: an instance did not convert to a number.
TEST(InstanceValuesGame, HeldInstancesStandForTheirIds)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        game_listing::GameText("name=instance_values flags=0x8000")
            .builtins("x y")
            .code("boss_create", R"(
                var b = instance_create_depth(10, 20, 0, ball);
                var c = instance_create_depth(30, 40, 0, ball);
                debug_message('exists ' + string(instance_exists(b)) + ' ' + string(instance_exists(c)) + ' ' +
                              string(instance_number(ball)));
                with (b) x += 5;
                with struct (b) y += 1;
                with (b) debug_message('at ' + string(x) + ' ' + string(y));
                instance_destroy(b);
                debug_message('after ' + string(instance_exists(b)) + ' ' + string(instance_exists(c)) + ' ' +
                              string(instance_number(ball)));
                with (b) debug_message('ran over the destroyed ball');
                with struct (b) debug_message('ran over the destroyed ball');
                with (c) debug_message('kept ' + string(x) + ' ' + string(y));
                game_end();
            )")
            .lines("object ball\nobject boss\nevent create 0 boss_create\n"
                   "room only speed=60\ninstance 0 0 boss\n")
            .text();
    const GameResult r = game_play("instance_values", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("exists "), (std::vector<std::string>{"1 1 2"})) << r.describe();
    EXPECT_EQ(r.lines_after("at "), (std::vector<std::string>{"15 21"})) << r.describe();
    EXPECT_EQ(r.lines_after("after "), (std::vector<std::string>{"0 1 1"})) << r.describe();
    EXPECT_TRUE(r.lines_after("ran over ").empty()) << r.describe();
    EXPECT_EQ(r.lines_after("kept "), (std::vector<std::string>{"30 40"})) << r.describe();
    EXPECT_EQ(r.output.find("does not convert"), std::string::npos) << r.describe();
}

}  // namespace
