// tests/games/world_rooms_game_test.cpp: rooms as games use them, played by the player: room
// copies made by scripts, persistent instances carried to rooms with and without their layer or a
// record of their id, and a persistent room's instances once it is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// Room 0 (with a view) is duplicated and room 2 is assigned to room 1. Room 1 keeps its name, so
// both names still find their rooms; the duplicate looks through a camera of its own, which is
// still there when the game goes to the duplicate (its view's camera shows the view's width).
TEST(WorldRoomsGame, RoomCopiesKeepTheirNamesAndLookThroughTheirOwnCameras)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game =
        GameText("name=copies")
            .builtins("room")
            .code("keeper_create",
                  "if (room == 0) {\n"
                  "    global.t = 0;\n"
                  "    global.d = room_duplicate(0);\n"
                  "    debug_message('duplicate ' + string(global.d) + ' ' + string(room_get_camera(global.d, 0)) + ' ' +\n"
                  "                  string(room_get_camera(0, 0)));\n"
                  "    room_assign(1, 2);\n"
                  "    debug_message('names ' + string(room_get_name(1)) + ' ' + string(asset_get_index('second')) + ' ' +\n"
                  "                  string(asset_get_index('third')));\n"
                  "}\n"
                  "if (room != 0) {\n"
                  "    debug_message('entered ' + string(room) + ' ' + string(camera_get_view_width(view_get_camera(0))));\n"
                  "    game_end();\n"
                  "}\n")
            .code("keeper_begin", "global.t += 1; if (global.t == 2) room_goto(global.d);")
            .lines("object keeper\nevent create 0 keeper_create\nevent step 1 keeper_begin\n"
                   "room first speed=60 width=320 height=240 views=1\n"
                   "view 0 visible=1 x=0 y=0 w=100 h=80 port_x=0 port_y=0 port_w=100 port_h=80\n"
                   "instance 0 0 keeper\n"
                   "room second speed=60\nroom third speed=60\n")
            .text();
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
    const std::string game =
        GameText("name=carry")
            .builtins("room layer depth")
            .code("hero_create", "global.t = 0;")
            .code("hero_start", "debug_message('hero ' + string(room) + ' ' + string(layer_get_name(layer)) + ' ' + string(depth));")
            .code("hero_begin", "global.t += 1;\n"
                                "if (global.t == 2) room_goto_next();\n"
                                "if (global.t == 4) room_goto_next();\n"
                                "if (global.t == 6) game_end();\n")
            .lines("object hero persistent=1\nevent create 0 hero_create\nevent other 4 hero_start\n"
                   "event step 1 hero_begin\n"
                   "room one speed=60\nlayer Actors kind=instances depth=50\ninstance 0 0 hero layer=Actors\n"
                   "room two speed=60\nlayer Other kind=instances depth=0\nlayer Actors kind=instances depth=20\n"
                   "room three speed=60\nlayer Other kind=instances depth=0\n")
            .text();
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
    const std::string game = GameText("name=left")
                                 .builtins("x")
                                 .code("boss_create", "global.t = 0;")
                                 .code("boss_begin", "global.t += 1; if (global.t == 6) game_end();")
                                 .code("ghost_end", "x += 1; if (global.t == 2) room_goto_next();")
                                 .code("ghost_hit", "debug_message('ghost hit ' + string(global.t));")
                                 .code("wall_hit", "debug_message('wall hit ' + string(global.t));")
                                 .code("wall_step", "debug_message('wall at ' + string(global.t));")
                                 .lines("sprite block block.png\n"
                                        "object boss persistent=1\nevent create 0 boss_create\nevent step 1 boss_begin\n"
                                        "object ghost sprite=block\nevent step 2 ghost_end\nevent collision 2 ghost_hit\n"
                                        "object wall sprite=block\nevent collision 1 wall_hit\nevent step 0 wall_step\n"
                                        "room kept speed=60 persistent=1\ninstance 0 0 boss\ninstance 100 100 ghost\n"
                                        "room next speed=60\ninstance 102 100 wall\n")
                                 .text();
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
    const std::string game =
        GameText("name=cameras")
            .builtins("room")
            .code("guide_create", "global.t = 0;")
            .code("guide_start",
                  "debug_message('camera ' + string(room) + ' ' + string(camera_get_view_width(view_get_camera(0))));")
            .code("guide_begin", "global.t += 1;\n"
                                 "if (global.t == 2) room_goto(1);\n"
                                 "if (global.t == 4) room_goto(0);\n"
                                 "if (global.t == 6) game_end();\n")
            .lines("object guide persistent=1\nevent create 0 guide_create\nevent other 4 guide_start\n"
                   "event step 1 guide_begin\n"
                   "room kept speed=60 persistent=1 views=1\n"
                   "view 0 visible=1 x=0 y=0 w=120 h=90 port_x=0 port_y=0 port_w=120 port_h=90\n"
                   "instance 0 0 guide\n"
                   "room away speed=60 views=1\n"
                   "view 0 visible=1 x=0 y=0 w=64 h=48 port_x=0 port_y=0 port_w=64 port_h=48\n")
            .text();
    const GameResult r = game_play("world_room_cameras", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("camera "), (std::vector<std::string>{"0 120", "1 64", "0 120"})) << r.describe();
}

// A persistent hero stands first among the records of room one, before a marker at its depth; it
// goes to room two and back. Room one is made again from its records, one of which names the
// hero's id: the hero comes back into that record's place (and, with the newer systems, into its
// layer element), so both visits run the room start and room end events, and the drawing, in one
// order: with the older systems, and with the newer ones on the layer made for their depth or on a
// named layer. (Before, the record's instance went and the hero came in after the marker.)
TEST(WorldRoomsGame, ACarriedInstanceTakesThePlaceOfTheRecordOfItsId)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        const char* name;
        const char* systems;
        const char* room_one;
    };
    const Case cases[] = {
        {"older", "1", "room one speed=60\ninstance 0 0 hero\ninstance 0 0 marker\n"},
        {"newer", "2", "room one speed=60\ninstance 0 0 hero\ninstance 0 0 marker\n"},
        {"newer_named_layer", "2",
         "room one speed=60\nlayer Actors kind=instances depth=0\ninstance 0 0 hero layer=Actors\n"
         "instance 0 0 marker layer=Actors\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game =
            GameText(std::string("name=back systems=") + c.systems)
                .builtins("room")
                .code("hero_create", "global.t = 0;")
                .code("hero_begin", "global.t += 1;\n"
                                    "if (global.t == 2) room_goto_next();\n"
                                    "if (global.t == 4) room_goto_previous();\n"
                                    "if (global.t == 6) game_end();\n")
                .code("hero_start", "debug_message('at start hero ' + string(room));")
                .code("hero_end", "debug_message('at end hero ' + string(room));")
                .code("hero_draw", "if (global.t == 1 || global.t == 5) debug_message('at draw hero');")
                .code("marker_start", "debug_message('at start marker ' + string(room));")
                .code("marker_end", "debug_message('at end marker ' + string(room));")
                .code("marker_draw", "if (global.t == 1 || global.t == 5) debug_message('at draw marker');")
                .lines("object hero persistent=1\nevent create 0 hero_create\nevent step 1 hero_begin\n"
                       "event other 4 hero_start\nevent other 5 hero_end\nevent draw 0 hero_draw\n"
                       "object marker\nevent other 4 marker_start\nevent other 5 marker_end\n"
                       "event draw 0 marker_draw\n" +
                       std::string(c.room_one) + "room two speed=60\n")
                .text();
        const GameResult r = game_play(std::string("world_carried_back_") + c.name, game);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        // The drawing order of equal depths is the list's or the layer's; each visit draws both.
        std::vector<std::string> events, draws;
        for (const std::string& line : r.lines_after("at "))
            (line.rfind("draw ", 0) == 0 ? draws : events).push_back(line);
        const std::vector<std::string> visit = {"start hero 0", "start marker 0", "end hero 0", "end marker 0"};
        std::vector<std::string> want = visit;
        want.insert(want.end(), {"start hero 1", "end hero 1"});
        want.insert(want.end(), visit.begin(), visit.end());
        EXPECT_EQ(events, want) << r.describe();
        ASSERT_EQ(draws.size(), 4u) << r.describe();
        EXPECT_NE(draws[0], draws[1]) << r.describe();
        EXPECT_EQ(draws[2], draws[0]) << r.describe();
        EXPECT_EQ(draws[3], draws[1]) << r.describe();
    }
}

}  // namespace
