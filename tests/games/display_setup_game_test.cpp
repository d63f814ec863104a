// tests/games/display_setup_game_test.cpp: the player's start-up, as its verbose log shows it: the display
// set-up makes the graphics device and then the background and sprite textures, before the game loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(DisplaySetupGame, PictureTexturesFollowTheDeviceBeforeTheGameLoads)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.leading_args = {"-errorlog", "errors.log"};  // the verbose log
    const std::string game = game_listing::GameText("name=display_setup width=64 height=48")
                                 .code("step", "game_end();")
                                 .lines("object ctl\nevent step 0 step\nroom only width=64 height=48\ninstance 0 0 ctl\n")
                                 .text();
    const GameResult r = game_play("display_setup", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> lines = r.lines();
    auto first = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return int(i);
        return -1;
    };
    const int device = first("Graphics device for a 64 x 48 window");
    const int backgrounds = first("Rebuilding the textures of the backgrounds");
    const int sprites = first("Rebuilding the textures of the sprites");
    const int loading = first("Loading the game");
    ASSERT_GE(device, 0) << r.describe();
    EXPECT_LT(device, backgrounds) << r.describe();
    EXPECT_LT(backgrounds, sprites) << r.describe();
    EXPECT_LT(sprites, loading) << r.describe();
}

}  // namespace
