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

// A diamond-shaped bounding polygon (corners 20 pixels from its centre at 100, 100; box 80 to 120)
// and three lines tested precisely against it. A line is first clipped to the instance's box, the
// clipped end moved along the slope (dy + 1) / (dx + 1), and the skeleton's polygons are tested
// against that clipped line. The line at y = 99.5 from x = -1000 to 80.2 runs just above the
// diamond's left corner and misses it as drawn; clipped at x = 80, its start moves down by
// 1080 / 1081.2 to y = 100.499, and from there to (80.2, 99.5) it crosses the corner: a hit. A line
// through the middle hits either way; a short one in the box's corner misses either way. The lines
// are tested in step 2: the skeleton's box is its polygons' once a pose has placed them, and the
// first frame's drawing poses it.
TEST(WorldInstancesGame, ASkeletonsLineTestTakesTheLineClippedToItsBox)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.files["diamond.json"] =
        R"({"skeleton":{"width":40,"height":40},"bones":[{"name":"root"}],)"
        R"("slots":[{"name":"hit","bone":"root","attachment":"diamond"}],)"
        R"("skins":{"default":{"hit":{"diamond":{"type":"bounding_polygon","vertex_count":4,)"
        R"("vertices":[0,20,20,0,0,-20,-20,0]}}}},"animations":{"still":{}}})";
    options.files["diamond.atlas"] = "\npage0.png\nsize: 32, 16\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n"
                                     "torso\n  rotate: false\n  xy: 2, 1\n  size: 16, 12\n  orig: 16, 12\n  offset: 0, 0\n  index: -1\n";
    options.files["page0.png"] = png_filled(32, 16, 0xFF00FF00u);
    const auto line = [](double x1, double y1, double x2, double y2) {
        return call("collision_line", {num(x1), num(y1), num(x2), num(y2), num(0), num(1), num(0)});
    };
    const std::string listing =
        code("diamond_create", set("global.t", num(0)) + print("diamond ", {var("self.id")})) +
        code("diamond_step", add("global.t", 1) +
                                 when(var("global.t"), "eq", num(2),
                                      print("box ", {var("self.bbox_left"), var("self.bbox_top"), var("self.bbox_right"),
                                                     var("self.bbox_bottom")}),
                                      "box")) +
        code("prober_step", when(var("global.t"), "eq", num(2),
                                 print("corner ", {line(-1000, 99.5, 80.2, 99.5)}) + print("middle ", {line(0, 100, 200, 100)}) +
                                     print("beside ", {line(82, 82, 84, 84)}) + run("game_end"),
                                 "probe"));
    const std::string game = std::string("header name=diamond systems=1\n") + GAME_HEAD +
                             "function collision_line\n"
                             "builtin id bbox_left bbox_top bbox_right bbox_bottom\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "skeleton_sprite diamond diamond.json diamond.atlas width=40 height=40\n"
                             "object diamond sprite=diamond\nevent create 0 diamond_create\nevent step 0 diamond_step\n"
                             "object prober\nevent step 0 prober_step\n"
                             "room only speed=30 width=200 height=200\ninstance 100 100 diamond\ninstance 0 0 prober\n";
    const GameResult r = game_play("world_diamond", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> id = r.lines_after("diamond ");
    ASSERT_EQ(id.size(), 1u) << r.describe();
    EXPECT_EQ(r.lines_after("box "), (std::vector<std::string>{"80 80 120 120"})) << r.describe();
    EXPECT_EQ(r.lines_after("corner "), id) << r.describe();
    EXPECT_EQ(r.lines_after("middle "), id) << r.describe();
    EXPECT_EQ(r.lines_after("beside "), (std::vector<std::string>{"-4"})) << r.describe();
}

}  // namespace
