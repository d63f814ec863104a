// tests/games/vector_hits_game_test.cpp: a game asks sprite_point_in_frame whether points lie on
// its vector sprite (a card of one frame, drawn twice as wide), passing the instance's own image
// index, placement and scales as a game author does. The answers follow the frame it draws: each
// point the card covers in the frame answers true, each point off it false, and a frame the
// sprite does not have answers false.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// The card: 20 x 10 pixels, origin at its top-left corner, at (100, 50) with an x scale of 2, so
// it covers (100, 50)..(140, 60). The points are offsets from the instance.
const int CARD_POINTS[][2] = {{20, 5}, {35, 8}, {3, 2}, {45, 5}, {10, -3}, {20, 12}};

std::string hits_game()
{
    std::string ask = "var hits = '';\n";
    for (const auto& p : CARD_POINTS)
        ask += "hits += (sprite_point_in_frame(sprite_index, image_index, x, y, angle, scale_x, scale_y, x + " +
               std::to_string(p[0]) + ", y + " + std::to_string(p[1]) + ") ? 'y' : 'n');\n";
    ask += "debug_message('hits ' + hits);\n"
           "debug_message('missing frame ' + (sprite_point_in_frame(sprite_index, image_index + 1, x, y, angle,\n"
           "              scale_x, scale_y, x + 20, y + 5) ? 'y' : 'n'));\n";
    return game_listing::GameText("name=hits systems=2 width=200 height=100")
        .builtins("x y sprite_index image_index angle scale_x scale_y")
        .code("ask", ask)
        .code("tick", "global.steps += 1;\nif (global.steps >= 3) game_end();\n")
        .code("start", "global.steps = 0;\n")
        .lines("vector_sprite card 20 10 colour=0xFFFF8020\n"
               "object counter\nevent create 0 start\nevent step 0 tick\n"
               "object holder sprite=card\nevent create 0 ask\n"
               "room only width=200 height=100 colour=0x000000\ninstance 0 0 counter\n"
               "instance 100 50 holder xscale=2\n")
        .text();
}

TEST(VectorHitsGame, PointsInFrameFollowWhereTheFrameIsDrawn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("vector_hits", hits_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("hits "), std::vector<std::string>{"yyynnn"});
    EXPECT_EQ(r.lines_after("missing frame "), std::vector<std::string>{"n"});
    // The drawn frame agrees: the card's colour at each point answered y, the room's black at each n.
    std::string points;
    for (const auto& p : CARD_POINTS) points += std::to_string(100 + p[0]) + "," + std::to_string(50 + p[1]) + " ";
    std::string out;
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\n"
                                "img = Image.open(sys.argv[1]).convert('RGB')\n"
                                "print(''.join('y' if img.getpixel(tuple(map(int, p.split(',')))) != (0, 0, 0) else 'n'\n"
                                "              for p in sys.argv[2].split()))\n",
                                {r.frame_path(2), points}, out))
        << out;
    EXPECT_EQ(out, "yyynnn\n");
}

}  // namespace
