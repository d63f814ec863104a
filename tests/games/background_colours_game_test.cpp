// tests/games/background_colours_game_test.cpp: backgrounds a game makes at run time from a colour
// (under both names of the built-in) and in each of the six gradient kinds, from two colours that
// are not grey, drawn beside rectangles of the same colours and saved as PNG files. numpy's model of
// the gradients judges the frame and every saved file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// Red F0, green 80, blue 20 and red 10, green 40, blue C0 (0xBBGGRR).
constexpr int BACKGROUND_COLOUR_1 = 0x2080F0, BACKGROUND_COLOUR_2 = 0xC04010;

// The pictures are 12 x 8: the colour backgrounds at (0, 0) and (48, 0), rectangles of the two
// colours at (16, 0) and (32, 0), gradient kind k at (16k, 16).
std::string colours_game()
{
    return game_listing::GameText("name=colours systems=1 width=96 height=32")
        .code("make", "global.steps = 0;\n"
                      "global.c1 = " + std::to_string(BACKGROUND_COLOUR_1) + ";\n"
                      "global.c2 = " + std::to_string(BACKGROUND_COLOUR_2) + ";\n"
                      "global.plain = background_create_colour(12, 8, global.c1);\n"
                      "global.plain2 = background_create_color(12, 8, global.c2);\n"
                      "background_save(global.plain, 'plain.png');\n"
                      "background_save(global.plain2, 'plain2.png');\n"
                      "var k;\n"
                      "for (k = 0; k < 6; k += 1) {\n"
                      "    global.grad[k] = background_create_gradient(12, 8, global.c1, global.c2, k);\n"
                      "    background_save(global.grad[k], 'grad' + string(k) + '.png');\n"
                      "}\n")
        .code("paint", "draw_background(global.plain, 0, 0);\n"
                       "draw_background(global.plain2, 48, 0);\n"
                       "draw_set_colour(global.c1);\n"
                       "draw_rectangle(16, 0, 27, 7, false);\n"
                       "draw_set_colour(global.c2);\n"
                       "draw_rectangle(32, 0, 43, 7, false);\n"
                       "var k;\n"
                       "for (k = 0; k < 6; k += 1) draw_background(global.grad[k], 16 * k, 16);\n")
        .code("tick", "global.steps += 1;\nif (global.steps >= 3) game_end();\n")
        .lines("object painter\nevent create 0 make\nevent step 0 tick\nevent draw 0 paint\n"
               "room only width=96 height=32 colour=0x000000\ninstance 0 0 painter\n")
        .text();
}

// The gradients as the bitmap code makes them, in doubles, rounded half to even; then the frame's
// regions (the rectangles' insides, away from their edges) and the saved files against them.
const char* const COLOURS_JUDGE = R"(
import os, sys
import numpy as np
from PIL import Image
frame, saves, c1, c2 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
W, H = 12, 8
def rgb(c):
    return [c & 255, (c >> 8) & 255, (c >> 16) & 255]
a, b = rgb(c1), rgb(c2)
def lerp(t):
    return [min(255, max(0, round(a[i] * (1.0 - t) + b[i] * t))) for i in range(3)]
def gradient(kind):
    g = np.zeros((H, W, 3), int)
    m = min(W, H) * 0.5
    for y in range(H):
        for x in range(W):
            t = [x / W, y / H, min(min(x, W - 1 - x), min(y, H - 1 - y)) / m, 0.0,
                 min(x, W - 1 - x) / (W * 0.5), min(y, H - 1 - y) / (H * 0.5)][kind]
            g[y, x] = lerp(t) if kind != 3 else a
    if kind == 3:
        r = 0
        while r < m:
            c = lerp(r / m)
            rx, ry = (W - 2.0 * r) * 0.5, (H - 2.0 * r) * 0.5
            for y in range(r, H - r):
                for x in range(r, W - r):
                    ex, ey = (x - W * 0.5) / rx, (y - H * 0.5) / ry
                    if ex * ex + ey * ey <= 1.0:
                        g[y, x] = c
            r += 1
    return g
solid1, solid2 = np.tile(np.array(a), (H, W, 1)), np.tile(np.array(b), (H, W, 1))
got = np.asarray(Image.open(frame).convert('RGB')).astype(int)
regions = {'colour': (0, 0, solid1), 'color': (48, 0, solid2)}
for k in range(6):
    regions['gradient %d' % k] = (16 * k, 16, gradient(k))
bad = []
for name, (x, y, want) in regions.items():
    if np.abs(got[y:y + H, x:x + W] - want).max() > 1:
        bad.append(name)
for name, x, c in (('rectangle 1', 16, a), ('rectangle 2', 32, b)):
    if np.abs(got[1:7, x + 1:x + 11] - np.array(c)).max() > 1:
        bad.append(name)
files = {}
for root, _, names in os.walk(saves):
    for n in names:
        files[n] = os.path.join(root, n)
saved = {'plain.png': solid1, 'plain2.png': solid2}
for k in range(6):
    saved['grad%d.png' % k] = gradient(k)
for name, want in saved.items():
    if name not in files:
        bad.append('no ' + name)
        continue
    im = np.asarray(Image.open(files[name]).convert('RGBA')).astype(int)
    if im.shape != (H, W, 4) or (im[:, :, :3] != want).any() or (im[:, :, 3] != 255).any():
        bad.append(name)
print(' '.join(bad) if bad else 'same')
)";

TEST(BackgroundColoursGame, ColourAndGradientBackgroundsKeepTheirColoursDrawnAndSaved)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("background_colours", colours_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(COLOURS_JUDGE,
                                {r.frame_path(2), r.save_folder, std::to_string(BACKGROUND_COLOUR_1), std::to_string(BACKGROUND_COLOUR_2)},
                                out))
        << out;
    EXPECT_EQ(out, "same\n") << r.folder;
}

}  // namespace
