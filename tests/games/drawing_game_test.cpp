// tests/games/drawing_game_test.cpp: drawing as a game author uses it, played by the player. Instances
// with sprites draw themselves by depth (scaled, tinted, half transparent); a painter's draw event
// draws filled and outlined rectangles, a line of text in the default font, a sprite on grey
// squares in three blend modes and a surface it fills itself, then its GUI event a square over the
// room; the frame read back equals a numpy composition of the game's own PNGs made with PIL, and
// the surface's pixel read and the surface saved as a PNG equal the model's surface. The alpha
// test's comparison a game sets reads back and leaves the picture as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "assets/default_font.h"
#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;
using game_pictures::picture_difference;
using game_pictures::PictureDifference;

// box.png: two opaque 8 x 8 frames, every pixel distinct, the frames told apart by their blue;
// glow.png: one 8 x 8 frame of one colour whose alpha rises from left to right.
const char* const PICTURES = R"(
import sys
from PIL import Image
box = Image.new('RGBA', (16, 8))
for f in range(2):
    for y in range(8):
        for x in range(8):
            box.putpixel((f * 8 + x, y), (x * 30 + 10, y * 30 + 10, 60 + f * 120, 255))
box.save(sys.argv[1] + '/box.png')
glow = Image.new('RGBA', (8, 8))
for y in range(8):
    for x in range(8):
        glow.putpixel((x, y), (255, 200, 40, x * 36 + 3))
glow.save(sys.argv[1] + '/glow.png')
)";

// The painter (depth 20) draws first: a filled and an outlined rectangle, "Hi" in white, the glow
// on grey squares in the additive, max and subtract blend modes, and its 16 x 16 surface (cleared
// green, the box's second frame at (4, 4)). The walker (depth 0) shows frame 1 twice as wide,
// tinted; the ghost (depth -10) shows the glow at half its alpha over the walker's right half; the
// blinker animates at half a frame a step, so the second frame shows its second image. The fourth
// step ends the game.
std::string drawing_game()
{
    return game_listing::GameText("name=drawing systems=1 width=96 height=48")
        .builtins("image_speed image_index scale_x blend_colour alpha")
        .code("start", "global.steps = 0;\nglobal.surf = -1;\n")
        .code("paint", R"(draw_set_colour(0x3060C0);
draw_rectangle(2, 30, 13, 41, 0);
draw_set_colour(0xFFFFFF);
draw_rectangle(16, 30, 25, 39, 1);
draw_text(30, 18, 'Hi');
// The glow on grey squares through the additive, max and subtract modes, then normal again.
draw_set_colour(0x808080);
var mode, left;
for (mode = 1; mode <= 3; mode++) {
    left = 44 + 16 * (mode - 1);
    draw_rectangle(left, 2, left + 11, 13, 0);
    gpu_set_blend_mode(mode);
    draw_sprite(glow, 0, left + 2, 4);
    gpu_set_blend_mode(0);
}
draw_set_colour(0xFFFFFF);
if (surface_exists(global.surf) == 0) global.surf = surface_create(16, 16);
surface_set_target(global.surf);
draw_clear_alpha(0x00FF00, 1);
draw_sprite(box, 1, 4, 4);
surface_reset_target();
draw_surface(global.surf, 44, 30);
)")
        // The GUI event draws over the finished room in window coordinates.
        .code("gui", "draw_set_colour(0x800080);\ndraw_rectangle(88, 40, 95, 47, 0);\ndraw_set_colour(0xFFFFFF);\n")
        // The third step reads a pixel of the surface and saves it as a PNG in the save folder.
        .code("tick", R"(if (global.steps == 2) {
    debug_message('pixel ' + string(surface_getpixel(global.surf, 4, 4)));
    surface_save(global.surf, 'surface.png');
}
global.steps += 1;
if (global.steps == 4) game_end();
)")
        .code("walker_start", "image_speed = 0;\nimage_index = 1;\nscale_x = 2;\nblend_colour = 0x80FFFF;\n")
        .code("ghost_start", "alpha = 0.5;\n")
        .code("blinker_start", "image_speed = 0.5;\n")
        .lines(R"(sprite box box.png frames=2
sprite glow glow.png
object painter depth=20
event create 0 start
event draw 0 paint
event draw 64 gui
event step 0 tick
object walker sprite=box depth=0
event create 0 walker_start
object ghost sprite=glow depth=-10
event create 0 ghost_start
object blinker sprite=box
event create 0 blinker_start
room only width=96 height=48 speed=30 colour=0x402010
instance 0 0 painter
instance 4 4 walker
instance 16 6 ghost
instance 30 36 blinker
)")
        .text();
}

// The same picture by numpy: each blend computed in reals and rounded once, as the device does.
const char* const MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, glyphs, atlas_path, aw, ah = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
box = np.asarray(Image.open(folder + '/box.png').convert('RGBA'), float)
glow = np.asarray(Image.open(folder + '/glow.png').convert('RGBA'), float)
atlas = np.frombuffer(open(atlas_path, 'rb').read(), np.uint8).reshape(ah, aw).astype(float)
f = np.zeros((48, 96, 3))
f[:] = (0x10, 0x20, 0x40)
def over(x, y, rgb, a):
    h, w = rgb.shape[:2]
    a = a[..., None] / 255
    f[y:y + h, x:x + w] = np.round(rgb * a + f[y:y + h, x:x + w] * (1 - a))
def fill(x0, y0, x1, y1, c):
    f[y0:y1 + 1, x0:x1 + 1] = c
fill(2, 30, 13, 41, (0xC0, 0x60, 0x30))
fill(16, 30, 25, 39, (255, 255, 255))
fill(17, 31, 24, 38, (0x10, 0x20, 0x40))
pen = 30
for row in glyphs.strip().split(';'):
    gx, gy, gw, gh, shift, offset = map(int, row.split())
    if gw > 0 and gh > 0:
        over(pen + offset, 18, np.full((gh, gw, 3), 255.0), atlas[gy:gy + gh, gx:gx + gw])
    pen += shift
src, a = glow[..., :3] / 255, glow[..., 3:] / 255
for mode, left in ((1, 44), (2, 60), (3, 76)):
    fill(left, 2, left + 11, 13, (128, 128, 128))
    dst = f[4:12, left + 2:left + 10] / 255
    if mode == 1: out = src * a + dst
    if mode == 2: out = src * a + dst * (1 - src)
    if mode == 3: out = dst * (1 - src)
    f[4:12, left + 2:left + 10] = np.round(np.minimum(1, out) * 255)
surface = np.zeros((16, 16, 3))
surface[:] = (0, 255, 0)
surface[4:12, 4:12] = box[:, 8:16, :3]
f[30:46, 44:60] = surface
Image.fromarray(surface.astype(np.uint8), 'RGB').save(folder + '/surface_model.png')
walker = np.repeat(box[:, 8:16, :3], 2, axis=1) * np.array([255, 255, 0x80]) / 255
over(4, 4, walker, np.full((8, 16), 255.0))
over(16, 6, glow[..., :3], glow[..., 3] * 0.5)
f[36:44, 30:38] = box[:, 8:16, :3]
fill(88, 40, 95, 47, (0x80, 0, 0x80))
Image.fromarray(f.astype(np.uint8), 'RGB').save(folder + '/model.png')
)";

// The default font's glyph rows of `text` for the model: x y width height shift offset, ';' between.
std::string glyph_rows(const std::string& text)
{
    std::ostringstream rows;
    for (size_t k = 0; k < text.size(); ++k)
        for (int i = 0; i < g_default_font_glyph_count; ++i)
            if (g_default_font_glyphs[i].ch == unsigned(text[k])) {
                const DefaultFontGlyph& g = g_default_font_glyphs[i];
                rows << (k ? ";" : "") << g.x << ' ' << g.y << ' ' << g.width << ' ' << g.height << ' ' << g.shift
                     << ' ' << g.offset;
            }
    return rows.str();
}

TEST(DrawingGame, SpritesShapesTextSurfacesAndBlendModesEqualTheModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"box.png", "glow.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {2};
    const GameResult r = game_play("drawing", drawing_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::string atlas = r.folder + "/atlas.bin";
    ASSERT_TRUE(write_file_bytes(atlas, g_default_font_atlas,
                                 size_t(g_default_font_atlas_width) * size_t(g_default_font_atlas_height)));
    std::string out;
    ASSERT_TRUE(python_run_code(MODEL,
                                {r.folder, glyph_rows("Hi"), atlas, std::to_string(g_default_font_atlas_width),
                                 std::to_string(g_default_font_atlas_height)},
                                out))
        << out;
    const PictureDifference d = picture_difference(r.frame_path(2), r.folder + "/model.png", 1);
    ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
    EXPECT_EQ(d.count, 0) << "worst " << d.worst << ", first at " << d.first_x << "," << d.first_y << " in "
                          << r.folder;

    // The surface's pixel at (4, 4) is the box's second frame at its (0, 0): red 10, green 10,
    // blue 180, as 0xBBGGRR; the saved PNG holds the surface, opaque.
    EXPECT_EQ(r.lines_after("pixel "), std::vector<std::string>{std::to_string(180 << 16 | 10 << 8 | 10)}) << r.describe();
    std::string saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(r.save_folder))
        if (e.path().filename() == "surface.png") saved = e.path().string();
    ASSERT_FALSE(saved.empty()) << "no surface.png under " << r.save_folder << "\n" << r.describe();
    const PictureDifference s = picture_difference(saved, r.folder + "/surface_model.png", 0);
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.count, 0) << "worst " << s.worst << ", first at " << s.first_x << "," << s.first_y;
    std::string alpha;
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).convert('RGBA').getextrema()[3])",
                                {saved}, alpha))
        << alpha;
    EXPECT_EQ(alpha, "(255, 255)\n");
}

// Text laid out as a game author writes it: two lines ('#' breaks a line in an older game) centred
// on x 48, and a word right-aligned and bottom-aligned to (94, 62); the measures printed. The line
// height is the default font's tallest glyph; widths are the sums of the glyphs' advances.
std::string text_game()
{
    return game_listing::GameText("name=text systems=1 width=96 height=64")
        .code("start", R"(global.steps = 0;
debug_message('measures ' + string(string_width('Hi#you')) + ' ' + string(string_height('Hi#you')) + ' ' +
              string(string_width('ok')));
)")
        .code("paint", R"(draw_set_colour(0xFFFFFF);
draw_set_halign(1);
draw_text(48, 2, 'Hi#you');
draw_set_halign(2);
draw_set_valign(2);
draw_text(94, 62, 'ok');
draw_set_halign(0);
draw_set_valign(0);
)")
        .code("tick", "global.steps += 1;\nif (global.steps == 3) game_end();\n")
        .lines(R"(object writer
event create 0 start
event draw 0 paint
event step 0 tick
room page width=96 height=64 speed=30 colour=0x000000
instance 0 0 writer
)")
        .text();
}

// Lines of glyph rows (x y width height shift offset), one line per argument after the fixed ones,
// each "left top" placed by the caller from the line's width.
const char* const TEXT_MODEL = R"(
import sys
import numpy as np
from PIL import Image
out, atlas_path, aw, ah = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
atlas = np.frombuffer(open(atlas_path, 'rb').read(), np.uint8).reshape(ah, aw).astype(float)
f = np.zeros((64, 96, 3))
for spec in sys.argv[5:]:
    place, glyphs = spec.split(':')
    pen, top = map(int, place.split())
    for row in glyphs.split(';'):
        gx, gy, gw, gh, shift, offset = map(int, row.split())
        if gw > 0 and gh > 0:
            a = atlas[gy:gy + gh, gx:gx + gw, None] / 255
            x, y = pen + offset, top
            f[y:y + gh, x:x + gw] = np.round(255 * a + f[y:y + gh, x:x + gw] * (1 - a))
        pen += shift
Image.fromarray(f.astype(np.uint8), 'RGB').save(out)
)";

// The width of a line in the default font: the sum of its glyphs' advances.
int text_width(const std::string& text)
{
    int w = 0;
    for (char c : text)
        for (int i = 0; i < g_default_font_glyph_count; ++i)
            if (g_default_font_glyphs[i].ch == unsigned(c)) w += g_default_font_glyphs[i].shift;
    return w;
}

TEST(DrawingGame, AlignedAndBrokenTextFollowsTheFontsMeasures)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("text", text_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const int s = g_default_font_tallest;
    EXPECT_EQ(r.lines_after("measures "), std::vector<std::string>{std::to_string(std::max(text_width("Hi"), text_width("you"))) +
                                                                    " " + std::to_string(2 * s) + " " +
                                                                    std::to_string(text_width("ok"))})
        << r.describe();
    const std::string atlas = r.folder + "/atlas.bin";
    ASSERT_TRUE(write_file_bytes(atlas, g_default_font_atlas,
                                 size_t(g_default_font_atlas_width) * size_t(g_default_font_atlas_height)));
    auto line = [](int pen, int top, const std::string& text) {
        return std::to_string(pen) + " " + std::to_string(top) + ":" + glyph_rows(text);
    };
    std::string out;
    ASSERT_TRUE(python_run_code(TEXT_MODEL,
                                {r.folder + "/model.png", atlas, std::to_string(g_default_font_atlas_width),
                                 std::to_string(g_default_font_atlas_height), line(48 - text_width("Hi") / 2, 2, "Hi"),
                                 line(48 - text_width("you") / 2, 2 + s, "you"),
                                 line(94 - text_width("ok"), 62 - s, "ok")},
                                out))
        << out;
    const PictureDifference d = picture_difference(r.frame_path(2), r.folder + "/model.png", 1);
    ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
    EXPECT_EQ(d.count, 0) << "worst " << d.worst << ", first at " << d.first_x << "," << d.first_y << " in " << r.folder;
}

// The alpha test as a game sets it up: a quarter-opaque and a three-quarter-opaque white square
// over black, the test on at reference 128. The comparison a game sets reads back but stays in
// the cache: the test keeps the fragments above the reference whatever the game asks for, so the
// frame drawn after `gpu_set_alphatestfunc(2)` (less) equals the one drawn before it.
std::string alpha_comparison_game()
{
    return game_listing::GameText("name=alpha_compare width=64 height=32")
        .code("create", "steps = 0;")
        .code("step", "steps += 1; if (steps >= 6) game_end();")
        .code("draw", "gpu_set_alphatestenable(true);\n"
                      "gpu_set_alphatestref(128);\n"
                      "if (steps >= 3) gpu_set_alphatestfunc(2);\n"
                      "if (steps == 3) debug_message('F ' + string(gpu_get_alphatestfunc()) + ' ' + string(gpu_get_alphatestref()));\n"
                      "draw_set_colour(0xFFFFFF);\n"
                      "draw_set_alpha(0.25);\n"
                      "draw_rectangle(0, 0, 15, 15, false);\n"
                      "draw_set_alpha(0.75);\n"
                      "draw_rectangle(32, 0, 47, 15, false);\n"
                      "draw_set_alpha(1);\n"
                      "gpu_set_alphatestenable(false);\n")
        .lines("object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
               "room only speed=30 width=64 height=32 colour=0x000000\ninstance 0 0 painter\n")
        .text();
}

TEST(DrawingGame, TheAlphaTestKeepsItsComparisonWhateverTheGameSets)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {2, 5};
    const GameResult r = game_play("alpha_compare", alpha_comparison_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("F "), std::vector<std::string>{"2 128"}) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\n"
                                "for p in sys.argv[1:]:\n"
                                "    img = Image.open(p).convert('RGB')\n"
                                "    print(img.getpixel((8, 8))[0], img.getpixel((40, 8))[0])\n",
                                {r.frame_path(2), r.frame_path(5)}, out))
        << out;
    int quarter_before = -1, three_quarters_before = -1, quarter_after = -1, three_quarters_after = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d %d", &quarter_before, &three_quarters_before, &quarter_after,
                          &three_quarters_after),
              4)
        << out;
    // Before: the quarter-opaque square fails the test, the other blends in at three quarters.
    EXPECT_EQ(quarter_before, 0) << out;
    EXPECT_NEAR(three_quarters_before, 191, 1) << out;
    // After: the same picture.
    EXPECT_EQ(quarter_after, quarter_before) << out;
    EXPECT_EQ(three_quarters_after, three_quarters_before) << out;
}

}  // namespace
