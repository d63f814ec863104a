// tests/games/paint_surfaces_game_test.cpp: a paint program's layers as surfaces, played by the
// player: a layer of 16-bit float channels painted with a picture, a small pattern layer, the pattern
// tiled over the room with the layer tiled twice as large, tinted and half seen over it, then the layer
// in every form (scaled, turned a quarter and half a turn, stretched, parts scaled and tinted, four
// corner colours). The frame equals a numpy model built from the quad kernels' formulas (tiles from
// the rounded position stepping by the scaled size, quads turned about their pivot), both while the
// room is drawn through the application surface and after the game turns it off. The layer's targets,
// texels and pixels read back what the game set; drawing a layer that was freed is an error the game
// survives with nothing drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/raster_model.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace paint_surfaces_game {

const char* const PAINT = R"(
if (surface_exists(global.layer) == 0) {
    global.layer = surface_create_ext(12, 8, 1);
    global.pattern = surface_create(5, 3);
}
surface_set_target(global.layer);
draw_clear_alpha(0, 0);
draw_sprite_ext(pic, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1);
var during = surface_get_target_stage(0);
surface_reset_target();
surface_set_target(global.pattern);
draw_clear(0xFF8000);
draw_set_colour(0x00FFFF);
draw_rectangle(1, 1, 3, 1, false);
draw_set_colour(0xFFFFFF);
surface_reset_target();
var tex = surface_get_texture(global.layer);
texture_touch(tex);
texture_set_hint(tex, 2);

draw_surface_tiled(global.pattern, 2.4, 0.6);
draw_surface_tiled_ext(global.layer, 5, 3, 2, 2, 0xFF80FF, 0.5);
draw_surface_ext(global.layer, 4, 4, 1, 2, 0, 0xFFFFFF, 1);
draw_surface_ext(global.layer, 30, 40, 2, 1, 90, 0x80FF80, 1);
draw_surface_stretched_ext(global.layer, 40, 4, 36, 16, 0xFF8080, 0.75);
draw_surface_part(global.layer, 2, 2, 6, 4, 80, 4);
draw_surface_part_ext(global.layer, 0, 4, 12, 4, 90, 4, 2, 3, 0x8080FF, 1);
draw_surface_general(global.layer, 2, 0, 8, 6, 120, 4, 2, 2, 0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 1);
draw_surface_general(global.layer, 0, 0, 12, 8, 150, 60, 1, 1, 180, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0.5);

if (global.steps == 1) {
    // A layer freed and then drawn: reported, nothing drawn.
    var gone = surface_create(4, 4);
    surface_free(gone);
    draw_surface_ext(gone, 60, 60, 1, 1, 0, 0xFFFFFF, 1);
    draw_surface_part(gone, 0, 0, 4, 4, 60, 60);
    draw_surface_tiled(gone, 0, 0);
    debug_message('freed ' + string(1 / texture_get_texel_height(surface_get_texture(gone))));
    // Sides no texture can have: no layer.
    debug_message('refused ' + string(surface_create_ext(-5, 10, 1)) + ' ' + string(surface_create_ext(20000, 8, 2)));
}
if (global.steps == 2) {
    // Stage 1 is bound beside stage 0 and goes back to none when the target is reset.
    surface_set_target(global.layer);
    surface_set_target_ext(1, global.pattern);
    var second = surface_get_target_stage(1);
    surface_reset_target();
    debug_message('targets ' + string(during == global.layer) + ' ' +
                  string(surface_get_target_stage(0) == application_surface) + ' ' +
                  string(surface_get_target_stage(4)) + ' ' + string(surface_get_target_stage(-1)) + ' ' + string(second == global.pattern) + ' ' +
                  string(surface_get_target_stage(1)));
    debug_message('texels ' + string(1 / texture_get_texel_height(tex)) + ' ' +
                  string(1 / texture_get_texel_height(surface_get_texture(global.pattern))) + ' ' +
                  string(1 / texture_get_texel_height(-1)));
    debug_message('pixel ' + string(surface_getpixel_ext(global.layer, 3, 1)));
}
)";

const char* const STEP = R"(
global.steps += 1;
if (global.steps == 2) debug_message('app ' + string(app_surface_is_enabled()));
if (global.steps == 3) app_surface_enable(false);
if (global.steps == 4) debug_message('app ' + string(app_surface_is_enabled()));
if (global.steps >= 5) game_end();
)";

const char* const MODEL = R"PY(
pic_path = sys.argv[1]
pic = picture(pic_path)
layer = np.repeat(np.repeat(pic, 2, axis=0), 2, axis=1)
pattern = np.zeros((3, 5, 4))
pattern[:] = (0, 0x80, 0xFF, 255)
pattern[1, 1:4] = (255, 255, 0, 255)
cv = Canvas(160, 120, 0x102030)

def byte(alpha): return int(alpha * 255)

part, whole = cv.part, cv.whole

def tiled(img, x, y, xs, ys, colour, alpha):
    """Tiles of the scaled size, the first from the rounded position moved back to the room's edge."""
    h, w = img.shape[:2]
    tw, th = int(w * xs), int(h * ys)
    def first(v, t):
        c = math.fmod(round(v), t)
        return c - t if c > 0 else c
    cy = first(y, th)
    while cy < 120:
        cx = first(x, tw)
        while cx < 160:
            part(img, 0, 0, w, h, cx, cy, xs, ys, 0, [with_byte(colour, round(alpha * 255))] * 4)
            cx += tw
        cy += th

tiled(pattern, 2.4, 0.6, 1, 1, 0xFFFFFF, 1)
tiled(layer, 5, 3, 2, 2, 0xFF80FF, 0.5)
whole(layer, 4, 4, 1, 2, 0, 0xFFFFFF, 1)
whole(layer, 30, 40, 2, 1, 90, 0x80FF80, 1)
whole(layer, 40, 4, 3, 2, 0, 0xFF8080, 0.75)
part(layer, 2, 2, 6, 4, 80, 4, 1, 1, 0, [rgba(0xFFFFFF)] * 4)
part(layer, 0, 4, 12, 4, 90, 4, 2, 3, 0, [rgba(0x8080FF)] * 4)
part(layer, 2, 0, 8, 6, 120, 4, 2, 2, 0, [rgba(k) for k in (0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000)])
part(layer, 0, 0, 12, 8, 150, 60, 1, 1, 180, [with_byte(0xFFFFFF, byte(0.5))] * 4)
for path in sys.argv[2:]:
    got, count, first = compare(path, cv, 1)
    print(count, first)
)PY";

TEST(PaintSurfacesGame, LayersTileStretchTurnAndCutAsTheKernelsSayWithAndWithoutTheApplicationSurface)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("paint_surfaces_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files["pic.png"] = picture;
    options.frames = {2, 4};
    const std::string game = game_listing::GameText("name=paint_surfaces width=160 height=120")
                                 .builtins("application_surface")
                                 .code("create", "global.steps = 0; global.layer = -1; global.pattern = -1;")
                                 .code("step", STEP)
                                 .code("draw", PAINT)
                                 .lines("sprite pic pic.png\nobject painter\nevent create 0 create\n"
                                        "event step 0 step\nevent draw 0 draw\n"
                                        "room only width=160 height=120 colour=0x102030\ninstance 0 0 painter\n")
                                 .text();
    const GameResult r = game_play("paint_surfaces", game, options);
    // The freed layer: three reports, and the game went on to its end.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_NE(r.output.find("Trying to use a surface that does not exist."), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("which does not exist"), std::string::npos) << r.describe();
    // A surface that is gone has no texture: its texel is 1.
    EXPECT_EQ(r.lines_after("freed "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("refused "), std::vector<std::string>{"-1 -1"}) << r.describe();
    // While set, the layer is stage 0's target; reset, the application surface is again (the room is
    // drawn into it) and stage 1 has none, nor have stages 4 and -1 (out of range); the
    // texels are the surfaces' own heights (none answers 1); the layer's pixel (3, 1) is the
    // picture's (1, 0): red 60, green 10, blue 170, opaque, as 0xAABBGGRR.
    EXPECT_EQ(r.lines_after("targets "), std::vector<std::string>{"1 1 -1 -1 1 -1"}) << r.describe();
    EXPECT_EQ(r.lines_after("texels "), std::vector<std::string>{"8 3 1"}) << r.describe();
    EXPECT_EQ(r.lines_after("pixel "), std::vector<std::string>{std::to_string(0xFFu << 24 | 170u << 16 | 10u << 8 | 60u)})
        << r.describe();
    EXPECT_EQ(r.lines_after("app "), (std::vector<std::string>{"1", "0"})) << r.describe();
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_TRUE(raster_model::run(MODEL, {dir + "/pic.png", r.frame_path(2), r.frame_path(4)}, out)) << out;
    EXPECT_EQ(out, "0 []\n0 []\n") << r.folder;
}

}  // namespace paint_surfaces_game
