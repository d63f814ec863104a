// tests/draw/room_layers_picture_test.cpp: a layered room read from a writer-made file (a background
// layer, a tilemap layer using the mirror, flip and rotate bits, an asset layer with a tile and a
// sprite), entered, drawn headless through the room draw and compared with a PIL composition of the
// same page; then the tilemap a few animation steps on, showing its next animation frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_store.h"
#include "draw/room_contents.h"
#include "gfx/image.h"
#include "gfx/png_codec.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/event_dispatch.h"
#include "world/game_run.h"
#include "world/room_change.h"
#include "world/room_layers.h"

namespace {

constexpr int PAGE_W = 64, PAGE_H = 32, ROOM_W = 64, ROOM_H = 48;
constexpr int MAP_W = 5, MAP_H = 3;

uint32_t page_pixel(int x, int y)
{
    const uint32_t r = uint32_t(x * 4 + 3), g = uint32_t(y * 7 + 5), b = uint32_t((x * 3 + y * 5) % 200 + 40);
    return r | g << 8 | b << 16 | 0xFF000000u;
}

class RoomLayersPicture : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = make_temp_dir("room_layers_picture");
    }
    void TearDown() override
    {
        room_leave(true);
        carry_over_free();
        rooms_in_play_free();
        room_store_clear();
        code_table_clear();
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    std::vector<uint8_t> draw_room()
    {
        const int32_t s = surface_create(ROOM_W, ROOM_H, -1);
        EXPECT_TRUE(surface_set_target(0, s));
        gfx_clear(0, 1.0f, 0, CLEAR_COLOUR);
        const int rect[4] = {0, 0, ROOM_W, ROOM_H};
        room_draw_layers(g_current_room_ptr, rect);
        gfx_batch_flush();
        surface_reset_target();
        std::unique_ptr<Image> img(surface_read_region(s, 0, 0, ROOM_W, ROOM_H));
        surface_free(s, false);
        std::vector<uint8_t> out(size_t(ROOM_W * ROOM_H * 4));
        if (img) std::memcpy(out.data(), img->pixels(), out.size());
        return out;
    }
    std::string dir;
};

// The tilemap's cells: indices 1 to 7 (and empty cells) with every combination of the three bits.
std::vector<uint32_t> cells()
{
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < MAP_W * MAP_H; ++i) c.push_back(i % 8 == 7 ? 0u : (i % 7 + 1) | (i % 8) << 28);
    return c;
}

}  // namespace

TEST_F(RoomLayersPicture, ALayeredRoomFromTheFileEqualsPilAndItsTilemapAnimates)
{
    datafile::GameDesc desc;
    desc.header->format_version = 17;
    desc.header->systems = 2;
    desc.header->frame_rate = 30;
    datafile::PicturesDesc pictures;
    datafile::PageDesc page;
    page.raw = true;
    page.width = PAGE_W;
    page.height = PAGE_H;
    for (int y = 0; y < PAGE_H; ++y)
        for (int x = 0; x < PAGE_W; ++x) page.rgba.push_back(page_pixel(x, y));
    pictures.pages = {page};
    pictures.entries = {
        {0, 0, 40, 20, 0, 0, 40, 20, 40, 20, 0},  // 0: the tile set, 4 x 2 tiles of 8 x 8 with a 1-pixel border
        {40, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},       // 1: the sprite
    };
    datafile::SpriteDesc sprite;
    sprite.name = "spr";
    sprite.width = sprite.height = 8;
    sprite.right = sprite.bottom = 7;
    sprite.frames = {1};
    pictures.sprites = {sprite};
    datafile::BackgroundDesc tiles;
    tiles.name = "tiles";
    tiles.entry = 0;
    tiles.tile_width = tiles.tile_height = 8;
    tiles.tileset_words[0] = tiles.tileset_words[1] = 1;
    tiles.tileset_words[2] = 4;
    tiles.frames_per_tile = 2;
    tiles.tile_count = 8;
    tiles.frame_length = 1000000 / 15;  // 15 frames a second: half a frame a step at 30 steps
    for (int32_t t = 0; t < 8; ++t) {
        tiles.tile_ids.push_back(t);                   // frame 0: image tile t
        tiles.tile_ids.push_back(t == 0 ? 0 : t % 7 + 1);  // frame 1: the next one
    }
    pictures.backgrounds = {tiles};
    pictures.write_backgrounds = true;

    datafile::RoomDesc room;
    room.name = "layered";
    room.version = 2;
    room.width = ROOM_W;
    room.height = ROOM_H;
    datafile::RoomLayerDesc back;
    back.name = "back";
    back.id = 1;
    back.kind = datafile::LAYER_KIND_BACKGROUND;
    back.depth = 300;
    back.x = 48;
    back.y = 32;
    back.bg_sprite = 0;
    datafile::RoomLayerDesc map;
    map.name = "map";
    map.id = 2;
    map.kind = datafile::LAYER_KIND_TILEMAP;
    map.depth = 200;
    map.x = 4;
    map.y = 6;
    map.tileset = 0;
    map.map_width = MAP_W;
    map.map_height = MAP_H;
    map.cells = cells();
    datafile::RoomLayerDesc assets;
    assets.name = "assets";
    assets.id = 3;
    assets.kind = datafile::LAYER_KIND_ASSETS;
    assets.depth = 100;
    datafile::LayerTileDesc t1;
    t1.x = 50;
    t1.y = 4;
    t1.sprite = 0;
    t1.left = t1.top = 2;
    t1.width = t1.height = 4;
    datafile::LayerSpriteDesc s1;
    s1.sprite = 0;
    s1.x = 20;
    s1.y = 36;
    s1.image_speed = 0;
    assets.tiles = {t1};
    assets.sprites = {s1};
    room.layers = {back, map, assets};
    std::vector<uint8_t> bytes = datafile::build_with_rooms(desc, {room}, nullptr, [&](const datafile::GameDesc& d, datafile::Manifest* m) {
        return datafile::build_with_pictures(d, pictures, m, nullptr);
    });
    ASSERT_TRUE(picture_fixture::PictureGame::load_bytes(bytes)) << load_error_text();
    world_hooks_install();
    g_rooms_in_play.assign(1, nullptr);
    room_enter(0, false);
    ASSERT_NE(g_current_room_ptr, nullptr);
    ASSERT_EQ(g_current_room_ptr->layers.count, 3);
    const std::vector<uint8_t> first = draw_room();
    // Two steps at 30 a second: the tile animation reaches frame 1.
    room_layers_animate(g_current_room_ptr, 30.0);
    room_layers_animate(g_current_room_ptr, 30.0);
    const auto* tm = static_cast<TilemapElement*>(layer_find_by_id(g_current_room_ptr, 2)->elements.head);
    EXPECT_NEAR(tm->frame, 1.0f, 1e-3);
    const std::vector<uint8_t> later = draw_room();

    std::vector<uint32_t> rgba = page.rgba;
    std::vector<uint8_t> png;
    ASSERT_TRUE(png_encode_rgba(rgba.data(), PAGE_W, PAGE_H, png));
    ASSERT_TRUE(write_file_bytes(dir + "/page.png", png.data(), png.size()));
    std::ostringstream words;
    for (uint32_t c : cells()) words << c << ' ';
    const std::string code = R"(
import sys
from PIL import Image
page = Image.open(sys.argv[1]).convert('RGBA')
cells = [int(c) for c in sys.argv[2].split()]
frame = int(sys.argv[3])
W, H, MW, T = 64, 48, 5, 8
out = Image.new('RGBA', (W, H), (0, 0, 0, 0))
spr = page.crop((40, 0, 48, 8))
out.paste(spr, (48, 32))                      # the background layer at its offset
for i, w in enumerate(cells):
    t = w & 0x7FFFF
    if t == 0: continue
    img = t if frame == 0 else t % 7 + 1
    cx, cy = img % 4 * 10 + 1, img // 4 * 10 + 1
    tile = page.crop((cx, cy, cx + T, cy + T))
    if w & (1 << 28): tile = tile.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    if w & (1 << 29): tile = tile.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    if w & (1 << 30): tile = tile.transpose(Image.Transpose.ROTATE_270)
    out.paste(tile, (4 + i % MW * T, 6 + i // MW * T))
out.paste(spr.crop((2, 2, 6, 6)), (50, 4))    # the tile element
out.paste(spr, (20, 36))                      # the sprite element
sys.stdout.write(out.tobytes().hex())
)";
    for (int frame : {0, 1}) {
        std::string hex;
        ASSERT_TRUE(python_run_code(code, {dir + "/page.png", words.str(), std::to_string(frame)}, hex)) << hex;
        const std::vector<uint8_t>& got = frame == 0 ? first : later;
        ASSERT_EQ(hex.size(), got.size() * 2);
        int differ = 0, first_at = -1;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::stoi(hex.substr(i * 2, 2), nullptr, 16) != got[i]) {
                if (first_at < 0) first_at = int(i / 4);
                ++differ;
            }
        EXPECT_EQ(differ, 0) << "frame " << frame << ": first differing pixel at " << first_at % ROOM_W << ","
                             << first_at / ROOM_W;
    }
}
