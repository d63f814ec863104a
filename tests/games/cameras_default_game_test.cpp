// tests/games/cameras_default_game_test.cpp: the default camera as a game author uses it, played
// by the player: a room's creation code keeps the default camera aside, makes a camera of its own
// the default while a helper script aims "the" camera, then puts the old default back and gives
// its camera to view 0. In the first room (before any frame is drawn) and in a later room the
// default comes back, the author's camera keeps the rectangle the helper gave it and the view
// shows that rectangle, scaled to its port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using views_games::frame_differs;

// aim_default(x, y, w, h): the helper aims whatever camera is the default.
const char* const AIM_DEFAULT = R"(
if (typeof argument0 != 'number') return -1;  // scripts also run once at load
var c = camera_get_default();
camera_set_view_position(c, argument0, argument1);
camera_set_view_size(c, argument2, argument3);
return c;
)";

// A room's creation code: the default kept aside, the room's own camera the default while the
// helper aims it at (x, y, w, h), the old default put back, the camera given to view 0. The first
// room remembers the default it found, and finds it a camera of its own, not the one the room made
// for its view; a later room finds the same default.
std::string room_code(const std::string& label, bool first, int x, int y, int w, int h)
{
    const std::string rect = std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                             std::to_string(h);
    const std::string found =
        first ? "view_get_camera(0) >= 0 && old != view_get_camera(0)" : "old == global.first_default";
    return "var old = camera_get_default();\n"
           "var found = " + found + ";\n" + std::string(first ? "global.first_default = old;\n" : "") +
           "global.cam = camera_create();\n"
           "camera_set_default(global.cam);\n"
           "var aimed = aim_default(" + rect + ");\n"
           "camera_set_default(old);\n"
           "view_set_camera(0, global.cam);\n"
           "debug_message('" + label + " ' + string(old >= 0) + ' ' + string(found) + ' ' +\n"
           "              string(aimed == global.cam) + ' ' + string(camera_get_default() == old));\n";
}

TEST(CamerasDefaultGame, AnAuthorsCameraStandsInForTheDefaultAndTheDefaultComesBack)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=default_camera width=160 height=120 systems=2");
    game.script("aim_default", 4, AIM_DEFAULT)
        .builtins("room")
        .code("boot", "global.steps = 0;")
        .code("first_code", room_code("first", true, 40, 30, 80, 60))
        .code("second_code", room_code("second", false, 100, 80, 40, 30))
        // The markers: a red square in the first room, a green one in the second.
        .code("paint", "draw_set_colour(room == first ? 0x0000FF : 0x00FF00);\n"
                       "if (room == first) draw_rectangle(60, 50, 79, 69, false);\n"
                       "else draw_rectangle(120, 90, 129, 99, false);\n")
        .code("tick", R"(
global.steps += 1;
if (global.steps == 3 || global.steps == 6) {
    debug_message('aimed ' + string(camera_get_view_x(global.cam)) + ' ' + string(camera_get_view_y(global.cam)) + ' ' +
                  string(camera_get_view_width(global.cam)) + ' ' + string(camera_get_view_height(global.cam)) + ' ' +
                  string(camera_get_default() == global.first_default));
}
if (global.steps == 3) room_goto(second);
if (global.steps == 7) game_end();
)")
        .lines("object keeper persistent=1\nevent create 0 boot\nevent draw 0 paint\nevent step 0 tick\n"
               "room first width=400 height=300 colour=0x302010 views=1 code=first_code\n"
               "view 0 x=0 y=0 w=160 h=120 port_x=0 port_y=0 port_w=160 port_h=120\n"
               "instance 0 0 keeper\n"
               "room second width=400 height=300 colour=0x302010 views=1 code=second_code\n"
               "view 0 x=0 y=0 w=160 h=120 port_x=0 port_y=0 port_w=160 port_h=120\n");
    GameOptions options;
    options.frames = {2, 5};
    const GameResult r = game_play("cameras_default", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("first "), std::vector<std::string>{"1 1 1 1"}) << r.output;
    EXPECT_EQ(r.lines_after("second "), std::vector<std::string>{"1 1 1 1"}) << r.output;
    EXPECT_EQ(r.lines_after("aimed "), (std::vector<std::string>{"40 30 80 60 1", "100 80 40 30 1"})) << r.output;
    // The first room's camera shows (40, 30, 80 x 60) twice as large, the second's (100, 80, 40 x 30)
    // four times as large. A filled rectangle reaches 0.6 past its right and bottom pixels, so the
    // red square (60, 50)..(79.6, 69.6) covers the pixels (40, 40) to (78, 78), the green one
    // (120, 90)..(129.6, 99.6) the pixels (80, 40) to (117, 77).
    const char* const room = "img = Image.new('RGB', (160, 120), (0x10, 0x20, 0x30))\nd = ImageDraw.Draw(img)\n";
    EXPECT_EQ(frame_differs(r.frame_path(2), std::string(room) +
                                                 "d.rectangle([40, 40, 78, 78], fill=(255, 0, 0))\nwant = np.asarray(img)\n"),
              "");
    EXPECT_EQ(frame_differs(r.frame_path(5), std::string(room) +
                                                 "d.rectangle([80, 40, 117, 77], fill=(0, 255, 0))\nwant = np.asarray(img)\n"),
              "");
}

}  // namespace
