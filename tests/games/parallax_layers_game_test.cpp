// tests/games/parallax_layers_game_test.cpp: a parallax level made of layer elements, played by the
// player. A stretched sky under a haze of plain colour; a tiled, tinted, half-transparent strip of
// hills that scrolls by its layer's speeds and animates; a tilemap moved by script; tile and sprite
// elements cut, scaled, tinted, faded, re-pointed at other sprites, turned and moved; a layer whose
// end script draws a marker after the layer's elements; a shader over the layer of the hero; a
// layer of ghosts whose instances are destroyed; a hidden layer and a hidden element. Frames 1 and
// 3 are compared with a numpy model of the same scene; the getters read back their setters, and
// the getters asked about elements or layers that are not there answer their documented values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using game_pictures::files_made_by_python;
using views_games::frame_differs;

// Every picture's pixels are distinct, so that a tile cut from the wrong place, a wrong frame or a
// mirrored quad shows. Frames of a strip lie side by side.
const char* const PARALLAX_PICTURES = R"(
import sys
from PIL import Image
def picture(name, w, h, f):
    img = Image.new('RGBA', (w, h))
    for y in range(h):
        for x in range(w):
            img.putpixel((x, y), f(x, y) + (255,))
    img.save(sys.argv[1] + '/' + name)
picture('sky.png', 16, 6, lambda x, y: (30 + 12 * x, 40 + 30 * y, 60 + 100 * (x // 8)))
picture('hills.png', 16, 8, lambda x, y: (220 - 12 * x, 30 + 20 * y, 90 + 80 * (x // 8)))
picture('crate.png', 12, 4, lambda x, y: (20 + 18 * x, 10 + 60 * y, 30 + 150 * (x // 6)))
picture('tree.png', 4, 4, lambda x, y: (0, 200, 0))
picture('bricks.png', 16, 16, lambda x, y: (10 + 15 * x, 10 + 15 * y, 120))
picture('mark.png', 4, 4, lambda x, y: (255, 255, 40 * x))
picture('hero.png', 8, 8, lambda x, y: (250, 30 * x, 30 * y))
picture('ghost.png', 6, 6, lambda x, y: (100, 110, 250))
picture('ground.png', 24, 8, lambda x, y: (10 * x + 5, 255 - 25 * y, 100 + 50 * (x // 8)))
)";

const char* const PARALLAX_PICTURE_NAMES[] = {"sky.png",   "hills.png", "crate.png", "tree.png", "bricks.png",
                                     "mark.png",  "hero.png",  "ghost.png", "ground.png"};

// A shader that swaps the red and blue of what it draws.
const char* const SWAP_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 3) in vec2 in_TextureCoord;
uniform mat4 u_matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = u_matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
const char* const SWAP_FRAGMENT = R"(#version 330 core
uniform sampler2D u_base_texture;
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main()
{
    vec4 c = v_colour * texture(u_base_texture, v_uv);
    o_colour = vec4(c.b, c.g, c.r, c.a);
}
)";

// The set-up, in the boss's create event: every element and layer is changed once here; the step
// event moves the first tile and the tilemap every step, and in step 2 destroys the ghosts and turns
// the sprite element.
const char* const PARALLAX_SETUP = R"(
global.t = 0;
var far = layer_background_get_id('Far');
layer_background_set_stretch(far, true);
layer_background_set_image_index(far, 1);
layer_background_set_image_speed(far, 0);
var cover = layer_background_create('Far', hills);
layer_background_set_htiled(cover, true);
layer_background_set_vtiled(cover, true);
layer_background_set_yscale(cover, 3);
layer_background_set_visible(cover, false);
debug_message('far ' + string(layer_background_get_stretch(far)) + ' ' +
              string(layer_background_get_vtiled(far)) + ' ' + string(layer_background_get_yscale(far)) + ' ' +
              string(layer_background_get_stretch(cover)) + ' ' +
              string(layer_background_get_vtiled(cover)) + ' ' + string(layer_background_get_yscale(cover)) + ' ' +
              string(layer_background_get_blend(cover)));
debug_message('no background ' + string(layer_background_get_stretch(99999)) + ' ' +
              string(layer_background_get_vtiled(99999)) + ' ' + string(layer_background_get_yscale(99999)));

layer_create(350, 'Haze');
var haze = layer_background_create('Haze', -1);
layer_background_set_blend(haze, 0x0080FF);
layer_background_set_alpha(haze, 0.25);

layer_create(300, 'Hills');
var h = layer_background_create('Hills', hills);
layer_background_set_htiled(h, true);
layer_background_set_xscale(h, 2);
layer_background_set_yscale(h, 2);
layer_background_set_blend(h, 0x40C0FF);
layer_background_set_alpha(h, 0.5);
layer_background_set_image_speed(h, 30);
layer_set_y('Hills', 20);
layer_set_hspeed('Hills', -3);
layer_set_vspeed('Hills', 1);
global.h = h;
debug_message('hills ' + string(layer_get_y('Hills')) + ' ' + string(layer_get_hspeed('Hills')) + ' ' +
              string(layer_get_vspeed('Hills')) + ' ' + string(layer_background_get_yscale(h)));
debug_message('no layer ' + string(layer_get_y('Nope')) + ' ' + string(layer_get_hspeed('Nope')) + ' ' +
              string(layer_get_vspeed('Nope')) + ' ' + string(layer_get_end_script('Nope')) + ' ' +
              string(layer_get_shader('Nope')));
layer_set_y('Nope', 5);

global.map = tilemap_get_id('Ground');
tilemap_set_y(global.map, 36);
debug_message('map ' + string(tilemap_get_x(global.map)) + ' ' + string(tilemap_get_y(global.map)) + ' ' +
              string(tilemap_get_tile_height(global.map)) + ' ' + string(tilemap_get_x(99999)) + ' ' +
              string(tilemap_get_y(99999)) + ' ' + string(tilemap_get_tile_height(99999)));

var els = layer_get_all_elements('Props');
var t0 = els[0];
layer_tile_set_region(t0, 4, 4, 6, 5);
layer_tile_set_xscale(t0, 2);
layer_tile_set_yscale(t0, 2);
global.t0 = t0;
var t1 = layer_tile_create('Props', 0, 0, bricks, 0, 0, 8, 8);
layer_tile_set_sprite(t1, crate);
layer_tile_set_region(t1, 1, 1, 4, 3);
layer_tile_set_x(t1, 44);
layer_tile_set_y(t1, 4);
layer_tile_set_xscale(t1, 3);
layer_tile_set_yscale(t1, 2);
layer_tile_set_alpha(t1, 0.5);
var t2 = layer_tile_create('Props', 34, 32, bricks, 3, 2, 5, 5);
layer_tile_set_xscale(t2, 1.6);
layer_tile_set_yscale(t2, 1.4);
debug_message('tile ' + string(layer_tile_get_x(t0)) + ' ' + string(layer_tile_get_y(t0)) + ' ' +
              string(layer_tile_get_sprite(t1) == crate) + ' ' + string(layer_tile_get_x(t1)) + ' ' +
              string(layer_tile_get_y(t1)) + ' ' + string(layer_tile_get_xscale(t1)) + ' ' +
              string(layer_tile_get_yscale(t1)) + ' ' + string(layer_tile_get_alpha(t1)));

var s = layer_sprite_get_id('Props', 'tree');
layer_sprite_set_sprite(s, crate);
layer_sprite_set_image_index(s, 1);
layer_sprite_set_image_speed(s, 0);
layer_sprite_set_xscale(s, 2);
layer_sprite_set_yscale(s, 3);
layer_sprite_set_blend(s, 0x80FFFF);
layer_sprite_set_alpha(s, 0.75);
layer_sprite_set_x(s, 24);
layer_sprite_set_y(s, 6);
global.s = s;
debug_message('sprite ' + string(layer_sprite_get_sprite(s) == crate) + ' ' + string(layer_sprite_get_yscale(s)));
debug_message('no element ' + string(layer_sprite_get_sprite(99999)) + ' ' +
              string(layer_sprite_get_yscale(99999)) + ' ' + string(layer_sprite_get_sprite(far)) + ' ' +
              string(layer_tile_get_alpha(99999)) + ' ' + string(layer_tile_get_sprite(s)) + ' ' +
              string(layer_tile_get_x(s)) + ' ' + string(layer_tile_get_y(s)) + ' ' +
              string(layer_tile_get_xscale(s)) + ' ' + string(layer_tile_get_yscale(s)));

layer_set_end_script('Props', asset_get_index('props_end'));
layer_set_shader('Actors', swap);
layer_set_visible('Veil', false);
debug_message('layers ' + string(layer_get_end_script('Props') == asset_get_index('props_end')) + ' ' +
              string(layer_get_shader('Actors')) + ' ' + string(layer_get_visible('Veil')));
)";

const char* const PARALLAX_STEP = R"(
global.t += 1;
layer_tile_set_x(global.t0, layer_tile_get_x(global.t0) + 1);
tilemap_set_y(global.map, tilemap_get_y(global.map) - 2);
if (global.t == 1) debug_message('animation ' + string(layer_background_get_image_index(global.h)));
if (global.t == 2) {
    layer_destroy_instances('Ghosts');
    layer_destroy_instances('Nope');
    layer_sprite_set_angle(global.s, 90);
    layer_sprite_set_x(global.s, 20);
    layer_sprite_set_y(global.s, 46);
}
if (global.t == 3) {
    debug_message('later ' + string(layer_get_y('Hills')) + ' ' + string(layer_get_x('Hills')) + ' ' +
                  string(tilemap_get_y(global.map)) + ' ' + string(layer_tile_get_x(global.t0)) + ' ' +
                  string(instance_number(ghost)) + ' ' + string(instance_number(hero)));
}
if (global.t == 4) game_end();
)";

// The end script of layer Props: in the draw event's layer walk it draws the marker; in the first
// frame it also says in which draw passes it ran.
const char* const PROPS_END = R"(
if (event_type == 8 && event_number == 0) draw_sprite(mark, 0, 56, 40);
if (global.t == 1) debug_message('end script ' + string(event_type) + ' ' + string(event_number));
)";

std::string parallax_game()
{
    return GameText("name=parallax systems=2 width=64 height=48")
        .builtins("event_type event_number id")
        .constant("swap", 0)
        .code("setup", PARALLAX_SETUP)
        .code("tick", PARALLAX_STEP)
        .script("props_end", 0, PROPS_END)
        .code("ghost_gone", "debug_message('ghost gone ' + string(id) + ' in step ' + string(global.t));")
        .lines(R"(
sprite sky sky.png frames=2
sprite hills hills.png frames=2
sprite crate crate.png frames=2
sprite tree tree.png
sprite bricks bricks.png
sprite mark mark.png
sprite spr_hero hero.png
sprite spr_ghost ghost.png
tileset ground ground.png tile_width=8 tile_height=8
shader swap vertex_file=swap.vert fragment_file=swap.frag
object boss
event create 0 setup
event step 0 tick
object hero sprite=spr_hero
object ghost sprite=spr_ghost
event destroy 0 ghost_gone
room level width=64 height=48 speed=60 colour=0x000000
layer Veil kind=background depth=50 sprite=spr_hero stretch=1
layer Control kind=instances depth=0
layer Actors kind=instances depth=100
layer Ghosts kind=instances depth=150
layer Props kind=assets depth=200
layer_tile Props 2 2 bricks 0 0 8 8
layer_sprite Props 30 30 tree name=tree
layer Ground kind=tilemap depth=250 x=4 tileset=ground width=8 height=1
cells Ground 1 2 0 1 2 1 2 1
layer Far kind=background depth=400 sprite=sky
instance 0 0 boss layer=Control
instance 40 20 hero layer=Actors
instance 4 26 ghost layer=Ghosts
instance 52 30 ghost layer=Ghosts
)")
        .text();
}

// The scene by the drawing rules: layers from the deepest; each quad samples its texel at the pixel
// centre (the inverse of the turn a positive angle makes counter-clockwise on the screen); a tint
// multiplies the texel; an alpha below 1 becomes a byte by truncation and blends over what is there.
std::string parallax_model(int n, const std::string& folder)
{
    return "N = " + std::to_string(n) + "\nfolder = '" + folder + "'\n" + R"(
import math
def load(name):
    return np.asarray(Image.open(folder + '/' + name).convert('RGB')).astype(float)
sky, hills, crate, bricks = load('sky.png'), load('hills.png'), load('crate.png'), load('bricks.png')
mark, hero, ghost, ground = load('mark.png'), load('hero.png'), load('ghost.png'), load('ground.png')
W, H = 64, 48
f = np.zeros((H, W, 3))
def rgb(c):
    return np.array([c & 255, (c >> 8) & 255, (c >> 16) & 255], float)
def quad(img, x, y, xs=1.0, ys=1.0, angle=0.0, blend=0xFFFFFF, alpha=1.0):
    global f
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    if abs(angle) < 1e-6: c, s = 1.0, 0.0
    h, w = img.shape[:2]
    a8 = min(255, max(0, int(alpha * 255))) / 255.0
    tint = rgb(blend) / 255.0
    dy, dx = np.mgrid[0:H, 0:W] + 0.5
    dx, dy = dx - x, dy - y
    u = (dx * c - dy * s) / xs
    v = (dx * s + dy * c) / ys
    inside = (u >= 0) & (u < w) & (v >= 0) & (v < h)
    src = img[np.clip(np.floor(v), 0, h - 1).astype(int), np.clip(np.floor(u), 0, w - 1).astype(int)] * tint
    f = np.where(inside[:, :, None], np.round(src * a8 + f * (1 - a8)), f)
# Far: sky frame 1 stretched to the room (8 x 6 to 64 x 48); the hidden cover draws nothing.
quad(sky[:, 8:16], 0, 0, 8, 8)
# Haze: a background element without a sprite fills the frame with its colour, a quarter opaque.
f = np.round(rgb(0x0080FF) * (63 / 255.0) + f * (1 - 63 / 255.0))
# Hills: 0.5 frames a step; the layer starts at (0, 20) and moves (-3, 1) a step; the strip repeats
# across every 16 pixels.
frame = int(math.floor(0.5 * N)) % 2
hx, hy = -3 * N, 20 + N
start = math.fmod(hx, 16) - 16
while start < W:
    quad(hills[:, 8 * frame:8 * frame + 8], start, hy, 2, 2, blend=0x40C0FF, alpha=0.5)
    start += 16
# Ground: image tiles 1 and 2 of the tile set, the map at the layer's x 4 and at y 36 - 2 a step.
for col, t in enumerate([1, 2, 0, 1, 2, 1, 2, 1]):
    if t: quad(ground[:, 8 * t:8 * t + 8], 4 + 8 * col, 36 - 2 * N)
# Props: the first tile (cut 6 x 5 from (4, 4), doubled) moves right a pixel a step; the tiles made
# by script show part of the crate's first frame, half transparent, and a 5 x 5 cut of the bricks
# scaled by fractions (8 x 7 pixels); the sprite element shows the
# crate's second frame, tinted and faded, turned a quarter from step 2; then the end script's marker.
quad(bricks[4:9, 4:10], 2 + N, 2, 2, 2)
quad(crate[1:4, 1:5], 44, 4, 3, 2, alpha=0.5)
quad(bricks[2:7, 3:8], 34, 32, 1.6, 1.4)
if N < 2: quad(crate[:, 6:12], 24, 6, 2, 3, 0, 0x80FFFF, 0.75)
else: quad(crate[:, 6:12], 20, 46, 2, 3, 90, 0x80FFFF, 0.75)
quad(mark, 56, 40)
if N < 2:
    quad(ghost, 4, 26)
    quad(ghost, 52, 30)
# The hero through the shader that swaps red and blue.
quad(hero[:, :, ::-1], 40, 20)
want = f
)";
}

TEST(ParallaxLayersGame, LayerElementsScrollAnimateAndChangeAsTheirBuiltinsSay)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    const std::vector<std::string> names(std::begin(PARALLAX_PICTURE_NAMES), std::end(PARALLAX_PICTURE_NAMES));
    options.files = files_made_by_python(PARALLAX_PICTURES, names, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.files["swap.vert"] = SWAP_VERTEX;
    options.files["swap.frag"] = SWAP_FRAGMENT;
    options.frames = {1, 3};
    const GameResult r = game_play("parallax_layers", parallax_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    game_pictures::keep_for_inspection(r.folder);

    EXPECT_EQ(r.lines_after("far "), std::vector<std::string>{"1 0 1 0 1 3 -1"}) << r.output;
    EXPECT_EQ(r.lines_after("no background "), std::vector<std::string>{"0 0 1"}) << r.output;
    EXPECT_EQ(r.lines_after("hills "), std::vector<std::string>{"20 -3 1 2"}) << r.output;
    EXPECT_EQ(r.lines_after("no layer "), std::vector<std::string>{"0 0 0 -1 -1"}) << r.output;
    EXPECT_EQ(r.lines_after("map "), std::vector<std::string>{"0 36 8 -1 -1 -1"}) << r.output;
    EXPECT_EQ(r.lines_after("tile "), std::vector<std::string>{"2 2 1 44 4 3 2 0.5"}) << r.output;
    EXPECT_EQ(r.lines_after("sprite "), std::vector<std::string>{"1 3"}) << r.output;
    EXPECT_EQ(r.lines_after("no element "), std::vector<std::string>{"-1 -1 -1 -1 -1 -1 -1 -1 -1"}) << r.output;
    EXPECT_EQ(r.lines_after("layers "), std::vector<std::string>{"1 0 0"}) << r.output;
    EXPECT_EQ(r.lines_after("animation "), std::vector<std::string>{"0.5"}) << r.output;
    // The ghosts go with their destroy events.
    std::vector<std::string> gone = r.lines_after("ghost gone ");
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"100003 in step 2", "100004 in step 2"})) << r.output;
    // Three steps: the layer at (-9, 23), the map at 30, the first tile at 5; no ghost is left.
    EXPECT_EQ(r.lines_after("later "), std::vector<std::string>{"23 -9 30 5 0 1"}) << r.output;
    // The end script runs in every draw pass of the frame, in the order the passes come: pre-draw,
    // draw begin, the layer walk, draw end, post-draw, and the three GUI passes.
    EXPECT_EQ(r.lines_after("end script "),
              (std::vector<std::string>{"8 76", "8 72", "8 0", "8 73", "8 77", "8 74", "8 64", "8 75"}))
        << r.output;

    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(frame_differs(r.frame_path(n), parallax_model(n, r.folder), 2), "");
    }
}

}  // namespace
