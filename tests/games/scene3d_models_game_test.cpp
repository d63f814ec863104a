// tests/games/scene3d_models_game_test.cpp: the older systems' 3D interface as a game author uses it,
// played by the player in 3D mode. Primitives built vertex by vertex (every vertex form: normals,
// texture coordinates, given colours) under a perspective framing of the room, with lighting, fog,
// blending switched off and on, depth writes off and on and flat shading asked for; a recorded model
// of vertex forms, a strip, a floor, a wall, a cylinder, a cone and an ellipsoid under a camera set
// by projection_ext and then projection_lookat; the same model written to a buffer in its text form
// and read back into another model, which draws the same frame; 2D drawing at a depth under the
// room's orthographic 3D view and under a perspective one, and a model of texture vertices drawn
// with a sprite's frame. numpy projects every corner with the player's documented view and
// projection matrices and compares the pixels inside each shape.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// tiles.png: two 4 x 4 frames side by side, every texel distinct (frame f, texel (x, y)).
const char* const PICTURES = R"(
import sys
from PIL import Image
tiles = Image.new('RGBA', (8, 4))
for f in range(2):
    for y in range(4):
        for x in range(4):
            tiles.putpixel((4 * f + x, y), (50 * x + 30, 50 * y + 40, 90 + 120 * f, 255))
tiles.save(sys.argv[1] + '/tiles.png')
)";

// quad(x1, y1, x2, y2, z, colour, alpha): two triangles of one given colour in the plane z.
const char* const QUAD = R"(
if (typeof argument0 != 'number') return 0;
var c = argument5, a = argument6, z = argument4;
draw3d_primitive_begin(primitive_triangle_list);
draw3d_vertex_colour(argument0, argument1, z, c, a);
draw3d_vertex_colour(argument2, argument1, z, c, a);
draw3d_vertex_colour(argument0, argument3, z, c, a);
draw3d_vertex_colour(argument0, argument3, z, c, a);
draw3d_vertex_colour(argument2, argument1, z, c, a);
draw3d_vertex_colour(argument2, argument3, z, c, a);
draw3d_primitive_end();
return 0;
)";

const char* const CREATE = R"(
global.frame = 0;
global.steps = 0;
draw3d_start();
gpu_set_tex_filter(false);
// The room's own view is orthographic from now on (it shows in the fifth frame).
draw3d_set_perspective(false);
light_define_direction(0, 0, 0, 1, 0x808080);
light_enable(0, true);
light_set_ambient(0x202020);
// The model: draw-colour vertex forms, a strip of given colours, then the five shapes.
var m = model_create();
model_primitive_begin(m, primitive_triangle_list);
model_vertex(m, 8, 8, 0);
model_vertex_texture(m, 40, 8, 0, 1, 0);
model_vertex_normal(m, 8, 40, 0, 0, 0, -1);
model_vertex_normal_texture(m, 8, 40, 0, 0, 0, -1, 0, 1);
model_vertex_texture(m, 40, 8, 0, 1, 0);
model_vertex_normal_texture(m, 40, 40, 0, 0, 0, -1, 1, 1);
model_primitive_end(m);
var c = 0xFF8000;
model_primitive_begin(m, primitive_triangle_strip);
model_vertex_colour(m, 48, 8, 0, c, 1);
model_vertex_color(m, 48, 40, 0, c, 1);
model_vertex_texture_colour(m, 64, 8, 0, 0, 0, c, 1);
model_vertex_texture_color(m, 64, 40, 0, 0, 1, c, 1);
model_vertex_normal_colour(m, 80, 8, 0, 0, 0, -1, c, 1);
model_vertex_normal_color(m, 80, 40, 0, 0, 0, -1, c, 1);
model_vertex_normal_texture_colour(m, 96, 8, 0, 0, 0, -1, 1, 0, c, 1);
model_vertex_normal_texture_color(m, 96, 40, 0, 0, 0, -1, 1, 1, c, 1);
model_primitive_end(m);
model_floor(m, 8, 48, 0, 40, 80, 30, 1, 1);
model_wall(m, 48, 48, 0, 80, 80, 30, 1, 1);
model_cylinder(m, 96, 48, 0, 128, 80, 30, 1, 1, true, 12);
model_cone(m, 136, 48, 0, 168, 80, 30, 1, 1, true, 10);
model_ellipsoid(m, 176, 48, 0, 200, 80, 24, 1, 1, 8);
global.model = m;
// Its text form in a buffer: the version, the count, one line per command.
var b = buffer_create(256, buffer_grow, 1);
model_save_buffer(m, b);
var lines = 0;
repeat (25) {
    global.text[lines] = buffer_read(b, buffer_string);
    debug_message('text ' + global.text[lines]);
    lines++;
}
global.copy = model_create();
model_load_buffer(global.copy, b);
buffer_delete(b);
// The copy written again gives the same text.
b = buffer_create(256, buffer_grow, 1);
model_save_buffer(global.copy, b);
var same = 0;
for (var i = 0; i < 25; i++) same += buffer_read(b, buffer_string) == global.text[i];
debug_message('same lines ' + string(same));
buffer_delete(b);
// Wrong: a text whose first line is not the version loads nothing and leaves the model empty; a
// cleared model and a destroyed one draw nothing.
global.bad = model_create();
model_floor(global.bad, 104, 8, 0, 136, 40, 0, 1, 1);
var t = buffer_create(64, buffer_grow, 1);
buffer_write(t, buffer_string, '101');
buffer_write(t, buffer_string, '1');
buffer_write(t, buffer_string, '15 104 8 0 136 40 0 1 1 0 0');
model_load_buffer(global.bad, t);
buffer_delete(t);
global.cleared = model_create();
model_floor(global.cleared, 144, 8, 0, 176, 40, 0, 1, 1);
model_clear(global.cleared);
// A pane of given-colour texture vertices, drawn textured in frame 5: u runs along x, v along y.
global.pane = model_create();
model_primitive_begin(global.pane, primitive_triangle_strip);
model_vertex_texture_color(global.pane, 56, 8, 0, 0, 0, 0xFFFFFF, 1);
model_vertex_texture_colour(global.pane, 88, 8, 0, 1, 0, 0xFFFFFF, 1);
model_vertex_texture_color(global.pane, 56, 40, 0, 0, 1, 0xFFFFFF, 1);
model_vertex_texture_colour(global.pane, 88, 40, 0, 1, 1, 0xFFFFFF, 1);
model_primitive_end(global.pane);
global.floor = model_create();
model_floor(global.floor, 136, 4, 0, 200, 20, 0, 4, 1);
global.gone = model_create();
model_floor(global.gone, 184, 8, 0, 200, 40, 0, 1, 1);
model_destroy(global.gone);
)";

// Frames 1 and 2: primitives. Row one: a textured quad, two lit quads and a lit textured one, a
// triangle of three colours under flat shading; row two: fog, blending off and on over grey, and
// two pairs of overlapping squares without and with depth writes.
const char* const PRIMITIVES = R"(
projection_perspective(0, 0, 208, 88, 0);
var tex = sprite_frame_texture(tiles, 1);
draw3d_primitive_begin_texture(primitive_triangle_fan, tex);
draw3d_vertex_texture_colour(8, 8, 0, 0, 0, 0xFFFFFF, 1);
draw3d_vertex_texture_color(40, 8, 0, 1, 0, 0xFFFFFF, 1);
draw3d_vertex_normal_texture_colour(40, 40, 0, 0, 0, -1, 1, 1, 0xFFFFFF, 1);
draw3d_vertex_normal_texture_color(8, 40, 0, 0, 0, -1, 0, 1, 0xFFFFFF, 1);
draw3d_primitive_end();
lighting_enable(true);
draw_set_colour(0x3264C8);
draw3d_primitive_begin(primitive_triangle_strip);
draw3d_vertex_normal(48, 8, 0, 0, 0, -1);
draw3d_vertex_normal(80, 8, 0, 0, 0, -1);
draw3d_vertex_normal(48, 40, 0, 0, 0, -1);
draw3d_vertex_normal(80, 40, 0, 0, 0, -1);
draw3d_primitive_end();
draw3d_primitive_begin(primitive_triangle_strip);
draw3d_vertex_normal_colour(88, 8, 0, 0.6, 0, -0.8, 0xFAC864, 1);
draw3d_vertex_normal_color(120, 8, 0, 0.6, 0, -0.8, 0xFAC864, 1);
draw3d_vertex_normal_colour(88, 40, 0, 0.6, 0, -0.8, 0xFAC864, 1);
draw3d_vertex_normal_color(120, 40, 0, 0.6, 0, -0.8, 0xFAC864, 1);
draw3d_primitive_end();
draw_set_colour(0xFFFFFF);
draw3d_primitive_begin_texture(primitive_triangle_strip, sprite_frame_texture(tiles, 0));
draw3d_vertex_normal_texture(128, 8, 0, 0, 0, -1, 0, 0);
draw3d_vertex_normal_texture(160, 8, 0, 0, 0, -1, 1, 0);
draw3d_vertex_normal_texture(128, 40, 0, 0, 0, -1, 0, 1);
draw3d_vertex_normal_texture(160, 40, 0, 0, 0, -1, 1, 1);
draw3d_primitive_end();
lighting_enable(false);
draw3d_set_shading(false);
draw3d_primitive_begin(primitive_triangle_list);
draw3d_vertex_colour(168, 8, 0, 0x0000FF, 1);
draw3d_vertex_colour(200, 8, 0, 0x00FF00, 1);
draw3d_vertex_colour(168, 40, 0, 0xFF0000, 1);
draw3d_primitive_end();
draw3d_set_shading(true);
// Row two.
draw3d_set_fog(true, 0x00FF00, 0, 832);
draw3d_primitive_begin(primitive_triangle_strip);
draw3d_vertex_color(8, 48, 0, 0xFF0000, 1);
draw3d_vertex_color(40, 48, 0, 0xFF0000, 1);
draw3d_vertex_color(8, 80, 0, 0xFF0000, 1);
draw3d_vertex_color(40, 80, 0, 0xFF0000, 1);
draw3d_primitive_end();
draw3d_set_fog(false, 0, 0, 0);
draw_set_colour(0x808080);
draw3d_primitive_begin(primitive_triangle_fan);
draw3d_vertex(48, 48, 0);
draw3d_vertex(120, 48, 0);
draw3d_vertex(120, 80, 0);
draw3d_vertex(48, 80, 0);
draw3d_primitive_end();
draw3d_set_blend_enable(false);
quad(48, 48, 80, 80, 0, 0x0000FF, 0.5);
draw3d_set_blendenable(true);
quad(88, 48, 120, 80, 0, 0xFF0000, 0.5);
draw3d_set_zwrite(false);
quad(128, 48, 148, 68, -10, 0x0000FF, 1);
quad(138, 58, 158, 78, 10, 0x00FF00, 1);
draw3d_set_zwrite(true);
quad(168, 48, 188, 68, -10, 0x0000FF, 1);
quad(178, 58, 198, 78, 10, 0x00FF00, 1);
)";

// Frames 3, 4 and 6: the model, then its copy read back from the buffer (with the models that hold
// nothing, which draw nothing), then the model again moved and in another draw colour, under a
// camera that looks into the room from below it.
const char* const MODELS = R"(
projection_ext(0, 0, -500, 0, 0, 0, 1, 0, 0, 40, 208 / 88, 1, 1000);
projection_lookat(104, 190, -50, 104, 50, 15, 0, 0, -1);
draw_set_colour(0x5AA01E);
if (global.frame == 3) {
    model_draw(global.model, 0, 0, 0, -1);
} else if (global.frame == 6) {
    // Moved, in another draw colour: the vertices that took the draw colour take the new one.
    draw_set_colour(0x783CC8);
    model_draw(global.model, -20, -20, 10, -1);
} else {
    model_draw(global.copy, 0, 0, 0, -1);
    model_draw(global.bad, 0, 0, 0, -1);
    model_draw(global.cleared, 0, 0, 0, -1);
    model_draw(global.gone, 0, 0, 0, -1);
}
)";

// Frame 5: a rectangle at depth 160 under the room's own (orthographic) view, then one at depth 208
// under a perspective framing of the room, which halves it about the room's centre; then a long
// strip and a long fan with back faces culled.
const char* const DEPTHS = R"(
draw3d_set_depth(160);
draw_set_colour(0x00FFFF);
draw_rectangle(8, 8, 40, 40, false);
projection_perspective(0, 0, 208, 88, 0);
draw3d_set_depth(208);
draw_set_colour(0xFF00FF);
draw_rectangle(120, 8, 200, 40, false);
draw3d_set_depth(0);
// With back faces culled: a strip of 1200 vertices and a fan of 1500, both longer than one
// primitive holds, must go on unbroken and keep their winding.
draw3d_set_culling(true);
draw_set_colour(0xFFFFFF);
draw3d_primitive_begin(primitive_triangle_strip);
for (var i = 0; i < 1200; i++) draw3d_vertex(8 + 192 * (i div 2) / 599, i % 2 == 0 ? 56 : 72, 0);
draw3d_primitive_end();
draw_set_colour(0xFF8000);
draw3d_primitive_begin(primitive_triangle_fan);
draw3d_vertex(120, 12, 0);
for (var k = 0; k < 1499; k++) draw3d_vertex(120 + 10 * cos(2 * pi * k / 1498), 12 - 10 * sin(2 * pi * k / 1498), 0);
draw3d_primitive_end();
draw3d_set_culling(false);
// A model's shapes draw with texture repeat on: a floor four repeats wide shows the whole page twice
// (the page holds both frames). Repeat is off again after it: u up to 4 clamps to the page's edge.
draw_set_colour(0xFFFFFF);
model_draw(global.floor, 0, 0, 0, sprite_frame_texture(tiles, 0));
draw3d_primitive_begin_texture(primitive_triangle_strip, sprite_frame_texture(tiles, 0));
draw3d_vertex_texture(160, 28, 0, 0, 0);
draw3d_vertex_texture(192, 28, 0, 4, 0);
draw3d_vertex_texture(160, 40, 0, 0, 1);
draw3d_vertex_texture(192, 40, 0, 4, 1);
draw3d_primitive_end();
model_draw(global.pane, 0, 0, 0, sprite_frame_texture(tiles, 1));
// A texture value that names nothing draws untextured.
draw3d_primitive_begin_texture(primitive_triangle_strip, 99999);
draw3d_vertex_texture_colour(48, 0, 0, 0, 0, 0x00FFFF, 1);
draw3d_vertex_texture_colour(100, 0, 0, 1, 0, 0x00FFFF, 1);
draw3d_vertex_texture_colour(48, 6, 0, 0, 1, 0x00FFFF, 1);
draw3d_vertex_texture_colour(100, 6, 0, 1, 1, 0x00FFFF, 1);
draw3d_primitive_end();
)";

const char* const DRAW = R"(
global.frame += 1;
if (global.frame <= 2) primitives(0);
else if (global.frame == 5) depths(0);
else models(0);
)";

// The shared pipeline of the models: the look-at, perspective and orthographic matrices
// (row vectors, depth 0..1), a point's pixel position (x right, y down, the top of the picture at
// the top of the view volume), and convex polygons as masks with their edges left out.
const char* const PIPELINE = R"(
import sys
import numpy as np
from PIL import Image
W, H = 208, 88
def normalise(v):
    v = np.asarray(v, float); return v / np.linalg.norm(v)
def lookat(eye, at, up):
    z = normalise(np.subtract(at, eye)); x = normalise(np.cross(up, z)); y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = -np.dot(x, eye), -np.dot(y, eye), -np.dot(z, eye)
    return m
def perspective(w, h, zn, zf):
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1], m[2, 2], m[2, 3], m[3, 2] = 2 * zn / w, 2 * zn / h, zf / (zf - zn), 1, zn * zf / (zn - zf)
    return m
def perspective_fov(fov, aspect, zn, zf):
    ys = 1 / np.tan(fov / 2)
    m = perspective(2 * zn / (ys / aspect), 2 * zn / ys, zn, zf)
    return m
def ortho(w, h, zn, zf):
    m = np.identity(4)
    m[0, 0], m[1, 1], m[2, 2], m[3, 2] = 2 / w, 2 / h, 1 / (zf - zn), zn / (zn - zf)
    return m
def project(points, m):
    p = np.c_[np.asarray(points, float), np.ones(len(points))] @ m
    ndc = p[:, :2] / p[:, 3:]
    return np.c_[(ndc[:, 0] + 1) / 2 * W, (1 - ndc[:, 1]) / 2 * H]
ys, xs = np.mgrid[0:H, 0:W] + 0.5
def hull(p):
    p = sorted(map(tuple, np.round(p, 9)))
    def half(points):
        out = []
        for q in points:
            while len(out) >= 2 and (out[-1][0] - out[-2][0]) * (q[1] - out[-2][1]) - (out[-1][1] - out[-2][1]) * (q[0] - out[-2][0]) <= 0:
                out.pop()
            out.append(q)
        return out
    lower, upper = half(p), half(p[::-1])
    return np.array(lower[:-1] + upper[:-1])
def polygon(p):
    # Inside and sure masks of a convex polygon (any winding): sure pixels lie more than a pixel
    # from every edge, inside or out.
    p = np.asarray(p, float)
    if len(p) > 3: p = hull(p)
    d = []
    for a, b in zip(p, np.roll(p, -1, axis=0)):
        n = np.hypot(*(b - a))
        if n > 1e-9: d.append(((b[0] - a[0]) * (ys - a[1]) - (b[1] - a[1]) * (xs - a[0])) / n)
    d = np.array(d)
    area = np.sum(p[:, 0] * np.roll(p[:, 1], -1) - np.roll(p[:, 0], -1) * p[:, 1])
    if area < 0: d = -d
    inside = (d > 0).all(axis=0)
    near = (np.abs(d) < 1).any(axis=0) & (d > -1).all(axis=0)
    return inside, near
class Frame:
    def __init__(self):
        self.want = np.zeros((H, W, 3)); self.care = np.ones((H, W), bool); self.slack = np.zeros((H, W), int)
    def paint(self, corners, colour, slack=0):
        inside, near = polygon(corners)
        self.want[inside] = colour
        self.care &= ~near
        self.slack[inside] = np.maximum(self.slack[inside], slack)
        return inside
    def judge(self, path, name):
        got = np.asarray(Image.open(path).convert('RGB')).astype(int)
        bad = (np.abs(got - self.want).max(axis=2) > self.slack) & self.care
        b = np.argwhere(bad)
        if len(b):
            y, x = b[0]
            print('%s: %d pixels differ, first at (%d, %d): got %s want %s' % (name, len(b), x, y, list(got[y, x]), list(self.want[y, x])))
        return got
)";

// Frame 2 by the model. The framing puts the eye at (104, 44, -208) with the view volume 1 wide and
// 88 / 208 high at distance 1: the plane z = 0 fills the picture, larger y further up.
const char* const PRIMITIVES_MODEL = R"(
def primitives(folder, frame):
    tiles = np.asarray(Image.open(folder + '/tiles.png').convert('RGB')).astype(float)
    m = lookat((104, 44, -208), (104, 44, 0), (0, 1, 0)) @ perspective(1, 88 / 208, 1, 32000)
    f = Frame()
    def rect(x1, y1, x2, y2, z=0):
        return project([(x1, y1, z), (x2, y1, z), (x2, y2, z), (x1, y2, z)], m)
    def room_of_pixels():
        # The plane z = 0 fills the picture: pixel centres back to room coordinates.
        return xs / W * 208, (1 - ys / H) * 88
    rx, ry = room_of_pixels()
    # The textured quad: frame 1 of the tiles, its texels 8 pixels wide, a given white vertex colour.
    inside = f.paint(rect(8, 8, 40, 40), (0, 0, 0))
    u = np.clip(((rx - 8) / 32 * 4).astype(int), 0, 3); v = np.clip(((ry - 8) / 32 * 4).astype(int), 0, 3)
    f.want[inside] = tiles[v, 4 + u][inside]
    # Lighting: ambient 32 / 255 plus the light 128 / 255 times the normal's cosine to the light, times
    # the vertex colour (a draw colour keeps its red's low bit clear, a given one sets it).
    def lit(colour, cosine):
        return np.round(np.array(colour, float) * (32 + 128 * cosine) / 255)
    f.paint(rect(48, 8, 80, 40), lit((200, 100, 50), 1), 1)
    f.paint(rect(88, 8, 120, 40), lit((101, 200, 250), 0.8), 1)
    inside = f.paint(rect(128, 8, 160, 40), (0, 0, 0), 1)
    u = np.clip(((rx - 128) / 32 * 4).astype(int), 0, 3)
    f.want[inside] = np.round(tiles[v, u] * np.array([254, 255, 255]) / 255 * 160 / 255)[inside]
    # Flat shading asked for: the render state never reaches the device; the colours still blend.
    inside = f.paint(project([(168, 8, 0), (200, 8, 0), (168, 40, 0)], m), (0, 0, 0), 2)
    a = (rx - 168) / 32; b = (ry - 8) / 32
    weights = np.stack([1 - a - b, a, b], axis=-1)
    f.want[inside] = (weights @ np.array([[255, 0, 0], [0, 255, 0], [1, 0, 255]], float))[inside]
    # Fog: the plane lies 208 from the eye; 208 / 832 of the fog colour.
    f.paint(rect(8, 48, 40, 80), np.round(np.array([1, 0, 255]) * 0.75 + np.array([0, 255, 0]) * 0.25), 1)
    f.paint(rect(48, 48, 120, 80), (128, 128, 128))
    f.paint(rect(48, 48, 80, 80), (255, 0, 0))
    a = 127 / 255
    f.paint(rect(88, 48, 120, 80), np.round(np.array([1, 0, 255]) * a + 128 * (1 - a)), 1)
    # Depth writes off: the far green square covers the near red one where they meet; on: it does not.
    near_a, far_a = rect(128, 48, 148, 68, -10), rect(138, 58, 158, 78, 10)
    f.paint(near_a, (255, 0, 0)); f.paint(far_a, (1, 255, 0))
    near_b, far_b = rect(168, 48, 188, 68, -10), rect(178, 58, 198, 78, 10)
    f.paint(far_b, (1, 255, 0)); f.paint(near_b, (255, 0, 0))
    f.judge(frame, 'primitives')
    return f
)";

// Frames 3, 4 and 6 by the model: the camera of projection_lookat with the projection of
// projection_ext (40 degrees, the room's aspect, near 1, far 1000), every shape's corners or
// vertices from the shapes' formulas moved by the draw's position, each convex outline filled.
const char* const MODELS_MODEL = R"(
def models(path, draw_colour, at):
    m = lookat((104, 190, -50), (104, 50, 15), (0, 0, -1)) @ perspective_fov(np.radians(40), 208 / 88, 1, 1000)
    f = Frame()
    def put(points, colour):
        f.paint(project(np.asarray(points, float) + at, m), colour)
    # The primitives: a quad in the draw colour, a strip of a given colour (red's low bit set).
    put([(8, 8, 0), (40, 8, 0), (40, 40, 0), (8, 40, 0)], draw_colour)
    put([(48, 8, 0), (96, 8, 0), (96, 40, 0), (48, 40, 0)], (1, 128, 255))
    put([(8, 48, 0), (8, 80, 0), (40, 80, 30), (40, 48, 30)], draw_colour)
    put([(48, 48, 0), (80, 80, 0), (80, 80, 30), (48, 48, 30)], draw_colour)
    def rim(x1, y1, x2, y2, steps):
        j = np.arange(steps + 1)
        theta = (np.float32(2 * np.pi) * j.astype(np.float32) / np.float32(steps)).astype(np.float64)
        cx, cy, rx, ry = (x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / 2, (y2 - y1) / 2
        return cx + rx * np.cos(theta), cy + ry * np.sin(theta), cx, cy
    px, py, cx, cy = rim(96, 48, 128, 80, 12)
    put([(x, y, z) for x, y in zip(px, py) for z in (0, 30)], draw_colour)
    px, py, cx, cy = rim(136, 48, 168, 80, 10)
    put([(x, y, 0) for x, y in zip(px, py)] + [(cx, cy, 30)], draw_colour)
    j = np.arange(9); rings = 4
    c, s = np.cos(2 * np.pi * j / 8), np.sin(2 * np.pi * j / 8)
    points = []
    for i in range(rings + 1):
        t = np.pi * i / rings
        for cj, sj in zip(c, s):
            points.append((188 + 12 * np.sin(t) * cj, 64 + 16 * np.sin(t) * sj, 12 + 12 * np.cos(t)))
    put(points, draw_colour)
    return f.judge(path, 'model at %s' % (at,)), f
)";

// Frame 5 by the model: the room's 3D view without perspective is orthographic over the room, larger
// y further up; the perspective framing halves the rectangle at depth 208 about the room's centre.
// A filled rectangle reaches 0.6 past its right and bottom edges. The long strip is a band, the long
// fan a disc, in their draw colours (red's low bit clear). The pane of texture vertices shows the
// frame it is drawn with, u across and v up the picture.
const char* const DEPTHS_MODEL = R"(
def depths(folder, path):
    f = Frame()
    m = lookat((104, 44, -16000), (104, 44, 0), (0, 1, 0)) @ ortho(208, 88, 1, 32000)
    f.paint(project([(8, 8, 160), (40.6, 8, 160), (40.6, 40.6, 160), (8, 40.6, 160)], m), (255, 255, 0))
    m = lookat((104, 44, -208), (104, 44, 0), (0, 1, 0)) @ perspective(1, 88 / 208, 1, 32000)
    f.paint(project([(120, 8, 208), (200.6, 8, 208), (200.6, 40.6, 208), (120, 40.6, 208)], m), (255, 0, 255))
    f.paint(project([(8, 56, 0), (200, 56, 0), (200, 72, 0), (8, 72, 0)], m), (254, 255, 255))
    k = np.arange(1498)
    f.paint(project(np.c_[120 + 10 * np.cos(2 * np.pi * k / 1498), 12 + 10 * np.sin(2 * np.pi * k / 1498), 0 * k], m),
            (0, 128, 255))
    # The textured floor: u 0..4 over 64 pixels is the page (8 texels, u' = u / 2) twice, 4 pixels a
    # texel; the clamped quad: u 0..4 over 32 pixels, 2 pixels a texel, the page's last column after.
    tiles = np.asarray(Image.open(folder + '/tiles.png').convert('RGB')).astype(float)
    rx, ry = xs / W * 208, (1 - ys / H) * 88
    inside = f.paint(project([(136, 4, 0), (200, 4, 0), (200, 20, 0), (136, 20, 0)], m), (0, 0, 0))
    col = ((rx - 136) / 4).astype(int) % 8; row = np.clip(((ry - 4) / 4).astype(int), 0, 3)
    f.want[inside] = (tiles[row, col] * np.array([254, 255, 255]) / 255).round()[inside]
    inside = f.paint(project([(160, 28, 0), (192, 28, 0), (192, 40, 0), (160, 40, 0)], m), (0, 0, 0))
    col = np.clip(((rx - 160) / 2).astype(int), 0, 7); row = np.clip(((ry - 28) / 3).astype(int), 0, 3)
    f.want[inside] = (tiles[row, col] * np.array([254, 255, 255]) / 255).round()[inside]
    f.paint(project([(48, 0, 0), (100, 0, 0), (100, 6, 0), (48, 6, 0)], m), (255, 255, 0))
    # The pane: frame 1 of the tiles, u along x and v along y, 8 pixels a texel, given white.
    inside = f.paint(project([(56, 8, 0), (88, 8, 0), (88, 40, 0), (56, 40, 0)], m), (0, 0, 0))
    col = np.clip(((rx - 56) / 8).astype(int), 0, 3); row = np.clip(((ry - 8) / 8).astype(int), 0, 3)
    f.want[inside] = tiles[row, 4 + col][inside]
    f.judge(path, 'depths')
    return f
)";

// Runs the four judges over the frames: the folder, then frames 2 to 6.
const char* const JUDGE = R"(
folder, frames = sys.argv[1], sys.argv[2:]
checked = int(primitives(folder, frames[0]).care.sum())
got3, f = models(frames[1], (30, 160, 90), (0, 0, 0))
checked += int(f.care.sum())
got4 = np.asarray(Image.open(frames[2]).convert('RGB')).astype(int)
print('copy differs', int((got3 != got4).any(axis=2).sum()))
checked += int(depths(folder, frames[3]).care.sum())
checked += int(models(frames[4], (200, 60, 120), (-20, -20, 10))[1].care.sum())
print('checked', checked)
)";

TEST(Scene3dModelsGame, PrimitivesModelsAndDepthsDrawWhatTheirFormulasGive)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string log;
    GameOptions options;
    options.files = game_pictures::files_made_by_python(PICTURES, {"tiles.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {2, 3, 4, 5, 6};
    GameText game("name=scene3d systems=1 width=208 height=88");
    for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{{"primitive_triangle_list", 4},
                                                                                  {"primitive_triangle_strip", 5},
                                                                                  {"primitive_triangle_fan", 6},
                                                                                  {"buffer_grow", 1},
                                                                                  {"buffer_string", 11},
                                                                                  {"pi", 3.14159265358979323846}})
        game.constant(name, value);
    const std::string text =
        game.script("quad", 7, QUAD)
            .script("primitives", 1, std::string("if (typeof argument0 != 'number') return 0;\n") + PRIMITIVES)
            .script("models", 1, std::string("if (typeof argument0 != 'number') return 0;\n") + MODELS)
            .script("depths", 1, std::string("if (typeof argument0 != 'number') return 0;\n") + DEPTHS)
            .code("create", CREATE)
            .code("draw", DRAW)
            .code("step", "global.steps += 1;\nif (global.steps == 7) game_end();\n")
            .lines("sprite tiles tiles.png frames=2\n"
                   "object stage\nevent create 0 create\nevent draw 0 draw\nevent step 0 step\n"
                   "room only width=208 height=88 colour=0x000000\ninstance 0 0 stage\n")
            .text();
    const GameResult r = game_play("scene3d", text, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    game_pictures::keep_for_inspection(r.folder);
    // The text form: version, command count, then the commands; the shapes keep their integer fields.
    EXPECT_EQ(r.lines_after("text "),
              (std::vector<std::string>{"100",
                                        "23",
                                        "0 4 0 0 0 0 0 0 0 0 0",
                                        "2 8 8 0 0 0 0 0 0 0 0",
                                        "4 40 8 0 1 0 0 0 0 0 0",
                                        "6 8 40 0 0 0 -1 0 0 0 0",
                                        "8 8 40 0 0 0 -1 0 1 0 0",
                                        "4 40 8 0 1 0 0 0 0 0 0",
                                        "8 40 40 0 0 0 -1 1 1 0 0",
                                        "1 0 0 0 0 0 0 0 0 0 0",
                                        "0 5 0 0 0 0 0 0 0 0 0",
                                        "3 48 8 0 16744448 1 0 0 0 0 0",
                                        "3 48 40 0 16744448 1 0 0 0 0 0",
                                        "5 64 8 0 0 0 16744448 1 0 0 0",
                                        "5 64 40 0 0 1 16744448 1 0 0 0",
                                        "7 80 8 0 0 0 -1 16744448 1 0 0",
                                        "7 80 40 0 0 0 -1 16744448 1 0 0",
                                        "9 96 8 0 0 0 -1 1 0 16744448 1",
                                        "9 96 40 0 0 0 -1 1 1 16744448 1",
                                        "1 0 0 0 0 0 0 0 0 0 0",
                                        "15 8 48 0 40 80 30 1 1 0 0",
                                        "14 48 48 0 80 80 30 1 1 0 0",
                                        "11 96 48 0 128 80 30 1 1 1 12",
                                        "12 136 48 0 168 80 30 1 1 1 10",
                                        "13 176 48 0 200 80 24 1 1 8 0"}))
        << r.describe();
    EXPECT_EQ(r.lines_after("same lines "), std::vector<std::string>{"25"}) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(std::string(PIPELINE) + PRIMITIVES_MODEL + MODELS_MODEL + DEPTHS_MODEL + JUDGE,
                                {r.folder, r.frame_path(2), r.frame_path(3), r.frame_path(4), r.frame_path(5),
                                 r.frame_path(6)},
                                out))
        << out;
    EXPECT_EQ(out.substr(0, 23), "copy differs 0\nchecked ") << out;
}

}  // namespace
