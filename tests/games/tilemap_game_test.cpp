// tests/games/tilemap_game_test.cpp: tiles as a game author uses them, played by the player. A layered
// room holds a tilemap layer over a tile set with a border and two animation frames per tile, its
// cells mirrored, flipped and turned; a builder changes two cells and reads cells back through the
// tilemap built-ins, and a hero on an instance layer stands over the map. An older room places
// tiles of the same picture at depths around its instances. The frames read back equal numpy
// compositions of the PNGs made with PIL; the printed cells equal the description's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/games/game_pictures.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_pictures::files_made_by_python;
using game_pictures::picture_difference;
using game_pictures::PictureDifference;
using game_listing::GameText;

// tiles.png: 4 x 2 tiles of 8 x 8 with a one-pixel border (40 x 20, every pixel distinct);
// hero.png: one 8 x 8 frame.
const char* const PICTURES = R"(
import sys
from PIL import Image
tiles = Image.new('RGBA', (40, 20))
for y in range(20):
    for x in range(40):
        tiles.putpixel((x, y), (x * 6 + 3, y * 12 + 5, (x * 3 + y * 5) % 200 + 40, 255))
tiles.save(sys.argv[1] + '/tiles.png')
hero = Image.new('RGBA', (8, 8))
for y in range(8):
    for x in range(8):
        hero.putpixel((x, y), (200, x * 30, y * 30, 255))
hero.save(sys.argv[1] + '/hero.png')
)";

constexpr int MAP_W = 6, MAP_H = 4;
constexpr uint32_t MIRROR = 0x10000000, FLIP = 0x20000000, ROTATE = 0x40000000;

// The map's cells as the description gives them: tiles 1 to 7 (every eighth cell empty) with every
// combination of the mirror, flip and rotate bits.
std::vector<uint32_t> described_cells()
{
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < MAP_W * MAP_H; ++i) c.push_back(i % 8 == 7 ? 0u : (i % 7 + 1) | (i % 8) << 28);
    return c;
}

// The builder's changes: tile 3 turned at (2, 1), the last cell emptied.
std::vector<uint32_t> changed_cells()
{
    std::vector<uint32_t> c = described_cells();
    c[1 * MAP_W + 2] = 3 | ROTATE;
    c[MAP_W * MAP_H - 1] = 0;
    return c;
}

// The layered game: the tile set animates at 10 frames a second in a game of 20 steps a second
// (half an animation frame a step); each tile's second frame shows the next tile. The builder
// prints what the tilemap built-ins read, then the animation frame at each draw; the third step
// ends the game.
std::string layered_game()
{
    auto n = [](long v) { return std::to_string(v); };
    const std::string start =
        "global.steps = 0;\n"
        "global.map = tilemap_get_id('ground');\n"
        "tilemap_set_cell(global.map, " + n(3 | ROTATE) + ", 2, 1);\n"
        "tilemap_set_cell(global.map, 0, " + n(MAP_W - 1) + ", " + n(MAP_H - 1) + ");\n"
        "debug_message('cells ' + string(tilemap_get_cell(global.map, 0, 0)) + ' ' +\n"
        "              string(tilemap_get_cell(global.map, 2, 1)) + ' ' +\n"
        "              string(tilemap_get_cell(global.map, " + n(MAP_W) + ", 0)) + ' ' +\n"
        "              string(tilemap_get_cell_at_pixel(global.map, " + n(4 + 8 * 4 + 1) + ", " + n(2 + 8 * 2 + 1) + ")) + ' ' +\n"
        "              string(tilemap_get_width(global.map)) + ' ' + string(tilemap_get_height(global.map)));\n"
        "debug_message('index ' + string(tile_get_index(tilemap_get_cell(global.map, 4, 2))));\n";
    GameText game("name=tilemap systems=2 width=64 height=48 frame_rate=20");
    game.code("start", start)
        .code("paint", "debug_message('frame ' + string(tilemap_get_frame(global.map)));")
        .code("tick", "global.steps += 1; if (global.steps == 3) game_end();");
    std::string world = "tileset tiles tiles.png tile_width=8 tile_height=8 border_x=1 border_y=1 frames=2 "
                        "frame_length=100000 ids=0,0";
    for (int t = 1; t < 8; ++t) world += "," + std::to_string(t) + "," + std::to_string(t % 7 + 1);
    world += R"(
sprite hero hero.png
object builder
event create 0 start
event draw 0 paint
event step 0 tick
object hero sprite=hero
room level width=64 height=48 speed=30 colour=0x403020
layer things kind=instances depth=0
layer ground kind=tilemap depth=100 x=4 y=2 tileset=tiles width=6 height=4
instance 0 0 builder layer=things
instance 20 12 hero layer=things
)";
    const std::vector<uint32_t> cells = described_cells();
    for (int row = 0; row < MAP_H; ++row) {
        world += "cells ground";
        for (int col = 0; col < MAP_W; ++col) world += " " + std::to_string(cells[size_t(row * MAP_W + col)]);
        world += "\n";
    }
    return game.lines(world).text();
}

// The layered room by numpy: the room colour, the map's cells (image tile of the animation frame,
// mirrored, flipped, then turned a quarter clockwise) at the layer's offset, the hero over them.
const char* const LAYERED_MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, cells, frame, out = sys.argv[1], [int(c) for c in sys.argv[2].split()], int(sys.argv[3]), sys.argv[4]
tiles = np.asarray(Image.open(folder + '/tiles.png').convert('RGB'))
hero = np.asarray(Image.open(folder + '/hero.png').convert('RGB'))
f = np.zeros((48, 64, 3), np.uint8)
f[:] = (0x20, 0x30, 0x40)
for i, w in enumerate(cells):
    t = w & 0x7FFFF
    if t == 0: continue
    image = t if frame == 0 else t % 7 + 1
    cx, cy = image % 4 * 10 + 1, image // 4 * 10 + 1
    tile = tiles[cy:cy + 8, cx:cx + 8]
    if w & (1 << 28): tile = tile[:, ::-1]
    if w & (1 << 29): tile = tile[::-1, :]
    if w & (1 << 30): tile = np.rot90(tile, -1)
    x, y = 4 + i % 6 * 8, 2 + i // 6 * 8
    f[y:y + 8, x:x + 8] = tile
f[12:20, 20:28] = hero
Image.fromarray(f, 'RGB').save(out)
)";

std::string words_of(const std::vector<uint32_t>& cells)
{
    std::string s;
    for (uint32_t c : cells) s += std::to_string(c) + " ";
    return s;
}

TEST(TilemapGame, ALayeredMapAnimatesAndItsCellsChangeThroughTheBuiltins)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"tiles.png", "hero.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {1, 2};
    const GameResult r = game_play("tilemap", layered_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();

    const std::vector<uint32_t> cells = changed_cells();
    const uint32_t at_pixel = cells[2 * MAP_W + 4];
    const std::vector<std::string> printed = r.lines_after("cells ");
    ASSERT_EQ(printed.size(), 1u) << r.describe();
    EXPECT_EQ(printed[0], std::to_string(cells[0]) + " " + std::to_string(cells[MAP_W + 2]) + " -1 " +
                              std::to_string(at_pixel) + " 6 4");
    EXPECT_EQ(r.lines_after("index "), std::vector<std::string>{std::to_string(at_pixel & 0x7FFFF)});
    // Half an animation frame a step, the first draw after the first step's advance.
    const std::vector<std::string> frames = r.lines_after("frame ");
    ASSERT_GE(frames.size(), 2u) << r.describe();
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_NEAR(std::stod(frames[k]), std::fmod(0.5 * double(k + 1), 2.0), 1e-6) << "draw " << k + 1;

    for (int n : {1, 2}) {
        const std::string model = r.folder + "/model" + std::to_string(n) + ".png";
        std::string out;
        ASSERT_TRUE(python_run_code(LAYERED_MODEL,
                                    {r.folder, words_of(cells), std::to_string(int(std::fmod(0.5 * n, 2.0))), model},
                                    out))
            << out;
        const PictureDifference d = picture_difference(r.frame_path(n), model, 0);
        ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
        EXPECT_EQ(d.count, 0) << "frame " << n << ": worst " << d.worst << ", first at " << d.first_x << ","
                              << d.first_y;
    }
}

// The older room: its background is the tile set's picture repeated across (not down) from
// (5, 3); tiles cut from the same picture stand one behind the hero (depth 10), one in front of it
// (depth -10) and a wider one elsewhere; room tiles draw by depth among the instances.
std::string older_game()
{
    return GameText("name=tiles systems=1 width=64 height=48")
        .code("start", "global.steps = 0;")
        .code("tick", "global.steps += 1; if (global.steps == 3) game_end();")
        .lines(R"(tileset tiles tiles.png
sprite hero hero.png
object clock
event create 0 start
event step 0 tick
object hero sprite=hero depth=0
room yard width=64 height=48 speed=30 colour=0x403020
background 0 visible=1 index=tiles x=5 y=3 htile=1 vtile=0
instance 0 0 clock
instance 10 10 hero
tile 6 6 tiles 11 1 8 8 10
tile 14 14 tiles 21 11 8 8 -10
tile 40 30 tiles 0 0 20 10 5
)")
        .text();
}

const char* const OLDER_MODEL = R"(
import sys
import numpy as np
from PIL import Image
folder, out = sys.argv[1], sys.argv[2]
tiles = np.asarray(Image.open(folder + '/tiles.png').convert('RGB'))
hero = np.asarray(Image.open(folder + '/hero.png').convert('RGB'))
f = np.zeros((48, 64, 3), np.uint8)
f[:] = (0x20, 0x30, 0x40)
strip = np.tile(tiles, (1, 3, 1))            # the background, repeated across from x = 5 - 40
f[3:23, :] = strip[:, 35:35 + 64]
f[30:40, 40:60] = tiles[0:10, 0:20]
f[6:14, 6:14] = tiles[1:9, 11:19]
f[10:18, 10:18] = hero
f[14:22, 14:22] = tiles[11:19, 21:29]
Image.fromarray(f, 'RGB').save(out)
)";

TEST(TilemapGame, OlderRoomBackgroundAndTilesDrawByDepthAmongTheInstances)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string log;
    options.files = files_made_by_python(PICTURES, {"tiles.png", "hero.png"}, log);
    ASSERT_FALSE(options.files.empty()) << log;
    options.frames = {2};
    const GameResult r = game_play("tiles", older_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string out;
    ASSERT_TRUE(python_run_code(OLDER_MODEL, {r.folder, r.folder + "/model.png"}, out)) << out;
    const PictureDifference d = picture_difference(r.frame_path(2), r.folder + "/model.png", 0);
    ASSERT_TRUE(d.error.empty()) << d.error << r.describe();
    EXPECT_EQ(d.count, 0) << "worst " << d.worst << ", first at " << d.first_x << "," << d.first_y;
}

}  // namespace
