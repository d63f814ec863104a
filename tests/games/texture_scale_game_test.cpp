// tests/games/texture_scale_game_test.cpp: a game that lowers the texture scale and then adds
// pictures at run time: sprite_add, background_add and sprite_replace of a PNG file give the
// picture halved once the scale is 2 (and twice at 4), at its own size before and again after the
// scale is back at 1; the halved sprite and background are drawn at their halved size, which PIL's
// box reduction of the file models. The origin the author gives is in the file's pixels and is
// halved with the picture, so a centred sprite stays centred on its place; a strip whose frames
// are an odd number of pixels wide is halved frame by frame, each frame keeping its own pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// A 16 x 8 picture whose every pixel differs from its neighbours, so that halving it must average
// each 2 x 2 block (taking one pixel of it shows), and a strip of two 5 x 8 frames: a halved frame
// of odd width keeps its first four columns, and the frames differ so that one taking pixels of the
// other shows.
const char* const SCALE_PICTURES = R"(
import sys
from PIL import Image
img = Image.new('RGBA', (16, 8))
for y in range(8):
    for x in range(16):
        img.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * 5 + y * 29 + 100) % 256, 255))
img.save(sys.argv[1])
strip = Image.new('RGBA', (10, 8))
for y in range(8):
    for x in range(10):
        strip.putpixel((x, y), (40 + x * 20, 200 - y * 20, 250 if x < 5 else 30, 255))
strip.save(sys.argv[2])
)";

std::string scale_game()
{
    const std::string make = R"(global.steps = 0;
global.sprite_before = sprite_add('pic.png', 1, 0, 0, 0, 0);
global.replaced = sprite_add('pic.png', 1, 0, 0, 0, 0);
global.back_before = background_add('pic.png', 0, 0);
texture_set_scale(2);
global.sprite_after = sprite_add('pic.png', 1, 0, 0, 8, 4);
global.strip = sprite_add('strip.png', 2, 0, 0, 5, 4);
global.back_after = background_add('pic.png', 0, 0);
sprite_replace(global.replaced, 'pic.png', 1, 0, 0, 0, 0);
texture_set_scale(4);
global.quarter = sprite_add('pic.png', 1, 0, 0, 8, 4);
texture_set_scale(1);
global.again = sprite_add('pic.png', 1, 0, 0, 0, 0);
debug_message('before ' + string(sprite_get_width(global.sprite_before)) + ' ' +
              string(sprite_get_height(global.sprite_before)) + ' ' + string(background_get_width(global.back_before)) +
              ' ' + string(background_get_height(global.back_before)));
debug_message('after ' + string(sprite_get_width(global.sprite_after)) + ' ' +
              string(sprite_get_height(global.sprite_after)) + ' ' + string(background_get_width(global.back_after)) +
              ' ' + string(background_get_height(global.back_after)) + ' ' +
              string(sprite_get_width(global.replaced)) + ' ' + string(sprite_get_height(global.replaced)));
debug_message('origins ' + string(sprite_get_xoffset(global.sprite_after)) + ' ' +
              string(sprite_get_yoffset(global.sprite_after)) + ' ' + string(sprite_get_xoffset(global.strip)) + ' ' +
              string(sprite_get_yoffset(global.strip)) + ' ' + string(sprite_get_xoffset(global.quarter)) + ' ' +
              string(sprite_get_yoffset(global.quarter)));
debug_message('strip ' + string(sprite_get_width(global.strip)) + ' ' + string(sprite_get_height(global.strip)) + ' ' +
              string(sprite_get_number(global.strip)));
debug_message('quarter ' + string(sprite_get_width(global.quarter)) + ' ' + string(sprite_get_height(global.quarter)));
debug_message('again ' + string(sprite_get_width(global.again)) + ' ' + string(sprite_get_height(global.again)));
)";
    return game_listing::GameText("name=scale systems=1 width=64 height=32")
        .code("make", make)
        .code("paint", "draw_sprite(global.sprite_before, 0, 0, 0);\n"
                       "draw_sprite(global.sprite_after, 0, 24, 2);\n"
                       "draw_background(global.back_after, 32, 0);\n"
                       "draw_sprite(global.strip, 0, 46, 20);\n"
                       "draw_sprite(global.strip, 1, 52, 20);\n")
        .code("tick", "global.steps += 1;\nif (global.steps >= 3) game_end();\n")
        .lines("object maker\nevent create 0 make\nevent step 0 tick\nevent draw 0 paint\n"
               "room only width=64 height=32 colour=0x000000\ninstance 0 0 maker\n")
        .text();
}

TEST(TextureScaleGame, PicturesAddedAtRunTimeAreHalvedWhileTheScaleAsks)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("texture_scale_");
    std::string out;
    ASSERT_TRUE(python_run_code(SCALE_PICTURES, {dir + "/pic.png", dir + "/strip.png"}, out)) << out;
    GameOptions options;
    for (const char* name : {"pic.png", "strip.png"}) {
        const std::vector<unsigned char> bytes = read_file_bytes(dir + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        options.files[name] = std::string(bytes.begin(), bytes.end());
    }
    options.frames = {2};
    const GameResult r = game_play("texture_scale", scale_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("before "), std::vector<std::string>{"16 8 16 8"});
    EXPECT_EQ(r.lines_after("after "), std::vector<std::string>{"8 4 8 4 8 4"});
    EXPECT_EQ(r.lines_after("origins "), std::vector<std::string>{"4 2 2 2 2 1"});
    EXPECT_EQ(r.lines_after("strip "), std::vector<std::string>{"2 4 2"});
    EXPECT_EQ(r.lines_after("quarter "), std::vector<std::string>{"4 2"});
    EXPECT_EQ(r.lines_after("again "), std::vector<std::string>{"16 8"});
    // The whole frame: the picture at (0, 0); its halves at (20, 0) (the sprite drawn at (24, 2)
    // with its origin halved to (4, 2)) and (32, 0); the strip's halved frames, origin (2, 2), at
    // (44, 18) and (50, 18), each the box reduction of its own first four columns; black elsewhere.
    const std::string check = "import sys\nimport numpy as np\nfrom PIL import Image\n"
                              "got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                              "pic = Image.open(sys.argv[2]).convert('RGB')\n"
                              "strip = Image.open(sys.argv[3]).convert('RGB')\n"
                              "half = pic.resize((8, 4), Image.BOX)\n"
                              "frames = [strip.crop((f * 5, 0, f * 5 + 4, 8)).resize((2, 4), Image.BOX) for f in (0, 1)]\n"
                              "img = Image.new('RGB', (64, 32), (0, 0, 0))\n"
                              "img.paste(pic, (0, 0)); img.paste(half, (20, 0)); img.paste(half, (32, 0))\n"
                              "img.paste(frames[0], (44, 18)); img.paste(frames[1], (50, 18))\n"
                              "want = np.asarray(img).astype(int)\n"
                              "bad = np.argwhere(np.abs(got - want).max(axis=2) > 1)\n"
                              "print(len(bad), bad[:3].tolist())\n";
    ASSERT_TRUE(python_run_code(check, {r.frame_path(2), dir + "/pic.png", dir + "/strip.png"}, out)) << out;
    EXPECT_EQ(out, "0 []\n");
}

}  // namespace
