// tests/games/world_instances_game_test.cpp: instances with skeleton sprites as games use them,
// played by the player: their frame count and animation end follow the skeleton's animation, and
// their collisions with sprites that are not precise are decided by the boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/world_game_asm.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

using namespace world_asm;

const char* const GAME_HEAD = "function debug_message\nfunction string\nfunction game_end\n";

// The puppet of the skeleton fixture: its "walk" animation lasts one second, 30 frames at a room
// speed of 30. A puppet instance reports its frame count, animates at one frame a step and gets
// its animation-end event when its image index passes 30 (in step 30, before the step event that
// counts to 30). A box whose sprite is not precise stands on it, and the game makes the puppet's
// sprite not precise either: with neither sprite precise the boxes decide, and they overlap (the
// puppet has no bounding polygons, which a precise test would ask for).
TEST(WorldInstancesGame, SkeletonInstancesCountTheirAnimationsFramesAndMeetBoxesByTheirBounds)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("world_puppet");
    std::string out;
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py",
                           {"write", dir, "2"}, out))
        << out;
    GameOptions options;
    for (const char* name : {"puppet.json", "puppet.atlas", "page0.png", "page1.png"}) {
        const std::vector<unsigned char> bytes = read_file_bytes(dir + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        options.files[name] = std::string(bytes.begin(), bytes.end());
    }
    options.files["box.png"] = png_filled(8, 8, 0xFF0000FFu);
    const std::string meets = call("place_meeting", {var("self.x"), var("self.y"), num(1)});
    const std::string listing =
        code("puppet_create", set("global.t", num(0)) +
                                  set("self.sprite_index", call("sprite_add", {text("puppet.json"), num(0), num(0), num(0), num(20), num(20)})) +
                                  run("sprite_set_precise", {var("self.sprite_index"), num(0)}) +
                                  run("skeleton_set_animation", {text("walk")}) + print("frames ", {var("self.image_count")})) +
        code("puppet_step", add("global.t", 1) +
                                when(var("global.t"), "eq", num(1), print("meets ", {meets}), "meet") +
                                when(var("global.t"), "eq", num(35), run("game_end"), "end")) +
        code("puppet_ended", print("animation end ", {var("global.t")})) +
        code("box_create", set("self.sprite_index", call("sprite_add", {text("box.png"), num(1), num(0), num(0), num(4), num(4)})));
    const std::string game = std::string("header name=puppet systems=1\n") + GAME_HEAD +
                             "function sprite_add\nfunction skeleton_set_animation\nfunction place_meeting\nfunction sprite_set_precise\n"
                             "builtin x y sprite_index image_count\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "object puppet\nevent create 0 puppet_create\nevent step 0 puppet_step\n"
                             "event other 7 puppet_ended\n"
                             "object box\nevent create 0 box_create\n"
                             "room only speed=30 width=200 height=200\ninstance 100 100 box\ninstance 100 100 puppet\n";
    const GameResult r = game_play("world_puppet", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("frames "), (std::vector<std::string>{"30"})) << r.describe();
    EXPECT_EQ(r.lines_after("meets "), (std::vector<std::string>{"1"})) << r.describe();
    EXPECT_EQ(r.lines_after("animation end "), (std::vector<std::string>{"29"})) << r.describe();
}

}  // namespace
