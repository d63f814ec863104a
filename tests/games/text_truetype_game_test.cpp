// tests/games/text_truetype_game_test.cpp: text in a TrueType font (DejaVu Sans from the game's folder,
// made by font_add) drawn by the player. draw_text leaves out the clear rows above and below each
// glyph when drawing them would change no pixel; draw_text_transformed at scale 1 and angle 0 draws
// the whole glyph cells. Both must give the same pixels, in the normal blend mode (where the rows are
// left out) and in the (one, zero) mode (where the clear texels overwrite what lies below, so they
// must be drawn).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/games/described_game.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

using namespace described;

const char* const FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Letters with ascenders, descenders and neither, punctuation and a space.
const char* const TEXT = "Quick gypsy fox, jumbled; Wazq!";
constexpr int BAND = 28;  // rows of each band of the frame

std::string truetype_game()
{
    std::string l = ".global f\n.global steps\n.code start\n" + assign("global.steps", num(0));
    l += assign("global.f", call_value("font_add", {str("face.ttf"), num(12), num(0), num(0), num(32), num(127)}));
    l += "exit.i\n.code paint\n" + call("draw_set_font", {ref("global.f")}) + call("draw_set_colour", {num(0x30E0FF)});
    // Bands 0 and 1 in the normal mode, bands 2 and 3 with the source written as it is.
    l += call("draw_text", {num(3), num(2), str(TEXT)});
    l += call("draw_text_transformed", {num(3), num(2 + BAND), str(TEXT), num(1), num(1), num(0)});
    l += call("gpu_set_blendmode_ext", {num(2), num(1)});
    l += call("draw_text", {num(3), num(2 + 2 * BAND), str(TEXT)});
    l += call("draw_text_transformed", {num(3), num(2 + 3 * BAND), str(TEXT), num(1), num(1), num(0)});
    l += call("gpu_set_blendmode", {num(0)}) + "exit.i\n";
    l += ".code tick\n" + count_and_end("global.steps", 3) + "exit.i\n";
    return described_game("header name=truetype systems=2 width=240 height=112", "", l, R"(object writer
event create 0 start
event draw 0 paint
event step 0 tick
room page width=240 height=112 speed=30 colour=0x402010
instance 0 0 writer
)");
}

// Prints, for bands 0 to 3, the pixels that differ from the room's colour, then the pixels that differ
// between bands 0 and 1 and between bands 2 and 3.
const char* const BANDS = R"(
import sys
from PIL import Image
frame, band = Image.open(sys.argv[1]).convert('RGB'), int(sys.argv[2])
w = frame.size[0]
rows = [list(frame.crop((0, b * band, w, (b + 1) * band)).getdata()) for b in range(4)]
background = (0x10, 0x20, 0x40)
inked = [sum(1 for p in r if p != background) for r in rows]
differ = lambda a, b: sum(1 for p, q in zip(rows[a], rows[b]) if p != q)
print(*inked, differ(0, 1), differ(2, 3))
)";

TEST(TrueTypeTextGame, LeftOutGlyphRowsChangeNoPixelInEitherBlendMode)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::ifstream face(FACE, std::ios::binary);
    if (!face) GTEST_SKIP() << "needs " << FACE;
    std::ostringstream bytes;
    bytes << face.rdbuf();
    GameOptions options;
    options.files["face.ttf"] = bytes.str();
    options.frames = {2};
    const GameResult r = game_play("truetype", truetype_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(BANDS, {r.frame_path(2), std::to_string(BAND)}, out)) << out;
    std::istringstream words(out);
    int inked[4] = {}, differ_normal = -1, differ_written = -1;
    words >> inked[0] >> inked[1] >> inked[2] >> inked[3] >> differ_normal >> differ_written;
    ASSERT_TRUE(words) << out;
    // The text shows, and in the second mode the glyphs' whole cells overwrite the room's colour.
    EXPECT_GT(inked[0], 300) << out;
    EXPECT_GT(inked[2], inked[0] + 300) << out;
    EXPECT_EQ(differ_normal, 0) << out << " in " << r.folder;
    EXPECT_EQ(differ_written, 0) << out << " in " << r.folder;
}

}  // namespace
