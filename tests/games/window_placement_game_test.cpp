// tests/games/window_placement_game_test.cpp: a game that moves, centres and sizes its window
// (windowed and full screen), paints the window colour, puts the pointer where it wants it and
// retitles the window, played by the player on a virtual X server of its own (800 x 600, depth
// 24) where every such request reaches a real window. The game prints what the window and pointer
// built-ins answer after each request; the test works them out from the screen's size, the view
// and the keep-aspect letterbox, compares the display's size and depth with xdpyinfo's, the
// window's title with xdotool's, and the letterboxed frame with a PIL picture. Once the game is
// ready, xdotool takes the window off the screen and puts it back: the game sees the deactivation
// for one step, and without the focus its pointer requests are ignored. Skipped when Xvfb or
// xdotool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/games/virtual_display.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace window_placement {

using game_listing::GameText;

const char* const STEP = R"(
global.steps += 1;
var s = global.steps;
var at = 'at ' + string(window_get_x()) + ' ' + string(window_get_y()) + ' ' + string(window_get_width()) + ' ' +
         string(window_get_height());
var pointer = 'pointer ' + string(window_mouse_get_x()) + ' ' + string(window_mouse_get_y()) + ' ' +
              string(display_mouse_get_x()) + ' ' + string(display_mouse_get_y()) + ' ' + string(mouse_x) + ' ' +
              string(mouse_y) + ' ' + string(window_view_mouse_get_x(0)) + ' ' + string(window_view_mouse_get_y(0));
if (s == 1) {
    debug_message('display ' + string(display_get_width()) + ' ' + string(display_get_height()) + ' ' +
                  string(display_get_depth()));
    debug_message(at);
    window_set_color(0x12345678);
    var c = string(window_get_color()) + ' ' + string(window_get_colour());
    window_set_colour(-1);
    c += ' ' + string(window_get_colour());
    window_set_color(0x3060C0);
    debug_message('colour ' + c + ' ' + string(window_get_color()));
    window_set_position(50, 60);
}
if (s == 2) { debug_message(at); window_centre(); }
if (s == 3) { debug_message(at); window_set_rectangle(100, 120, 480, 240); }
if (s == 16) { debug_message(at); window_centre(); }
if (s == 17) { debug_message(at); window_set_rectangle(10, 20, 0, 240); }
if (s == 18) { debug_message(at); window_set_fullscreen(true); }
if (s == 22) { debug_message(at); window_set_position(5, 5); window_centre(); }
if (s == 23) { debug_message(at); window_set_fullscreen(false); }
if (s == 27) debug_message(at);
if (s == 30) { debug_message(at); window_mouse_set(100, 40); }
if (s == 32) {
    debug_message(pointer);
    display_mouse_set(250, 200);
    debug_message('now ' + string(display_mouse_get_x()) + ' ' + string(display_mouse_get_y()));
}
if (s == 34) {
    debug_message(pointer);
    window_caption_set_ansi('Caf\u00e9 ok');
    debug_message('caption ' + window_get_caption());
}
if (s == 35) debug_message('ready');
if (window_deactivated()) {
    debug_message('deactivated ' + string(window_has_focus()));
    global.seen = s;
}
if (global.seen > 0 && s == global.seen + 1) { display_mouse_set(500, 500); window_mouse_set(5, 5); }
if (global.seen > 0 && s == global.seen + 3) {
    debug_message('unfocused ' + string(window_has_focus()) + ' ' + string(display_mouse_get_x()) + ' ' +
                  string(display_mouse_get_y()) + ' ' + string(window_mouse_get_x()) + ' ' + string(window_mouse_get_y()));
    game_end();
}
if (s >= 900) game_end();
)";

TEST(WindowPlacementGame, TheWindowMovesSizesAndTakesThePointerWhereTheGameAsks)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (!virtual_display::tool_found("Xvfb") || !virtual_display::tool_found("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    const bool xdpyinfo = virtual_display::tool_found("xdpyinfo");
    // A keep-aspect game of 320 x 240 whose view shows 160 x 120 of the room at (100, 50).
    const std::string game = GameText("name=placement width=320 height=240 flags=0x10 caption=Moves")
                                 .builtins("mouse_x mouse_y")
                                 .code("create", "global.steps = 0; global.seen = 0;")
                                 .code("step", STEP)
                                 .lines("object ctl\nevent create 0 create\nevent step 0 step\n"
                                        "room only width=640 height=480 colour=0x302010 views=1\n"
                                        "view 0 x=100 y=50 w=160 h=120 port_x=0 port_y=0 port_w=320 port_h=240\n"
                                        "instance 0 0 ctl\n")
                                 .text();
    // The window's title and the screen's description, as the X server has them.
    const std::string dir = make_temp_dir("window_placement");
    const std::string actions = "getwindowname $w > " + dir + "/title.txt; " +
                                (xdpyinfo ? "xdpyinfo > " + dir + "/screen.txt; " : std::string()) +
                                "xdotool windowunmap --sync $w; sleep 0.3; xdotool windowmap --sync $w";
    GameOptions options;
    options.frames = {29};
    const GameResult r = virtual_display::game_play_on_x("window_placement", game, options, "ready", actions);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    // Made centred on the screen; moved; centred; moved and sized (the size follows within the
    // frames of a display change); centred at its new size; a size of 0 moves it but keeps its size.
    // Full screen, it neither moves nor centres, and it comes back where and as large as it was.
    EXPECT_EQ(r.lines_after("at "),
              (std::vector<std::string>{"240 180 320 240", "50 60 320 240", "240 180 320 240", "100 120 480 240",
                                        "160 180 480 240", "10 20 480 240", "0 0 800 600", "0 0 800 600",
                                        "10 20 480 240", "10 20 480 240"}))
        << r.describe();
    // The colour reads back as its low 24 bits through both names.
    EXPECT_EQ(r.lines_after("colour "), std::vector<std::string>{"3430008 3430008 16777215 3170496"});
    // The pointer put at (100, 40) of the window: 80 px of letterbox on the left, the 320 x 240
    // surface unscaled, the view halving: room (100 + 20 / 2, 50 + 40 / 2). Then put at (250, 200)
    // of the screen: (240, 180) of the window, room (100 + 160 / 2, 50 + 180 / 2).
    EXPECT_EQ(r.lines_after("pointer "),
              (std::vector<std::string>{"100 40 110 60 110 70 110 70", "240 180 250 200 180 140 180 140"}));
    EXPECT_EQ(r.lines_after("now "), std::vector<std::string>{"250 200"});
    // The single-byte caption reads each byte of the text as a character.
    EXPECT_EQ(r.lines_after("caption "), std::vector<std::string>{"Caf\xC3\x83\xC2\xA9 ok"});
    const std::vector<unsigned char> title = read_file_bytes(dir + "/title.txt");
    EXPECT_EQ(std::string(title.begin(), title.end()), "Caf\xC3\x83\xC2\xA9 ok\n");
    if (xdpyinfo) {
        const std::vector<unsigned char> bytes = read_file_bytes(dir + "/screen.txt");
        const std::string screen(bytes.begin(), bytes.end());
        std::smatch size, depth, bits;
        ASSERT_TRUE(std::regex_search(screen, size, std::regex("dimensions: +([0-9]+)x([0-9]+) pixels"))) << screen;
        ASSERT_TRUE(std::regex_search(screen, depth, std::regex("depth of root window: +([0-9]+) planes"))) << screen;
        ASSERT_TRUE(std::regex_search(screen, bits, std::regex("depth " + depth[1].str() + ", bits_per_pixel ([0-9]+)")))
            << screen;
        EXPECT_EQ(r.lines_after("display "),
                  std::vector<std::string>{size[1].str() + " " + size[2].str() + " " + bits[1].str()});
    }
    // Off the screen and back: one step sees the deactivation, between the two log lines; without
    // the focus the pointer stays where it was.
    const std::vector<std::string> lines = r.lines();
    const auto where = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_EQ(r.lines_after("deactivated "), std::vector<std::string>{"0"}) << r.describe();
    EXPECT_LT(where("Window deactivated: another program has the focus"), where("deactivated 0"));
    EXPECT_LT(where("deactivated 0"), where("Window deactivation handled"));
    EXPECT_LT(where("Window deactivation handled"), std::ptrdiff_t(lines.size()));
    EXPECT_EQ(r.lines_after("unfocused "), std::vector<std::string>{"0 250 200 240 180"});
    // The 320 x 240 surface in the 480 x 240 window: window-coloured bars of 80 px on each side.
    EXPECT_EQ(views_games::frame_differs(r.frame_path(29), "img = Image.new('RGB', (480, 240), (0xC0, 0x60, 0x30))\n"
                                                           "ImageDraw.Draw(img).rectangle([80, 0, 399, 239], "
                                                           "fill=(0x10, 0x20, 0x30))\n"
                                                           "want = np.asarray(img)\n"),
              "");
}

}  // namespace window_placement
