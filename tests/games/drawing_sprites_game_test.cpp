// tests/games/drawing_sprites_game_test.cpp: sprites as games add and draw them, played by the
// player: a picture file beside the game added in the short and long forms of sprite_add and by
// sprite_add_ext (which refuses web addresses), drawn where their origins put them, and a vector
// sprite drawn stretched (its origin left out, scaled to the rectangle), in both generations;
// PIL gives the expected picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

using namespace views_games;

// A 6 x 4 picture of distinct opaque colours.
const char* const PICTURE = R"(
import sys
from PIL import Image
img = Image.new('RGBA', (6, 4))
for y in range(4):
    for x in range(6):
        img.putpixel((x, y), (40 * x + 20, 60 * y + 10, 200 - 30 * x, 255))
img.save(sys.argv[1])
)";

TEST(DrawingSpritesGame, AddedAndStretchedSpritesDrawWhereTheirFormsSay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("drawing_sprites_");
    std::string out;
    ASSERT_TRUE(python_run_code(PICTURE, {dir + "/pic.png"}, out)) << out;
    const std::vector<unsigned char> bytes = read_file_bytes(dir + "/pic.png");
    GameOptions options;
    options.files["pic.png"] = std::string(bytes.begin(), bytes.end());
    options.frames = {2};
    const std::string create =
        set("global.steps", num(0)) +
        set("global.ext", call("sprite_add_ext", {text("pic.png"), num(1), num(0), num(0), num(0), num(0)})) +
        set("global.long", call("sprite_add", {text("pic.png"), num(1), num(0), num(0), num(0), num(0), num(3), num(2)})) +
        set("global.short", call("sprite_add", {text("pic.png"), num(1), num(0), num(0), num(4), num(1)})) +
        print("added", {call("sprite_get_width", {get("global.ext")}), call("sprite_get_xoffset", {get("global.long")}),
                        call("sprite_get_yoffset", {get("global.long")}), call("sprite_get_xoffset", {get("global.short")}),
                        call("sprite_add_ext", {text("http://example.invalid/a.png"), num(1), num(0), num(0), num(0),
                                                num(0)})});
    const std::string draw = run("draw_sprite", {get("global.ext"), num(0), num(10), num(10)}) +
                             run("draw_sprite", {get("global.long"), num(0), num(40), num(10)}) +
                             run("draw_sprite", {get("global.short"), num(0), num(60), num(10)}) +
                             run("draw_sprite_stretched", {num(0), num(0), num(100), num(50), num(80), num(40)});
    const std::string listing = ".code create\n" + create + "exit.i\n.code step\n" + end_at("global.steps", 3, "done") +
                                "exit.i\n.code draw\n" + draw + "exit.i\n";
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
        const std::string game = "header name=sprites width=320 height=240 systems=" + std::to_string(systems) + "\n" +
                                 functions_of(listing) + "asm\n" + listing +
                                 "end\nvector_sprite vec 20 10 colour=0xFFFF0000 origin_x=5 origin_y=5\n"
                                 "object ctl\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
                                 "room only width=320 height=240 colour=0x302010\ninstance 0 0 ctl\n";
        const GameResult r = game_play("drawing_sprites_" + std::to_string(systems), game, options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("added "), std::vector<std::string>{"6 3 2 4 -1"});
        ASSERT_TRUE(python_run_code(check, {r.frame_path(2), dir + "/pic.png"}, out)) << out;
        EXPECT_EQ(out, "0 []\n");
    }
}

}  // namespace
