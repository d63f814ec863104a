// tests/games/paint_backdrops_game_test.cpp: a paint program's canvas, played by the player in both
// generations of games: a backdrop tiled over the whole room with a second tiling twice as large,
// tinted and half seen over it, then pictures in every form the background and sprite built-ins
// offer (scaled, turned a quarter and half a turn, stretched, parts scaled and tinted, four corner
// colours) and a vector sprite stretched with its edge fringe and without it. In the older generation
// the background built-ins take backgrounds (tile sets), in the newer one sprites; the frame equals a
// numpy model built from the quad kernels' formulas (tiles stepping by the frame's size from the
// visible rectangle's edge, quads turned about their pivot, the part's texture rectangle). Drawing a
// background that does not exist, a part of a vector sprite and text of a sprite that does not exist
// are errors the game survives with nothing drawn; text of a vector sprite draws nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/raster_model.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace paint_backdrops_game {

// pic.png: 6 x 4 pixels of distinct colours; strip.png: two 5 x 3 frames side by side, each pixel
// distinct, the frames told apart by their blue.
const char* const PICTURES = R"(
import sys
from PIL import Image
pic = Image.new('RGBA', (6, 4))
for y in range(4):
    for x in range(6):
        pic.putpixel((x, y), (40 * x + 20, 60 * y + 10, 200 - 30 * x, 255))
pic.save(sys.argv[1] + '/pic.png')
strip = Image.new('RGBA', (10, 3))
for f in range(2):
    for y in range(3):
        for x in range(5):
            strip.putpixel((f * 5 + x, y), (250 - 45 * x, 40 + 80 * y, 30 + 190 * f, 255))
strip.save(sys.argv[1] + '/strip.png')
)";

// The canvas; BACK names the background as the generation's built-ins take it (a tile set in the
// older one, a sprite in the newer one). The backdrop and its second tiling come first.
const char* const CANVAS = R"(
TILINGS
draw_background_ext(BACK, 4, 4, 2, 2, 0, 0xFFFFFF, 1);
draw_background_ext(BACK, 30, 24, 2, 1, 90, 0x80FF80, 1);
draw_background_stretched(BACK, 40, 4, 18, 8);
draw_background_stretched_ext(BACK, 62, 4, 12, 12, 0xFF8080, 0.5);
draw_background_part(BACK, 1, 1, 4, 2, 80, 4);
draw_background_part_ext(BACK, 2, 0, 3, 4, 90, 4, 3, 2, 0x8080FF, 1);
draw_background_general(BACK, 1, 1, 4, 3, 110, 4, 2, 2, 0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 1);
draw_background_general(BACK, 0, 0, 6, 4, 150, 30, 1, 2, 180, 0x40FFFF, 0x40FFFF, 0x40FFFF, 0x40FFFF, 0.75);
draw_sprite_part_ext(strip, 1, 1, 0, 4, 3, 4, 40, 2, 3, 0xFFFFFF, 1);
draw_sprite_stretched_ext(strip, 0, 20, 40, 20, 10, 0x80FFFF, 0.75);
// The vector sprite with its fringe, then without it.
draw_sprite_stretched(vec, 0, 60, 60, 40, 20);
vector_sprite_set_aa(false);
draw_sprite_stretched(vec, 0, 110, 60, 40, 20);
vector_sprite_set_aa(true);
// What a game may get wrong, once: nothing of it is drawn.
if (global.steps == 1) {
    draw_background_ext(MISSING, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    draw_sprite_part_ext(vec, 0, 0, 0, 4, 4, 10, 90, 1, 1, 0xFFFFFF, 1);
    draw_sprite_vector_text(vec, 0, 'HUD', 10, 90, 1, 1, 0, 0xFFFFFF, 0, 1);
    draw_sprite_vector_text(99, 0, 'HUD', 10, 90, 1, 1, 0, 0xFFFFFF, 0, 1);
    debug_message('wrong calls made');
}
)";

const char* const MODEL = R"PY(
frame, folder, newer = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
first = float(sys.argv[4]), float(sys.argv[5])  # where the backdrop's tiling starts
pic = picture(folder + '/pic.png')
strip = picture(folder + '/strip.png')
frames = [strip[:, 0:5], strip[:, 5:10]]
cv = Canvas(160, 120, 0x102030)

def byte(alpha): return int(alpha * 255)           # the truncating alpha rule
def rounded(alpha): return int(round(alpha * 255))  # the general kernel's

part, whole = cv.part, cv.whole

def tiled(img, x, y, xs, ys, colour, alpha):
    """Tiles stepping by the frame's size from the visible rectangle's edge, both ways (the position is
    not rounded)."""
    h, w = img.shape[:2]
    sw, sh = w * xs, h * ys
    cols, rows = int((160 + sw - 1) / sw + 2), int((120 + sh - 1) / sh + 2)
    sx, sy = math.fmod(x, sw) - sw, math.fmod(y, sh) - sh
    for j in range(rows):
        for i in range(cols):
            whole(img, sx + i * sw, sy + j * sh, xs, ys, 0, colour, alpha)

if newer:
    tiled(frames[0], *first, 1, 1, 0xFFFFFF, 1)
    tiled(pic, 5, 7, 2, 2, 0x80FFFF, 0.5)
else:
    tiled(pic, *first, 1, 1, 0xFFFFFF, 1)
    tiled(frames[1], 5, 7, 2, 2, 0x80FFFF, 0.5)
whole(pic, 4, 4, 2, 2, 0, 0xFFFFFF, 1)
whole(pic, 30, 24, 2, 1, 90, 0x80FF80, 1)
whole(pic, 40, 4, 3, 2, 0, 0xFFFFFF, 1)
whole(pic, 62, 4, 2, 3, 0, 0xFF8080, 0.5)
part(pic, 1, 1, 4, 2, 80, 4, 1, 1, 0, [rgba(0xFFFFFF)] * 4)
part(pic, 2, 0, 3, 4, 90, 4, 3, 2, 0, [rgba(0x8080FF)] * 4)
part(pic, 1, 1, 4, 3, 110, 4, 2, 2, 0, [with_byte(k, rounded(1)) for k in (0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000)])
part(pic, 0, 0, 6, 4, 150, 30, 1, 2, 180, [with_byte(0x40FFFF, rounded(0.75))] * 4)
part(frames[1], 1, 0, 4, 3, 4, 40, 2, 3, 0, [rgba(0xFFFFFF)] * 4)
whole(frames[0], 20, 40, 4, 10 / 3, 0, 0x80FFFF, 0.75)
# The vector sprites: a solid blue (a full channel through white comes out as 254). The first one's
# fringe lies in the band of pixels around it, which is left out; the second has none.
for x, fringe in ((60, True), (110, False)):
    cv.quad([(x, 60), (x + 40, 60), (x + 40, 80), (x, 80)], [(0, 0, 254, 255)] * 4)
    if fringe:
        cv.care[59:82, x - 1:x + 42] = False
        cv.care[61:79, x + 1:x + 39] = True
got, count, first = compare(frame, cv, 1)
# The fringe shows: some pixels of the first sprite's band differ from what lies below it.
band = np.zeros(cv.care.shape, bool)
band[59:82, 59:102] = True
band[61:79, 61:99] = False
print(count, first, 'fringe', int(((np.abs(got - cv.f.astype(int)).max(axis=2) > 8) & band).sum()) > 0)
)PY";

TEST(PaintBackdropsGame, BackgroundAndSpriteFormsTileStretchTurnAndCutAsTheKernelsSay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = game_pictures::files_made_by_python(PICTURES, {"pic.png", "strip.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    const std::string dir = make_temp_dir("paint_backdrops_");
    options.frames = {2};
    // The generation, and where the backdrop's tiling starts: fractions below a half, then above a
    // half and one below zero, where a position cut to a whole pixel shifts every tile.
    const struct {
        const char* name;
        bool newer;
        const char *x, *y;
    } canvases[] = {{"older", false, "3.4", "2.3"}, {"newer", true, "3.4", "2.3"}, {"older_far", false, "3.7", "-2.6"}};
    for (const auto& row : canvases) {
        SCOPED_TRACE(row.name);
        const bool newer = row.newer;
        const std::string back = newer ? "pic" : "back";
        const std::string at = std::string(row.x) + ", " + row.y;
        const std::string tilings = newer ? "draw_sprite_tiled(strip, 0, " + at + ");\n"
                                            "draw_background_tiled_ext(BACK, 5, 7, 2, 2, 0x80FFFF, 0.5);"
                                          : "draw_background_tiled(BACK, " + at + ");\n"
                                            "draw_sprite_tiled_ext(strip, 1, 5, 7, 2, 2, 0x80FFFF, 0.5);";
        std::string canvas = CANVAS;
        canvas.replace(canvas.find("TILINGS"), 7, tilings);
        for (size_t at; (at = canvas.find("BACK")) != std::string::npos;) canvas.replace(at, 4, back);
        canvas.replace(canvas.find("MISSING"), 7, "99");
        const std::string game =
            game_listing::GameText(std::string("name=paint_backdrops width=160 height=120 systems=") + (newer ? "2" : "1"))
                .constant("back", 0)
                .constant("vec", 2)
                .code("create", "global.steps = 0;")
                .code("step", "global.steps += 1; if (global.steps >= 3) game_end();")
                .code("draw", canvas)
                .lines("sprite pic pic.png\nsprite strip strip.png frames=2\n"
                       "vector_sprite vec 20 10 colour=0xFFFF0000 fringe=1\ntileset back pic.png\n"
                       "object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
                       "room only width=160 height=120 colour=0x102030\ninstance 0 0 painter\n")
                .text();
        const GameResult r = game_play(std::string("paint_backdrops_") + row.name, game, options);
        // Three errors, each reported, and the game went on to its end.
        EXPECT_EQ(r.exit_code, 1) << r.describe();
        EXPECT_NE(r.output.find("Trying to draw a background that does not exist."), std::string::npos) << r.describe();
        EXPECT_NE(r.output.find("This form cannot draw a vector sprite."), std::string::npos) << r.describe();
        EXPECT_NE(r.output.find("Trying to draw a sprite that does not exist."), std::string::npos) << r.describe();
        EXPECT_EQ(r.lines_after("wrong calls made").size(), 1u) << r.describe();
        std::string out;
        game_pictures::keep_for_inspection(r.folder);
        ASSERT_TRUE(raster_model::run(MODEL, {r.frame_path(2), r.folder, newer ? "1" : "0", row.x, row.y}, out)) << out;
        EXPECT_EQ(out, "0 [] fringe True\n") << r.folder;
    }
}

}  // namespace paint_backdrops_game
