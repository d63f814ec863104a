// tests/games/bookkeeping_colours_game_test.cpp: a colour picker as a game author writes one,
// played by the player: a row of swatches made from hue, saturation and value and a row mixed
// between two colours are drawn, and the picker prints what it reads back of colours (red, blue,
// hue, saturation, value) and what it makes of out-of-range components. Python judges the frame
// and the answers: its colorsys, with the scale of 0 to 255, stands beside the conversion formulas.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Eight swatches of 8 x 8 pixels in each of two rows: hues 0, 32, ... 224 at saturation 200 and
// value 230; then colour A mixed toward colour B by i / 7.
const char* const SWATCHES = R"(
    for (var i = 0; i < 8; i++) {
        draw_set_colour(color_make_hsv(i * 32, 200, 230));
        draw_rectangle(i * 8, 0, i * 8 + 7, 7, false);
        draw_set_colour(color_merge(make_colour_rgb(250, 40, 0), color_make_rgb(10, 90, 240), i / 7));
        draw_rectangle(i * 8, 8, i * 8 + 7, 15, false);
    }
)";

// What the picker reads back: per colour red, blue, hue, saturation, value.
const char* const PICKER_READ = R"(
    global.steps = 0;
    var colours = @[0x00FF00, make_colour_rgb(200, 150, 100), 0x123456, make_colour_rgb(255, 0, 128), 0, -1,
                    make_colour_rgb(3, 7, 250)];
    for (var i = 0; i < 7; i++) {
        var c = colours[i];
        debug_message('C ' + string(color_get_red(c)) + ' ' + string(color_get_blue(c)) + ' ' + string(color_get_hue(c))
                      + ' ' + string(color_get_saturation(c)) + ' ' + string(color_get_value(c)));
    }
    // Components are clamped to 0..255 before the conversion; a hue of 255 is a full turn, red again.
    debug_message('H ' + string(color_make_hsv(300, -5, 128)) + ' ' + string(color_make_hsv(255, 255, 255)) + ' '
                  + string(color_make_hsv(100, 180, 220)) + ' ' + string(color_make_hsv(42.5, 255, 255)));
    // The three channels are not masked: a red of 300 spills into green.
    debug_message('R ' + string(make_colour_rgb(300, 0, 0)) + ' ' + string(color_make_rgb(12, 34, 56)) + ' '
                  + string(color_merge(0x102030, 0xF0E0D0, 0)) + ' ' + string(color_merge(0x102030, 0xF0E0D0, 1)) + ' '
                  + string(color_merge(0x102030, 0xF0E0D0, 0.3)));
    // A mix carried past either colour: a channel that stays within a byte is the line's value,
    // one carried past the range stops at its end.
    debug_message('X ' + string(color_merge(make_colour_rgb(100, 200, 0), make_colour_rgb(200, 100, 0), 1.5)) + ' '
                  + string(color_merge(make_colour_rgb(100, 200, 0), make_colour_rgb(250, 20, 0), 1.5)) + ' '
                  + string(color_merge(0x102030, 0xF0E0D0, -0.5)) + ' ' + string(color_merge(0x102030, 0xF0E0D0, 2)));
)";

// Prints eleven lines in a fixed order that the test reads by index: the frame's worst channel
// difference, seven C lines in the order of the picker's colours (its -1 appears here as
// 0xFFFFFF), then H, R and X. Colours are packed with red in the low byte. merge narrows its
// factor to a 32-bit float before mixing, so 0.3 is not quite 0.3, then rounds halves up and
// clamps each channel by itself.
const char* const COLOUR_JUDGE = R"(
import colorsys, math, sys
import numpy as np
from PIL import Image

def from_hsv(h, s, v):
    h, s, v = (min(max(x, 0.0), 255.0) for x in (h, s, v))
    hue = h * 360.0 / 255.0
    if hue == 360.0:
        hue = 0.0
    sat, val = s / 255.0, v / 255.0
    r = g = b = val
    if sat != 0:
        x = hue / 60.0
        sector = int(x)
        f = x - sector
        p, q, t = val * (1 - sat), val * (1 - sat * f), val * (1 - sat * (1 - f))
        r, g, b = [(val, t, p), (q, val, p), (p, val, t), (p, q, val), (t, p, val), (val, p, q)][min(sector, 5)]
    byte = lambda c: min(max(int(c * 255 + 0.5), 0), 255)
    rgb = (byte(r), byte(g), byte(b))
    # colorsys on the same scale, within one step of the rounding.
    ref = colorsys.hsv_to_rgb(h / 255.0 % 1.0, s / 255.0, v / 255.0)
    assert all(abs(a - c * 255) <= 1 for a, c in zip(rgb, ref)), (h, s, v, rgb, ref)
    return rgb

def word(rgb):
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16

def merge(a, b, t):
    t = float(np.float32(t))
    out = 0
    for shift in (0, 8, 16):
        x, y = (a >> shift) & 255, (b >> shift) & 255
        out |= min(max(int(math.floor(x * (1.0 - t) + y * t + 0.5)), 0), 255) << shift
    return out

def js(v):
    return str(int(v)) if v == int(v) else repr(v)

frame = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
worst = 0
for i in range(8):
    top = from_hsv(i * 32, 200, 230)
    m = merge(250 | 40 << 8, 10 | 90 << 8 | 240 << 16, i / 7)
    bottom = (m & 255, (m >> 8) & 255, m >> 16)
    # The inside of each swatch (its edges are the rasteriser's).
    for row, want in ((0, top), (8, bottom)):
        patch = frame[row + 2:row + 6, i * 8 + 2:i * 8 + 6]
        worst = max(worst, int(np.abs(patch - np.array(want)).max()))
print('frame worst', worst)
for c in (0x00FF00, 200 | 150 << 8 | 100 << 16, 0x123456, 255 | 128 << 16, 0, 0xFFFFFF, 3 | 7 << 8 | 250 << 16):
    r, g, b = c & 255, (c >> 8) & 255, c >> 16
    h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
    print('C', r, b, repr(h * 255), repr(s * 255), repr(v * 255))
print('H', word(from_hsv(300, -5, 128)), word(from_hsv(255, 255, 255)), word(from_hsv(100, 180, 220)),
      word(from_hsv(42.5, 255, 255)))
print('R', 300, 12 | 34 << 8 | 56 << 16, 0x102030, 0xF0E0D0, merge(0x102030, 0xF0E0D0, 0.3))
print('X', merge(100 | 200 << 8, 200 | 100 << 8, 1.5), merge(100 | 200 << 8, 250 | 20 << 8, 1.5),
      merge(0x102030, 0xF0E0D0, -0.5), merge(0x102030, 0xF0E0D0, 2))
)";

// Blank lines are kept as entries, but the newline that ends the text adds none, so eleven printed
// lines give exactly eleven entries.
std::vector<std::string> colour_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Reading stops at the first word that is not a number, so a malformed line comes back short;
// callers check the count before they index. skip must not exceed the line's length, or substr
// throws.
std::vector<double> colour_numbers(const std::string& line, size_t skip)
{
    std::vector<double> out;
    std::istringstream in(line.substr(skip));
    for (double d; in >> d;) out.push_back(d);
    return out;
}

// One run of the game supplies both kinds of evidence: the saved frame for the swatches and the
// debug messages for the read-back values. The Python model needs only the frame, since it holds
// its own copy of the picker's inputs; a change to a colour or its order in the game's code has to
// be made in the script too.
TEST(BookkeepingColoursGame, SwatchesAndReadBackAnswerTheConversionFormulas)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=colours systems=1 width=64 height=16");
    // The create event runs once for the single instance, so each message is expected once, while
    // the draw event paints the swatches anew each frame.
    game.code("create", PICKER_READ);
    game.code("draw", SWATCHES);
    game.code("step", "global.steps += 1; if (global.steps == 3) game_end();");
    // The room is exactly eight swatches wide and two high. Its black background makes a missing
    // swatch stand out: the top row has a channel at 230, far beyond the tolerance of 1.
    game.lines("object picker\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
               "room palette width=64 height=16 speed=60 colour=0x000000\ninstance 0 0 picker");
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("bookkeeping_colours", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    std::string judged;
    ASSERT_TRUE(python_run_code(COLOUR_JUDGE, {r.frame_path(2)}, judged)) << judged << r.describe();
    const std::vector<std::string> j = colour_lines(judged);
    // One frame line, seven C lines and the H, R and X lines. The fixed indices below depend on
    // this count, so the test stops here if it differs.
    ASSERT_EQ(j.size(), 11u) << judged;
    // Twelve characters are "frame worst" and the space after it.
    const std::vector<double> worst = colour_numbers(j[0], 12);
    ASSERT_EQ(worst.size(), 1u) << j[0];
    // One step of 255 is allowed per channel, for rounding on the way to the frame.
    EXPECT_LE(worst[0], 1) << "swatches differ from the model by " << worst[0];

    // Read back: red and blue exactly, hue, saturation and value as colorsys gives them scaled to 255.
    const std::vector<std::string> read = r.lines_after("C ");
    // With seven entries, j[1 + i] stays on the C lines, at 1 to 7, and never reaches the H line
    // at 8.
    ASSERT_EQ(read.size(), 7u) << r.describe();
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(read[i]);
        // The game's lines come without their "C " prefix and the script's still carry it, hence
        // the skips of 0 and 2. For 0x00FF00 both should read 0 0 85 255 255: no red or blue, and
        // a hue of a third of 255.
        const std::vector<double> got = colour_numbers(read[i], 0), want = colour_numbers(j[1 + i], 2);
        ASSERT_EQ(got.size(), 5u);
        ASSERT_EQ(want.size(), 5u) << j[1 + i];
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        for (size_t k = 2; k < 5; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << "component " << k;
    }
    // These three lines are compared as text, with the prefix put back, because their values are
    // whole numbers. In H, the saturation of -5 becomes 0, so the first answer is the grey 128,
    // 128, 128, packed as 8421504.
    EXPECT_EQ("H " + r.lines_after("H ").at(0), j[8]);
    EXPECT_EQ("R " + r.lines_after("R ").at(0), j[9]);
    EXPECT_EQ("X " + r.lines_after("X ").at(0), j[10]);
    // Pins the model itself to known numbers, so that a slip shared by the model and the player
    // still shows. At 1.5 the first mix has red 100 * -0.5 + 200 * 1.5 = 250 and green 200 * -0.5
    // + 100 * 1.5 = 50, packed as 250 + 50 * 256 = 13050. In the second, red 325 stops at 255 and
    // green -70 at 0. The last two run past the range in all three channels, giving black and
    // white.
    EXPECT_EQ(j[10], "X 13050 255 0 16777215");
}

}  // namespace
