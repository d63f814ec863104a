// tests/games/shader_integer_game_test.cpp: a game's own shaders fed integers, a matrix and a second
// texture, played by the player: a shader colours what it draws from an int, an ivec3 and an int array
// (a later one-component write keeping the other components), one from every component of an ivec2
// and an ivec4 set value by value and of arrays of each, one from the world matrix the game set,
// one from a texel of a sprite's frame bound to the sampler it asked for by name; each fills a small
// surface that is read back pixel by pixel. The sampler a shader lacks answers -1; an array setter
// given no array or an empty one, and a sampler asked of a shader that does not exist, are errors the
// game survives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace shader_integer_game {

const char* const VERTEX = R"(#version 330 core
layout(location = 0) in vec3 in_position;
uniform mat4 u_matrices[5];
void main() { gl_Position = u_matrices[4] * vec4(in_position, 1.0); }
)";

const char* const COUNTS = R"(#version 330 core
uniform int u_level;
uniform ivec3 u_rgb;
uniform int u_list[4];
out vec4 o_colour;
void main()
{
    o_colour = vec4(float(u_rgb.x + u_list[u_level]) / 255.0, float(u_rgb.y) / 255.0, float(u_rgb.z) / 255.0, 1.0);
}
)";

const char* const WORLD = R"(#version 330 core
uniform mat4 u_copy;
out vec4 o_colour;
void main() { o_colour = vec4(u_copy[3].x / 255.0, u_copy[3].y / 255.0, u_copy[0].x / 4.0, 1.0); }
)";

// Colour words with their alpha byte as integers: the low byte, the top byte and an array element's low
// byte.
const char* const BITS = R"(#version 330 core
uniform int u_word;
uniform int u_words[2];
out vec4 o_colour;
void main()
{
    o_colour = vec4(float(u_word & 255) / 255.0, float((u_word >> 24) & 255) / 255.0, float(u_words[1] & 255) / 255.0, 1.0);
}
)";

// Two- and four-component integers, one at a time and as arrays: u_view picks three of the values
// for the pixel's red, green and blue.
const char* const WIDE = R"(#version 330 core
uniform int u_view;
uniform ivec2 u_pair;
uniform ivec4 u_quad;
uniform ivec2 u_pairs[2];
uniform ivec4 u_quads[2];
out vec4 o_colour;
void main()
{
    ivec3 c = u_view == 0 ? u_quad.xyz
            : u_view == 1 ? ivec3(u_quad.w, u_pair)
            : u_view == 2 ? ivec3(u_pairs[0], u_pairs[1].y)
            : u_view == 3 ? u_quads[1].yzw
            : ivec3(u_pairs[1].x, u_quads[0].w, u_quads[1].x);
    o_colour = vec4(vec3(c) / 255.0, 1.0);
}
)";

const char* const TEXEL = R"(#version 330 core
uniform sampler2D sampler_glow;
uniform vec2 u_at;
out vec4 o_colour;
void main() { o_colour = texture(sampler_glow, u_at); }
)";

// Each shader fills an 8 x 8 surface; its pixel (3, 3) is printed as red, green and blue bytes.
const char* const PAINT = R"(
if (global.shown) exit;
global.shown = true;
var s = surface_create(8, 8);
surface_set_target(s);
draw_clear_alpha(0, 0);
shader_set(counts);
shader_set_uniform_i(shader_get_uniform(counts, 'u_level'), 2);
shader_set_uniform_i(shader_get_uniform(counts, 'u_rgb'), 10, 20, 30);
shader_set_uniform_i_array(shader_get_uniform(counts, 'u_list'), @[1, 2, 100, 4]);
draw_rectangle(0, 0, 7, 7, false);
shader_reset();
surface_reset_target();
report('ints', s);

surface_set_target(s);
shader_set(counts);
shader_set_uniform_i(shader_get_uniform(counts, 'u_rgb'), 50);
shader_set_uniform_i(shader_get_uniform(counts, 'u_rgb'));
shader_set_uniform_i_array(shader_get_uniform(counts, 'u_list'), 5);
shader_set_uniform_i_array(shader_get_uniform(counts, 'u_list'), @[]);
draw_rectangle(0, 0, 7, 7, false);
shader_reset();
surface_reset_target();
report('first', s);

surface_set_target(s);
shader_set(world);
matrix_set(matrix_world, matrix_build(40, 80, 0, 0, 0, 0, 2, 1, 1));
shader_set_uniform_matrix(shader_get_uniform(world, 'u_copy'));
matrix_set(matrix_world, matrix_build_identity());
draw_rectangle(0, 0, 7, 7, false);
shader_reset();
surface_reset_target();
report('world', s);

// A colour with its alpha byte on top (above the largest 32-bit integer) reaches the shader as the
// 32-bit word it is.
surface_set_target(s);
shader_set(bits);
var word = make_colour_rgb(0xC0, 0x40, 0x20) | 0xFF000000;
shader_set_uniform_i(shader_get_uniform(bits, 'u_word'), word);
shader_set_uniform_i_array(shader_get_uniform(bits, 'u_words'), @[7, word]);
draw_rectangle(0, 0, 7, 7, false);
shader_reset();
surface_reset_target();
report('bits', s);

// Every component of a two- and a four-component integer, set one at a time and as arrays.
for (var v = 0; v < 5; v++) {
    surface_set_target(s);
    shader_set(wide);
    shader_set_uniform_i(shader_get_uniform(wide, 'u_view'), v);
    shader_set_uniform_i(shader_get_uniform(wide, 'u_pair'), 55, 66);
    shader_set_uniform_i(shader_get_uniform(wide, 'u_quad'), 11, 22, 33, 204);
    shader_set_uniform_i_array(shader_get_uniform(wide, 'u_pairs'), @[71, 72, 73, 74]);
    shader_set_uniform_i_array(shader_get_uniform(wide, 'u_quads'), @[101, 102, 103, 104, 105, 106, 107, 108]);
    draw_rectangle(0, 0, 7, 7, false);
    shader_reset();
    surface_reset_target();
    report('wide ' + string(v), s);
}

// The sprite's frame at the sampler the shader names "sampler_glow", asked for as "glow"; the shader
// reads the texel (2, 1) of the frame (a call with no value keeps where it reads).
var unit = shader_get_sampler_index(texel, 'glow');
var tex = sprite_frame_texture(pic, 0);
var uv = texture_get_uvs(tex);
surface_set_target(s);
shader_set(texel);
texture_set_stage(unit, tex);
shader_set_uniform_f(shader_get_uniform(texel, 'u_at'), uv[0] + (uv[2] - uv[0]) * 2.5 / 6, uv[1] + (uv[3] - uv[1]) * 1.5 / 4);
shader_set_uniform_f(shader_get_uniform(texel, 'u_at'));
draw_rectangle(0, 0, 7, 7, false);
shader_reset();
surface_reset_target();
report('texel', s);
debug_message('samplers ' + string(unit > 0) + ' ' + string(shader_get_sampler_index(texel, 'nothing')) + ' ' +
              string(shader_get_sampler_index(counts, 'glow')) + ' ' +
              string(abs(uv[3] - uv[1] - 4 * texture_get_texel_height(tex)) < 0.001));
shader_get_sampler_index(99, 'glow');
debug_message('after the missing shader');
surface_free(s);
game_end();
)";

const char* const REPORT = R"(
var p = surface_getpixel_ext(argument1, 3, 3);
debug_message('pixel ' + argument0 + ' ' + string(p & 255) + ' ' + string((p >> 8) & 255) + ' ' + string((p >> 16) & 255));
)";

TEST(ShaderIntegerGame, IntegersAMatrixAndASecondTextureReachTheShadersThatReadThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("shader_integer_");
    std::string out;
    const std::string picture = game_pictures::distinct_colours_png(dir + "/pic.png", out);
    ASSERT_FALSE(picture.empty()) << out;
    GameOptions options;
    options.files = {{"pic.png", picture}, {"plain.vert", VERTEX}, {"counts.frag", COUNTS}, {"world.frag", WORLD},
                     {"bits.frag", BITS}, {"texel.frag", TEXEL},
                     {"wide.frag", WIDE}};
    const std::string game =
        game_listing::GameText("name=shader_integer systems=2 width=32 height=32")
            .constant("counts", 0)
            .constant("world", 1)
            .constant("bits", 2)
            .constant("texel", 3)
            .constant("wide", 4)
            .constant("matrix_world", 2)
            .code("start", "global.shown = false;")
            .script("report", 2, REPORT)
            .code("paint", PAINT)
            .lines("sprite pic pic.png\n"
                   "shader counts vertex_file=plain.vert fragment_file=counts.frag\n"
                   "shader world vertex_file=plain.vert fragment_file=world.frag\n"
                   "shader bits vertex_file=plain.vert fragment_file=bits.frag\n"
                   "shader texel vertex_file=plain.vert fragment_file=texel.frag\n"
                   "shader wide vertex_file=plain.vert fragment_file=wide.frag\n"
                   "object painter\nevent create 0 start\nevent draw 0 paint\n"
                   "room only width=32 height=32 speed=30\ninstance 0 0 painter\n")
            .text();
    const GameResult r = game_play("shader_integer", game, options);
    // Three errors reported, and the game went on to its end.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_NE(r.output.find("shader_set_uniform_i_array: the values must be an array"), std::string::npos) << r.describe();
    EXPECT_NE(r.output.find("shader_set_uniform_i_array: the array holds too few values"), std::string::npos)
        << r.describe();
    EXPECT_NE(r.output.find("shader_get_sampler_index: shader 99 does not exist"), std::string::npos) << r.describe();
    EXPECT_EQ(r.lines_after("after the missing shader").size(), 1u) << r.describe();
    // ints: red 10 + u_list[2] = 110, green 20, blue 30; then red 50 + 100, the other components kept
    // (a call with no value and the array writes that failed changed nothing); the world matrix's translation (40, 80) and its x
    // scale 2 / 4 (127.5, rounded up); the colour word 0xFF2040C0's low byte 0xC0 and top byte 0xFF, and
    // the array's second word's low byte; every component of the ivec2 and ivec4 (four values set the
    // fourth) and of both elements of their arrays, as set; the picture's texel (2, 1): 40 x 2 + 20,
    // 60 + 10, 200 - 60.
    EXPECT_EQ(r.lines_after("pixel "),
              (std::vector<std::string>{"ints 110 20 30", "first 150 20 30", "world 40 80 128", "bits 192 255 192",
                                        "wide 0 11 22 33", "wide 1 204 55 66", "wide 2 71 72 74", "wide 3 106 107 108",
                                        "wide 4 73 104 105", "texel 100 70 140"}))
        << r.describe();
    // The named sampler has a unit of its own (unit 0 is the base texture's); a name the shader lacks,
    // or a shader without samplers, answers -1. The frame's 4 rows span 4 texels of its page.
    EXPECT_EQ(r.lines_after("samplers "), std::vector<std::string>{"1 -1 -1 1"}) << r.describe();
}

}  // namespace shader_integer_game
