// tests/games/relaunch_game_test.cpp: a game that changes to a game file (itself, told by its
// parameter that it is the second run) starts that game as a fresh process would: nothing the
// first run set or asked for is still standing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The first run reads the starting values of the gesture settings, the compare epsilon, the
// containers' precision (a list holding 1 is searched for 1.001: found only at a precision above
// 0.001) and the circle precision, changes them all, selects the unchecked forms of the built-ins,
// marks in its save folder that it ran and ends the way the case says; the second prints the values
// it starts with and takes the maximum of a grid of mixed kinds (the checked forms a game starts on
// warn of it). Each run's global initialisation performs a user event, and so does
// the second run's game-start event: an end request left standing from the first run would refuse
// the second run's events until its first room.
struct Relaunch {
    const char* name;
    const char* leave;                ///< how the first run ends
    std::vector<std::string> args;    ///< further command-line words
};

void PrintTo(const Relaunch& r, std::ostream* os) { *os << r.name; }

class RelaunchGame : public testing::TestWithParam<Relaunch> {};

TEST_P(RelaunchGame, TheNextGameStartsWithNothingThePreviousRunSetOrAsked)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=relaunch");
    game.code("start", std::string(R"(
        var again = file_exists('ran.txt');
        debug_message('tap time ' + string(gesture_get_tap_time()));
        var found = ds_list_create();
        ds_list_add(found, 1);
        debug_message('settings ' + string(math_get_epsilon()) + ' ' + string(ds_list_find_index(found, 1.001)) +
                      ' ' + string(draw_get_circle_precision()));
        if (again) {
            var g = ds_grid_create(2, 1);
            ds_grid_set(g, 0, 0, 'a');
            ds_grid_set(g, 1, 0, 1);
            ds_grid_get_max(g, 0, 0, 1, 0);
            event_user(0);
            game_end();
        } else {
            file_text_close(file_text_open_write('ran.txt'));
            gesture_set_tap_time(1);
            math_set_epsilon(0.25);
            ds_set_precision(0.5);
            draw_set_circle_precision(8);
            builtins_variant_select(1);
            )") + GetParam().leave + R"(
        }
    )");
    game.code("user0", "debug_message('user event performed');");
    game.code("init", "event_perform_object(starter, 7, 10);");
    game.lines("object starter\nevent other 2 start\nevent other 10 user0\nroom only speed=60\ninstance 0 0 starter\nglob 2");
    GameOptions options;
    options.args = GetParam().args;
    options.timeout_s = 120;  // two games start in one run
    const GameResult r = game_play(std::string("relaunch_") + GetParam().name, game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> tap = r.lines_after("tap time ");
    ASSERT_EQ(tap.size(), 2u) << r.describe();
    EXPECT_NE(tap[0], "1") << r.describe();
    EXPECT_EQ(tap[1], tap[0]) << "the second run inherited the first run's tap time\n" << r.describe();
    const std::vector<std::string> settings = r.lines_after("settings ");
    ASSERT_EQ(settings.size(), 2u) << r.describe();
    EXPECT_EQ(settings[0], "0.00001 -1 24") << r.describe();
    EXPECT_EQ(settings[1], settings[0]) << "the second run inherited the first run's settings\n" << r.describe();
    EXPECT_EQ(r.lines_after("Grid minimum or maximum over cells of mixed kinds").size(), 1u)
        << "the second run kept the first run's unchecked forms\n" << r.describe();
    EXPECT_EQ(r.lines_after("user event performed").size(), 3u) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Ways, RelaunchGame,
                         testing::Values(Relaunch{"changed", "game_change('game.dat', '', 0, 0);", {}},
                                         Relaunch{"follow_up", "game_end();", {"-next", "game.dat"}}),
                         [](const testing::TestParamInfo<Relaunch>& info) { return std::string(info.param.name); });

}  // namespace
