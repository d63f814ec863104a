// tests/games/target_clear_game_test.cpp: whole-target clears as a game sees them, played by the
// player. A painter's draw event fills a surface red, clears it green and draws a blue corner: the
// clear replaces what was drawn before it and what is drawn after it stays. It then clears two
// surfaces set as targets together to a transparent yellow. The room's frame, read back, is the
// room's colour everywhere (the application surface cleared and shown).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

std::string clear_game()
{
    // Each surface is made once (it lives across frames). Red everywhere, then the clear (the red
    // still waits in the batch when it comes), then blue at (0, 0)-(1, 1); then two targets at
    // once, each cleared. Colours are 0xBBGGRR.
    std::string paint;
    for (const char* v : {"global.a", "global.b", "global.c"})
        paint += std::string("if (surface_exists(") + v + ") == 0) " + v + " = surface_create(8, 8);\n";
    paint += "surface_set_target(global.a);\n"
             "draw_set_colour(0x0000FF);\n"
             "draw_rectangle(0, 0, 7, 7, 0);\n"
             "draw_clear_alpha(0x00FF00, 1);\n"
             "draw_set_colour(0xFF0000);\n"
             "draw_rectangle(0, 0, 1, 1, 0);\n"
             "surface_reset_target();\n"
             "surface_set_target_ext(0, global.b);\n"
             "surface_set_target_ext(1, global.c);\n"
             "draw_clear_alpha(0x00FFFF, 0);\n"
             "surface_reset_target();\n";
    return game_listing::GameText("name=clears systems=2 width=32 height=16")
        .code("start", "global.steps = 0; global.a = -1; global.b = -1; global.c = -1;")
        .code("paint", paint)
        .code("tick", "if (global.steps == 2)\n"
                      "    debug_message('pixels ' + string(surface_getpixel_ext(global.a, 5, 5)) + ' ' +\n"
                      "                  string(surface_getpixel_ext(global.a, 1, 1)) + ' ' +\n"
                      "                  string(surface_getpixel_ext(global.a, 2, 2)) + ' ' +\n"
                      "                  string(surface_getpixel_ext(global.b, 3, 3)) + ' ' +\n"
                      "                  string(surface_getpixel_ext(global.c, 7, 7)));\n"
                      "global.steps += 1; if (global.steps == 4) game_end();\n")
        .lines("object painter\nevent create 0 start\nevent draw 0 paint\nevent step 0 tick\n"
               "room only width=32 height=16 speed=30 colour=0x402010\ninstance 0 0 painter\n")
        .text();
}

TEST(TargetClearGame, ClearsReplaceEarlierDrawingOnEveryTargetAndTheRoomShowsItsColour)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("clears", clear_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // 0xAABBGGRR: green where only the clear reached, blue in the corner drawn after it, green
    // just past the corner; both targets of the pair transparent yellow.
    const auto value = [](uint32_t a, uint32_t b, uint32_t g, uint32_t red) {
        return std::to_string(a << 24 | b << 16 | g << 8 | red);
    };
    const std::string expected = value(255, 0, 255, 0) + " " + value(255, 255, 0, 0) + " " + value(255, 0, 255, 0) +
                                 " " + value(0, 0, 255, 255) + " " + value(0, 0, 255, 255);
    EXPECT_EQ(r.lines_after("pixels "), std::vector<std::string>{expected}) << r.describe();
    // Every pixel of the frame is the room's colour (0x402010 is red 0x10, green 0x20, blue 0x40).
    std::string colours;
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).convert('RGB').getcolors())",
                                {r.frame_path(2)}, colours))
        << colours;
    EXPECT_EQ(colours, "[(512, (16, 32, 64))]\n") << r.describe();
}

}  // namespace
