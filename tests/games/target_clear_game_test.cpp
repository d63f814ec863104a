// tests/games/target_clear_game_test.cpp: whole-target clears as a game sees them, played by the
// player. A painter's draw event fills a surface red, clears it green and draws a blue corner: the
// clear replaces what was drawn before it and what is drawn after it stays. It then clears two
// surfaces set as targets together to a transparent yellow. The room's frame, read back, is the
// room's colour everywhere (the application surface cleared and shown).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/games/described_game.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

using namespace described;

// Creates the surface in `var` once (it lives across frames).
std::string surface_once(const std::string& var, const std::string& label)
{
    return call_value("surface_exists", {ref(var)}).code + num(0).code + "cmp.v.v ne\nbt " + label + "\n" +
           assign(var, call_value("surface_create", {num(8), num(8)})) + label + ":\n";
}

std::string clear_game()
{
    std::string l = ".global a\n.global b\n.global c\n.global steps\n";
    l += ".code start\n" + assign("global.steps", num(0)) + assign("global.a", num(-1)) +
         assign("global.b", num(-1)) + assign("global.c", num(-1)) + "exit.i\n";
    l += ".code paint\n" + surface_once("global.a", "have_a") + surface_once("global.b", "have_b") +
         surface_once("global.c", "have_c");
    // Red everywhere, then the clear (the red still waits in the batch when it comes), then blue
    // at (0, 0)-(1, 1). Colours are 0xBBGGRR.
    l += call("surface_set_target", {ref("global.a")});
    l += call("draw_set_colour", {num(0x0000FF)});
    l += call("draw_rectangle", {num(0), num(0), num(7), num(7), num(0)});
    l += call("draw_clear_alpha", {num(0x00FF00), num(1)});
    l += call("draw_set_colour", {num(0xFF0000)});
    l += call("draw_rectangle", {num(0), num(0), num(1), num(1), num(0)});
    l += call("surface_reset_target");
    // Two targets at once: each cleared.
    l += call("surface_set_target_ext", {num(0), ref("global.b")});
    l += call("surface_set_target_ext", {num(1), ref("global.c")});
    l += call("draw_clear_alpha", {num(0x00FFFF), num(0)});
    l += call("surface_reset_target");
    l += "exit.i\n";
    l += ".code tick\n" +
         when_equal("global.steps", 2,
                    print_all("pixels ", {call_value("surface_getpixel_ext", {ref("global.a"), num(5), num(5)}),
                                          call_value("surface_getpixel_ext", {ref("global.a"), num(1), num(1)}),
                                          call_value("surface_getpixel_ext", {ref("global.a"), num(2), num(2)}),
                                          call_value("surface_getpixel_ext", {ref("global.b"), num(3), num(3)}),
                                          call_value("surface_getpixel_ext", {ref("global.c"), num(7), num(7)})}),
                    "read") +
         count_and_end("global.steps", 4) + "exit.i\n";
    return described_game("header name=clears systems=2 width=32 height=16", "", l,
                          R"(object painter
event create 0 start
event draw 0 paint
event step 0 tick
room only width=32 height=16 speed=30 colour=0x402010
instance 0 0 painter
)");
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
