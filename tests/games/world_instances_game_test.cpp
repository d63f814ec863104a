// tests/games/world_instances_game_test.cpp: instances with skeleton sprites as games use them,
// played by the player: their frame count and animation end follow the skeleton's animation, and
// their collisions with sprites that are not precise are decided by the boxes; copies of an
// instance join their object once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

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
    const std::string game =
        GameText("name=puppet systems=1")
            .builtins("x y sprite_index image_count")
            .code("puppet_create", "global.t = 0;\n"
                                   "sprite_index = sprite_add('puppet.json', 0, 0, 0, 20, 20);\n"
                                   "sprite_set_precise(sprite_index, 0);\n"
                                   "skeleton_set_animation('walk');\n"
                                   "debug_message('frames ' + string(image_count));\n")
            .code("puppet_step", "global.t += 1;\n"
                                 "if (global.t == 1) debug_message('meets ' + string(place_meeting(x, y, box)));\n"
                                 "if (global.t == 35) game_end();\n")
            .code("puppet_ended", "debug_message('animation end ' + string(global.t));")
            .code("box_create", "sprite_index = sprite_add('box.png', 1, 0, 0, 4, 4);")
            .lines("object puppet\nevent create 0 puppet_create\nevent step 0 puppet_step\nevent other 7 puppet_ended\n"
                   "object box\nevent create 0 box_create\n"
                   "room only speed=30 width=200 height=200\ninstance 100 100 box\ninstance 100 100 puppet\n")
            .text();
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
    const std::string game =
        GameText("name=diamond systems=1")
            .builtins("id bbox_left bbox_top bbox_right bbox_bottom")
            .code("diamond_create", "global.t = 0; debug_message('diamond ' + string(id));")
            .code("diamond_step", "global.t += 1;\n"
                                  "if (global.t == 2)\n"
                                  "    debug_message('box ' + string(bbox_left) + ' ' + string(bbox_top) + ' ' +\n"
                                  "                  string(bbox_right) + ' ' + string(bbox_bottom));\n")
            .code("prober_step", "if (global.t == 2) {\n"
                                 "    debug_message('corner ' + string(collision_line(-1000, 99.5, 80.2, 99.5, 0, 1, 0)));\n"
                                 "    debug_message('middle ' + string(collision_line(0, 100, 200, 100, 0, 1, 0)));\n"
                                 "    debug_message('beside ' + string(collision_line(82, 82, 84, 84, 0, 1, 0)));\n"
                                 "    game_end();\n"
                                 "}\n")
            .lines("skeleton_sprite diamond diamond.json diamond.atlas width=40 height=40\n"
                   "object diamond sprite=diamond\nevent create 0 diamond_create\nevent step 0 diamond_step\n"
                   "object prober\nevent step 0 prober_step\n"
                   "room only speed=30 width=200 height=200\ninstance 100 100 diamond\ninstance 0 0 prober\n")
            .text();
    const GameResult r = game_play("world_diamond", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> id = r.lines_after("diamond ");
    ASSERT_EQ(id.size(), 1u) << r.describe();
    EXPECT_EQ(r.lines_after("box "), (std::vector<std::string>{"80 80 120 120"})) << r.describe();
    EXPECT_EQ(r.lines_after("corner "), id) << r.describe();
    EXPECT_EQ(r.lines_after("middle "), id) << r.describe();
    EXPECT_EQ(r.lines_after("beside "), (std::vector<std::string>{"-4"})) << r.describe();
}

// A ball with an alarm is copied twice (without the create event) in the first step: the object
// then counts three instances, and each copy, like the ball, counts one step event a step and
// rings its alarm when the ball does. A copy linked into its object's lists twice was counted
// twice, ran its step event twice a step and counted its alarm down twice as fast.
TEST(WorldInstancesGame, ACopyJoinsItsObjectOnceAndKeepsTheBallsPace)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        GameText("name=copies")
            .builtins("id alarm")
            .code("ball_create", "n = 0; alarm[0] = 4;")
            .code("ball_step", "n += 1;")
            .code("ball_alarm", "debug_message('alarm ' + string(global.t));")
            .code("boss_create", "global.t = 0;")
            .code("boss_begin", "global.t += 1;\n"
                                "if (global.t == 1) {\n"
                                "    with (ball) { instance_copy(false); instance_copy(false); }\n"
                                "    debug_message('count ' + string(instance_number(ball)));\n"
                                "}\n"
                                "if (global.t == 8) {\n"
                                "    with (ball) debug_message('steps ' + string(n));\n"
                                "    game_end();\n"
                                "}\n")
            .lines("object ball\nevent create 0 ball_create\nevent step 0 ball_step\nevent alarm 0 ball_alarm\n"
                   "object boss\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                   "room only speed=60\ninstance 0 0 boss\ninstance 0 0 ball\n")
            .text();
    const GameResult r = game_play("world_copies", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("count "), (std::vector<std::string>{"3"})) << r.describe();
    EXPECT_EQ(r.lines_after("steps "), (std::vector<std::string>(3, "7"))) << r.describe();
    const std::vector<std::string> alarms = r.lines_after("alarm ");
    ASSERT_EQ(alarms.size(), 3u) << r.describe();
    EXPECT_EQ(alarms, std::vector<std::string>(3, alarms[0])) << r.describe();
}

}  // namespace
