// tests/games/world_layers_game_test.cpp: instances on room layers as games use them, played by
// the player: drawing and the layer activation built-ins around deactivated instances, and layers
// after a saved game is loaded.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/games/world_game_asm.h"
#include "tests/support/game_harness.h"

namespace {

using namespace world_asm;

const char* const GAME_HEAD = "function debug_message\nfunction string\nfunction game_end\n";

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
    const std::string listing =
        code("boss_create", set("global.t", num(0))) +
        code("boss_begin", add("global.t", 1) +
                               when(var("global.t"), "eq", num(2), run("instance_deactivate_object", {num(100001)}), "a") +
                               when(var("global.t"), "eq", num(4), run("instance_deactivate_layer", {text("Things")}), "b") +
                               when(var("global.t"), "eq", num(6), run("instance_activate_layer", {text("Things")}), "c") +
                               when(var("global.t"), "eq", num(8), run("game_end"), "d")) +
        code("dot_draw", print("draw ", {var("global.t"), var("self.id")}));
    const std::string game = std::string("header name=layers\n") + GAME_HEAD +
                             "function instance_deactivate_object\nfunction instance_deactivate_layer\n"
                             "function instance_activate_layer\nbuiltin id\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "object dot\nevent draw 0 dot_draw\n"
                             "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                             "room only speed=60 width=320 height=240\n"
                             "layer Things kind=instances depth=0\nlayer Control kind=instances depth=10\n"
                             "instance 10 10 dot layer=Things\ninstance 20 20 dot layer=Things\n"
                             "instance 30 30 dot layer=Things\ninstance 0 0 boss layer=Control\n";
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
    const std::string load = when(call("buffer_peek", {var("global.b"), num(0), num(1)}), "eq", num(0),
                                  run("buffer_poke", {var("global.b"), num(0), num(1), num(1)}) +
                                      run("game_load", {text("state.sav")}),
                                  "first");
    const std::string listing =
        code("boss_create", set("global.t", num(0)) + set("global.b", call("buffer_create", {num(1), num(0), num(1)}))) +
        code("boss_begin", add("global.t", 1) +
                               when(var("global.t"), "eq", num(2), run("game_save", {text("state.sav")}), "save") +
                               when(var("global.t"), "eq", num(3), load, "load") +
                               when(var("global.t"), "eq", num(6), run("game_end"), "end")) +
        code("dot_draw", print("draw ", {var("global.t"), var("self.id")}));
    const std::string game = std::string("header name=reload\n") + GAME_HEAD +
                             "function game_save\nfunction game_load\nfunction buffer_create\n"
                             "function buffer_peek\nfunction buffer_poke\nbuiltin id\n"
                             "asm\n.global t b\n" + listing + "end\n"
                             "object dot\nevent draw 0 dot_draw\n"
                             "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                             "room only speed=60 width=320 height=240\n"
                             "layer Things kind=instances depth=0\n"
                             "instance 10 10 dot layer=Things\ninstance 0 0 boss layer=Things\n";
    const GameResult r = game_play("world_layer_reload", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> steps;
    for (const std::string& line : r.lines_after("draw ")) steps.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "3", "4", "5"})) << r.describe();
}

}  // namespace
