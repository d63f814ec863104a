// tests/games/room_tiles_game_test.cpp: room tiles in a room without layers, played by the player
// in both generations of the data file. The room lists one tile and the game adds another with
// room_tile_add; both stand behind an instance (the merge by depth decides). The frame read back
// equals what PIL draws.
#include <gtest/gtest.h>

#include <string>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;
using views_games::frame_differs;
using views_games::solid_png;

// A red tile from the listing at (10, 10) behind a white hero at (20, 20) (depth 10 against 0), a
// green tile added by the game at (40, 12) in front of it (depth -10) and overlapping it.
std::string tiles_game(int systems)
{
    // Tile sets count from 0 in the order their lines stand.
    return GameText("name=tiles width=80 height=60 systems=" + std::to_string(systems))
        .constant("green", 1)
        .code("start", "global.steps = 0;\n"
                       "global.added = room_tile_add(green, 0, 0, 16, 16, 30, 24, -10);\n")
        .code("tick", "global.steps += 1;\n"
                      "if (global.steps == 2) {\n"
                      "    debug_message('tiles ' + string(room_tile_count()) + ' ' + string(array_length(layer_get_all())));\n"
                      "    game_end();\n"
                      "}\n")
        .lines("tileset red red.png\ntileset green green.png\nsprite white white.png\n"
               "object clock visible=0\nevent create 0 start\nevent step 0 tick\n"
               "object hero sprite=white depth=0\n"
               "room yard width=80 height=60 colour=0x000000\n"
               "instance 0 0 clock\ninstance 20 20 hero\n"
               "tile 10 10 red 0 0 16 16 10\n")
        .text();
}

TEST(RoomTilesGame, TilesOfARoomWithoutLayersDrawInBothGenerations)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.frames = {1};
    options.files["red.png"] = solid_png(16, 16, 255, 0, 0);
    options.files["green.png"] = solid_png(16, 16, 0, 255, 0);
    options.files["white.png"] = solid_png(16, 16, 255, 255, 255);
    const std::string model = "img = Image.new('RGB', (80, 60), (0, 0, 0))\n"
                              "d = ImageDraw.Draw(img)\n"
                              "d.rectangle([10, 10, 25, 25], fill=(255, 0, 0))\n"
                              "d.rectangle([20, 20, 35, 35], fill=(255, 255, 255))\n"
                              "d.rectangle([30, 24, 45, 39], fill=(0, 255, 0))\n"
                              "want = np.asarray(img)\n";
    for (int systems : {1, 2}) {
        SCOPED_TRACE(systems);
        const GameResult r = game_play("room_tiles_" + std::to_string(systems), tiles_game(systems), options);
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("tiles "), std::vector<std::string>{"2 0"}) << r.output;
        EXPECT_EQ(frame_differs(r.frame_path(1), model), "");
    }
}

}  // namespace
