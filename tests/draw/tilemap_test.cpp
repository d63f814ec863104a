// tests/draw/tilemap_test.cpp: the tilemap renderer's two paths against PIL transposes of the tiles,
// bad cells, and a map larger than one batch reservation, on tile sets built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "assets/background.h"
#include "assets/texture_page.h"
#include "data/room_layer.h"
#include "draw/room_contents.h"
#include "gfx/image.h"
#include "gfx/png_codec.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

// Tile set: 4 columns x 2 rows of 8 x 8 tiles, each with a 1-pixel border: a 40 x 20 image.
constexpr int TILE = 8, BORDER = 1, COLUMNS = 4, ROWS = 2, IMAGE_W = 40, IMAGE_H = 20;
// 24 cells, enough for each of the 8 orientations to appear on three of them.
constexpr int MAP_W = 6, MAP_H = 4;

class Tilemap : public GfxFixture {
protected:
    static inline Background* tileset = nullptr;
    std::vector<uint32_t> pixels;
    // The tile set points into this vector, so it must not grow once SetUp has stored the pointer;
    // tests change bytes in place.
    std::vector<uint8_t> ids;  // 8 tiles x 1 frame, little-endian words: tile i shows image tile i
    TexturePageEntry entry;
    std::string dir;

    void SetUp() override
    {
        GfxFixture::SetUp();
        pixels.resize(IMAGE_W * IMAGE_H);
        for (int y = 0; y < IMAGE_H; ++y)
            for (int x = 0; x < IMAGE_W; ++x) {
                // Red rises with x and green with y, so each pixel is unique and a wrong flip,
                // rotation or offset shows. Blue marks the tile. The largest values are 241, 231
                // and 215, so no channel spills into the next when they are packed.
                const uint32_t r = uint32_t(x * 6 + 7), g = uint32_t(y * 12 + 3), b = uint32_t((x / 10 + y / 10 * 4) * 30 + 5);
                pixels[size_t(y * IMAGE_W + x)] = r | g << 8 | b << 16 | 0xFF000000u;
            }
        tileset = new Background;
        tileset->width = IMAGE_W;
        tileset->height = IMAGE_H;
        tileset->texture_slot = texture_create(IMAGE_W, IMAGE_H, pixels.data(), pixels.size() * 4);
        ASSERT_GE(tileset->texture_slot, 0);
        tileset->tile_width = tileset->tile_height = TILE;
        tileset->tileset_words[0] = tileset->tileset_words[1] = BORDER;
        tileset->tileset_words[2] = COLUMNS;
        tileset->frames_per_tile = 1;
        tileset->tile_count = 8;
        for (int32_t i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) ids.push_back(uint8_t(uint32_t(i) >> (8 * k)));
        tileset->tile_ids = ids.data();
        // Describes the whole image as one page entry. It is not attached here: the tile set
        // starts without an entry, and the test of both paths attaches it for its second drawing.
        entry.source_width = entry.target_width = entry.bounding_width = IMAGE_W;
        entry.source_height = entry.target_height = entry.bounding_height = IMAGE_H;
        entry.texture = int16_t(tileset->texture_slot);
        // Only index 0 names a tile set. The lambda captures nothing, which is why the tile set
        // pointer is static.
        g_room_background_lookup_test_seam = [](int32_t index) -> Background* { return index == 0 ? tileset : nullptr; };
        g_tile_mask = 0xFFFFFFFFu;
        dir = make_temp_dir("tilemap");
    }
    void TearDown() override
    {
        // Both pointers borrow from members of this fixture, so they are cleared before the tile
        // set is deleted. The slot is likewise set to -1 once its texture is freed.
        tileset->tile_ids = nullptr;
        tileset->page_entry = nullptr;
        texture_free(tileset->texture_slot);
        tileset->texture_slot = -1;
        delete tileset;
        tileset = nullptr;
        g_room_background_lookup_test_seam = background_get;
        g_tilemap_force_general = false;
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    /// Draws the map into a fresh surface and reads it back (R, G, B, A bytes).
    std::vector<uint8_t> draw(TilemapElement& map)
    {
        const int32_t s = surface_create(MAP_W * TILE, MAP_H * TILE, -1);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(surface_set_target(0, s));
        gfx_clear(0, 1.0f, 0, CLEAR_COLOUR);
        const int rect[4] = {0, 0, MAP_W * TILE, MAP_H * TILE};
        tilemap_draw(rect, nullptr, map, 0, 0, 0);
        // Queued quads must reach the surface before the target is reset, or they would be missing
        // from the read-back.
        gfx_batch_flush();
        surface_reset_target();
        std::unique_ptr<Image> img(surface_read_region(s, 0, 0, MAP_W * TILE, MAP_H * TILE));
        surface_free(s, false);
        // Zero-filled at full size, so a failed read still yields a buffer the callers can index,
        // and the comparison with PIL then reports it.
        std::vector<uint8_t> out(size_t(MAP_W * TILE * MAP_H * TILE * 4));
        if (img) std::memcpy(out.data(), img->pixels(), out.size());
        return out;
    }
};

TEST_F(Tilemap, BothPathsEqualPilTransposesOfTheTiles)
{
    std::vector<uint32_t> cells(MAP_W * MAP_H, 0);
    for (int i = 0; i < MAP_W * MAP_H; ++i) {
        const uint32_t tile = i % 9 == 4 ? 0u : uint32_t(i % 7 + 1);  // tile 0: an empty cell
        const uint32_t bits = uint32_t(i / 3 % 8);  // every combination of mirror, flip, rotate
        // Bits 28, 29 and 30 hold mirror, flip and rotate above the tile index. Cell 10 gets tile
        // 10 % 7 + 1 = 4 and bits 10 / 3 = 3, so the word 0x30000004: mirrored and flipped.
        cells[size_t(i)] = tile | bits << 28;
    }
    TilemapElement map;
    map.tileset = 0;
    map.width = MAP_W;
    map.height = MAP_H;
    map.cells = cells.data();
    // The first drawing runs without a page entry and with the general path not forced; the second
    // has both, so the two results come from different paths.
    const std::vector<uint8_t> direct = draw(map);
    tileset->page_entry = &entry;
    g_tilemap_force_general = true;
    const std::vector<uint8_t> general = draw(map);
    // The cells belong to the local vector, so the map gives up the pointer before it is
    // destroyed.
    map.cells = nullptr;
    // Compared as one bool, so that a failure doesn't print both buffers of 6144 bytes.
    EXPECT_TRUE(direct == general) << "both paths draw the same pixels";

    std::vector<uint8_t> png;
    ASSERT_TRUE(png_encode_rgba(pixels.data(), IMAGE_W, IMAGE_H, png));
    ASSERT_TRUE(write_file_bytes(dir + "/tiles.png", png.data(), png.size()));
    std::ostringstream words;
    for (uint32_t c : cells) words << c << ' ';
    // Rebuilds the map from the same cell words. Tiles lie 10 pixels apart (8 plus a border on
    // each side), so tile 5 is cut at (11, 11). The order of mirror, flip, then rotate matters;
    // PIL turns counter-clockwise, so ROTATE_270 is a quarter turn clockwise.
    const std::string code =
        "import sys\n"
        "from PIL import Image\n"
        "tiles = Image.open(sys.argv[1]).convert('RGBA')\n"
        "W, H, T = int(sys.argv[2]), int(sys.argv[3]), 8\n"
        "out = Image.new('RGBA', (W * T, H * T), (0, 0, 0, 0))\n"
        "for i, w in enumerate(int(c) for c in sys.argv[4].split()):\n"
        "    t = w & 0x7FFFF\n"
        "    if t == 0: continue\n"
        "    cx, cy = t % 4 * 10 + 1, t // 4 * 10 + 1\n"
        "    tile = tiles.crop((cx, cy, cx + T, cy + T))\n"
        "    if w & (1 << 28): tile = tile.transpose(Image.Transpose.FLIP_LEFT_RIGHT)\n"
        "    if w & (1 << 29): tile = tile.transpose(Image.Transpose.FLIP_TOP_BOTTOM)\n"
        "    if w & (1 << 30): tile = tile.transpose(Image.Transpose.ROTATE_270)\n"
        "    out.paste(tile, (i % W * T, i // W * T))\n"
        "sys.stdout.write(out.tobytes().hex())\n";
    std::string hex;
    ASSERT_TRUE(python_run_code(code, {dir + "/tiles.png", std::to_string(MAP_W), std::to_string(MAP_H), words.str()}, hex));
    // Two hex digits for each byte. It has to hold before the loop, which cuts a pair out of the
    // string for each byte drawn.
    ASSERT_EQ(hex.size(), direct.size() * 2);
    int bad = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        const unsigned want = unsigned(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
        // Counts each wrong byte but describes only the first five.
        if (direct[i] != want && ++bad <= 5) {
            const size_t px = i / 4;
            ADD_FAILURE() << "pixel (" << px % (MAP_W * TILE) << ", " << px / (MAP_W * TILE) << ") byte " << i % 4 << ": "
                          << int(direct[i]) << " against PIL " << want;
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(Tilemap, BadCellsAndTileSetsDrawNothing)
{
    static int vertices = 0;
    g_batch_capture_test_seam = [](int, const Texture*, int, const void*, int count) { vertices += count; };
    uint32_t cell = 1;
    TilemapElement map;
    map.tileset = 0;
    map.width = map.height = 1;
    map.cells = &cell;
    const int rect[4] = {0, 0, 100, 100};
    // Each row after the first spoils one thing about the good cell, which draws one quad of 6
    // vertices. The image holds tiles 0 to 7, so id 8 is the first beyond it, and the id table has
    // 8 entries, so index 9 lies outside.
    struct Case { const char* what; uint32_t cell; int32_t columns, frames, tile_count; int32_t tile_id; int want; } cases[] = {
        {"a good cell", 1, COLUMNS, 1, 8, 1, 6},
        {"index 0", 0, COLUMNS, 1, 8, 1, 0},
        {"index outside the id table", 9, COLUMNS, 1, 8, 1, 0},
        {"index at the 19-bit limit", 0x7FFFF, COLUMNS, 1, 8, 1, 0},
        {"tile id 0", 1, COLUMNS, 1, 8, 0, 0},
        {"tile id beyond the image", 1, COLUMNS, 1, 8, 8, 0},
        {"negative tile id", 1, COLUMNS, 1, 8, -3, 0},
        {"no columns", 1, 0, 1, 8, 1, 0},
        {"no frames", 1, COLUMNS, 0, 8, 1, 0},
    };
    for (const Case& c : cases) {
        tileset->tileset_words[2] = c.columns;
        tileset->frames_per_tile = c.frames;
        tileset->tile_count = c.tile_count;
        // Bytes 4 to 7 are the table's word for tile 1, the one most rows look up. It is
        // overwritten in little-endian order, -3 becoming FD FF FF FF, and put back after the row
        // so that the next starts from a good table.
        const uint32_t saved = uint32_t(ids[4]) | uint32_t(ids[5]) << 8 | uint32_t(ids[6]) << 16 | uint32_t(ids[7]) << 24;
        for (int k = 0; k < 4; ++k) ids[size_t(4 + k)] = uint8_t(uint32_t(c.tile_id) >> (8 * k));
        cell = c.cell;
        vertices = 0;
        tilemap_draw(rect, nullptr, map, 0, 0, 0);
        // The hook counts vertices as batches are flushed, so the count is read only after this.
        gfx_batch_flush();
        EXPECT_EQ(vertices, c.want) << c.what;
        for (int k = 0; k < 4; ++k) ids[size_t(4 + k)] = uint8_t(saved >> (8 * k));
    }
    map.cells = nullptr;
    g_batch_capture_test_seam = nullptr;
}

TEST_F(Tilemap, MapLargerThanOneReservationDrawsCompletely)
{
    static int vertices = 0;
    // A static is initialised just once, so it is reset here in case the test runs again in the
    // same process.
    vertices = 0;
    g_batch_capture_test_seam = [](int, const Texture*, int, const void*, int count) { vertices += count; };
    constexpr int W = 120, H = 60;  // 7200 cells: more quads than one reservation of the batch holds
    // Keeps the map bigger than the batch: if the limit is raised past this size, the build fails
    // and the test cannot quietly stop covering the case.
    static_assert(W * H > BATCH_MAX_VERTICES / 6);
    std::vector<uint32_t> cells(W * H);
    int drawn = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Every eighth cell is empty, so 6300 of the 7200 draw, which makes 37800 vertices.
        cells[i] = uint32_t(i % 8);
        drawn += cells[i] != 0;
    }
    TilemapElement map;
    map.tileset = 0;
    map.width = W;
    map.height = H;
    map.cells = cells.data();
    const int rect[4] = {0, 0, W * TILE, H * TILE};
    tilemap_draw(rect, nullptr, map, 0, 0, 0);
    gfx_batch_flush();
    EXPECT_EQ(vertices, drawn * 6);
    // Only the cells inside the visible rectangle are visited.
    vertices = 0;
    // The rectangle ends on the last pixel of column 9 and row 4, so 10 x 5 cells are visible. The
    // bound below allows one more column and row, 11 x 6 cells of 6 vertices, far below the full
    // map.
    const int part[4] = {0, 0, 10 * TILE - 1, 5 * TILE - 1};
    tilemap_draw(part, nullptr, map, 0, 0, 0);
    gfx_batch_flush();
    EXPECT_GT(vertices, 0);
    EXPECT_LE(vertices, 11 * 6 * 6);
    map.cells = nullptr;
    g_batch_capture_test_seam = nullptr;
}

}  // namespace
