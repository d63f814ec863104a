// tests/games/shader_uniform_game_test.cpp: a game's own shaders, played by the player, colour
// what they draw from a vec4 uniform read whole, through a swizzle and one channel at a time; a
// surface drawn with each is read back pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

const char* const VERTEX = R"(#version 330 core
layout(location = 0) in vec3 in_position;
uniform mat4 u_matrices[5];
void main() { gl_Position = u_matrices[4] * vec4(in_position, 1.0); }
)";

std::string fragment(const char* colour)
{
    return std::string("#version 330 core\nuniform vec4 u_tint;\nout vec4 o_colour;\nvoid main() { o_colour = ") + colour +
           "; }\n";
}

TEST(ShaderUniformGame, AVec4UniformReachesEveryChannelItsShaderReads)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // Each shader fills an 8 x 8 surface; the pixel is printed as red, green and blue bytes.
    const std::string paint = R"(
        if (global.shown == 0) {
            global.shown = 1;
            for (var i = 0; i < 4; i++) {  // the shaders by index, in the order they stand
                var s = surface_create(8, 8);
                surface_set_target(s);
                draw_clear_alpha(0, 0);
                shader_set(i);
                shader_set_uniform_f(shader_get_uniform(i, 'u_tint'), 0.1, 0.5, 0.9, 1);
                draw_rectangle(0, 0, 7, 7, 0);
                shader_reset();
                surface_reset_target();
                var p = surface_getpixel_ext(s, 3, 3);
                debug_message('pixel ' + string(shader_get_name(i)) + ' ' + string(p & 255) + ' ' +
                              string((p >> 8) & 255) + ' ' + string((p >> 16) & 255));
                surface_free(s);
            }
            game_end();
        }
    )";
    GameOptions options;
    options.files = {{"tint.vert", VERTEX},
                     {"whole.frag", fragment("u_tint")},
                     {"rgb.frag", fragment("vec4(u_tint.rgb, 1.0)")},
                     {"blue.frag", fragment("vec4(u_tint.b, 0.0, 0.0, 1.0)")},
                     {"reversed.frag", fragment("vec4(u_tint.bgr, 1.0)")}};
    const std::string shaders = "shader whole vertex_file=tint.vert fragment_file=whole.frag\n"
                                "shader rgb vertex_file=tint.vert fragment_file=rgb.frag\n"
                                "shader blue vertex_file=tint.vert fragment_file=blue.frag\n"
                                "shader reversed vertex_file=tint.vert fragment_file=reversed.frag\n";
    const std::string game = game_listing::GameText("name=shader_uniform systems=2 width=32 height=32")
                                 .code("start", "global.shown = 0;")
                                 .code("paint", paint)
                                 .lines(shaders + "object painter\nevent create 0 start\nevent draw 0 paint\n"
                                                  "room only width=32 height=32 speed=30\ninstance 0 0 painter\n")
                                 .text();
    const GameResult r = game_play("shader_uniform", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // 0.1, 0.5 and 0.9 are 25.5, 127.5 and 229.5 in bytes, rounded to the nearest.
    EXPECT_EQ(r.lines_after("pixel "), (std::vector<std::string>{"whole 26 128 230", "rgb 26 128 230", "blue 230 0 0",
                                                                 "reversed 230 128 26"}))
        << r.describe();
}

}  // namespace
