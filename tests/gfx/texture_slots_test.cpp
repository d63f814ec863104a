// tests/gfx/texture_slots_test.cpp: the texture slot table: reuse of freed slots, sizes and texel sizes, blob and
// coverage textures read back from the device, and the page log lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/pixel_read.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "runtime/log.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    return px;
}

// A "RAW " blob of w x h RGBA pixels, in a malloc block (the texture takes it).
uint8_t* raw_blob(const std::vector<uint32_t>& px, int w, int h, size_t& size)
{
    size = 16 + px.size() * 4;
    auto* b = static_cast<uint8_t*>(std::malloc(size));
    const uint32_t head[4] = {0x20574152u, uint32_t(w), uint32_t(h), 0};
    std::memcpy(b, head, 16);
    std::memcpy(b + 16, px.data(), px.size() * 4);
    return b;
}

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
    for (int i = 0; i < 5; ++i) ASSERT_EQ(texture_create(4, 4, px.data(), px.size() * 4), i);
    texture_free(3);
    EXPECT_FALSE(texture_exists(3));
    EXPECT_EQ(texture_get(3), nullptr);
    ASSERT_NE(texture_slot_touch(3), nullptr);
    EXPECT_EQ(texture_slot_touch(3)->used, 0);
    EXPECT_EQ(texture_slot_get(3), nullptr);
    EXPECT_EQ(texture_create(4, 4, px.data(), px.size() * 4), 3);
    EXPECT_EQ(texture_create(4, 4, px.data(), px.size() * 4), 5);
    EXPECT_EQ(g_texture_slots.size(), 6u);
    EXPECT_EQ(texture_get(5)->slot, 5);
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
    EXPECT_EQ(texture_create_from_image(junk, sizeof junk), -1);
    EXPECT_EQ(texture_create(0, 0, nullptr, 0), -1);
    EXPECT_EQ(g_texture_slots.size(), before);

    Bitmap invalid;
    EXPECT_EQ(texture_create_from_bitmap(invalid), -1);
    Texture* device = gfx_texture_create(32, 32, 0, 0, TEXFMT_RGBA8);
    const int32_t wrapped = texture_create_for_device(device, 20, 10);
    EXPECT_EQ(device->slot, wrapped);
    EXPECT_FLOAT_EQ(texture_slot_get(wrapped)->texel_width, 1.0f / 20);
    EXPECT_FLOAT_EQ(texture_slot_get(wrapped)->texel_height, 1.0f / 10);
}

class TextureSlotsOnDevice : public GfxFixture {
protected:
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
            const uint32_t want = slot == c ? (uint32_t(coverage[i]) << 24 | 0xFFFFFFu) : px[i];
            ASSERT_EQ(got[i], want) << "pixel " << i;
        }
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

TEST_F(TextureSlotsOnDevice, PageLinesFollowTheLevelAndTheGroup)
{
    TextBufferChannel errors, debug;
    OutputChannel* old_error = g_log_error;
    OutputChannel* old_debug = g_log_debug;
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
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        g_texture_debug_level = c.level;
        errors.length = debug.length = 0;
        if (errors.text) errors.text[0] = 0;
        if (debug.text) debug.text[0] = 0;
        for (int32_t slot : {grouped, plain}) {
            gfx_texture_prepare(texture_get(slot));
            gfx_texture_release_gpu(texture_get(slot));
        }
        const std::string e = errors.text ? errors.text : "", d = debug.text ? debug.text : "";
        EXPECT_EQ(e.find("group level1 made (4 x 4)") != std::string::npos, c.group_line) << e;
        EXPECT_EQ(e.find("group level1 released") != std::string::npos, c.group_line) << e;
        EXPECT_EQ(d.find("Texture page 1 made") != std::string::npos, c.plain_line) << d;
    }
    Texture loose;
    EXPECT_EQ(texture_debug_log_upload(&loose), -1);
    EXPECT_EQ(texture_debug_log_release(texture_get(plain)), 0);
    g_log_error = old_error;
    g_log_debug = old_debug;
}

}  // namespace
