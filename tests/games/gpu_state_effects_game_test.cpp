// tests/games/gpu_state_effects_game_test.cpp: the render and sampler states a game of the newer
// systems sets directly, played by the player. Every getter reads back what its setter asked for,
// per stage where the state has stages, and the whole state returns exactly after a push and a pop;
// a frame drawn under colour-write masks, blend factors, the alpha test, culling, depth writes,
// texture repeat and clamp, point and linear filtering and mip-map settings equals a numpy model
// of what each state does; wrong calls are reported and change nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/games/vertex_squares.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The player's named constants the games use (a game author's compiler turns them into numbers).
GameText& with_state_constants(GameText& game)
{
    // The tests' expected lines hold these numbers, not the names: blend_src_colour, blend_one,
    // blend_zero and blend_inv_src_alpha read back as 3 2 1 6. A value changed here therefore has
    // to be changed there too. Numbers repeat between the groups, so a 2 in an output line may be
    // blend_one, compare_less or cull_counterclockwise, and its place in the line tells which.
    static const std::pair<const char*, double> names[] = {
        {"blend_zero", 1},           {"blend_one", 2},          {"blend_src_colour", 3},
        {"blend_inv_src_colour", 4}, {"blend_src_alpha", 5},    {"blend_inv_src_alpha", 6},
        {"blend_dest_colour", 9},    {"blend_add", 1},          {"compare_less", 2},
        {"compare_greater_equal", 7}, {"cull_none", 0},         {"cull_clockwise", 1},
        {"cull_counterclockwise", 2}, {"mip_filter_point", 0},  {"mip_filter_linear", 1},
        {"mip_filter_anisotropic", 2}, {"mip_off", 0},          {"mip_on", 1},
        {"mip_marked_only", 2},      {"primitive_triangle_list", 4}, {"primitive_triangle_strip", 5},
    };
    // The constants go into the caller's own object, and the same reference comes back so that
    // script(), code() and lines() can be chained onto it. The object must outlive that chain.
    for (const auto& [name, value] : names) game.constant(name, value);
    return game;
}

// show(label, value): one output line "rb <label> <value>".
const char* const SHOW = R"(
if (typeof argument0 != 'string') return 0;  // scripts also run once at load
debug_message('rb ' + argument0 + ' ' + string(argument1));
return 0;
)";

// Every state the block names, in one line: blending, depth, culling, alpha test, colour write, then
// stage 0's sampler states and the filter, repeat and mip settings of the stages the game changes.
const char* const SHOW_ALL = R"(
if (typeof argument0 != 'string') return 0;
var w = gpu_get_colourwriteenable();
var t = argument0 + ' blend ' + string(gpu_get_blendenable()) + ' ' + string(gpu_get_blendmode_src()) + ' ' +
        string(gpu_get_blendmode_dest()) + ' ' + string(gpu_get_blendmode_srcalpha()) + ' ' +
        string(gpu_get_blendmode_destalpha()) +
        ' z ' + string(gpu_get_ztestenable()) + ' ' + string(gpu_get_zwriteenable()) +
        ' cull ' + string(gpu_get_cullmode()) +
        ' alpha ' + string(gpu_get_alphatestenable()) + ' ' + string(gpu_get_alphatestref()) + ' ' +
        string(gpu_get_alphatestfunc()) +
        ' write ' + string(w[0]) + string(w[1]) + string(w[2]) + string(w[3]) +
        ' filter ' + string(gpu_get_texfilter()) + string(gpu_get_texfilter_ext(3)) + string(gpu_get_tex_filter_ext(6)) +
        ' repeat ' + string(gpu_get_texrepeat()) + string(gpu_get_tex_repeat_ext(4)) +
        ' mip ' + string(gpu_get_tex_mip_filter()) + ' ' + string(gpu_get_tex_mip_filter_ext(2)) + ' ' +
        string(gpu_get_tex_mip_bias()) + ' ' + string(gpu_get_tex_mip_bias_ext(3)) + ' ' +
        string(gpu_get_tex_min_mip()) + ' ' + string(gpu_get_tex_min_mip_ext(7)) + ' ' +
        string(gpu_get_tex_max_mip()) + ' ' + string(gpu_get_tex_max_mip_ext(1)) + ' ' +
        string(gpu_get_tex_max_aniso()) + ' ' + string(gpu_get_tex_max_aniso_ext(2)) + ' ' +
        string(gpu_get_tex_mip_enable()) + ' ' + string(gpu_get_tex_mip_enable_ext(5));
debug_message('all ' + t);
return 0;
)";

// Sets a second state, different from the first in every value SHOW_ALL prints.
const char* const SET_OTHER = R"(
if (typeof argument0 != 'number') return 0;
gpu_set_blendenable(true);
gpu_set_blendmode_ext_sepalpha(blend_src_alpha, blend_one, blend_one, blend_zero);
gpu_set_ztestenable(false);
gpu_set_zwriteenable(true);
gpu_set_cullmode(cull_counterclockwise);
gpu_set_alphatestenable(false);
gpu_set_alphatestref(200);
gpu_set_alphatestfunc(compare_less);
gpu_set_colourwriteenable(1, 1, 0, 0);
gpu_set_texfilter(false);
gpu_set_texfilter_ext(3, true);
gpu_set_texfilter_ext(6, true);
gpu_set_texrepeat(false);
gpu_set_texrepeat_ext(4, true);
gpu_set_tex_mip_filter(mip_filter_linear);
gpu_set_tex_mip_filter_ext(2, mip_filter_anisotropic);
gpu_set_tex_mip_bias(0.5);
gpu_set_tex_mip_bias_ext(3, -2);
gpu_set_tex_min_mip(3);
gpu_set_tex_min_mip_ext(7, 0);
gpu_set_tex_max_mip(10);
gpu_set_tex_max_mip_ext(1, 12);
gpu_set_tex_max_aniso(2);
gpu_set_tex_max_aniso_ext(2, 3);
gpu_set_tex_mip_enable(mip_marked_only);
gpu_set_tex_mip_enable_ext(5, mip_on);
return 0;
)";

// The create event: the defaults, then each setter with its getter, the stage forms, refused values
// and stages out of range, then pushes and pops.
const char* const READ_BACK = R"(
show_all('start');
// Blending: four factors, the blend switch, and the alpha test with its reference and comparison.
gpu_set_blendenable(false);
gpu_set_blendmode_ext_sepalpha(blend_src_colour, blend_one, blend_zero, blend_inv_src_alpha);
show('mode', gpu_get_blendmode());
gpu_set_ztestenable(true);
gpu_set_zwriteenable(false);
gpu_set_cullmode(cull_clockwise);
gpu_set_alphatestenable(true);
gpu_set_alphatestref(77);
gpu_set_alphatestfunc(compare_greater_equal);
show('alpha_test_ref', gpu_get_alpha_test_ref());
gpu_set_colourwriteenable(1, 0, 1, 0);
show('write_array', gpu_get_colourwriteenable()[2]);
gpu_set_color_write(false, true, true, true);
// Sampler states: all stages, then single stages by each name.
gpu_set_texfilter(true);
gpu_set_texfilter_ext(3, false);
gpu_set_tex_filter_stage(6, false);
show('filter_stage_5', gpu_get_texfilter_ext(5));
gpu_set_tex_filter_ext(5, false);
show('filter_stage_5_off', gpu_get_texfilter_ext(5));
show('tex_filter', gpu_get_tex_filter());
gpu_set_texrepeat(true);
gpu_set_tex_repeat_ext(4, false);
gpu_set_tex_mip_filter(mip_filter_anisotropic);
gpu_set_tex_mip_filter_ext(2, mip_filter_point);
gpu_set_tex_mip_bias(-1.5);
gpu_set_tex_mip_bias_ext(3, 0.25);
gpu_set_tex_min_mip(1);
gpu_set_tex_min_mip_ext(7, 2.5);
gpu_set_tex_max_mip(6);
gpu_set_tex_max_mip_ext(1, 3);
gpu_set_tex_max_aniso(4);
gpu_set_tex_max_aniso_ext(2, 8);
gpu_set_tex_mip_enable(mip_on);
gpu_set_tex_mip_enable_ext(5, mip_off);
// Refused: an anisotropy outside 1..16 and stages outside 0..7 set nothing; a getter given a
// stage outside 0..7 answers its default.
gpu_set_tex_max_aniso(0);
gpu_set_tex_max_aniso(17);
gpu_set_tex_max_aniso_ext(2, 99);
gpu_set_tex_min_mip_ext(8, 5);
gpu_set_texfilter_ext(-1, false);
gpu_set_tex_mip_enable_ext(12, mip_off);
show('stage_9', string(gpu_get_texfilter_ext(9)) + ' ' + string(gpu_get_tex_repeat_ext(8)) + ' ' +
     string(gpu_get_tex_mip_bias_ext(9)) + ' ' + string(gpu_get_tex_max_mip_ext(-1)) + ' ' +
     string(gpu_get_tex_min_mip_ext(8)) + ' ' + string(gpu_get_tex_mip_enable_ext(8)) + ' ' +
     string(gpu_get_tex_mip_filter_ext(8)));
show_all('first');
// Pushed, changed, popped: everything returns. Two levels deep, each pop returns its own level.
gpu_push_state();
set_other(0);
show_all('other');
gpu_push_state();
gpu_set_blendenable(false);
gpu_set_tex_max_mip(1);
gpu_pop_state();
show_all('popped_inner');
gpu_pop_state();
show_all('popped');
// A pop with nothing pushed asks again for the bottom entry: the first push's state.
set_other(0);
gpu_pop_state();
show_all('empty_pop');
// The stack holds 32 states: a 33rd push is refused, and 32 pops give them back in reverse order.
for (var i = 0; i < 33; i++) {
    gpu_set_alphatestref(i);
    gpu_push_state();
}
gpu_set_alphatestref(99);
var refs = '';
for (var i = 0; i < 32; i++) {
    gpu_pop_state();
    refs += ' ' + string(gpu_get_alphatestref());
}
show('deep', refs);
game_end();
)";

// All the work happens in the reader's create event, which ends the game itself. show_all prints
// whole states as lines starting with "all ", show prints single values as lines starting with "rb
// ", and the test compares each group in the order printed. A getter that answers wrongly, a
// setter that touches the wrong stage and a pop that loses a value all show up as a differing
// line.
TEST(GpuStateEffectsGame, EveryGetterReadsBackItsSetterAndAPopRestoresThePushedState)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The description needs a name of its own, because with_state_constants takes a non-const
    // reference, which cannot bind to a temporary.
    GameText text("name=gpu_read_back systems=2 width=32 height=32");
    // The number after a script's name is how many arguments its callers pass. The scripts also
    // run once at load, where the typeof guard on argument0 makes them return early; that is why
    // set_other is called with a 0 it never uses, as a number gets it past the guard. The instance
    // line places a reader in the room, and its create event runs READ_BACK.
    const std::string game = with_state_constants(text)
                                 .script("show", 2, SHOW)
                                 .script("show_all", 1, SHOW_ALL)
                                 .script("set_other", 1, SET_OTHER)
                                 .code("create", READ_BACK)
                                 .lines("object reader\nevent create 0 create\n"
                                        "room only width=32 height=32\ninstance 0 0 reader\n")
                                 .text();
    const GameResult r = game_play("gpu_read_back", game);
    // The refused values, the out-of-range stages and the pop of an empty stack must leave the
    // exit code at 0, unlike the wrong calls of the last test, which end in 1. A failed run stops
    // here, since its missing lines would only add noise to the comparisons below.
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The defaults of the state cache; the filter follows the game's options (interpolation off).
    const std::string start =
        "start blend 1 5 6 5 6 z 0 1 cull 0 alpha 0 0 5 write 1111 filter 000 repeat 00 "
        "mip 1 1 0 0 0 0 16 16 16 16 2 2";
    // The write mask is 0111 because the second mask call replaces the 1010 set just before it.
    // The filter reads 100: all stages are switched on, then stages 3 and 6 are switched off, and
    // the line prints stages 0, 3 and 6. The anisotropies 4 and 8 are the last accepted values, as
    // the later 0, 17 and 99 must not replace them.
    const std::string first =
        "first blend 0 3 2 1 6 z 1 0 cull 1 alpha 1 77 7 write 0111 filter 100 repeat 10 "
        "mip 2 0 -1.5 0.25 1 2.5 6 3 4 8 1 0";
    // In set_other the call for all stages comes before the calls for single stages, since it
    // writes every stage and would wipe out their values if it came later. Filtering off
    // everywhere, then on for stages 3 and 6, gives 011; repeat off, then on for stage 4, gives
    // 01.
    const std::string other =
        "other blend 1 5 2 2 1 z 0 1 cull 2 alpha 0 200 2 write 1100 filter 011 repeat 01 "
        "mip 1 2 0.5 -2 3 0 10 12 2 3 2 1";
    // The labels "first" and "other" are both five letters long, so substr(5) drops the label and
    // keeps the state. The inner pop must undo the changed blend switch and largest mip level and
    // give back the second state, and the outer pop gives back the first. Before the pop on the
    // empty stack the second state is set again, so reading the first state there shows that the
    // pop really restored something.
    EXPECT_EQ(r.lines_after("all "),
              (std::vector<std::string>{start, first, other, "popped_inner" + other.substr(5),
                                        "popped" + first.substr(5), "empty_pop" + first.substr(5)}))
        << r.describe();
    // Each refused anisotropy leaves one line on the debug channel, and so does the pop of an empty
    // stack.
    size_t refused = 0;
    // The name is also the beginning of gpu_set_tex_max_aniso_ext, so one search finds the reports
    // of both forms. The three expected lines come from the values 0, 17 and 99; the accepted
    // calls, those in set_other included, must not leave a line with this name.
    for (const std::string& line : r.lines()) refused += line.find("gpu_set_tex_max_aniso") != std::string::npos;
    EXPECT_EQ(refused, 3u) << r.describe();
    std::string deep;
    // The script sets the reference to i and then pushes, for i from 0 to 32. The push at 32 finds
    // the stack full, so the first pop gives 31 and the last gives 0. A 32 in the list would mean
    // that the refused push had overwritten an entry, and a 99, set after the last push, that a
    // pop had restored nothing.
    for (int i = 31; i >= 0; --i) deep += " " + std::to_string(i);
    // The mode reads -1 because the four factors were set one by one rather than as a named mode.
    // The array entry is 1 because it is read while the mask is still 1010. Switching stage 5 off
    // leaves tex_filter, which reads stage 0, at 1. For stages out of range the two switches
    // answer 0 and the five mip getters answer -1. "deep" is followed by two spaces, one from show
    // and one that starts the list.
    EXPECT_EQ(r.lines_after("rb "), (std::vector<std::string>{"mode -1", "alpha_test_ref 77", "write_array 1",
                                                              "filter_stage_5 1", "filter_stage_5_off 0",
                                                              "tex_filter 1", "stage_9 0 0 -1 -1 -1 -1 -1",
                                                              "deep " + deep}))
        << r.describe();
}

// The pictures: tile.png 4 x 4 of distinct colours, fade.png 8 x 8 of one colour whose alpha rises
// column by column (16 + 32 x), checker.png 64 x 64 of one-pixel black and white squares (white where
// x + y is even).
const char* const PICTURES = R"(
import sys
from PIL import Image
tile = Image.new('RGBA', (4, 4))
for y in range(4):
    for x in range(4):
        tile.putpixel((x, y), (60 * x + 15, 60 * y + 15, 240 - 50 * x - 10 * y, 255))
tile.save(sys.argv[1] + '/tile.png')
fade = Image.new('RGBA', (8, 8))
for y in range(8):
    for x in range(8):
        fade.putpixel((x, y), (255, 200, 40, 16 + 32 * x))
fade.save(sys.argv[1] + '/fade.png')
checker = Image.new('RGBA', (64, 64))
for y in range(64):
    for x in range(64):
        v = 255 if (x + y) % 2 == 0 else 0
        checker.putpixel((x, y), (v, v, v, 255))
checker.save(sys.argv[1] + '/checker.png')
)";

// textured(texture, left, top, size, u0, u1): a square of the texture from (u0, u0) to (u1, u1).
const char* const TEXTURED = R"(
if (typeof argument0 != 'number') return 0;
var l = argument1, t = argument2, r = argument1 + argument3, b = argument2 + argument3;
draw_primitive_begin_texture(primitive_triangle_strip, argument0);
draw_vertex_texture(l, t, argument4, argument4);
draw_vertex_texture(r, t, argument5, argument4);
draw_vertex_texture(l, b, argument4, argument5);
draw_vertex_texture(r, b, argument5, argument5);
draw_primitive_end();
return 0;
)";

// triangle(x1, y1, x2, y2, x3, y3, colour): the vertices in the order given.
const char* const TRIANGLE = R"(
if (typeof argument0 != 'number') return 0;
draw_set_colour(argument6);
draw_primitive_begin(primitive_triangle_list);
draw_vertex(argument0, argument1);
draw_vertex(argument2, argument3);
draw_vertex(argument4, argument5);
draw_primitive_end();
return 0;
)";

// Colours hold red in the low byte, so 0x0000FF is red and 0x00FF00 green. Each pair has a red
// square at depth 10 and a green one at depth 50, shifted by 4 pixels, so they share an area of 8
// x 8 pixels. Only that area tells whether depth was written: the first pair is drawn without
// depth writes and must be green at (10, 50), the second with them and must be red at (30, 50).
// The buffers are made once and drawn again in later frames.
const char* const EFFECTS_CREATE = R"(
global.steps = 0;
vertex_format_begin();
vertex_format_add_position_3d();
vertex_format_add_colour();
global.format = vertex_format_end();
global.near = @[square(4, 44, 12, 10, 0x0000FF), square(24, 44, 12, 10, 0x0000FF)];
global.far = @[square(8, 48, 12, 50, 0x00FF00), square(28, 48, 12, 50, 0x00FF00)];
)";

// The draw event: four rows of effects (see the model below for what each must show).
const char* const EFFECTS_DRAW = R"(
gpu_set_texfilter(false);
draw_set_colour(0xFFFFFF);
// Row 1: colour-write masks, a multiplying blend, an additive blend with its own alpha factors,
// blending switched off under a half alpha, and a pushed state that its pop takes back.
gpu_set_colourwriteenable(true, false, true, true);
draw_rectangle(4, 4, 19, 19, false);
gpu_set_color_write(false, true, false, true);
draw_rectangle(24, 4, 39, 19, false);
gpu_set_colourwriteenable(@[true, true, true, true]);
draw_set_colour(0x80C0FF);
draw_rectangle(44, 4, 59, 19, false);
gpu_set_blendmode_ext(blend_dest_colour, blend_zero);
draw_set_colour(0x40FF80);
draw_rectangle(44, 4, 59, 19, false);
gpu_set_blendmode_ext_sepalpha(blend_one, blend_one, blend_zero, blend_one);
draw_set_colour(0x302010);
draw_rectangle(64, 4, 79, 19, false);
gpu_set_blendmode_ext(blend_src_alpha, blend_inv_src_alpha);
gpu_set_blendenable(false);
draw_set_colour(0x0000FF);
draw_set_alpha(0.5);
draw_rectangle(84, 4, 99, 19, false);
draw_set_alpha(1);
gpu_set_blendenable(true);
gpu_push_state();
gpu_set_blendmode(blend_add);
gpu_set_colourwriteenable(true, false, false, true);
draw_set_colour(0x646464);
draw_rectangle(104, 4, 119, 11, false);
gpu_pop_state();
draw_rectangle(104, 12, 119, 19, false);
gpu_flush(true);
// Row 2: the alpha test keeps what is above its reference; culling of each winding.
draw_set_colour(0xFFFFFF);
gpu_set_alphatestenable(true);
gpu_set_alphatestref(100);
draw_sprite(fade, 0, 4, 24);
gpu_set_alphatestenable(false);
draw_sprite(fade, 0, 14, 24);
var modes = @[cull_clockwise, cull_counterclockwise, cull_none];
for (var i = 0; i < 3; i++) {
    var x = 28 + 32 * i;
    gpu_set_cullmode(modes[i]);
    triangle(x, 24, x + 15, 24, x, 39, 0x0000FF);
    triangle(x + 16, 24, x + 16, 39, x + 31, 24, 0x00FFFF);
}
gpu_set_cullmode(cull_none);
// Row 3: depth tests without and with depth writes, then a texture repeated, clamped and filtered.
gpu_set_ztestenable(true);
gpu_set_zwriteenable(false);
vertex_submit(global.near[0], primitive_triangle_list, -1);
vertex_submit(global.far[0], primitive_triangle_list, -1);
gpu_set_zwriteenable(true);
vertex_submit(global.near[1], primitive_triangle_list, -1);
vertex_submit(global.far[1], primitive_triangle_list, -1);
gpu_set_ztestenable(false);
var tile_texture = sprite_frame_texture(tile, 0);
draw_set_colour(0xFFFFFF);
gpu_set_texrepeat(true);
textured(tile_texture, 44, 44, 16, -0.5, 1.5);
gpu_set_tex_repeat_ext(0, false);
textured(tile_texture, 64, 44, 16, -0.5, 1.5);
gpu_set_texrepeat_ext(0, true);
gpu_set_tex_filter_ext(0, true);
textured(tile_texture, 84, 44, 16, -0.5, 1.5);
gpu_set_texfilter_ext(0, false);
gpu_set_texrepeat(false);
// Row 4: a 64 x 64 checker drawn at a quarter of its size, each square sampling the texel centres
// (4k + 1): the first level shows white only, every smaller level the average grey.
var checker_texture = sprite_frame_texture(checker, 0);
var u0 = -0.5 / 64, u1 = 1 - 0.5 / 64;
gpu_set_tex_mip_enable(mip_off);
textured(checker_texture, 4, 64, 16, u0, u1);
gpu_set_tex_mip_enable(mip_on);
textured(checker_texture, 24, 64, 16, u0, u1);
gpu_set_tex_max_mip(0);
textured(checker_texture, 44, 64, 16, u0, u1);
gpu_set_tex_max_mip(16);
gpu_set_tex_mip_bias(-3);
textured(checker_texture, 64, 64, 16, u0, u1);
gpu_set_tex_min_mip(1);
textured(checker_texture, 84, 64, 16, u0, u1);
gpu_set_tex_min_mip(0);
gpu_set_tex_mip_bias(0);
gpu_set_tex_mip_enable(mip_marked_only);
)";

// The counter starts at 0 and rises before it is compared, so the four buffers are deleted once,
// in the third step, and the game then ends. The test compares frame 2, so the game must not end
// sooner, and a later frame number there would need a higher limit here.
const char* const EFFECTS_STEP = R"(
global.steps += 1;
if (global.steps == 3) {
    for (var i = 0; i < 2; i++) {
        vertex_delete_buffer(global.near[i]);
        vertex_delete_buffer(global.far[i]);
    }
    game_end();
}
)";

// The frame by numpy, from the pictures and each state's formula: pixels whose centres lie within
// a pixel of a triangle's edge are left out; blended pixels may differ by 1 and the linearly
// filtered square by 2.
const char* const EFFECTS_MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, frame = sys.argv[1], sys.argv[2]
got = np.asarray(Image.open(frame).convert('RGB')).astype(int)
tile = np.asarray(Image.open(folder + '/tile.png').convert('RGB')).astype(float)
fade = np.asarray(Image.open(folder + '/fade.png').convert('RGBA')).astype(float)
H, W = 84, 128
bg = np.array([0x10, 0x20, 0x40], float)
want = np.zeros((H, W, 3)); want[:] = bg
care = np.ones((H, W), bool)
slack = np.zeros((H, W), int)
def fill(x0, y0, x1, y1, c):
    want[y0:y1 + 1, x0:x1 + 1] = c
# Row 1.
fill(4, 4, 19, 19, (255, 0x20, 255))
fill(24, 4, 39, 19, (0x10, 255, 0x40))
fill(44, 4, 59, 19, np.round(np.array([255, 192, 128]) * np.array([128, 255, 64]) / 255))
fill(64, 4, 79, 19, bg + (16, 32, 48))
fill(84, 4, 99, 19, (255, 0, 0))
fill(104, 4, 119, 11, (0x10 + 100, 0x20, 0x40))
fill(104, 12, 119, 19, (100, 100, 100))
# Row 2: the alpha test discards what is not above 100 / 255.
a = fade[..., 3:] / 255
blended = np.round(fade[..., :3] * a + bg * (1 - a))
want[24:32, 14:22] = blended
keep = fade[..., 3] > 100
want[24:32, 4:12] = np.where(keep[..., None], blended, bg)
slack[24:32, 4:22] = 1
ys, xs = np.mgrid[0:H, 0:W] + 0.5
def triangle(p, colour):
    # Signed distances of the pixel centres from the three edges, positive inside; pixels within a
    # pixel of an edge, inside or out, are left out.
    d = []
    for (ax, ay), (bx, by) in zip(p, p[1:] + p[:1]):
        d.append(((bx - ax) * (ys - ay) - (by - ay) * (xs - ax)) / np.hypot(bx - ax, by - ay))
    d = np.array(d)
    (x1, y1), (x2, y2), (x3, y3) = p
    if (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1) < 0: d = -d
    if colour is not None:
        want[(d > 0).all(axis=0)] = colour
    care[(np.abs(d) < 1).any(axis=0) & (d > -1).all(axis=0)] = False
# Front faces run clockwise on the screen: cull_clockwise culls them, cull_counterclockwise the others.
for i, (cw, ccw) in enumerate(((False, True), (True, False), (True, True))):
    x = 28 + 32 * i
    triangle(((x, 24), (x + 15, 24), (x, 39)), (255, 0, 0) if cw else None)
    triangle(((x + 16, 24), (x + 16, 39), (x + 31, 24)), (255, 255, 0) if ccw else None)
# Row 3: without depth writes the far green square covers the near red one; with them it does not.
for x, green_over in ((4, True), (24, False)):
    red, green = (x, 44, x + 11, 55), (x + 4, 48, x + 15, 59)
    if green_over:
        fill(*red, (255, 0, 0)); fill(*green, (0, 255, 0))
    else:
        fill(*green, (0, 255, 0)); fill(*red, (255, 0, 0))
# Texture squares: u runs from -0.5 to 1.5 over 16 pixels, two pixels a texel.
t = -2 + (np.arange(16) + 0.5) / 2
def texel(i, repeat):
    return i % 4 if repeat else np.clip(i, 0, 3)
it = np.floor(t).astype(int)
want[44:60, 44:60] = tile[texel(it, True)[:, None], texel(it, True)[None, :]]
want[44:60, 64:80] = tile[texel(it, False)[:, None], texel(it, False)[None, :]]
f = t - 0.5
i0 = np.floor(f).astype(int)
w1 = f - i0
rows = tile[texel(i0, True)] * (1 - w1)[:, None, None] + tile[texel(i0 + 1, True)] * w1[:, None, None]
both = rows[:, texel(i0, True)] * (1 - w1)[None, :, None] + rows[:, texel(i0 + 1, True)] * w1[None, :, None]
want[44:60, 84:100] = np.round(both)
slack[44:60, 84:100] = 2
# Row 4: white for the first level, the grey of two white and two black texels for the others;
# the squares' borders meet the picture's edge at the smaller levels and are left out.
for x, level0 in ((4, True), (24, False), (44, True), (64, True), (84, False)):
    fill(x, 64, x + 15, 79, (255, 255, 255) if level0 else (127, 127, 127))
    care[64:80, x:x + 16] = False
    care[66:78, x + 2:x + 14] = True
bad = (np.abs(got - want).max(axis=2) > slack) & care
regions = {'row1': (0, 22), 'row2': (22, 42), 'row3': (42, 62), 'row4': (62, 84)}
for name, (y0, y1) in regions.items():
    b = np.argwhere(bad[y0:y1])
    if len(b):
        y, x = b[0]; y += y0
        print('%s %d pixels differ, first at (%d, %d): got %s want %s' % (name, len(b), x, y, list(got[y, x]), list(want[y, x])))
print('checked', int(care.sum()))
)";

// Python makes the pictures, the game draws them under the changing states, and a second Python
// run works out the same frame from the same pictures and compares. The multiplying blend, for
// example, draws (128, 255, 64) over (255, 192, 128), which gives (128, 192, 32) after dividing by
// 255 and rounding. In the alpha test, columns 0 to 2 of the fade have alphas 16, 48 and 80 and
// vanish at a reference of 100, while column 3 with 112 stays.
TEST(GpuStateEffectsGame, AFrameUnderMasksBlendsAlphaTestCullingDepthAndSamplerStatesMatchesItsModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string log;
    GameOptions options;
    // The file names are used in three places: here, in the sprite lines of the description and in
    // the model, which opens tile.png and fade.png from the game's folder. Game and model thus
    // start from the same pixels.
    options.files = game_pictures::files_made_by_python(PICTURES, {"tile.png", "fade.png", "checker.png"}, log);
    // An empty list means that the pictures could not be made; the log then tells why, and there
    // is nothing to build the game from.
    ASSERT_FALSE(options.files.empty()) << log;
    // The frame asked for here has to be the one passed to frame_path below. The draw event runs
    // again in every frame, so it puts the masks, blending, culling, depth and mip settings back
    // before it ends; one left changed could spoil the rows drawn earlier in the next frame.
    options.frames = {2};
    // The size 128 x 84 also stands in the room line and as W and H in the model, and the three
    // must agree. The room's colour 0x402010 is the model's background (0x10, 0x20, 0x40), again
    // with red in the low byte.
    GameText text("name=gpu_effects systems=2 width=128 height=84");
    // textured reads argument0 to argument5 and triangle argument0 to argument6, hence the 6 and
    // the 7. For the texture squares u runs over 2 * 4 = 8 texels in 16 pixels: the first pixel
    // centre lies at -2 + 0.25 = -1.75, in texel -2, which is texel 2 when repeated and texel 0
    // when clamped.
    const std::string game = with_state_constants(text)
                                 .script("textured", 6, TEXTURED)
                                 .script("triangle", 7, TRIANGLE)
                                 .script("square", 5, vertex_squares::SQUARE_SCRIPT)
                                 .code("create", EFFECTS_CREATE)
                                 .code("draw", EFFECTS_DRAW)
                                 .code("step", EFFECTS_STEP)
                                 .lines("sprite tile tile.png\nsprite fade fade.png\nsprite checker checker.png\n"
                                        "object painter\nevent create 0 create\nevent draw 0 draw\nevent step 0 step\n"
                                        "room only width=128 height=84 colour=0x402010\ninstance 0 0 painter\n")
                                 .text();
    const GameResult r = game_play("gpu_effects", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // This comes before the comparison because a failed ASSERT leaves the test at once and would
    // skip it, just when the picture is wanted.
    game_pictures::keep_for_inspection(r.folder);
    std::string out;
    // The model takes the game's folder and the frame's path as its two arguments. For the checker
    // row, a quarter of the size means level log2(4) = 2, which is grey; a bias of -3 gives -1, so
    // the first level is used and shows white, until a smallest level of 1 makes it grey again.
    // The grey is the average 127.5 taken down to 127, and that row has no slack, so 128 would
    // fail.
    ASSERT_TRUE(python_run_code(EFFECTS_MODEL, {r.folder, r.frame_path(2)}, out)) << out;
    // The model prints a line for each row of effects that differs and "checked" with the pixel
    // count last. The output therefore starts with these eight characters only when no row
    // differed; otherwise it starts with a row's name and gives the first wrong pixel with the
    // colour found and the colour wanted.
    EXPECT_EQ(out.substr(0, 8), "checked ") << out;
}

// Wrong calls: value arrays too short (or, for four values, of another length) are reported and set
// nothing, while two factors come from the front of a longer array; a getter given an argument it
// does not take is reported and answers its default; an anisotropy of 0 sets nothing; a vertex
// buffer once deleted is gone (deleting it again changes nothing, drawing it is reported); the game
// goes on after each report.
const char* const WRONG_CALLS = R"(
gpu_set_colourwriteenable(true, false, true, true);
gpu_set_colourwriteenable(@[false, true, false]);
var w = gpu_get_colourwriteenable();
debug_message('after write ' + string(w[0]) + string(w[1]) + string(w[2]) + string(w[3]));
gpu_set_fog(@[true, 0xFF, 10]);
debug_message('after fog ' + string(gpu_get_fog()[0]));
gpu_set_blendmode_ext(@[blend_one]);
gpu_set_blendmode_ext_sepalpha(@[blend_one, blend_one, blend_zero]);
debug_message('after blend ' + string(gpu_get_blendmode_src()) + ' ' + string(gpu_get_blendmode_dest()) + ' ' +
              string(gpu_get_blendmode_srcalpha()));
// Two factors are read from the front of a longer array.
gpu_set_blendmode_ext(@[blend_one, blend_zero, blend_one]);
debug_message('after longer ' + string(gpu_get_blendmode_src()) + ' ' + string(gpu_get_blendmode_dest()));
gpu_set_tex_max_aniso_ext(3, 0);
debug_message('after aniso ' + string(gpu_get_tex_max_aniso_ext(3)));
gpu_set_tex_mip_bias(0.5);
debug_message('after getter ' + string(gpu_get_tex_mip_bias(0)) + ' ' + string(gpu_get_tex_mip_bias()));
vertex_format_begin();
vertex_format_add_position_3d();
vertex_format_add_colour();
var format = vertex_format_end();
var vb = vertex_create_buffer();
vertex_begin(vb, format);
vertex_position_3d(vb, 0, 0, 0); vertex_colour(vb, 0xFFFFFF, 1);
vertex_end(vb);
debug_message('vertices ' + string(vertex_get_number(vb)));
vertex_delete_buffer(vb);
delete_again(vb);
debug_message('after delete');
submit_deleted(vb);
debug_message('after submit');
game_end();
)";

// After each wrong call the create event prints a line starting with "after ", mostly with values
// read back. These lines show two things at once: that the state kept its old values, and that the
// event went on past the report. The reports themselves are looked for in the whole output.
TEST(GpuStateEffectsGame, WrongCallsAreReportedAndChangeNothing)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText text("name=gpu_wrong_calls systems=2 width=32 height=32");
    // Both scripts need the typeof guard, because without it their run at load, where no buffer
    // number is given, would already call the vertex functions. The create event passes them the
    // number of a buffer it has just deleted.
    const std::string game =
        with_state_constants(text)
            .script("delete_again", 1, "if (typeof argument0 != 'number') return 0;\nvertex_delete_buffer(argument0);\n")
            .script("submit_deleted", 1,
                    "if (typeof argument0 != 'number') return 0;\n"
                    "vertex_submit(argument0, primitive_triangle_list, -1);\n")
            .code("create", WRONG_CALLS)
            .lines("object caller\nevent create 0 create\nroom only width=32 height=32\ninstance 0 0 caller\n")
            .text();
    const GameResult r = game_play("gpu_wrong_calls", game);
    // The game reaches its own game_end, yet the reported errors make the exit code 1. This is an
    // EXPECT, so the lines below are still compared when the code differs.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    // The mask stays 1011 from the valid call before the array of three. Fog stays off, and the
    // blend factors stay at the defaults 5 6 5. The longer array sets blend_one and blend_zero, so
    // 2 1, and ignores its third entry. Stage 3 keeps the default anisotropy of 16. The bias
    // getter answers -1 when given an argument and the 0.5 just set when given none.
    EXPECT_EQ(r.lines_after("after "), (std::vector<std::string>{"write 1011", "fog 0", "blend 5 6 5", "longer 2 1",
                                                                 "aniso 16",
                                                                 "getter -1 0.5", "delete", "submit"}))
        << r.describe();
    // The buffer held one vertex before it was deleted, so the report on drawing it comes from the
    // deletion and not from a buffer that was never filled.
    EXPECT_EQ(r.lines_after("vertices "), std::vector<std::string>{"1"}) << r.describe();
    // A report has to name the function that was called wrongly. The colon after
    // gpu_set_blendmode_ext matters: without it the search would also be satisfied by the report
    // for gpu_set_blendmode_ext_sepalpha, which begins with the same name. The name is added to
    // the failure message, as the loop would otherwise not tell which one was missing.
    for (const char* said : {"gpu_set_colourwriteenable", "gpu_set_fog", "gpu_set_blendmode_ext:",
                             "gpu_set_blendmode_ext_sepalpha", "gpu_get_tex_mip_bias",
                             "vertex_submit"})
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n" << r.describe();
}

}  // namespace
