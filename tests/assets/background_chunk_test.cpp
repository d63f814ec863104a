// tests/assets/background_chunk_test.cpp: the BGND chunk: records of both versions with the newer systems on and
// off, tileset fields and tile-id tables, pictures read back from their pages against PIL's crops, broken records
// and a deterministic mutation fuzz.
#include <gtest/gtest.h>

#include <random>

#include "assets/background.h"
#include "data/data_file.h"
#include "gfx/texture.h"
#include "tests/assets/picture_fixture.h"
#include "tests/gfx/gfx_fixture.h"

using picture_fixture::PictureGame;
using picture_fixture::python;

namespace {

class BackgroundChunk : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = make_temp_dir("background_chunk");
    }
    void TearDown() override
    {
        picture_fixture::stores_reset();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }

    // Four backgrounds on the icon page: whole, trimmed, a tileset of version 2 (3 tiles x 2 frames) and one of
    // version 1, an empty slot and one drawn smaller than its source.
    PictureGame game(bool newer)
    {
        PictureGame g;
        g.desc.header->systems = newer ? 2 : 1;
        datafile::PageDesc png;
        png.png = picture_fixture::icon_page(dir, png.rgba);
        png.width = png.height = 96;
        g.pictures.pages = {png};
        g.pictures.entries = {
            {0, 0, 48, 48, 0, 0, 48, 48, 48, 48, 0},    // 0: the icon
            {52, 2, 40, 44, 4, 2, 40, 44, 48, 48, 0},   // 1: the transposed icon, trimmed
            {0, 48, 48, 48, 0, 0, 48, 48, 64, 50, 0},   // 2: the flipped icon in a larger frame
            {0, 0, 16, 16, 0, 0, 8, 8, 16, 16, 0},      // 3: drawn smaller than its source
        };
        datafile::BackgroundDesc sky;
        sky.name = "sky";
        sky.entry = 0;
        sky.transparent = true;
        sky.preload = false;
        sky.version = 1;
        datafile::BackgroundDesc trimmed;
        trimmed.name = "trimmed";
        trimmed.entry = 1;
        trimmed.smooth = true;
        datafile::BackgroundDesc tiles;
        tiles.name = "tiles";
        tiles.entry = 2;
        tiles.tile_width = 16;
        tiles.tile_height = 8;
        tiles.tileset_words[0] = 1, tiles.tileset_words[1] = -2, tiles.tileset_words[2] = 3;
        tiles.frames_per_tile = 2;
        tiles.tile_count = 3;
        tiles.unread_word = 0xDEADBEEF;
        tiles.frame_length = 0x100000002LL;
        tiles.tile_ids = {0, 1, 5, 6, 7, 9};
        datafile::BackgroundDesc empty;
        empty.empty = true;
        datafile::BackgroundDesc small;
        small.name = "small";
        small.entry = 3;
        datafile::BackgroundDesc none;
        none.name = "none";
        g.pictures.backgrounds = {sky, trimmed, tiles, empty, small, none};
        return g;
    }

    std::string dir;
};

TEST_F(BackgroundChunk, RecordsMatchTheWrittenFile)
{
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer systems" : "older systems");
        PictureGame g = game(newer);
        ASSERT_TRUE(g.load()) << load_error_text();
        ASSERT_EQ(background_count(), 6);
        EXPECT_FALSE(background_exists(3));
        EXPECT_EQ(background_get(3), nullptr);
        EXPECT_STREQ(background_name(3), "");
        EXPECT_EQ(background_find("tiles"), 2);
        EXPECT_EQ(background_find("TILES"), -1);  // byte-wise names
        struct Want {
            const char* name;
            int32_t width, height;
            bool transparent, smooth, preload;
            int32_t entry;
        };
        const Want wants[] = {{"sky", 48, 48, true, false, false, 0},    {"trimmed", 48, 48, false, true, true, 1},
                              {"tiles", 64, 50, false, false, true, 2},  {"", 0, 0, false, false, false, -1},
                              {"small", 16, 16, false, false, true, 3},  {"none", 0, 0, false, false, true, -1}};
        for (int32_t i = 0; i < 6; ++i) {
            if (i == 3) continue;
            SCOPED_TRACE(wants[i].name);
            const Background& b = *background_get(i);
            EXPECT_STREQ(background_name(i), wants[i].name);
            EXPECT_EQ(b.width, wants[i].width);
            EXPECT_EQ(b.height, wants[i].height);
            EXPECT_EQ(b.transparent, wants[i].transparent);
            EXPECT_EQ(b.smooth, wants[i].smooth);
            EXPECT_EQ(b.preload, wants[i].preload);
            EXPECT_EQ(b.bitmap, nullptr);
            EXPECT_EQ(b.texture_slot, -1);
            if (wants[i].entry < 0) {
                EXPECT_EQ(b.page_entry, nullptr);
                EXPECT_EQ(background_texture(b), -1);
            } else {
                EXPECT_EQ(reinterpret_cast<uint8_t*>(b.page_entry) - g.bytes.data(),
                          int64_t(g.picture_manifest.entry_offsets[size_t(wants[i].entry)]));
                EXPECT_EQ(texture_entry_from_value(background_texture(b)), b.page_entry);
                EXPECT_GE(texture_value_slot(background_texture(b)), 0);
            }
        }
        // The tileset fields come only from a version-2 record with the newer systems on.
        const Background& t = *background_get(2);
        if (newer) {
            EXPECT_EQ(t.tile_width, 16);
            EXPECT_EQ(t.tile_height, 8);
            EXPECT_EQ(t.tileset_words[1], -2);
            EXPECT_EQ(t.frames_per_tile, 2);
            EXPECT_EQ(t.tile_count, 3);
            EXPECT_EQ(t.frame_length, 0x100000002LL);
            EXPECT_EQ(background_tile_id(t, 0, 1), 1);
            EXPECT_EQ(background_tile_id(t, 2, 1), 9);
            EXPECT_EQ(t.tile_ids, g.bytes.data() + g.field("BGND.2.record") + 64);
        } else {
            EXPECT_EQ(t.tile_width, 0);
            EXPECT_EQ(t.tile_count, 0);
            EXPECT_EQ(t.tile_ids, nullptr);
        }
        EXPECT_EQ(background_tile_id(t, 3, 0), 0);   // outside the table
        EXPECT_EQ(background_tile_id(t, 0, -1), 0);
        EXPECT_EQ(background_get(0)->tile_count, 0);  // version 1 carries no tileset
        picture_fixture::stores_reset();
    }
}

TEST_F(BackgroundChunk, PicturesReadBackFromTheirPagesEqualPilCrops)
{
    PictureGame g = game(true);
    ASSERT_TRUE(g.load()) << load_error_text();
    python(R"(
import sys
from PIL import Image
d = sys.argv[1]
page = Image.open(d + '/page.png').convert('RGBA')
out = bytearray()
for sx, sy, w, h, tx, ty, W, H in [(0, 0, 48, 48, 0, 0, 48, 48), (52, 2, 40, 44, 4, 2, 48, 48), (0, 48, 48, 48, 0, 0, 64, 50)]:
    frame = Image.new('RGBA', (W, H), (0, 0, 0, 0))
    frame.paste(page.crop((sx, sy, sx + w, sy + h)), (tx, ty))
    out += frame.tobytes()
open(d + '/frames.rgba', 'wb').write(out)
)",
           {dir});
    const std::vector<uint32_t> frames = picture_fixture::rgba_words(read_file_bytes(dir + "/frames.rgba"));
    // The sky is transparent: its copy is keyed, so only the other two compare with the crops exactly.
    size_t at = 0;
    for (int32_t i : {0, 1, 2}) {
        Background& b = *background_get(i);
        const int32_t w = b.width, h = b.height;
        if (i == 0) b.transparent = 0;
        ASSERT_TRUE(background_make_owned(b)) << i;
        ASSERT_NE(b.bitmap, nullptr);
        ASSERT_EQ(b.bitmap->width(), w);
        ASSERT_EQ(b.bitmap->height(), h);
        EXPECT_EQ(std::memcmp(b.bitmap->pixels(), frames.data() + at, size_t(w) * size_t(h) * 4), 0) << i;
        at += size_t(w) * size_t(h);
        // Now it owns a texture and an entry covering the whole bitmap.
        EXPECT_GE(b.texture_slot, 0);
        ASSERT_TRUE(b.owns_page_entry);
        EXPECT_EQ(b.page_entry->texture, b.texture_slot);
        EXPECT_EQ(b.page_entry->bounding_width, w);
        EXPECT_FALSE(background_make_owned(b));  // it already has a bitmap
    }
    // The file's entries are untouched by the read-back.
    EXPECT_EQ(reinterpret_cast<const TexturePageEntry*>(g.bytes.data() + g.picture_manifest.entry_offsets[2])->bounding_width, 64);
    // Drawn smaller than its source: the read-back fails and the background keeps drawing from the page.
    Background& small = *background_get(4);
    EXPECT_FALSE(background_make_owned(small));
    EXPECT_EQ(small.bitmap, nullptr);
    EXPECT_NE(small.page_entry, nullptr);
    EXPECT_FALSE(background_make_owned(*background_get(5)));  // no entry at all
    // A duplicate of a file background owns its pixels; the source still uses its page entry.
    ASSERT_TRUE(PictureGame::load_bytes(g.bytes));
    const int32_t copy = background_store_duplicate(1);
    ASSERT_GE(copy, 0);
    ASSERT_NE(background_get(copy)->bitmap, nullptr);
    EXPECT_EQ(std::memcmp(background_get(copy)->bitmap->pixels(), frames.data() + 48 * 48, 48 * 48 * 4), 0);
    EXPECT_EQ(background_get(1)->bitmap, nullptr);
    EXPECT_FALSE(background_get(1)->owns_page_entry);
}

TEST_F(BackgroundChunk, BrokenRecordsEndInTheLoadError)
{
    struct Case {
        const char* name;
        const char* field;
        int64_t value;
        bool from_size;
        int64_t offset;  // added to the field's position
        const char* error;
    };
    const Case cases[] = {
        {"background list past the chunk", "BGND.count", 100000, false, 0, "BGND chunk lists"},
        {"negative count", "BGND.count", -1, false, 0, "BGND chunk lists"},
        {"record outside the chunk", "BGND.0", 8, true, 0, "outside the BGND chunk"},
        {"record before the chunk", "BGND.0", 16, false, 0, "outside the BGND chunk"},
        {"name outside the file", "BGND.0.record", 4, true, 0, "name outside the file"},
        {"page entry outside the file", "BGND.1.record", -4, true, 16, "texture-page entry lies outside"},
        {"page entry far outside", "BGND.1.record", 0xFFFFFFF0, false, 16, "texture-page entry lies outside"},
        {"misaligned page entry", "BGND.1.record", 1, false, 16, "texture-page entry lies outside"},
        {"negative tile count", "BGND.2.record", -3, false, 48, "-3 tiles"},
        {"negative frames per tile", "BGND.2.record", -1, false, 44, "of -1 frames"},
        {"tile table past the chunk", "BGND.2.record", 1000, false, 48, "tile-id table runs past"},
        {"tile table product overflowing", "BGND.2.record", 0x7FFFFFFF, false, 44, "tile-id table runs past"},
        {"tileset fields past the chunk", "BGND.5.record", 2, false, 20, "tileset fields run past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureGame g = game(true);
        // The last record is the one at the end of the chunk: a version-1 record there has no room for tileset fields.
        g.pictures.backgrounds[5].version = 1;
        g.build();
        const uint32_t at = g.field(c.field) + uint32_t(c.offset);
        uint32_t value = uint32_t(c.from_size ? int64_t(g.bytes.size()) + c.value : c.value);
        if (std::string(c.name) == "misaligned page entry") value = datafile::peek_u32(g.bytes, at) + 1;
        if (std::string(c.name) == "tile table product overflowing") datafile::poke_u32(g.bytes, at + 4, 0x7FFFFFFF);
        if (std::string(c.name) == "record before the chunk") value = 16;
        datafile::poke_u32(g.bytes, at, value);
        EXPECT_FALSE(PictureGame::load_bytes(g.bytes));
        EXPECT_NE(load_error_text().find(c.error), std::string::npos) << load_error_text();
        picture_fixture::stores_reset();
    }
}

TEST_F(BackgroundChunk, MutatedChunksLoadOrFailCleanly)
{
    PictureGame g = game(true);
    g.build();
    const uint32_t start = g.field("BGND.count");
    const uint32_t end = g.field("TPAG.count") - 8;  // the header of the chunk that follows
    ASSERT_LT(start, end);
    std::mt19937 rng(35);
    int loaded = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = g.bytes;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const uint32_t at = start + rng() % (end - start);
            switch (rng() % 3) {
            case 0: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: bytes[at] = uint8_t(rng()); break;
            default:
                if (at + 4 <= end) datafile::poke_u32(bytes, at & ~3u, rng() % 3 ? uint32_t(rng() % bytes.size()) : rng());
            }
        }
        if (PictureGame::load_bytes(bytes)) {
            ++loaded;
            // What loads can be used: tile ids read, pictures read back, copies made.
            const int32_t n = background_count();
            for (int32_t i = 0; i < n; ++i) {
                Background* b = background_get(i);
                if (!b) continue;
                for (int32_t t = 0; t < b->tile_count && t < 64; ++t)
                    for (int32_t f = 0; f < b->frames_per_tile && f < 8; ++f) (void)background_tile_id(*b, t, f);
                (void)background_texture(*b);
                background_store_duplicate(i);
            }
        } else {
            EXPECT_FALSE(load_error_text().empty());
        }
        picture_fixture::stores_reset();
    }
    EXPECT_GT(loaded, 0);
}

}  // namespace
