// tests/games/shader_support_game_test.cpp: a game asks whether shaders are supported, played by the
// player: the answer is the device's, which runs every shader program, so it is yes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

TEST(ShaderSupportGame, TheDeviceSaysShadersAreSupported)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=shader_support");
    game.code("create", R"(
        debug_message('shaders supported ' + string(shaders_are_supported()));
        game_end();
    )");
    game.lines("object asker\nevent create 0 create\nroom only\ninstance 0 0 asker\n");
    const GameResult r = game_play("shader_support", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("shaders supported "), std::vector<std::string>{"1"}) << r.describe();
}

}  // namespace
