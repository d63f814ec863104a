// tests/games/views_turned_game_test.cpp: a turned view as games use it, played by the player in
// both generations of the data file: a red marker at room (20..59, 20..59) seen through a 240 x 240
// view turned by 90 degrees shows at the bottom left of the window whether the older view record,
// the newer view's camera or a script projection of the same angle turns it; the pointer put over
// the marker's picture (on a virtual X server) maps back onto the marker in the room; and the
// outside-view event of a turned view that is not square follows the area the view shows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/games/virtual_display.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The picture every case must show: the room colour with the marker turned to the bottom left
// (room x becomes window y counted up from the bottom, room y becomes window x).
const char* const TURNED_MODEL = "img = Image.new('RGB', (240, 240), (0x10, 0x20, 0x30))\n"
                                 "ImageDraw.Draw(img).rectangle([20, 180, 59, 219], fill=(255, 0, 0))\n"
                                 "want = np.asarray(img)\n";

struct TurnCase {
    const char* name;
    int systems;
    const char* turn;  ///< create code that turns the view (empty: the draw event projects instead)
};

const TurnCase VIEW_CASES[] = {
    {"older_view", 0, "view_angle[0] = 90;"},
    {"newer_camera", 2, "camera_set_view_angle(view_camera[0], 90);"},
};

// The marker object in a room with one 240 x 240 view, turned by `turn`; `step` is the step code.
std::string turned_game(const TurnCase& c, const std::string& step)
{
    GameText game(std::string("name=turned width=240 height=240 systems=") + std::to_string(c.systems));
    game.builtins("view_angle view_camera mouse_x mouse_y");
    game.code("create", std::string("global.steps = 0;") + c.turn);
    game.code("step", step);
    game.lines("sprite marker marker.png");
    if (*c.turn) {
        game.lines("object ctl sprite=marker\nevent create 0 create\nevent step 0 step\n"
                   "room only width=240 height=240 colour=0x302010 views=1\n"
                   "view 0 x=0 y=0 w=240 h=240 port_x=0 port_y=0 port_w=240 port_h=240\n"
                   "instance 20 20 ctl\n");
    } else {
        game.code("draw", "projection_ortho(0, 0, 240, 240, 90); draw_sprite(marker, 0, 20, 20);");
        game.lines("object ctl\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
                   "room only width=240 height=240 colour=0x302010\ninstance 0 0 ctl\n");
    }
    return game.text();
}

GameOptions marker_options()
{
    GameOptions options;
    options.files["marker.png"] = views_games::solid_png(40, 40, 255, 0, 0);
    return options;
}

TEST(ViewsTurnedGame, AViewOrAProjectionTurnedByNinetyDegreesShowsTheMarkerAtTheBottomLeft)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::vector<TurnCase> cases(std::begin(VIEW_CASES), std::end(VIEW_CASES));
    cases.push_back({"older_projection", 0, ""});
    GameOptions options = marker_options();
    options.frames = {3};
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GameResult r = game_play(std::string("views_turned_") + c.name,
                                       turned_game(c, "global.steps += 1; if (global.steps == 4) game_end();"), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(views_games::frame_differs(r.frame_path(3), TURNED_MODEL), "");
    }
}

// The pointer moves over the middle of the marker's picture, window (40, 200); the step that sees
// it there prints the room point under it.
TEST(ViewsTurnedGame, ThePointerOverTheTurnedMarkerMapsOntoTheMarker)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!virtual_display::tool_found("Xvfb") || !virtual_display::tool_found("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    const std::string step = R"(
        global.steps += 1;
        if (global.steps == 10) debug_message('ready');
        if (window_mouse_get_x() == 40 && window_mouse_get_y() == 200) {
            debug_message('mouse ' + string(mouse_x) + ' ' + string(mouse_y));
            game_end();
        }
        if (global.steps == 900) game_end();
    )";
    for (const TurnCase& c : VIEW_CASES) {
        SCOPED_TRACE(c.name);
        const GameResult r = virtual_display::game_play_on_x(std::string("views_turned_mouse_") + c.name,
                                                             turned_game(c, step), marker_options(), "ready",
                                                             "mousemove --window $w 40 200");
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("mouse "), std::vector<std::string>{"40 40"}) << r.describe();
    }
}

// A 240 x 120 view turned by 30 degrees shows a turned rectangle of the room whose corners are
// about (46, -52), (254, 68), (194, 172) and (-14, 52). Two markers without a sprite lie inside
// its bounding box: (180, 155) inside the turned rectangle, (180, -35) outside it (each would be
// on the other side were the rectangle turned the other way). Only the second gets the
// outside-view event, every step (from the second on: the newer view's camera is first set up by
// the first frame's drawing).
TEST(ViewsTurnedGame, TheOutsideViewEventFollowsTheAreaATurnedViewShows)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const TurnCase cases[] = {
        {"older_view", 0, "view_angle[0] = 30;"},
        {"newer_camera", 2, "camera_set_view_angle(view_camera[0], 30);"},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameText game(std::string("name=turned_outside width=240 height=120 systems=") + std::to_string(c.systems));
        game.builtins("view_angle view_camera x y");
        game.code("create", std::string("global.steps = 0;") + c.turn);
        game.code("step", "global.steps += 1; if (global.steps == 5) game_end();");
        game.code("outside", "if (global.steps >= 2) debug_message('outside ' + string(x) + ' ' + string(y));");
        game.lines("object ctl\nevent create 0 create\nevent step 0 step\nobject marker\nevent other 40 outside\n"
                   "room only width=240 height=240 colour=0x302010 views=1\n"
                   "view 0 x=0 y=0 w=240 h=120 port_x=0 port_y=0 port_w=240 port_h=120\n"
                   "instance 0 0 ctl\ninstance 180 155 marker\ninstance 180 -35 marker\n");
        const GameResult r = game_play(std::string("views_turned_outside_") + c.name, game.text());
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::vector<std::string> outside = r.lines_after("outside ");
        EXPECT_GE(outside.size(), 3u) << r.describe();
        EXPECT_EQ(std::set<std::string>(outside.begin(), outside.end()), std::set<std::string>{"180 -35"});
    }
}

}  // namespace
