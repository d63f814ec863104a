// tests/games/drawing_general_game_test.cpp: parts of a sprite's frame drawn with four corner colours
// (draw_sprite_general), played by the player: as they stand, scaled, tinted and turned a quarter,
// each lands where its part, position, scale and angle put it with the picture's pixels; PIL gives
// the expected frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(DrawingGeneralGame, PartsWithCornerColoursLandWhereTheirArgumentsSay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("drawing_general_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files["pic.png"] = picture;
    options.frames = {2};
    // The part (1, 1) to (5, 3) of the picture: as it stands at (50, 30); twice as large at (80, 30);
    // red in every corner (the picture's red channel) at (50, 60); turned a quarter counter-clockwise
    // about its top-left corner at (120, 70), so it spans (120, 66) to (122, 70).
    const std::string draw =
        "var w = 16777215;\n"
        "draw_sprite_general(global.pic, 0, 1, 1, 4, 2, 50, 30, 1, 1, 0, w, w, w, w, 1);\n"
        "draw_sprite_general(global.pic, 0, 1, 1, 4, 2, 80, 30, 2, 2, 0, w, w, w, w, 1);\n"
        "draw_sprite_general(global.pic, 0, 1, 1, 4, 2, 50, 60, 1, 1, 0, 255, 255, 255, 255, 1);\n"
        "draw_sprite_general(global.pic, 0, 1, 1, 4, 2, 120, 70, 1, 1, 90, w, w, w, w, 1);\n";
    const std::string check = "import sys\nimport numpy as np\nfrom PIL import Image\n"
                              "got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
                              "part = Image.open(sys.argv[2]).convert('RGB').crop((1, 1, 5, 3))\n"
                              "img = Image.new('RGB', (320, 240), (0x10, 0x20, 0x30))\n"
                              "img.paste(part, (50, 30))\n"
                              "img.paste(part.resize((8, 4), Image.NEAREST), (80, 30))\n"
                              "r, g, b = part.split()\n"
                              "img.paste(Image.merge('RGB', (r, r.point(lambda v: 0), r.point(lambda v: 0))), (50, 60))\n"
                              "img.paste(part.rotate(90, expand=True), (120, 66))\n"
                              "want = np.asarray(img).astype(int)\n"
                              "bad = np.argwhere(np.abs(got - want).max(axis=2) > 1)\n"
                              "print(len(bad), bad[:3].tolist())\n";
    for (int systems : {0, 2}) {
        SCOPED_TRACE(systems);
        const std::string game =
            game_listing::GameText("name=general width=320 height=240 systems=" + std::to_string(systems))
                .code("create", "global.steps = 0;\nglobal.pic = sprite_add('pic.png', 1, 0, 0, 0, 0);\n")
                .code("step", "global.steps += 1; if (global.steps >= 3) game_end();")
                .code("draw", draw)
                .lines("object ctl\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
                       "room only width=320 height=240 colour=0x302010\ninstance 0 0 ctl\n")
                .text();
        const GameResult r = game_play("drawing_general_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        ASSERT_TRUE(python_run_code(check, {r.frame_path(2), dir + "/pic.png"}, out)) << out;
        EXPECT_EQ(out, "0 []\n");
    }
}

}  // namespace
