// tests/draw/room_layers_picture_test.cpp: a layered room read from a writer-made file (a background
// layer, a tilemap layer using the mirror, flip and rotate bits, an asset layer with a tile and a
// sprite), entered, drawn headless through the room draw and compared with a PIL composition of the
// same page; then the tilemap a few animation steps on, showing its next animation frame. A second
// room adds two instance layers interleaved in depth with the others, their sprite instances
// overlapping the other layers and each other, so the picture shows the order of layers and of the
// instances inside a layer.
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
#include "runtime/instance.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tools/datafile/objects_writer.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_layers.h"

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
    void expect_pil(const std::string& code, int frame, const std::vector<uint8_t>& got);
    std::string dir;
};

// The tilemap's cells: indices 1 to 7 (and empty cells) with every combination of the three bits.
std::vector<uint32_t> cells()
{
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i < MAP_W * MAP_H; ++i) c.push_back(i % 8 == 7 ? 0u : (i % 7 + 1) | (i % 8) << 28);
    return c;
}

// One page: a tile set of 4 x 2 tiles of 8 x 8 with a 1-pixel border, whose tiles animate over two
// frames, and two 8 x 8 sprites beside it ("spr" at (40, 0), "spr2" at (48, 0)).
datafile::PicturesDesc layered_pictures()
{
    datafile::PicturesDesc pictures;
    datafile::PageDesc page;
    page.raw = true;
    page.width = PAGE_W;
    page.height = PAGE_H;
    for (int y = 0; y < PAGE_H; ++y)
        for (int x = 0; x < PAGE_W; ++x) page.rgba.push_back(page_pixel(x, y));
    pictures.pages = {page};
    pictures.entries = {
        {0, 0, 40, 20, 0, 0, 40, 20, 40, 20, 0},  // 0: the tile set
        {40, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},       // 1: the sprite
        {48, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},       // 2: the second sprite
    };
    datafile::SpriteDesc sprite;
    sprite.name = "spr";
    sprite.width = sprite.height = 8;
    sprite.right = sprite.bottom = 7;
    sprite.frames = {1};
    datafile::SpriteDesc sprite2 = sprite;
    sprite2.name = "spr2";
    sprite2.frames = {2};
    pictures.sprites = {sprite, sprite2};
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
        tiles.tile_ids.push_back(t);                       // frame 0: image tile t
        tiles.tile_ids.push_back(t == 0 ? 0 : t % 7 + 1);  // frame 1: the next one
    }
    pictures.backgrounds = {tiles};
    pictures.write_backgrounds = true;
    return pictures;
}

// The room's first three layers: a sprite background at depth 300, the tilemap at 200 and an asset
// layer (a tile of the sprite and the sprite itself) at 100.
datafile::RoomDesc layered_room()
{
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
    return room;
}

// The PIL side: the page, the tilemap's cells and the animation frame, then the drawing steps that
// follow the tilemap, as Python lines using `page`, `spr`, `spr2` and `out`.
std::string pil_code(const std::string& before_map, const std::string& after_map)
{
    return R"(
import sys
from PIL import Image
page = Image.open(sys.argv[1]).convert('RGBA')
cells = [int(c) for c in sys.argv[2].split()]
frame = int(sys.argv[3])
W, H, MW, T = 64, 48, 5, 8
out = Image.new('RGBA', (W, H), (0, 0, 0, 0))
spr = page.crop((40, 0, 48, 8))
spr2 = page.crop((48, 0, 56, 8))
out.paste(spr, (48, 32))                      # the background layer at its offset
)" + before_map + R"(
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
)" + after_map + R"(
sys.stdout.write(out.tobytes().hex())
)";
}

}  // namespace

// Loads the written game and enters its first room.
#define ENTER_ROOM(bytes)                                                                      \
    do {                                                                                       \
        ASSERT_TRUE(picture_fixture::PictureGame::load_bytes(bytes)) << load_error_text();     \
        hooks_install();                                                                       \
        g_rooms_in_play.assign(1, nullptr);                                                    \
        room_enter(0, false);                                                                  \
        ASSERT_NE(g_current_room_ptr, nullptr);                                                \
    } while (0)

void RoomLayersPicture::expect_pil(const std::string& code, int frame, const std::vector<uint8_t>& got)
{
    const datafile::PicturesDesc pictures = layered_pictures();
    std::vector<uint32_t> rgba = pictures.pages[0].rgba;
    std::vector<uint8_t> png;
    ASSERT_TRUE(png_encode_rgba(rgba.data(), PAGE_W, PAGE_H, png));
    ASSERT_TRUE(write_file_bytes(dir + "/page.png", png.data(), png.size()));
    std::ostringstream words;
    for (uint32_t c : cells()) words << c << ' ';
    std::string hex;
    ASSERT_TRUE(python_run_code(code, {dir + "/page.png", words.str(), std::to_string(frame)}, hex)) << hex;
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

TEST_F(RoomLayersPicture, ALayeredRoomFromTheFileEqualsPilAndItsTilemapAnimates)
{
    datafile::GameDesc desc;
    desc.header->format_version = 17;
    desc.header->systems = 2;
    desc.header->frame_rate = 30;
    const datafile::PicturesDesc pictures = layered_pictures();
    std::vector<uint8_t> bytes = datafile::build_with_rooms(desc, {layered_room()}, nullptr, [&](const datafile::GameDesc& d, datafile::Manifest* m) {
        return datafile::build_with_pictures(d, pictures, m, nullptr);
    });
    ENTER_ROOM(bytes);
    ASSERT_EQ(g_current_room_ptr->layers.count, 3);
    const std::vector<uint8_t> first = draw_room();
    // Two steps at 30 a second: the tile animation reaches frame 1.
    room_layers_animate(g_current_room_ptr, 30.0);
    room_layers_animate(g_current_room_ptr, 30.0);
    const auto* tm = static_cast<TilemapElement*>(layer_find_by_id(g_current_room_ptr, 2)->elements.head);
    EXPECT_NEAR(tm->frame, 1.0f, 1e-3);
    const std::vector<uint8_t> later = draw_room();

    const std::string code = pil_code("", R"(
out.paste(spr.crop((2, 2, 6, 6)), (50, 4))    # the tile element
out.paste(spr, (20, 36))                      # the sprite element
)");
    expect_pil(code, 0, first);
    expect_pil(code, 1, later);
}

// Two instance layers, one between the background and the tilemap (depth 250), one between the
// tilemap and the asset layer (depth 150). Each holds two sprite instances; those of the upper one
// overlap each other. Reading the file puts the listed elements one by one at the head and entering
// the room copies them in that order, so the entered layer draws them as listed: the last on top.
TEST_F(RoomLayersPicture, InstanceLayersDrawInDepthOrderBetweenTheOtherLayers)
{
    datafile::WorldDesc world;
    world.game.header->format_version = 17;
    world.game.header->systems = 2;
    world.game.header->frame_rate = 30;
    world.pictures = layered_pictures();
    datafile::ObjectDesc plain, plain2;
    plain.name = "plain";
    plain.sprite_word = 0;
    plain2.name = "plain2";
    plain2.sprite_word = 1;
    world.assets.objects = {plain, plain2};
    datafile::RoomDesc room = layered_room();
    auto instance = [](int32_t id, int32_t x, int32_t y, int32_t object) {
        datafile::RoomInstanceDesc i;
        i.id = id;
        i.x = x;
        i.y = y;
        i.object = object;
        i.image_speed = 0;
        return i;
    };
    room.instances = {
        instance(100001, 44, 28, 1),  // under: over the background's corner
        instance(100002, 0, 2, 0),    // under: beneath the tilemap's corner
        instance(100003, 16, 32, 1),  // upper, listed first: beneath the sprite element and 100004
        instance(100004, 12, 26, 0),  // upper, listed second: over the tilemap's lower row and 100003
    };
    datafile::RoomLayerDesc under;
    under.name = "under";
    under.id = 4;
    under.kind = datafile::LAYER_KIND_INSTANCES;
    under.depth = 250;
    under.instances = {100001, 100002};
    datafile::RoomLayerDesc upper = under;
    upper.name = "upper";
    upper.id = 5;
    upper.depth = 150;
    upper.instances = {100003, 100004};
    room.layers.insert(room.layers.begin() + 1, under);
    room.layers.push_back(upper);
    world.rooms = {room};
    std::vector<uint8_t> bytes = datafile::build_world(world);
    ENTER_ROOM(bytes);
    ASSERT_EQ(g_current_room_ptr->layers.count, 5) << "no dynamic layer beside the file's";
    ASSERT_EQ(g_current_room_ptr->active.count, 4);
    for (const Instance* i = g_current_room_ptr->active.head; i; i = i->room_next)
        EXPECT_EQ(i->depth, i->id <= 100002 ? 250.0f : 150.0f) << i->id;

    expect_pil(pil_code(R"(
out.paste(spr, (0, 2))                        # instance 100002, then 100001 over the background
out.paste(spr2, (44, 28))
)",
                        R"(
out.paste(spr2, (16, 32))                     # instance 100003, then 100004 over it
out.paste(spr, (12, 26))
out.paste(spr.crop((2, 2, 6, 6)), (50, 4))    # the asset layer over both
out.paste(spr, (20, 36))
)"),
               0, draw_room());
}
