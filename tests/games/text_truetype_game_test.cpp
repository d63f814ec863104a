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

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

const char* const FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Letters with ascenders, descenders and neither, punctuation and a space.
const char* const TEXT = "Quick gypsy fox, jumbled; Wazq!";
constexpr int BAND = 28;  // rows of each band of the frame

std::string truetype_game()
{
    const std::string text = std::string("'") + TEXT + "'";
    auto y = [](int band) { return std::to_string(2 + band * BAND); };
    // Bands 0 and 1 in the normal mode, bands 2 and 3 with the source written as it is.
    const std::string paint = "draw_set_font(global.f);\n"
                              "draw_set_colour(0x30E0FF);\n"
                              "draw_text(3, " + y(0) + ", " + text + ");\n"
                              "draw_text_transformed(3, " + y(1) + ", " + text + ", 1, 1, 0);\n"
                              "gpu_set_blendmode_ext(2, 1);\n"
                              "draw_text(3, " + y(2) + ", " + text + ");\n"
                              "draw_text_transformed(3, " + y(3) + ", " + text + ", 1, 1, 0);\n"
                              "gpu_set_blendmode(0);\n";
    return game_listing::GameText("name=truetype systems=2 width=240 height=112")
        .code("start", "global.steps = 0; global.f = font_add('face.ttf', 12, 0, 0, 32, 127);")
        .code("paint", paint)
        .code("tick", "global.steps += 1; if (global.steps == 3) game_end();")
        .lines("object writer\nevent create 0 start\nevent draw 0 paint\nevent step 0 tick\n"
               "room page width=240 height=112 speed=30 colour=0x402010\ninstance 0 0 writer\n")
        .text();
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
