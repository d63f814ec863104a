// tests/games/display_modes_game_test.cpp: display modes as a game author asks for them. The desktop
// mode is never switched, so a request is granted only when it asks for the mode in use: the depth
// display_get_depth answers is the depth display_set_depth, display_set_all and display_test_all
// accept, with the desktop's size; another depth or size is refused, and the game plays on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

const char* const MODE_REQUESTS = R"(
    var depth = display_get_depth();
    var w = display_get_width();
    var h = display_get_height();
    debug_message('M depth known ' + string(depth > 0));
    debug_message('M set depth ' + string(display_set_depth(depth)));
    debug_message('M test all ' + string(display_test_all(0, 0, 0, depth)));
    debug_message('M set all ' + string(display_set_all(0, 0, 0, depth)));
    debug_message('M whole mode ' + string(display_test_all(w, h, 0, depth)));
    debug_message('M depth again ' + string(display_get_depth() == depth));
    debug_message('M other depth ' + string(display_set_depth(depth - 8)) + string(display_test_all(0, 0, 0, depth + 8)));
    debug_message('M other size ' + string(display_set_all(w + 1, h, 0, depth)));
    game_end();
)";

TEST(DisplayModesGame, TheDepthTheGameIsToldIsTheDepthItMayAskFor)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = game_listing::GameText("name=display_modes width=64 height=48")
                                 .code("create", MODE_REQUESTS)
                                 .lines("object asker\nevent create 0 create\nroom only width=64 height=48\n"
                                        "instance 0 0 asker\n")
                                 .text();
    const GameResult r = game_play("display_modes", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("M "), (std::vector<std::string>{
                                       "depth known 1",
                                       "set depth 1",
                                       "test all 1",
                                       "set all 1",
                                       "whole mode 1",
                                       "depth again 1",
                                       "other depth 00",
                                       "other size 0",
                                   }))
        << r.describe();
}

}  // namespace
