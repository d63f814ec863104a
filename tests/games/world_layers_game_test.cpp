// tests/games/world_layers_game_test.cpp: instances on room layers as games use them, played by
// the player: drawing and the layer activation built-ins around deactivated instances, and layers
// after a saved game is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The ids drawn in each step, from lines "draw <step> <id>".
std::map<int, std::set<int>> draws_by_step(const GameResult& r)
{
    std::map<int, std::set<int>> out;
    for (const std::string& line : r.lines_after("draw ")) {
        int step = 0, id = 0;
        if (std::sscanf(line.c_str(), "%d %d", &step, &id) == 2) out[step].insert(id);
    }
    return out;
}

// Three instances on layer Things draw every step. In step 2 the first of them is deactivated;
// the other two go on drawing. In step 4 the layer's instances are deactivated (the two active
// ones), in step 6 reactivated (all three).
TEST(WorldLayersGame, DeactivatedInstancesLeaveTheirLayersDrawingAndActivationToTheRest)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = GameText("name=layers")
                                 .builtins("id")
                                 .code("boss_create", "global.t = 0;")
                                 .code("boss_begin", "global.t += 1;\n"
                                                     "if (global.t == 2) instance_deactivate_object(100001);\n"
                                                     "if (global.t == 4) instance_deactivate_layer('Things');\n"
                                                     "if (global.t == 6) instance_activate_layer('Things');\n"
                                                     "if (global.t == 8) game_end();\n")
                                 .code("dot_draw", "debug_message('draw ' + string(global.t) + ' ' + string(id));")
                                 .lines("object dot\nevent draw 0 dot_draw\n"
                                        "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                                        "room only speed=60 width=320 height=240\n"
                                        "layer Things kind=instances depth=0\nlayer Control kind=instances depth=10\n"
                                        "instance 10 10 dot layer=Things\ninstance 20 20 dot layer=Things\n"
                                        "instance 30 30 dot layer=Things\ninstance 0 0 boss layer=Control\n")
                                 .text();
    const GameResult r = game_play("world_layer_activation", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::set<int> all = {100001, 100002, 100003}, rest = {100002, 100003};
    const std::map<int, std::set<int>> want = {{1, all}, {2, rest}, {3, rest}, {6, all}, {7, all}};
    EXPECT_EQ(draws_by_step(r), want) << r.describe();
}

// A saved game of a game with layers comes back with its instances on their layers: they go on
// drawing after the load. The game saves in step 2 and loads in step 3 (applied at the start of
// step 4, which brings the step counter back to 2); a buffer, which saved games leave alone, tells
// the second pass through step 3 not to load again.
TEST(WorldLayersGame, InstancesRejoinTheirLayersWhenASavedGameIsLoaded)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = GameText("name=reload")
                                 .builtins("id")
                                 .code("boss_create", "global.t = 0; global.b = buffer_create(1, 0, 1);")
                                 .code("boss_begin", "global.t += 1;\n"
                                                     "if (global.t == 2) game_save('state.sav');\n"
                                                     "if (global.t == 3) {\n"
                                                     "    if (buffer_peek(global.b, 0, 1) == 0) {\n"
                                                     "        buffer_poke(global.b, 0, 1, 1);\n"
                                                     "        game_load('state.sav');\n"
                                                     "    }\n"
                                                     "}\n"
                                                     "if (global.t == 6) game_end();\n")
                                 .code("dot_draw", "debug_message('draw ' + string(global.t) + ' ' + string(id));")
                                 .lines("object dot\nevent draw 0 dot_draw\n"
                                        "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                                        "room only speed=60 width=320 height=240\n"
                                        "layer Things kind=instances depth=0\n"
                                        "instance 10 10 dot layer=Things\ninstance 0 0 boss layer=Things\n")
                                 .text();
    const GameResult r = game_play("world_layer_reload", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> steps;
    for (const std::string& line : r.lines_after("draw ")) steps.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "3", "4", "5"})) << r.describe();
}

// Sprite elements of an asset layer animate by their speed type: frames a step (speed type 1) or
// frames a second at the game's 60 frames a second, wrapped once a step into the sprite's four
// frames. Two come from the room (named "step" and "second"), one is made by a script (a second's
// worth of one frame, with a new element id) and then destroyed. A python model of
// the frame rule in single precision gives the expected frames.
TEST(WorldLayersGame, SpriteElementsAnimateByTheirSpeedType)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        GameText("name=art")
            .code("boss_create", "global.t = 0;\n"
                                 "global.a = layer_sprite_get_id('Art', 'step');\n"
                                 "global.b = layer_sprite_get_id('Art', 'second');\n"
                                 "global.c = layer_sprite_create('Art', 40, 40, strip);\n"
                                 "debug_message('ids ' + string(global.a) + ' ' + string(global.b) + ' ' + string(global.c));\n")
            .code("boss_begin", "global.t += 1;\n"
                                "debug_message('frames ' + string(layer_sprite_get_image_index(global.a)) + ' ' +\n"
                                "              string(layer_sprite_get_image_index(global.b)) + ' ' +\n"
                                "              string(layer_sprite_get_image_index(global.c)));\n"
                                "if (global.t == 12) {\n"
                                "    layer_sprite_destroy(global.c);\n"
                                "    debug_message('exists ' + string(layer_sprite_exists('Art', global.c)));\n"
                                "}\n"
                                "if (global.t == 12) game_end();\n")
            .lines("sprite strip strip.png frames=4\n"
                   "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                   "room only speed=60 width=320 height=240\n"
                   "layer Art kind=assets depth=10\n"
                   "layer_sprite Art 0 0 strip name=step image_speed=0.75 speed_type=1\n"
                   "layer_sprite Art 20 0 strip name=second image_speed=45\n"
                   "layer Things kind=instances depth=0\ninstance 0 0 boss layer=Things\n")
            .text();
    GameOptions options;
    options.files["strip.png"] = png_filled(64, 16, 0xFF00FFFFu);
    const GameResult r = game_play("world_layer_sprites", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> ids = r.lines_after("ids ");
    ASSERT_EQ(ids.size(), 1u) << r.describe();
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(std::sscanf(ids[0].c_str(), "%d %d %d", &a, &b, &c), 3) << ids[0];
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_GT(c, std::max(a, b));
    std::string model;
    ASSERT_TRUE(python_run_code(R"(
import numpy as np
f32 = np.float32
frames = [f32(0), f32(0), f32(0)]
steps = [lambda: f32(0.75), lambda: f32(f32(45) / f32(60)), lambda: f32(f32(1) / f32(60))]
for n in range(12):
    for k in range(3):
        v = f32(frames[k] + steps[k]())
        if v >= 4: v = f32(v - 4)
        elif v < 0: v = f32(v + 4)
        frames[k] = v
    print(' '.join('%.6f' % float(v) for v in frames))
)", {}, model)) << model;
    std::istringstream want(model);
    const std::vector<std::string> got = r.lines_after("frames ");
    ASSERT_EQ(got.size(), 12u) << r.describe();
    for (const std::string& line : got) {
        double g[3] = {}, w[3] = {};
        want >> w[0] >> w[1] >> w[2];
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &g[0], &g[1], &g[2]), 3) << line;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], w[k], 1e-5) << line;
    }
    EXPECT_EQ(r.lines_after("exists "), (std::vector<std::string>{"0"})) << r.describe();
}

}  // namespace
