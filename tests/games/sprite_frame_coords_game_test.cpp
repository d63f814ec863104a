// tests/games/sprite_frame_coords_game_test.cpp: a game reads sprite_frame_coords for a frame of a
// two-frame sprite: the frame's rectangle spans its 16 x 8 texels of the page, untrimmed (no offsets,
// ratios 1), and a strip drawn by hand where those numbers place it shows the same texels as
// draw_sprite. The array of a frame past the last wraps, a negative frame reads the instance's own
// image index (floored), and a sprite that does not exist is a reported error the game goes on after.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/png_codec.h"
#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// The strip: two 16 x 8 frames side by side; texel (x, y) of the strip is red 8x + 4, green 30y + 5,
// blue 200 in the second frame and 40 in the first.
const char* const PATTERN_MODEL = "def texel(x, y):\n"
                                  "    return (8 * x + 4, 30 * y + 5, 200 if x >= 16 else 40)\n";

std::string strip_png()
{
    std::vector<uint32_t> pixels(32 * 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            pixels[y * 32 + x] = (8 * x + 4) | (30 * y + 5) << 8 | (x >= 16 ? 200u : 40u) << 16 | 0xFF000000u;
    std::vector<uint8_t> out;
    png_encode_rgba(pixels.data(), 32, 8, out);
    return std::string(out.begin(), out.end());
}

// A primitive on a frame's texture maps (0, 0)..(1, 1) over the frame's own rectangle; the frame's
// place within its page is what sprite_frame_coords adds, with the offsets and ratios that place a
// trimmed frame within the sprite's box.
const char* const DRAW = R"(
draw_set_colour(0xFFFFFF);
draw_sprite(tiles, 1, 0, 0);
var c = sprite_frame_coords(tiles, 1);
draw_primitive_begin_texture(primitive_triangle_strip, sprite_frame_texture(tiles, 1));
var l = 24 + c[4], t = c[5], r = l + 16 * c[6], b = t + 8 * c[7];
draw_vertex_texture(l, t, 0, 0);
draw_vertex_texture(r, t, 1, 0);
draw_vertex_texture(l, b, 0, 1);
draw_vertex_texture(r, b, 1, 1);
draw_primitive_end();
)";

const char* const ASK = R"(
var tex = sprite_frame_texture(tiles, 1);
var c = sprite_frame_coords(tiles, 1);
debug_message('length ' + string(array_length(c)));
debug_message('span ' + string(round((c[2] - c[0]) / texture_get_texel_width(tex))) + ' ' +
              string(round((c[3] - c[1]) / texture_get_texel_height(tex))));
debug_message('offsets ' + string(c[4]) + ' ' + string(c[5]) + ' ratios ' + string(c[6]) + ' ' + string(c[7]));
debug_message('coords ' + string(c));
debug_message('wraps ' + string(sprite_frame_coords(tiles, 3)));
image_index = 1.7;
debug_message('own frame ' + string(sprite_frame_coords(tiles, -1)));
sprite_frame_coords(999, 0);
debug_message('went on');
)";

TEST(SpriteFrameCoordsGame, AFrameDrawnByHandFromItsCoordinatesMatchesTheSpriteDrawnWhole)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = game_listing::GameText("name=coords systems=2 width=48 height=8")
                                 .builtins("image_index")
                                 .constant("primitive_triangle_strip", 5)
                                 .code("ask", ASK)
                                 .code("draw", DRAW)
                                 .code("tick", "global.steps += 1;\nif (global.steps >= 3) game_end();\n")
                                 .code("start", "global.steps = 0;\n")
                                 .lines("sprite tiles strip.png frames=2\n"
                                        "object painter\nevent create 0 start\nevent step 0 tick\nevent draw 0 draw\n"
                                        "object asker\nevent create 0 ask\n"
                                        "room only width=48 height=8 colour=0x000000\n"
                                        "instance 0 0 painter\ninstance 0 0 asker\n")
                                 .text();
    GameOptions options;
    options.frames = {2};
    options.files["strip.png"] = strip_png();
    const GameResult r = game_play("sprite_frame_coords", game, options);
    // The missing sprite is an error reported without stopping the game: status 1 at its end.
    ASSERT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_NE(r.output.find("sprite_frame_coords: sprite 999 does not exist"), std::string::npos) << r.output;
    EXPECT_EQ(r.lines_after("length "), std::vector<std::string>{"8"}) << r.output;
    EXPECT_EQ(r.lines_after("span "), std::vector<std::string>{"16 8"});
    EXPECT_EQ(r.lines_after("offsets "), std::vector<std::string>{"0 0 ratios 1 1"});
    ASSERT_EQ(r.lines_after("coords ").size(), 1u);
    EXPECT_EQ(r.lines_after("wraps "), r.lines_after("coords "));
    EXPECT_EQ(r.lines_after("own frame "), r.lines_after("coords "));
    EXPECT_EQ(r.lines_after("went on"), std::vector<std::string>{""});
    // Frame 1 at (0, 0) by draw_sprite and at (24, 0) by hand, both the strip's texels 16..31.
    const std::string model = std::string(PATTERN_MODEL) +
                              "want = np.zeros((8, 48, 3), np.uint8)\n"
                              "for y in range(8):\n"
                              "    for x in range(16):\n"
                              "        want[y, x] = want[y, 24 + x] = texel(16 + x, y)\n";
    EXPECT_EQ(views_games::frame_differs(r.frame_path(2), model), "") << r.output;
}

}  // namespace
