// tests/games/drawing_pixel_reads_game_test.cpp: an eyedropper as a game author writes it, played by
// the player: draw_get_pixel and draw_get_pixel_ext read what the game has just drawn, in the
// target being drawn into. A square drawn and read at once in a Draw event (with the application
// surface on and off, before and after another square covers it, and a square the world matrix
// moves, read at room points); a room seen through two views of different scales, read at room
// points in each view, and a surface the game draws into inside a view, read at its own points;
// and a Draw GUI event of a GUI half the window's size, read at GUI points (its own square, and
// the room drawn beneath it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Colours as the reads answer them: 0xBBGGRR, and 0xAABBGGRR for the _ext reads.
constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, ROOM = 0x302010;
constexpr uint32_t OPAQUE = 0xFF000000u;

std::string words(const std::vector<uint32_t>& values)
{
    std::string out;
    for (uint32_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// Every frame the eyedropper draws a red square, reads it (after draw_texture_flush) at its middle,
// at its top-left pixel and just beside it; then a blue square over the middle, read without a
// flush (the read flushes), the _ext read of it and a red pixel the blue one left. Then a green
// square drawn at (60, 60) with the world matrix moving it 60 pixels to the right, read at the room
// point where it shows, (125, 65), and at the point it was drawn at, (65, 65): a read takes a room
// point through the view, not through the world matrix. The third frame ends the game. With the
// application surface on, the reads used to find an older frame.
TEST(DrawingPixelReadsGame, ASquareDrawnInTheDrawEventIsReadAtOnce)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (bool surface : {true, false}) {
        SCOPED_TRACE(surface ? "application surface on" : "application surface off");
        GameText game("name=eyedropper width=160 height=120");
        game.constant("matrix_world", 2)
            .code("start", surface ? "global.frames = 0;" : "global.frames = 0; app_surface_enable(false);")
            .code("paint", R"(
draw_set_colour(0x0000FF);
draw_rectangle(20, 20, 39, 39, false);
draw_texture_flush();
var inside = draw_get_pixel(30, 30), corner = draw_get_pixel(20, 20), beside = draw_get_pixel(40, 40);
draw_set_colour(0xFF0000);
draw_rectangle(25, 25, 34, 34, false);
var covered = draw_get_pixel(30, 30), covered_ext = draw_get_pixel_ext(30, 30), left = draw_get_pixel(22, 22);
debug_message('read ' + string(inside) + ' ' + string(corner) + ' ' + string(beside) + ' ' + string(covered) + ' ' +
              string(covered_ext) + ' ' + string(left));
matrix_set(matrix_world, matrix_build(60, 0, 0, 0, 0, 0, 1, 1, 1));
draw_set_colour(0x00FF00);
draw_rectangle(60, 60, 69, 69, false);
matrix_set(matrix_world, matrix_build_identity());
debug_message('moved ' + string(draw_get_pixel(125, 65)) + ' ' + string(draw_get_pixel(65, 65)));
global.frames += 1;
if (global.frames == 3) game_end();
)")
            .lines("object eyedropper\nevent create 0 start\nevent draw 0 paint\n"
                   "room only width=160 height=120 colour=0x302010\ninstance 0 0 eyedropper\n");
        const GameResult r = game_play(surface ? "pixel_reads_surface" : "pixel_reads_window", game.text());
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        const std::string want = words({RED, RED, ROOM, BLUE, OPAQUE | BLUE, RED});
        EXPECT_EQ(r.lines_after("read "), std::vector<std::string>(3, want)) << r.output;
        EXPECT_EQ(r.lines_after("moved "), std::vector<std::string>(3, words({GREEN, ROOM}))) << r.output;
    }
}

// A 400 x 300 room through two views side by side in a 320 x 120 window: view 0 shows (100, 50,
// 80 x 60) twice as large, view 1 the room's top-left 320 x 240 at half size. The painter draws a
// red 20 x 20 square at (120, 70) in every view and reads it through draw_get_pixel_ext at room
// points: the middle and a point well outside in both views; at twice the size also the square's
// top-left pixel and the room pixels just right of and left of it. In view 0 it first draws into a
// 16 x 16 surface of its own (cleared green, a blue square at (4, 4)) and reads it at the
// surface's points. Both generations: views of their own and views through cameras.
TEST(DrawingPixelReadsGame, ReadsThroughScaledViewsAndInASurfaceSetAsTheTarget)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        GameText game("name=eyedropper_views width=320 height=120 systems=" + std::to_string(systems));
        game.builtins("view_current")
            .code("start", "global.frames = 0; global.canvas = -1;")
            .code("paint", R"(
if (view_current == 0) {
    if (!surface_exists(global.canvas)) global.canvas = surface_create(16, 16);
    surface_set_target(global.canvas);
    draw_clear(0x00FF00);
    draw_set_colour(0xFF0000);
    draw_rectangle(4, 4, 7, 7, false);
    debug_message('canvas ' + string(draw_get_pixel(5, 5)) + ' ' + string(draw_get_pixel(10, 10)));
    surface_reset_target();
}
draw_set_colour(0x0000FF);
draw_rectangle(120, 70, 139, 89, false);
var line = 'view ' + string(view_current) + ' ' + string(draw_get_pixel_ext(130, 80)) + ' ' +
           string(draw_get_pixel_ext(150, 100));
if (view_current == 0)
    line += ' ' + string(draw_get_pixel_ext(120, 70)) + ' ' + string(draw_get_pixel_ext(140, 80)) + ' ' +
            string(draw_get_pixel_ext(119, 80));
debug_message(line);
)")
            .code("tick", "global.frames += 1; if (global.frames == 4) game_end();")  // after three frames
            .lines("object painter\nevent create 0 start\nevent draw 0 paint\nevent step 0 tick\n"
                   "room only width=400 height=300 colour=0x302010 views=1\n"
                   "view 0 x=100 y=50 w=80 h=60 port_x=0 port_y=0 port_w=160 port_h=120\n"
                   "view 1 x=0 y=0 w=320 h=240 port_x=160 port_y=0 port_w=160 port_h=120\n"
                   "instance 0 0 painter\n");
        const GameResult r = game_play("pixel_reads_views_" + std::to_string(systems), game.text());
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("canvas "), std::vector<std::string>(3, words({BLUE, GREEN}))) << r.output;
        const std::vector<std::string> views = r.lines_after("view ");
        ASSERT_EQ(views.size(), 6u) << r.output;
        for (size_t i = 0; i < views.size(); i += 2) {
            EXPECT_EQ(views[i], "0 " + words({OPAQUE | RED, OPAQUE | ROOM, OPAQUE | RED, OPAQUE | ROOM, OPAQUE | ROOM}));
            EXPECT_EQ(views[i + 1], "1 " + words({OPAQUE | RED, OPAQUE | ROOM}));
        }
    }
}

// A GUI of 160 x 120 over a 320 x 240 window (each GUI unit two pixels): the Draw GUI event draws a
// green square at (10, 10) to (29, 29) and reads GUI points: its middle and top-left pixel, a
// point where the room's red square (drawn at (50, 50) to (69, 69) in the Draw event) shows under
// the GUI, and a point of bare room.
TEST(DrawingPixelReadsGame, ADrawGuiEventReadsAtGuiPoints)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=eyedropper_gui width=320 height=240");
    game.code("start", "global.frames = 0; gui_size_set(160, 120);")
        .code("paint", "draw_set_colour(0x0000FF); draw_rectangle(50, 50, 69, 69, false);")
        .code("gui", R"(
draw_set_colour(0x00FF00);
draw_rectangle(10, 10, 29, 29, false);
debug_message('gui ' + string(draw_get_pixel(20, 20)) + ' ' + string(draw_get_pixel(10, 10)) + ' ' +
              string(draw_get_pixel(30, 30)) + ' ' + string(draw_get_pixel(100, 100)));
global.frames += 1;
if (global.frames == 3) game_end();
)")
        .lines("object overlay\nevent create 0 start\nevent draw 0 paint\nevent draw 64 gui\n"
               "room only width=320 height=240 colour=0x302010\ninstance 0 0 overlay\n");
    const GameResult r = game_play("pixel_reads_gui", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("gui "), std::vector<std::string>(3, words({GREEN, GREEN, RED, ROOM}))) << r.output;
}

}  // namespace
