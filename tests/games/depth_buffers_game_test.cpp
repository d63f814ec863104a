// tests/games/depth_buffers_game_test.cpp: depth tests and vector-sprite masks as a game author
// uses them, played by the player: nothing asks for depth-stencil buffers, yet the application
// surface has one. Two overlapping squares in either draw order (the near one wins), frames that
// test depth between frames that do not, two cubes under a perspective camera (the near cube hides
// the far one and its own back and sides), and a vector-sprite mask clipping on the application
// surface, while a surface made after surface_depth_disable(true) has no stencil and the same mask
// does not clip there. PIL and numpy draw what each frame should show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/vertex_squares.h"
#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using vertex_squares::SQUARE_SCRIPT;
using views_games::frame_differs;

constexpr const char* RED = "0x0000FF";
constexpr const char* GREEN = "0x00FF00";

const char* const FORMAT = "vertex_format_begin();\n"
                           "vertex_format_add_position_3d();\n"
                           "vertex_format_add_colour();\n"
                           "global.format = vertex_format_end();\n";

// The step counter: the game ends at its third step, after two frames.
const char* const TICK = "global.steps += 1; if (global.steps == 3) game_end();";

GameText depth_game(const std::string& name, int width, int height)
{
    GameText game("name=" + name + " width=" + std::to_string(width) + " height=" + std::to_string(height) +
                  " systems=2");
    game.constant("pr_trianglelist", 4).constant("matrix_view", 0).constant("matrix_projection", 1);
    return game;
}

std::string room_of(const std::string& object, int width, int height)
{
    return "room scene width=" + std::to_string(width) + " height=" + std::to_string(height) +
           " colour=0x000000\ninstance 0 0 " + object + "\n";
}

// Left: the near red square (z 10) drawn before the far green one (z 50); right: the far one first.
// In both the red square shows whole and the green one only where the red does not cover it.
TEST(DepthBuffersGame, TheNearSquareWinsInEitherDrawOrder)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = std::string("global.steps = 0;\n") + FORMAT +
                               "debug_message('depth disabled ' + string(surface_get_depth_disable()));\n"
                               "global.near_first = square(10, 10, 20, 10, " + RED + ");\n"
                               "global.far_second = square(20, 20, 20, 50, " + GREEN + ");\n"
                               "global.far_first = square(80, 20, 20, 50, " + GREEN + ");\n"
                               "global.near_second = square(70, 10, 20, 10, " + RED + ");\n";
    const std::string draw = "gpu_set_ztestenable(true);\n"
                             "gpu_set_zwriteenable(true);\n"
                             "vertex_submit(global.near_first, pr_trianglelist, -1);\n"
                             "vertex_submit(global.far_second, pr_trianglelist, -1);\n"
                             "vertex_submit(global.far_first, pr_trianglelist, -1);\n"
                             "vertex_submit(global.near_second, pr_trianglelist, -1);\n"
                             "gpu_set_ztestenable(false);\n"
                             "gpu_set_zwriteenable(false);\n";
    const std::string game = depth_game("squares", 120, 60)
                                 .script("square", 5, SQUARE_SCRIPT)
                                 .code("create", create)
                                 .code("step", TICK)
                                 .code("draw", draw)
                                 .lines("object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n" +
                                        room_of("painter", 120, 60))
                                 .text();
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("depth_squares", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("depth disabled "), std::vector<std::string>{"0"}) << r.output;
    const std::string model = "img = Image.new('RGB', (120, 60), (0, 0, 0))\n"
                              "d = ImageDraw.Draw(img)\n"
                              "for x in (0, 60):\n"
                              "    d.rectangle([x + 20, 20, x + 39, 39], fill=(0, 255, 0))\n"
                              "    d.rectangle([x + 10, 10, x + 29, 29], fill=(255, 0, 0))\n"
                              "want = np.asarray(img)\n";
    EXPECT_EQ(frame_differs(r.frame_path(2), model), "");
}

// Frames that test depth and frames that do not, in turn: the application surface's depth buffer
// is cleared only after a frame that tested depth, and every frame that tests it meets a cleared
// one. Frame 1 draws the near red square, then the far green one (red wins where they overlap);
// frame 2 the far one alone, whole; frame 3 the near one with depth writes on but the test off
// (which writes no depth); frame 4 the far one alone, whole again.
TEST(DepthBuffersGame, EachFrameThatTestsDepthMeetsAClearedBuffer)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = std::string("global.steps = 0;\n") + FORMAT +
                               "global.near = square(10, 10, 30, 10, " + RED + ");\n"
                               "global.far = square(20, 20, 30, 50, " + GREEN + ");\n";
    const std::string draw = "var f = global.steps;\n"
                             "if (f == 3) {\n"
                             "    gpu_set_zwriteenable(true);\n"
                             "    vertex_submit(global.near, pr_trianglelist, -1);\n"
                             "    gpu_set_zwriteenable(false);\n"
                             "} else {\n"
                             "    gpu_set_ztestenable(true);\n"
                             "    gpu_set_zwriteenable(true);\n"
                             "    if (f == 1) vertex_submit(global.near, pr_trianglelist, -1);\n"
                             "    vertex_submit(global.far, pr_trianglelist, -1);\n"
                             "    gpu_set_ztestenable(false);\n"
                             "    gpu_set_zwriteenable(false);\n"
                             "}\n";
    const std::string game = depth_game("frames", 60, 60)
                                 .script("square", 5, SQUARE_SCRIPT)
                                 .code("create", create)
                                 .code("step", "global.steps += 1; if (global.steps == 5) game_end();")
                                 .code("draw", draw)
                                 .lines("object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n" +
                                        room_of("painter", 60, 60))
                                 .text();
    GameOptions options;
    options.frames = {1, 2, 3, 4};
    const GameResult r = game_play("depth_frames", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::string near = "d.rectangle([10, 10, 39, 39], fill=(255, 0, 0))\n";
    const std::string far = "d.rectangle([20, 20, 49, 49], fill=(0, 255, 0))\n";
    const std::string models[] = {far + near, far, near, far};
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        const std::string model = "img = Image.new('RGB', (60, 60), (0, 0, 0))\nd = ImageDraw.Draw(img)\n" +
                                  models[frame - 1] + "want = np.asarray(img)\n";
        EXPECT_EQ(frame_differs(r.frame_path(frame), model), "");
    }
}

// Two cubes on the axis of a perspective camera at the origin looking along +z (90 degrees of
// view over a 60 x 60 window): the near cube (z 30 to 50) is drawn first, the far one (z 75 to
// 165) second. Each cube's faces go in the order front (red or green), four sides (yellow), back
// (blue), so that without depth tests the last drawn hide the first. numpy projects the front faces:
// pixels whose centres lie more than a pixel from an edge must show the near red face over the far
// green one, over the room's black; no side or back face shows anywhere.
TEST(DepthBuffersGame, ANearCubeHidesAFarCubeAndItsOwnBackUnderAPerspectiveCamera)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // cube(x1, y1, z1, x2, y2, z2, front colour): a buffer of 12 triangles.
    const char* const cube = R"(
if (typeof argument0 != 'number') return -1;
var x1 = argument0, y1 = argument1, z1 = argument2, x2 = argument3, y2 = argument4, z2 = argument5;
var vb = vertex_create_buffer();
vertex_begin(vb, global.format);
quad(vb, x1, y1, z1, x2, y1, z1, x2, y2, z1, x1, y2, z1, argument6);
quad(vb, x1, y1, z1, x1, y1, z2, x1, y2, z2, x1, y2, z1, 0x00FFFF);
quad(vb, x2, y1, z1, x2, y1, z2, x2, y2, z2, x2, y2, z1, 0x00FFFF);
quad(vb, x1, y1, z1, x2, y1, z1, x2, y1, z2, x1, y1, z2, 0x00FFFF);
quad(vb, x1, y2, z1, x2, y2, z1, x2, y2, z2, x1, y2, z2, 0x00FFFF);
quad(vb, x1, y1, z2, x2, y1, z2, x2, y2, z2, x1, y2, z2, 0xFF0000);
vertex_end(vb);
return vb;
)";
    // quad(vb, four corners in order, colour): two triangles.
    const char* const quad = R"(
if (typeof argument0 != 'number') return 0;
var c = argument13;
vertex_position_3d(argument0, argument1, argument2, argument3); vertex_colour(argument0, c, 1);
vertex_position_3d(argument0, argument4, argument5, argument6); vertex_colour(argument0, c, 1);
vertex_position_3d(argument0, argument7, argument8, argument9); vertex_colour(argument0, c, 1);
vertex_position_3d(argument0, argument1, argument2, argument3); vertex_colour(argument0, c, 1);
vertex_position_3d(argument0, argument7, argument8, argument9); vertex_colour(argument0, c, 1);
vertex_position_3d(argument0, argument10, argument11, argument12); vertex_colour(argument0, c, 1);
return 0;
)";
    const std::string create = std::string("global.steps = 0;\n") + FORMAT +
                               "global.near = cube(-10, -10, 30, 10, 10, 50, " + RED + ");\n"
                               "global.far = cube(-45, -45, 75, 45, 45, 165, " + GREEN + ");\n"
                               "global.cam = camera_create();\n"
                               "camera_set_view_matrix(global.cam, matrix_build_lookat(0, 0, 0, 0, 0, 1, 0, 1, 0));\n"
                               "camera_set_projection_matrix(global.cam, matrix_build_perspective_fov(90, 1, 1, 1000));\n";
    const std::string draw = "camera_apply(global.cam);\n"
                             "gpu_set_ztestenable(true);\n"
                             "gpu_set_zwriteenable(true);\n"
                             "vertex_submit(global.near, pr_trianglelist, -1);\n"
                             "vertex_submit(global.far, pr_trianglelist, -1);\n"
                             "gpu_set_ztestenable(false);\n"
                             "gpu_set_zwriteenable(false);\n";
    const std::string game = depth_game("cubes", 60, 60)
                                 .script("quad", 14, quad)
                                 .script("cube", 7, cube)
                                 .code("create", create)
                                 .code("step", TICK)
                                 .code("draw", draw)
                                 .lines("object viewer\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n" +
                                        room_of("viewer", 60, 60))
                                 .text();
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("depth_cubes", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // A front face at depth z of half side h covers |x - 30| < 30 h / z on the screen.
    const char* const judge = R"(
import sys
import numpy as np
from PIL import Image
got = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
c = np.arange(60) + 0.5 - 30
ax, ay = np.meshgrid(np.abs(c), np.abs(c))
d = np.maximum(ax, ay)
near, far = 30 * 10 / 30, 30 * 45 / 75
sure = (np.abs(d - near) > 1) & (np.abs(d - far) > 1)
want = np.zeros((60, 60, 3), int)
want[d < far] = (0, 255, 0)
want[d < near] = (255, 0, 0)
bad = (np.abs(got - want).max(axis=2) > 0) & sure
blue = ((got[:, :, 2] > 128) & (got[:, :, 0] < 128)).sum()
yellow = ((got[:, :, 0] > 128) & (got[:, :, 1] > 128)).sum()
print('bad', int(bad.sum()), 'blue', int(blue), 'yellow', int(yellow))
)";
    std::string out;
    ASSERT_TRUE(python_run_code(judge, {r.frame_path(2)}, out)) << out;
    EXPECT_EQ(out, "bad 0 blue 0 yellow 0\n");
}

// A mask of a vector sprite (a white 20 x 20 square, drawn as character 1 at (20, 10) with clip
// depth 5) clips the red 60 x 40 square drawn over it at depth 2 on the application surface, on
// the left. Then the game turns depth buffers off for one surface it makes (and on again) and draws
// the same into it: that surface has no stencil, the mask does not clip, and the surface shown on the
// right holds the whole square (cut at its edge). The application surface is made at the first
// frame, after the create event: depth buffers are off only around the surface_create.
TEST(DepthBuffersGame, AVectorMaskClipsOnTheApplicationSurfaceNotOnASurfaceMadeWithoutDepth)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* const masked = R"(
if (typeof argument0 != 'number') return 0;
draw_sprite_vector(box, -1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
draw_sprite_vector(box, 1, 1, 5, 20, 10, 1, 1, 0, 0xFFFFFF, 0, 1);
draw_sprite_vector(box, 1, 2, 0, 10, 0, 3, 2, 0, argument0, 0, 1);
draw_sprite_vector(box, -2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
return 0;
)";
    const std::string create = "global.steps = 0;\n"
                               "debug_message('depth disabled ' + string(surface_get_depth_disable()));\n"
                               "global.plain = -1;\n";
    const std::string draw = std::string("masked(") + RED + ");\n" +
                             "if (!surface_exists(global.plain)) {\n"
                             "    surface_depth_disable(true);\n"
                             "    debug_message('depth disabled ' + string(surface_get_depth_disable()));\n"
                             "    global.plain = surface_create(60, 60);\n"
                             "    surface_depth_disable(false);\n"
                             "}\n"
                             "surface_set_target(global.plain);\n"
                             "draw_clear(0);\n"
                             "masked(" + RED + ");\n"
                             "surface_reset_target();\n"
                             "draw_surface(global.plain, 60, 0);\n";
    // The game text names plain sprites only: the vector sprite, the game's one sprite, is 0.
    const std::string game = depth_game("masks", 120, 60)
                                 .constant("box", 0)
                                 .script("masked", 1, masked)
                                 .code("create", create)
                                 .code("step", TICK)
                                 .code("draw", draw)
                                 .lines("vector_sprite box 20 20 colour=0xFFFFFFFF\n"
                                        "object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n" +
                                        room_of("painter", 120, 60))
                                 .text();
    GameOptions options;
    options.frames = {2};
    const GameResult r = game_play("depth_masks", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("depth disabled "), (std::vector<std::string>{"0", "1"})) << r.output;
    // A full channel through the sprite colour comes out as 254.
    const std::string model = "img = Image.new('RGB', (120, 60), (0, 0, 0))\n"
                              "d = ImageDraw.Draw(img)\n"
                              "d.rectangle([20, 10, 39, 29], fill=(254, 0, 0))\n"
                              "d.rectangle([70, 0, 119, 39], fill=(254, 0, 0))\n"
                              "want = np.asarray(img)\n";
    EXPECT_EQ(frame_differs(r.frame_path(2), model, 1), "");
}

}  // namespace
