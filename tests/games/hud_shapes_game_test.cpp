// tests/games/hud_shapes_game_test.cpp: a game's head-up display drawn by hand, played by the player:
// a health bar of corner colours in its outline with a translucent orb over it, a three-colour
// triangle and an outlined one, orbs (a centre-to-edge circle, a plain one in the draw colour with its
// outline, an ellipse), round rectangles plain and in colours, filled and outlined, points and lines
// (a two-colour line, wide lines in one and two colours, one of them slanted), a button raised and
// one pressed, two primitives of the game's own: a triangle of vertex colours, one half transparent,
// and a strip textured with a sprite's frame and tinted, and a panel whose radii exceed it (an
// ellipse). A primitive begun with a texture value that names no texture ends the game with an error. The frame equals a numpy model
// that draws every shape from the shapes' formulas (the shape offset, the circle tables, the round
// rectangle's corner arcs, the wide line's normal); pixels lines and points may light are left out of
// the exact comparison and checked to show the line's colour.
//
// The spellings of one routine: the game calls draw_set_color, draw_rectangle_color,
// draw_triangle_color, draw_circle_color, draw_ellipse_color, draw_roundrect_color,
// draw_roundrect_color_ext, draw_point_color, draw_line_color, draw_line_width_color,
// draw_vertex_color and draw_vertex_texture_color beside draw_rectangle_colour, draw_triangle_colour,
// draw_circle_colour, draw_roundrect_colour, draw_roundrect_colour_ext, draw_point_colour,
// draw_line_colour, draw_line_width_colour, draw_vertex_colour and draw_vertex_texture_colour, and
// each spelling draws what the model draws for the routine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/raster_model.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace hud_shapes_game {

const char* const HUD = R"(
// The health bar: red to green along the top, darker along the bottom, in a white outline, with a
// half-transparent orb over it.
draw_rectangle_colour(10, 10, 89, 19, 0x0000FF, 0x00FF00, 0x008000, 0x000080, false);
draw_rectangle_color(6, 6, 93, 23, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, true);
draw_set_alpha(0.5);
draw_circle_colour(50, 14, 4, 0xFFFFFF, 0xFF0000, false);
draw_set_alpha(1);
// The mana triangle and an outlined one.
draw_triangle_colour(100, 10, 140, 10, 100, 40, 0xFF0000, 0x00FF00, 0x0000FF, false);
draw_triangle_color(150, 42, 190, 42, 170, 52, 0x00FFFF, 0x00FFFF, 0x00FFFF, true);
// Orbs.
draw_circle_colour(30, 50, 15, 0xFFFFFF, 0x800000, false);
draw_set_color(0x00FFFF);
draw_circle(70, 50, 10, false);
draw_circle(70, 50, 14, true);
draw_ellipse_color(90, 46, 130, 64, 0x00FF00, 0x004000, false);
// Panels.
draw_roundrect_ext(140, 56, 190, 76, 12, 8, false);
draw_roundrect_colour(10, 70, 60, 95, 0xFF00FF, 0x400040, false);
draw_roundrect_color_ext(70, 70, 120, 95, 20, 16, 0x80FF00, 0x408000, false);
draw_roundrect_colour_ext(10, 100, 60, 118, 10, 10, 0, 0xFFFFFF, true);
// Points and lines.
draw_point(150, 10);
draw_point_colour(156, 10, 0x00FF00);
draw_line_colour(150, 20, 190, 20, 0x0000FF, 0xFF0000);
draw_line_width(150, 26, 190, 26, 4);
draw_line_width_colour(150, 34, 190, 34, 6, 0x00FF00, 0xFF00FF);
draw_line_width_color(10, 145, 60, 125, 5, 0xFFFFFF, 0x0000FF);
// Buttons in the draw colour: raised and pressed.
draw_set_colour(0x808000);
draw_button(130, 80, 170, 95, true);
draw_button(175, 80, 195, 95, false);
// The game's own primitives.
draw_primitive_begin(primitive_triangle_list);
draw_vertex_colour(70, 125, 0x0000FF, 1);
draw_vertex_color(110, 125, 0x00FF00, 1);
draw_vertex_colour(70, 145, 0xFF0000, 0.5);
draw_primitive_end();
draw_primitive_begin_texture(primitive_triangle_strip, sprite_frame_texture(pic, 0));
draw_vertex_texture_colour(120, 105, 0, 0, 0xFFFFFF, 1);
draw_vertex_texture_color(144, 105, 1, 0, 0xFFFFFF, 1);
draw_vertex_texture_colour(120, 121, 0, 1, 0x80FF80, 1);
draw_vertex_texture_colour(144, 121, 1, 1, 0x80FF80, 1);
draw_primitive_end();
draw_set_colour(0xFFFFFF);
// A panel with radii wider than itself is an ellipse.
draw_roundrect_colour_ext(150, 100, 190, 120, 100, 100, 0x0080FF, 0x004080, false);
// The spellings without a u: an orb and a panel in two colours, a point and a two-colour line.
draw_circle_color(78, 110, 8, 0x40C0FF, 0x004080, false);
draw_roundrect_color(92, 100, 116, 120, 0xFFC040, 0x802000, false);
draw_point_color(156, 130, 0xFF00FF);
draw_line_color(150, 140, 190, 140, 0xFF8000, 0x00FF80);
// Once the frame is shown: a texture value that names no texture ends the game with an error.
if (global.steps == 3) draw_primitive_begin_texture(primitive_triangle_strip, 12345);
)";

// The same display by the shapes' formulas. Prints the pixels that differ and, per line, how many
// pixels of its band show its colour.
const char* const MODEL = R"PY(
frame, pic_path = sys.argv[1], sys.argv[2]
cv = Canvas(200, 150, 0x202020)
O = 0.6  # the shape offset
N = 24   # the circle precision
COS = [math.cos(2 * math.pi * i / N) for i in range(N)] + [1.0]
SIN = [math.sin(2 * math.pi * i / N) for i in range(N)] + [0.0]
draw_alpha = 255
def c(colour): return with_byte(colour, draw_alpha)
def nudge(v): return v + 0.01 if v == math.floor(v) else v

def rect_kernel(x1, y1, x2, y2, cols, outline):
    x2 += O; y2 += O
    x1, x2 = sorted((x1, x2)); y1, y2 = sorted((y1, y2))
    x2, y2 = nudge(x2), nudge(y2)
    p = [(x1, y1), (x2, y1), (x2, y2), (x1, y2)]
    if outline: cv.line(p + [p[0]], c(cols[0]))
    else: cv.fan(p[0], p[1:], [c(k) for k in cols])

def rectangle(x1, y1, x2, y2, colour):
    x1, x2 = sorted((x1, x2)); y1, y2 = sorted((y1, y2))
    x2 += O; y2 += O
    cv.quad([(x1, y1), (x2, y1), (x2, y2), (x1, y2)], [c(colour)] * 4)

def triangle(p, cols, outline):
    p = [(x + O, y + O) for x, y in p]
    if outline: cv.line(p + [p[0]], c(cols[0]))
    else: cv.fan(p[0], p[1:], [c(k) for k in cols])

def ellipse(x1, y1, x2, y2, centre, edge, outline):
    x1 += O; y1 += O; x2 += O; y2 += O
    cx, cy, rx, ry = (x1 + x2) / 2, (y1 + y2) / 2, abs(x1 - x2) / 2, abs(y1 - y2) / 2
    ring = [(cx + COS[i] * rx, cy + SIN[i] * ry) for i in range(N + 1)]
    if outline: cv.line(ring, c(edge))
    else: cv.fan((cx, cy), ring, [c(centre)] + [c(edge)] * (N + 1), closed=True)

def circle(x, y, r, centre, edge, outline): ellipse(x - r, y - r, x + r, y + r, centre, edge, outline)

def roundrect(x1, y1, x2, y2, xr, yr, centre, edge, outline):
    x1, x2 = sorted((x1, x2)); y1, y2 = sorted((y1, y2))
    x2, y2 = nudge(x2), nudge(y2)
    x1 += O; y1 += O; x2 += O; y2 += O
    w, h = abs(x2 - x1), abs(y2 - y1)
    rx, ry = min(w, xr), min(h, yr)
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
    hx, hy = (w - rx) / 2, (h - ry) / 2
    q = N // 4
    v = [(cx, cy)]
    for k, (kx, ky) in enumerate([(cx + hx, cy + hy), (cx - hx, cy + hy), (cx - hx, cy - hy), (cx + hx, cy - hy)]):
        for i in range(k * q, (k + 1) * q + 1):
            v.append((kx + COS[i] * rx / 2, ky + SIN[i] * ry / 2))
    v.append(v[1])
    if outline: cv.line(v[1:], c(edge))
    else: cv.fan(v[0], v[1:], [c(centre)] + [c(edge)] * (len(v) - 1), closed=True)

def wide_line(x1, y1, x2, y2, width, c1, c2):
    length = math.hypot(x2 - x1, y2 - y1)
    x1 += O; y1 += O; x2 += O; y2 += O
    nx, ny = (y2 - y1) * width / 2 / length, (x2 - x1) * width / 2 / length
    p = [(x1 - nx, y1 + ny), (x2 - nx, y2 + ny), (x2 + nx, y2 - ny), (x1 + nx, y1 - ny)]
    cv.fan(p[0], p[1:], [c(c1), c(c2), c(c2), c(c1)])

def button(x1, y1, x2, y2, up, colour):
    light, dark = 0xFFFFFF, 0x808080
    triangle([(x1, y1), (x2, y1), (x1, y2)], [light if up else dark] * 3, False)
    triangle([(x1, y2), (x2, y1), (x2, y2)], [dark if up else light] * 3, False)
    rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, colour)

rect_kernel(10, 10, 89, 19, [0x0000FF, 0x00FF00, 0x008000, 0x000080], False)
rect_kernel(6, 6, 93, 23, [0xFFFFFF] * 4, True)
draw_alpha = 127
circle(50, 14, 4, 0xFFFFFF, 0xFF0000, False)
draw_alpha = 255
triangle([(100, 10), (140, 10), (100, 40)], [0xFF0000, 0x00FF00, 0x0000FF], False)
triangle([(150, 42), (190, 42), (170, 52)], [0x00FFFF] * 3, True)
circle(30, 50, 15, 0xFFFFFF, 0x800000, False)
circle(70, 50, 10, 0x00FFFF, 0x00FFFF, False)
circle(70, 50, 14, 0x00FFFF, 0x00FFFF, True)
ellipse(90, 46, 130, 64, 0x00FF00, 0x004000, False)
roundrect(140, 56, 190, 76, 12, 8, 0x00FFFF, 0x00FFFF, False)
roundrect(10, 70, 60, 95, 10, 10, 0xFF00FF, 0x400040, False)
roundrect(70, 70, 120, 95, 20, 16, 0x80FF00, 0x408000, False)
roundrect(10, 100, 60, 118, 10, 10, 0, 0xFFFFFF, True)
cv.line([(150 + O, 10 + O)], c(0x00FFFF))
cv.line([(156 + O, 10 + O)], c(0x00FF00))
def two_colour_line(x1, x2, y, c1, c2):
    # A level line lies inside its row: its inner pixels take the colour where their centres are.
    cv.line([(x1 + O, y + O), (x2 + O, y + O)], c(c1))
    for x in range(x1 + 2, x2 - 1):
        t = (x + 0.5 - (x1 + O)) / (x2 - x1)
        cv.f[y, x] = np.round(np.array(rgba(c1)[:3]) * (1 - t) + np.array(rgba(c2)[:3]) * t)
        cv.care[y, x] = True
two_colour_line(150, 190, 20, 0x0000FF, 0xFF0000)
wide_line(150, 26, 190, 26, 4, 0x00FFFF, 0x00FFFF)
wide_line(150, 34, 190, 34, 6, 0x00FF00, 0xFF00FF)
wide_line(10, 145, 60, 125, 5, 0xFFFFFF, 0x0000FF)
button(130, 80, 170, 95, True, 0x808000)
button(175, 80, 195, 95, False, 0x808000)
cv.fan((70, 125), [(110, 125), (70, 145)], [rgba(0x0000FF), rgba(0x00FF00), rgba(0xFF0000, 127 / 255)])
pic = picture(pic_path)
tl, tr, bl, br = (120, 105), (144, 105), (120, 121), (144, 121)
white, green = rgba(0xFFFFFF), rgba(0x80FF80)
cv.triangles([(tl, tr, bl), (tr, bl, br)], [(tl, tr), (tr, br), (br, bl), (bl, tl)],
             [(white, white, green), (white, green, green)], [((0, 0), (6, 0), (0, 4)), ((6, 0), (0, 4), (6, 4))], pic)
roundrect(150, 100, 190, 120, 100, 100, 0x0080FF, 0x004080, False)
circle(78, 110, 8, 0x40C0FF, 0x004080, False)
roundrect(92, 100, 116, 120, 10, 10, 0xFFC040, 0x802000, False)
cv.line([(156 + O, 130 + O)], c(0xFF00FF))
two_colour_line(150, 190, 140, 0xFF8000, 0x00FF80)
got, count, first = compare(frame, cv, 2)
print(count, first)
print('ink', *ink(got, cv, 2))
)PY";

TEST(HudShapesGame, EveryShapeOfTheDisplayLandsWhereItsFormulaPutsIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("hud_shapes_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files["pic.png"] = picture;
    options.frames = {2};
    const std::string game = game_listing::GameText("name=hud_shapes width=200 height=150")
                                 .constant("primitive_triangle_list", 4)
                                 .constant("primitive_triangle_strip", 5)
                                 .code("create", "global.steps = 0;")
                                 .code("step", "global.steps += 1; if (global.steps >= 5) game_end();")
                                 .code("draw", HUD)
                                 .lines("sprite pic pic.png\nobject hud\nevent create 0 create\nevent step 0 step\n"
                                        "event draw 0 draw\nroom only width=200 height=150 colour=0x202020\n"
                                        "instance 0 0 hud\n")
                                 .text();
    const GameResult r = game_play("hud_shapes", game, options);
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_NE(r.output.find("draw_primitive_begin_texture: 12345 is not a texture"), std::string::npos) << r.describe();
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_TRUE(raster_model::run(MODEL, {r.frame_path(2), dir + "/pic.png"}, out)) << out;
    const size_t split = out.find("\nink ");
    ASSERT_NE(split, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, split), "0 []") << r.folder;
    // Each outline and point lights pixels of its own colour: the outlines along their whole length
    // (about one pixel per pixel of length), the points one pixel each; the two-colour line's inner
    // pixels are in the exact comparison.
    std::istringstream ink(out.substr(split + 5));
    const int least[] = {150, 70, 60, 90, 1, 1, 0, 1, 0};
    for (int want : least) {
        int got = -1;
        ink >> got;
        EXPECT_GE(got, want) << out;
    }
}

}  // namespace hud_shapes_game
