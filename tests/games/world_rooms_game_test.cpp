// tests/games/world_rooms_game_test.cpp: rooms as games use them, played by the player: room
// copies made by scripts, persistent instances carried to rooms with and without their layer,
// and a persistent room's instances once it is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/world_game_asm.h"
#include "tests/support/game_harness.h"

namespace {

using namespace world_asm;

const char* const GAME_HEAD = "function debug_message\nfunction string\nfunction game_end\n";

// Room 0 (with a view) is duplicated and room 2 is assigned to room 1. Room 1 keeps its name, so
// both names still find their rooms; the duplicate looks through a camera of its own, which is
// still there when the game goes to the duplicate (its view's camera shows the view's width).
TEST(WorldRoomsGame, RoomCopiesKeepTheirNamesAndLookThroughTheirOwnCameras)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string first =
        set("global.t", num(0)) + set("global.d", call("room_duplicate", {num(0)})) +
        print("duplicate ", {var("global.d"), call("room_get_camera", {var("global.d"), num(0)}),
                             call("room_get_camera", {num(0), num(0)})}) +
        run("room_assign", {num(1), num(2)}) +
        print("names ", {call("room_get_name", {num(1)}), call("asset_get_index", {text("second")}),
                         call("asset_get_index", {text("third")})});
    const std::string again =
        print("entered ", {var("self.room"), call("camera_get_view_width", {call("view_get_camera", {num(0)})})}) +
        run("game_end");
    const std::string listing =
        code("keeper_create", when(var("self.room"), "eq", num(0), first, "first") +
                                  when(var("self.room"), "ne", num(0), again, "again")) +
        code("keeper_begin", add("global.t", 1) + when(var("global.t"), "eq", num(2), run("room_goto", {var("global.d")}), "go"));
    const std::string game = std::string("header name=copies\n") + GAME_HEAD +
                             "function room_duplicate\nfunction room_assign\nfunction room_get_camera\n"
                             "function room_get_name\nfunction asset_get_index\nfunction room_goto\n"
                             "function camera_get_view_width\nfunction view_get_camera\nbuiltin room\n"
                             "asm\n.global t d\n" + listing + "end\n"
                             "object keeper\nevent create 0 keeper_create\nevent step 1 keeper_begin\n"
                             "room first speed=60 width=320 height=240 views=1\n"
                             "view 0 visible=1 x=0 y=0 w=100 h=80 port_x=0 port_y=0 port_w=100 port_h=80\n"
                             "instance 0 0 keeper\n"
                             "room second speed=60\nroom third speed=60\n";
    const GameResult r = game_play("world_room_copies", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> dup = r.lines_after("duplicate ");
    ASSERT_EQ(dup.size(), 1u) << r.describe();
    int index = 0, copy_camera = 0, source_camera = 0;
    ASSERT_EQ(std::sscanf(dup[0].c_str(), "%d %d %d", &index, &copy_camera, &source_camera), 3) << dup[0];
    EXPECT_EQ(index, 3);
    EXPECT_GE(copy_camera, 0);
    EXPECT_GE(source_camera, 0);
    EXPECT_NE(copy_camera, source_camera);
    EXPECT_EQ(r.lines_after("names "), (std::vector<std::string>{"second 1 2"})) << r.describe();
    EXPECT_EQ(r.lines_after("entered "), (std::vector<std::string>{"3 100"})) << r.describe();
}

// A persistent instance on layer Actors (depth 50) goes to a room whose layer Actors lies at depth
// 20, then to a room without such a layer: it joins the layer of its name, then one made with that
// name at its depth.
TEST(WorldRoomsGame, CarriedInstancesJoinTheLayerOfTheNameTheyLeft)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("hero_create", set("global.t", num(0))) +
        code("hero_start", print("hero ", {var("self.room"), call("layer_get_name", {var("self.layer")}), var("self.depth")})) +
        code("hero_begin", add("global.t", 1) + when(var("global.t"), "eq", num(2), run("room_goto_next"), "a") +
                               when(var("global.t"), "eq", num(4), run("room_goto_next"), "b") +
                               when(var("global.t"), "eq", num(6), run("game_end"), "c"));
    const std::string game = std::string("header name=carry\n") + GAME_HEAD +
                             "function room_goto_next\nfunction layer_get_name\nbuiltin room layer depth\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "object hero persistent=1\nevent create 0 hero_create\nevent other 4 hero_start\n"
                             "event step 1 hero_begin\n"
                             "room one speed=60\nlayer Actors kind=instances depth=50\ninstance 0 0 hero layer=Actors\n"
                             "room two speed=60\nlayer Other kind=instances depth=0\nlayer Actors kind=instances depth=20\n"
                             "room three speed=60\nlayer Other kind=instances depth=0\n";
    const GameResult r = game_play("world_carry_layers", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("hero "), (std::vector<std::string>{"0 Actors 50", "1 Actors 20", "2 Actors 20"}))
        << r.describe();
}

// A persistent room's instances stay behind when it is left, and leave the collision tree with
// it: the ghost, which has a collision event with walls, moves in its step-end event (after the
// step's collision pass) and then asks for the next room, whose wall stands at the ghost's place.
// Neither gets a collision event there.
TEST(WorldRoomsGame, InstancesLeftInAPersistentRoomCollideWithNothingInTheNext)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("boss_create", set("global.t", num(0))) +
        code("boss_begin", add("global.t", 1) + when(var("global.t"), "eq", num(6), run("game_end"), "b")) +
        code("ghost_end", add("self.x", 1) + when(var("global.t"), "eq", num(2), run("room_goto_next"), "a")) +
        code("ghost_hit", print("ghost hit ", {var("global.t")})) +
        code("wall_hit", print("wall hit ", {var("global.t")})) +
        code("wall_step", print("wall at ", {var("global.t")}));
    const std::string game = std::string("header name=left\n") + GAME_HEAD +
                             "function room_goto_next\nbuiltin x\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "sprite block block.png\n"
                             "object boss persistent=1\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                             "object ghost sprite=block\nevent step 2 ghost_end\nevent collision 2 ghost_hit\n"
                             "object wall sprite=block\nevent collision 1 wall_hit\nevent step 0 wall_step\n"
                             "room kept speed=60 persistent=1\ninstance 0 0 boss\ninstance 100 100 ghost\n"
                             "room next speed=60\ninstance 102 100 wall\n";
    GameOptions options;
    options.files["block.png"] = png_filled(16, 16, 0xFF0000FFu);
    const GameResult r = game_play("world_left_room", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("wall at ").size(), 3u) << r.describe();
    EXPECT_TRUE(r.lines_after("ghost hit ").empty()) << r.describe();
    EXPECT_TRUE(r.lines_after("wall hit ").empty()) << r.describe();
}

// A persistent room keeps the cameras its views look through: the game leaves it and comes back,
// and its view's camera still shows the view's width.
TEST(WorldRoomsGame, APersistentRoomKeepsItsViewsCamerasForItsReturn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("guide_create", set("global.t", num(0))) +
        code("guide_start", print("camera ", {var("self.room"), call("camera_get_view_width", {call("view_get_camera", {num(0)})})})) +
        code("guide_begin", add("global.t", 1) + when(var("global.t"), "eq", num(2), run("room_goto", {num(1)}), "a") +
                                when(var("global.t"), "eq", num(4), run("room_goto", {num(0)}), "b") +
                                when(var("global.t"), "eq", num(6), run("game_end"), "c"));
    const std::string game = std::string("header name=cameras\n") + GAME_HEAD +
                             "function room_goto\nfunction camera_get_view_width\nfunction view_get_camera\nbuiltin room\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "object guide persistent=1\nevent create 0 guide_create\nevent other 4 guide_start\n"
                             "event step 1 guide_begin\n"
                             "room kept speed=60 persistent=1 views=1\n"
                             "view 0 visible=1 x=0 y=0 w=120 h=90 port_x=0 port_y=0 port_w=120 port_h=90\n"
                             "instance 0 0 guide\n"
                             "room away speed=60 views=1\n"
                             "view 0 visible=1 x=0 y=0 w=64 h=48 port_x=0 port_y=0 port_w=64 port_h=48\n";
    const GameResult r = game_play("world_room_cameras", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("camera "), (std::vector<std::string>{"0 120", "1 64", "0 120"})) << r.describe();
}

}  // namespace
