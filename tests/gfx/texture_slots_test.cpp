// tests/gfx/texture_slots_test.cpp: the texture slot table: reuse of freed slots, sizes and texel sizes, blob,
// coverage and image textures read back from the device, binding a slot, and the page log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/image.h"
#include "gfx/pixel_read.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "runtime/log.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// Tests the table that hands out integer slots for textures. The first fixture checks slot
// numbering, recorded sizes and texel sizes; the second works on a device and reads pixels back,
// binds slots to stage 0 and captures log lines. Test pictures come from index-based formulas, so
// an expected pixel can be computed from its position. The table, the debug level and the
// group-name hook are globals, and several checks count on slots being numbered from 0, so each
// fixture empties the table after a test.
std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    // The high byte is always 0xFF, so the pixels are opaque, and the low 24 bits are the top 24
    // of the multiplied index. Pixel 0 is 0xFF000000 and pixel 1 is 0xFF9E3779.
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    return px;
}

// A "RAW " blob of w x h RGBA pixels, in a malloc block (the texture takes it).
uint8_t* raw_blob(const std::vector<uint32_t>& px, int w, int h, size_t& size)
{
    // A 16-byte header of four words (tag, width, height, zero) comes before the pixels; a 10 x 6
    // blob is 16 + 240 = 256 bytes.
    size = 16 + px.size() * 4;
    auto* b = static_cast<uint8_t*>(std::malloc(size));
    // The tag reads "RAW " in memory only when words are stored lowest byte first, as memcpy does
    // on a little-endian host.
    const uint32_t head[4] = {0x20574152u, uint32_t(w), uint32_t(h), 0};
    std::memcpy(b, head, 16);
    std::memcpy(b + 16, px.data(), px.size() * 4);
    return b;
}

// Puts the shared globals back after each test, so the next one starts with an empty table, no
// debug logging and a hook that names no group.
class TextureSlots : public ::testing::Test {
protected:
    void TearDown() override
    {
        texture_slots_free_all();
        g_texture_debug_level = 0;
        g_texture_slot_group_name = [](int32_t) -> const char* { return nullptr; };
    }
};

TEST_F(TextureSlots, FreedSlotsAreReusedFirstAndKeepTheirRecord)
{
    std::vector<uint32_t> px = pattern(4, 4);
    // An empty table hands out 0 to 4 in order, which the fixed slot numbers below rely on.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(texture_create(4, 4, px.data(), px.size() * 4), i);
    texture_free(3);
    EXPECT_FALSE(texture_exists(3));
    EXPECT_EQ(texture_get(3), nullptr);
    // texture_slot_touch still returns the record of a freed slot, with used at 0, while
    // texture_slot_get treats that slot as missing.
    ASSERT_NE(texture_slot_touch(3), nullptr);
    EXPECT_EQ(texture_slot_touch(3)->used, 0);
    EXPECT_EQ(texture_slot_get(3), nullptr);
    EXPECT_EQ(texture_create(4, 4, px.data(), px.size() * 4), 3);
    // Slot 3 was the only free one and has just been taken again, so the table grows to index 5
    // and holds six records.
    EXPECT_EQ(texture_create(4, 4, px.data(), px.size() * 4), 5);
    EXPECT_EQ(g_texture_slots.size(), 6u);
    EXPECT_EQ(texture_get(5)->slot, 5);
    // Below the table, just past its end and far beyond it. The width scale falls back to 1, so a
    // caller can multiply by it without checking the slot.
    for (int32_t bad : {-1, 6, 1 << 30}) {
        EXPECT_FALSE(texture_exists(bad));
        EXPECT_EQ(texture_slot_touch(bad), nullptr);
        EXPECT_EQ(texture_width_scaled(bad), 1.0f);
    }
}

TEST_F(TextureSlots, SizesAndTexelSizesFollowTheDeviceTexture)
{
    struct Case {
        const char* name;
        int w, h;
        bool blob;
        int device_w, device_h;
    };
    // Raw pixels of 10 x 6 go into a 16 x 8 device texture, so a texel is 1/16 by 1/8 and the
    // picture covers 0.625 by 0.75 of it. The blob is not padded, so both scales are 1.
    const Case cases[] = {
        {"pixels padded to powers of two", 10, 6, false, 16, 8},
        {"pixels of power-of-two size", 8, 32, false, 8, 32},
        {"raw blob keeps its size", 10, 6, true, 10, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> px = pattern(c.w, c.h);
        int32_t i;
        if (c.blob) {
            size_t size;
            // The texture takes this block, so the test must not free it.
            uint8_t* b = raw_blob(px, c.w, c.h, size);
            i = texture_create_from_image(b, size);
        } else {
            i = texture_create(c.w, c.h, px.data(), px.size() * 4);
        }
        ASSERT_GE(i, 0);
        TextureSlot* s = texture_slot_get(i);
        EXPECT_EQ(s->width, c.w);
        EXPECT_EQ(s->height, c.h);
        EXPECT_FLOAT_EQ(s->texel_width, 1.0f / float(c.device_w));
        EXPECT_FLOAT_EQ(s->texel_height, 1.0f / float(c.device_h));
        EXPECT_FLOAT_EQ(texture_width_scaled(i), float(c.w) / float(c.device_w));
        EXPECT_FLOAT_EQ(texture_height_scaled(i), float(c.h) / float(c.device_h));
    }
    // A blob of an unknown kind or shorter than its sizes makes no slot.
    const uint8_t junk[20] = {'J', 'U', 'N', 'K'};
    const size_t before = g_texture_slots.size();
    // The junk is a local array, so a refused blob must be left to its caller and not freed.
    EXPECT_EQ(texture_create_from_image(junk, sizeof junk), -1);
    EXPECT_EQ(texture_create(0, 0, nullptr, 0), -1);
    EXPECT_EQ(g_texture_slots.size(), before);

    Bitmap invalid;
    EXPECT_EQ(texture_create_from_bitmap(invalid), -1);
    Texture* device = gfx_texture_create(32, 32, 0, 0, TEXFMT_RGBA8);
    // The slot records the 20 x 10 passed in, and the texel size follows those numbers, not the 32
    // x 32 of the device texture.
    const int32_t wrapped = texture_create_for_device(device, 20, 10);
    EXPECT_EQ(device->slot, wrapped);
    EXPECT_FLOAT_EQ(texture_slot_get(wrapped)->texel_width, 1.0f / 20);
    EXPECT_FLOAT_EQ(texture_slot_get(wrapped)->texel_height, 1.0f / 10);
}

class TextureSlotsOnDevice : public GfxFixture {
protected:
    // The slots go first, while the base fixture is still set up, because their textures may hold
    // device objects.
    void TearDown() override
    {
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
};

TEST_F(TextureSlotsOnDevice, PixelsBlobsAndCoverageReadBackExactly)
{
    const int w = 7, h = 5;
    std::vector<uint32_t> px = pattern(w, h);
    const int32_t a = texture_create(w, h, px.data(), px.size() * 4);
    size_t size;
    uint8_t* blob = raw_blob(px, w, h, size);
    // The same call as for plain pixels, but given a blob; it must read back as the picture alone,
    // without the 16 header bytes.
    const int32_t b = texture_create(w, h, blob, size);
    std::vector<uint8_t> coverage(size_t(w) * size_t(h));
    for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = uint8_t(i * 37);
    const int32_t c = texture_create_alpha(w, h, coverage.data());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    for (int32_t slot : {a, b, c}) {
        SCOPED_TRACE(slot);
        uint32_t* got = gfx_read_texture_region(texture_get(slot), 0, 0, w, h);
        ASSERT_NE(got, nullptr);
        for (size_t i = 0; i < px.size(); ++i) {
            // Coverage becomes the alpha of a white pixel: pixel 1 has coverage 37 (0x25) and
            // reads back as 0x25FFFFFF.
            const uint32_t want = slot == c ? (uint32_t(coverage[i]) << 24 | 0xFFFFFFu) : px[i];
            ASSERT_EQ(got[i], want) << "pixel " << i;
        }
        // The read-back buffer belongs to the caller and is released with free.
        std::free(got);
    }
    // An upload replaces the pixels.
    std::vector<uint32_t> other = pattern(w + 1, h);
    other.resize(px.size());
    ASSERT_TRUE(texture_upload(a, other.data()));
    uint32_t* got = gfx_read_texture_region(texture_get(a), 0, 0, w, h);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, other.data(), other.size() * 4), 0);
    std::free(got);
    EXPECT_FALSE(texture_upload(99, other.data()));
}

// An image of `format` (24 or 32 bits) whose pixel i has the bytes i * 40 + 1, + 2, + 3 (and alpha
// i * 16 + 8 for 32 bits).
void fill_image(Image& image, int format, int w, int h)
{
    // The format and both sides are set before the first lock, since the loop writes whole rows of
    // that layout.
    image.set_format(format);
    image.set_width(w);
    image.set_height(h);
    const int bytes = format == IMAGE_24BIT ? 3 : 4;
    for (int y = 0; y < h; ++y) {
        // Each row is locked for its own address, so the loop makes no assumption about padding
        // between rows.
        uint8_t* row = image.lock(y, nullptr, nullptr);
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            uint8_t* p = row + x * bytes;
            p[0] = uint8_t(i * 40 + 1);
            p[1] = uint8_t(i * 40 + 2);
            p[2] = uint8_t(i * 40 + 3);
            if (bytes == 4) p[3] = uint8_t(i * 16 + 8);
        }
    }
}

TEST_F(TextureSlotsOnDevice, ImagesBecomeSlotsThroughABitmapAndSlotsBindToStageZero)
{
    struct Case {
        const char* name;
        int format, w, h;  // the image
        int slot_w, slot_h;
        bool keeps_alpha;
    };
    const Case cases[] = {
        {"24 bits, opaque", IMAGE_24BIT, 3, 2, 3, 2, false},
        {"32 bits, alpha kept", IMAGE_32BIT, 3, 2, 3, 2, true},
        {"24 bits, twice as wide: each pixel twice", IMAGE_24BIT, 2, 2, 4, 2, false},
        {"32 bits, half as high: every other row", IMAGE_32BIT, 2, 4, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        fill_image(image, c.format, c.w, c.h);
        const int32_t slot = texture_create_from_image_data(image, c.slot_w, c.slot_h);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(texture_slot_get(slot)->width, c.slot_w);
        EXPECT_EQ(texture_slot_get(slot)->height, c.slot_h);
        uint32_t* got = gfx_read_texture_region(texture_get(slot), 0, 0, c.slot_w, c.slot_h);
        ASSERT_NE(got, nullptr);
        for (int y = 0; y < c.slot_h; ++y)
            for (int x = 0; x < c.slot_w; ++x) {
                // Nearest pixel by integer division. From width 2 to 4, x = 0, 1, 2, 3 takes
                // columns 0, 0, 1, 1; from height 4 to 2, y = 1 takes row 2.
                const int i = (y * c.h / c.slot_h) * c.w + x * c.w / c.slot_w;
                const uint32_t alpha = c.keeps_alpha ? uint32_t(uint8_t(i * 16 + 8)) : 255u;
                // The first image byte ends up in the lowest bits: pixel 1 has bytes 41, 42, 43,
                // so an opaque one reads 0xFF2B2A29.
                const uint32_t want = uint32_t(uint8_t(i * 40 + 1)) | uint32_t(uint8_t(i * 40 + 2)) << 8 |
                                      uint32_t(uint8_t(i * 40 + 3)) << 16 | alpha << 24;
                EXPECT_EQ(got[y * c.slot_w + x], want) << x << "," << y;
            }
        std::free(got);
        texture_free(slot);
    }
    // Other formats and images without pixels make no slot.
    const size_t before = g_texture_slots.size();
    Image palette;
    // Filled as 24 bits before the format changes, because fill_image writes four bytes per pixel
    // for any other format.
    fill_image(palette, IMAGE_24BIT, 2, 2);
    palette.set_format(IMAGE_8BIT);
    Image empty;
    EXPECT_EQ(texture_create_from_image_data(palette, 2, 2), -1);
    EXPECT_EQ(texture_create_from_image_data(empty, 2, 2), -1);
    EXPECT_EQ(g_texture_slots.size(), before);

    // Binding: the slot's texture on stage 0, made on the device; an unused slot binds none.
    std::vector<uint32_t> px = pattern(4, 4);
    const int32_t a = texture_create(4, 4, px.data(), px.size() * 4);
    const int32_t b = texture_create(4, 4, px.data(), px.size() * 4);
    texture_bind(a);
    EXPECT_EQ(gfx_stage_texture(0), texture_get(a));
    // Binding is what needs the device texture, so it must exist by now.
    EXPECT_NE(texture_get(a)->device, nullptr);
    texture_bind(b);
    EXPECT_EQ(gfx_stage_texture(0), texture_get(b));
    texture_free(b);
    texture_bind(b);
    EXPECT_EQ(gfx_stage_texture(0), nullptr);
    // Binds a real texture again, so the null after the next call comes from slot -1 and is not
    // left over from the freed slot.
    texture_bind(a);
    texture_bind(-1);
    EXPECT_EQ(gfx_stage_texture(0), nullptr);
}

TEST_F(TextureSlotsOnDevice, PageLinesFollowTheLevelAndTheGroup)
{
    TextBufferChannel errors, debug;
    OutputChannel* old_error = g_log_error;
    OutputChannel* old_debug = g_log_debug;
    // Both logs go to local buffers, so the saved channels must be put back before this function
    // ends.
    g_log_error = &errors;
    g_log_debug = &debug;
    g_texture_slot_group_name = [](int32_t slot) -> const char* { return slot == 0 ? "level1" : nullptr; };
    std::vector<uint32_t> px = pattern(4, 4);
    const int32_t grouped = texture_create(4, 4, px.data(), px.size() * 4);
    const int32_t plain = texture_create(4, 4, px.data(), px.size() * 4);
    ASSERT_EQ(grouped, 0);
    struct Case {
        int level;
        bool group_line, plain_line;
    };
    // Level 1 logs only textures whose slot has a group, on the error channel; level 2 adds the
    // ungrouped ones, on the debug channel.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        g_texture_debug_level = c.level;
        // Drops the previous level's lines. The text pointer may still be null if nothing has been
        // written yet.
        errors.length = debug.length = 0;
        if (errors.text) errors.text[0] = 0;
        if (debug.text) debug.text[0] = 0;
        for (int32_t slot : {grouped, plain}) {
            // Preparing and then releasing gives each texture one chance to log both of its lines
            // at this level.
            gfx_texture_prepare(texture_get(slot));
            gfx_texture_release_gpu(texture_get(slot));
        }
        const std::string e = errors.text ? errors.text : "", d = debug.text ? debug.text : "";
        EXPECT_EQ(e.find("group level1 made (4 x 4)") != std::string::npos, c.group_line) << e;
        EXPECT_EQ(e.find("group level1 released") != std::string::npos, c.group_line) << e;
        EXPECT_EQ(d.find("Texture page 1 made") != std::string::npos, c.plain_line) << d;
    }
    Texture loose;
    // A texture that belongs to no slot returns -1, while one with a slot returns 0; the level is
    // still 2 from the last case.
    EXPECT_EQ(texture_debug_log_upload(&loose), -1);
    EXPECT_EQ(texture_debug_log_release(texture_get(plain)), 0);
    g_log_error = old_error;
    g_log_debug = old_debug;
}

}  // namespace
