// tests/games/input_mouse_variables_game_test.cpp: the mouse button variables as a game sets and
// reads them: a button from 1 to 3 becomes the held or last button of the mouse, any other value
// leaves it as it was, and the next frame's input takes the held button back from the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

TEST(InputMouseVariablesGame, ButtonsOneToThreeAreTakenAndOtherValuesIgnored)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=mouse_variables");
    game.builtins("mouse_button mouse_last_button");
    game.code("create", R"(
        var seen = string(mouse_button) + ' ' + string(mouse_last_button);
        mouse_button = 2;
        mouse_last_button = 3;
        seen += ', ' + string(mouse_button) + ' ' + string(mouse_last_button);
        mouse_button = 4;
        mouse_last_button = 0;
        seen += ', ' + string(mouse_button) + ' ' + string(mouse_last_button);
        mouse_button = -1;
        mouse_last_button = 1;
        seen += ', ' + string(mouse_button) + ' ' + string(mouse_last_button);
        debug_message('buttons ' + seen);
        global.steps = 0;
    )");
    game.code("step", R"(
        global.steps += 1;
        if (global.steps == 2) {
            debug_message('next frame ' + string(mouse_button));
            game_end();
        }
    )");
    game.lines("object o\nevent create 0 create\nevent step 0 step\nroom only speed=60\ninstance 0 0 o\n");
    const GameResult r = game_play("mouse_variables", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("buttons "), std::vector<std::string>{"0 0, 2 3, 2 3, 2 1"}) << r.describe();
    // No button is down: the frame's latch takes the held button back to none.
    EXPECT_EQ(r.lines_after("next frame "), std::vector<std::string>{"0"}) << r.describe();
}

}  // namespace
