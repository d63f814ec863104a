// tests/games/drawing_sprites_game_test.cpp: sprites as games add and draw them, played by the
// player: a picture file beside the game added in the short and long forms of sprite_add and by
// sprite_add_ext (which refuses web addresses), drawn where their origins put them, and a vector
// sprite drawn stretched (its origin left out, scaled to the rectangle), in both generations;
// PIL gives the expected picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(DrawingSpritesGame, AddedAndStretchedSpritesDrawWhereTheirFormsSay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("drawing_sprites_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files["pic.png"] = picture;
    options.frames = {2};
    const std::string create =
        "global.steps = 0;\n"
        "global.ext = sprite_add_ext('pic.png', 1, 0, 0, 0, 0);\n"
        "global.long = sprite_add('pic.png', 1, 0, 0, 0, 0, 3, 2);\n"
        "global.short = sprite_add('pic.png', 1, 0, 0, 4, 1);\n"
        "debug_message('added ' + string(sprite_get_width(global.ext)) + ' ' + string(sprite_get_xoffset(global.long)) +\n"
        "              ' ' + string(sprite_get_yoffset(global.long)) + ' ' + string(sprite_get_xoffset(global.short)) +\n"
        "              ' ' + string(sprite_add_ext('http://example.invalid/a.png', 1, 0, 0, 0, 0)));\n";
    const std::string draw = "draw_sprite(global.ext, 0, 10, 10);\n"
                             "draw_sprite(global.long, 0, 40, 10);\n"
                             "draw_sprite(global.short, 0, 60, 10);\n"
                             "draw_sprite_stretched(0, 0, 100, 50, 80, 40);\n";
    // Outside a one-pixel band around the stretched rectangle (the vector fringe), the frame is
    // exact: the pictures at (10, 10), (40 - 3, 10 - 2) and (60 - 4, 10 - 1), the rectangle
    // (100, 50)..(180, 90) in the vector fill's blue (a full channel through white gives 254).
    const std::string check =
                              "import sys\nimport numpy as np\nfrom PIL import Image\n"
                              "got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                              "pic = Image.open(sys.argv[2]).convert('RGB')\n"
                              "img = Image.new('RGB', (320, 240), (0x10, 0x20, 0x30))\n"
                              "for x, y in [(10, 10), (37, 8), (56, 9)]: img.paste(pic, (x, y))\n"
                              "img.paste((0, 0, 254), (100, 50, 180, 90))\n"
                              "want = np.asarray(img).astype(int)\n"
                              "band = np.zeros(want.shape[:2], bool)\n"
                              "band[49:92, 99:182] = True; band[51:89, 101:179] = False\n"
                              "bad = np.argwhere((np.abs(got - want).max(axis=2) > 1) & ~band)\n"
                              "print(len(bad), bad[:3].tolist())\n";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const std::string game =
            game_listing::GameText("name=sprites width=320 height=240 systems=" + std::to_string(systems))
                .code("create", create)
                .code("step", "global.steps += 1; if (global.steps >= 3) game_end();")
                .code("draw", draw)
                .lines("vector_sprite vec 20 10 colour=0xFFFF0000 origin_x=5 origin_y=5\n"
                       "object ctl\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
                       "room only width=320 height=240 colour=0x302010\ninstance 0 0 ctl\n")
                .text();
        const GameResult r = game_play("drawing_sprites_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("added "), std::vector<std::string>{"6 3 2 4 -1"});
        ASSERT_TRUE(python_run_code(check, {r.frame_path(2), dir + "/pic.png"}, out)) << out;
        EXPECT_EQ(out, "0 []\n");
    }
}

}  // namespace
