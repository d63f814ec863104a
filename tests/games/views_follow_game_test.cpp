// tests/games/views_follow_game_test.cpp: views that follow, as games use them, played by the
// player in both generations of the data file: a marker walks through a room larger than the
// window and view 0 follows it with borders and a speed limit; a python model of the follow rule
// gives the view's place after every frame, and PIL draws the frames the player should show. In
// the newer generation the view's camera moves and the view record agrees with it; camera update
// scripts and a changed camera target move the view too, and under the collector the update
// script runs for the global object.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using views_games::frame_differs;
using views_games::solid_png;

constexpr int STEPS = 46;
const int FRAMES[] = {12, 30, 44};

// The marker moves 9 right and 5 down each step; the step event first prints the view as the
// last frame left it (and, in the newer generation, the camera's rectangle).
std::string follow_game(int systems)
{
    const bool newer = systems >= 2;
    std::string step = "debug_message('view ' + string(view_x) + ' ' + string(view_y));\n";
    if (newer)
        step += "debug_message('camera ' + string(camera_get_view_x(view_get_camera(0))) + ' ' +\n"
                "              string(camera_get_view_y(view_get_camera(0))));\n";
    step += "x += 9; y += 5;\n"
            "global.steps += 1; if (global.steps >= " + std::to_string(STEPS) + ") game_end();\n";
    return GameText("name=follow width=320 height=240 systems=" + std::to_string(systems))
        .builtins("x y view_x view_y")
        .code("create", "global.steps = 0;")
        .code("step", step)
        .lines("sprite marker marker.png\n"
               "object mover sprite=marker\nevent create 0 create\nevent step 0 step\n"
               "room only width=1600 height=600 colour=0x302010 views=1\n"
               "view 0 x=0 y=0 w=320 h=240 port_w=320 port_h=240 follow=mover border_x=64 border_y=50 hspeed=7 vspeed=-1\n"
               "instance 40 60 mover\n")
        .text();
}

// The follow rule: keep the target `border` inside the view (centred when the border is half the
// view or more), inside the room, moving at most `speed` (negative: no limit) per frame.
const char* const FOLLOW_MODEL = R"(
def follow(pos, border, at, size, room, speed):
    if 2 * border >= size: n = pos - size * 0.5
    elif pos - border < at: n = pos - border
    elif pos + border > at + size: n = pos + border - size
    else: n = at
    n = max(0, n)
    if n + size > room: n = room - size
    if speed >= 0 and abs(n - at) > speed: n = at - speed if n < at else at + speed
    return n
views = [(0, 0)]
x, y = 40, 60
for frame in range(1, 60):
    x, y = x + 9, y + 5
    vx, vy = views[-1]
    views.append((follow(x, 64, vx, 320, 1600, 7), follow(y, 50, vy, 240, 600, -1)))
)";

TEST(ViewsFollowGame, TheViewFollowsTheMarkerInBothGenerations)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["marker.png"] = solid_png(8, 8, 255, 0, 0);
    options.frames.assign(std::begin(FRAMES), std::end(FRAMES));
    std::string model;
    ASSERT_TRUE(python_run_code(std::string(FOLLOW_MODEL) +
                                    "for vx, vy in views[:" + std::to_string(STEPS) + "]: print('%g %g' % (vx, vy))\n",
                                {}, model))
        << model;
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const GameResult r = game_play("views_follow_" + std::to_string(systems), follow_game(systems), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        std::vector<std::string> want;
        std::istringstream lines(model);
        for (std::string l; std::getline(lines, l);) want.push_back(l);
        EXPECT_EQ(r.lines_after("view "), want) << "the view records";
        if (systems >= 2) {
            EXPECT_EQ(r.lines_after("camera "), want) << "the view's camera";
        }
        for (int frame : FRAMES) {
            SCOPED_TRACE(frame);
            const std::string picture = std::string(FOLLOW_MODEL) +
                                        "vx, vy = views[" + std::to_string(frame) + "]\n"
                                        "mx, my = 40 + 9 * " + std::to_string(frame) + " - vx, 60 + 5 * " +
                                        std::to_string(frame) + " - vy\n"
                                        "img = Image.new('RGB', (320, 240), (0x10, 0x20, 0x30))\n"
                                        "ImageDraw.Draw(img).rectangle([mx, my, mx + 7, my + 7], fill=(255, 0, 0))\n"
                                        "want = np.asarray(img)\n";
            EXPECT_EQ(frame_differs(r.frame_path(frame), picture), "");
        }
    }
}

// Newer generation: a camera update script takes the view where it says (and the view record
// follows the camera); a target given to the camera at run time is followed from then on.
TEST(ViewsFollowGame, UpdateScriptsAndTargetsSetAtRunTimeMoveTheView)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // Step 6 gives the camera an update script that puts the view at (13, 0); step 11 takes it
    // away again and names the second object as the camera's target.
    const std::string game =
        GameText("name=camera_script width=320 height=240 systems=2")
            .builtins("view_x")
            .script("place_script", 0, "camera_set_view_position(view_get_camera(0), 13, 0);")
            .code("create", "global.steps = 0;")
            .code("step", "debug_message('view ' + string(view_x) + ' ' + string(camera_get_view_x(view_get_camera(0))));\n"
                          "if (global.steps == 5) camera_set_update_script(view_get_camera(0), 0);\n"
                          "if (global.steps == 10) {\n"
                          "    camera_set_update_script(view_get_camera(0), -1);\n"
                          "    camera_set_view_target(view_get_camera(0), far);\n"
                          "}\n"
                          "global.steps += 1; if (global.steps >= 17) game_end();\n")
            .lines("object ctl\nevent create 0 create\nevent step 0 step\nobject far\n"
                   "room only width=2000 height=240 views=1\n"
                   "view 0 x=0 y=0 w=320 h=240 port_w=320 port_h=240 hspeed=100 border_x=32\n"
                   "instance 10 10 ctl\ninstance 900 100 far\n")
            .text();
    const GameResult r = game_play("views_camera_script", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Step k prints what frame k - 1 left. The script is given at step 6 and moves the view from
    // frame 6 on; the target, given at step 11, pulls the view from frame 11 on toward the far
    // object (900 + 32 - 320 = 612) at 100 a frame.
    std::vector<std::string> want(6, "0 0");
    want.insert(want.end(), 5, "13 13");
    for (const char* v : {"113 113", "213 213", "313 313", "413 413", "513 513", "612 612"}) want.push_back(v);
    EXPECT_EQ(r.lines_after("view "), want);
}

// Under the collector camera and layer scripts run for the global object: what they store in
// themselves is a global variable. Without the collector they run for the camera's script instance
// and the layer script instance.
TEST(ViewsFollowGame, CameraAndLayerScriptsRunForTheGlobalObjectUnderTheCollector)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const char* flags : {"0x8000", "0"}) {
        SCOPED_TRACE(flags);
        // The scripts come first, so score and lscore take the first instance variable slots as
        // they take the first global ones.
        const std::string game =
            GameText(std::string("name=camera_self width=320 height=240 systems=2 flags=") + flags)
                .script("mark_script", 0, "self.score = 5;")
                .script("lmark_script", 0, "self.lscore = 7;")
                .code("create", "global.score = 0; global.lscore = 0; global.steps = 0;\n"
                                "camera_set_update_script(view_get_camera(0), 0);\n"
                                "layer_set_begin_script(layer_get_id('L'), 1);\n")
                .code("step", "debug_message('score ' + string(global.score) + ' ' + string(global.lscore));\n"
                              "global.steps += 1; if (global.steps >= 3) game_end();\n")
                .lines("object ctl\nevent create 0 create\nevent step 0 step\n"
                       "room only width=640 height=240 views=1\nview 0 w=320 h=240 port_w=320 port_h=240\n"
                       "layer L depth=0\ninstance 10 10 ctl layer=L\n")
                .text();
        const GameResult r = game_play("views_camera_self", game);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::string later = std::string(flags) != "0" ? "5 7" : "0 0";
        EXPECT_EQ(r.lines_after("score "), (std::vector<std::string>{"0 0", later, later}));
    }
}

}  // namespace
