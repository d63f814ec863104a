// tests/games/vector_hits_game_test.cpp: a game asks sprite_point_in_frame whether points lie on
// its vector sprites (cards of one frame: one drawn twice as wide, one turned about its centred
// origin), passing the instance's own image index, placement and scales as a game author does.
// The answers follow the frame it draws: each point a card covers in the frame answers true, each
// point off it false, and a frame the sprite does not have answers false.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Two cards of 20 x 10 pixels. The first has its origin at its top-left corner and stands at
// (100, 50) with an x scale of 2, so it covers (100, 50)..(140, 60). The second has its origin at
// its centre and stands at (40, 50) turned by 90 degrees, so it covers (35, 40)..(45, 60). The
// points are offsets from each instance.
struct Card {
    const char* object;
    int x, y;
    std::vector<std::pair<int, int>> points;
    const char* hits;
};
const Card CARDS[] = {
    {"holder", 100, 50, {{20, 5}, {35, 8}, {3, 2}, {45, 5}, {10, -3}, {20, 12}}, "yyynnn"},
    {"centred", 40, 50, {{0, 0}, {-3, -8}, {3, 8}, {-8, 0}, {0, -12}, {8, 3}}, "yyynnn"},
};

std::string ask_code(const Card& c)
{
    const std::string label = c.object;
    std::string ask = "var hits = '';\n";
    for (const auto& p : c.points)
        ask += "hits += (sprite_point_in_frame(sprite_index, image_index, x, y, angle, scale_x, scale_y, x + " +
               std::to_string(p.first) + ", y + " + std::to_string(p.second) + ") ? 'y' : 'n');\n";
    ask += "debug_message('" + label + " hits ' + hits);\n"
           "debug_message('" + label + " missing frame ' + (sprite_point_in_frame(sprite_index, image_index + 1,\n"
           "              x, y, angle, scale_x, scale_y, x, y) ? 'y' : 'n'));\n";
    return ask;
}

std::string hits_game()
{
    return game_listing::GameText("name=hits systems=2 width=200 height=100")
        .builtins("x y sprite_index image_index angle scale_x scale_y")
        .code("ask_holder", ask_code(CARDS[0]))
        .code("ask_centred", ask_code(CARDS[1]))
        .code("tick", "global.steps += 1;\nif (global.steps >= 3) game_end();\n")
        .code("start", "global.steps = 0;\n")
        .lines("vector_sprite card 20 10 colour=0xFFFF8020\n"
               "vector_sprite middle_card 20 10 colour=0xFF20FF80 origin_x=10 origin_y=5\n"
               "object counter\nevent create 0 start\nevent step 0 tick\n"
               "object holder sprite=card\nevent create 0 ask_holder\n"
               "object centred sprite=middle_card\nevent create 0 ask_centred\n"
               "room only width=200 height=100 colour=0x000000\ninstance 0 0 counter\n"
               "instance 100 50 holder xscale=2\ninstance 40 50 centred angle=90\n")
        .text();
}

TEST(VectorHitsGame, PointsInFrameFollowWhereTheFrameIsDrawn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("vector_hits", hits_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    for (const Card& c : CARDS) {
        const std::string label = c.object;
        ASSERT_FALSE(r.lines_after(label + " hits ").empty()) << r.output;
        EXPECT_EQ(r.lines_after(label + " hits ").front(), c.hits) << label;
        EXPECT_EQ(r.lines_after(label + " missing frame ").front(), "n") << label;
        // The drawn frame agrees: the card's colour at each point answered y, the room's black at each n.
        std::string points;
        for (const auto& p : c.points) points += std::to_string(c.x + p.first) + "," + std::to_string(c.y + p.second) + " ";
        std::string out;
        ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\n"
                                    "img = Image.open(sys.argv[1]).convert('RGB')\n"
                                    "print(''.join('y' if img.getpixel(tuple(map(int, p.split(',')))) != (0, 0, 0) else 'n'\n"
                                    "              for p in sys.argv[2].split()))\n",
                                    {r.frame_path(2), points}, out))
            << out;
        EXPECT_EQ(out, std::string(c.hits) + "\n") << label;
    }
}

}  // namespace
