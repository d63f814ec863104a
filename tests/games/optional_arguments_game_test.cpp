// tests/games/optional_arguments_game_test.cpp: built-ins whose trailing arguments are optional,
// called without them in a game the writer builds and the player plays: the writer takes the short
// calls and the player does what each says without the optional arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(OptionalArgumentsGame, ShortCallsBuildAndDoWhatTheySay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // A layer made from its depth alone gets a name; a system made on a layer by name alone lands
    // on that layer; the GUI maximised without scales drops the size it was set to.
    const std::string game =
        game_listing::GameText("name=optional_arguments systems=2 width=64 height=48")
            .code("start", "var made = layer_create(50);\n"
                           "debug_message('layer ' + string(layer_get_depth(made)) + ' ' +\n"
                           "              string(string_length(layer_get_name(made)) > 0));\n"
                           "var system = particle_system_create_on_layer('fx');\n"
                           "debug_message('system ' + string(particle_system_get_layer(system) == layer_get_id('fx')));\n"
                           "var drawn = gui_width();\n"
                           "gui_size_set(10, 8);\n"
                           "gui_maximise();\n"
                           "debug_message('gui ' + string(gui_width() == drawn) + ' ' + string(drawn != 10));\n"
                           "game_end();\n")
            .lines(R"(object starter
event create 0 start
room only width=64 height=48
layer fx kind=instances depth=10
instance 0 0 starter layer=fx
)")
            .text();
    const GameResult r = game_play("optional_arguments", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("layer "), std::vector<std::string>{"50 1"}) << r.describe();
    EXPECT_EQ(r.lines_after("system "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("gui "), std::vector<std::string>{"1 1"}) << r.describe();
}

}  // namespace
