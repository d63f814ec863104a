// tests/assets/picture_rebuild_test.cpp: the background and sprite stores make their textures again (after a
// release, as on a new device) from their pixels, keeping their own page entries' rectangles and the texture
// values that name them, and leaving pictures that draw from the data file's pages alone; pixels a caller holds
// make a background; backgrounds and frames hand out their colours as 24-bit images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "gfx/bitmap.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"

namespace {

// Distinct words with every alpha, R, G, B bytes in memory order.
std::vector<uint32_t> words(int n, uint32_t seed)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back((uint32_t(i) * 0x01030507u + seed) ^ uint32_t(i) << 27);
    return out;
}

// The slot's texture holds exactly these pixel words (its CPU copy; no device is needed).
::testing::AssertionResult slot_holds(int32_t slot, const uint32_t* px, int w, int h)
{
    const Texture* t = texture_get(slot);
    if (!t || !t->cpu) return ::testing::AssertionFailure() << "slot " << slot << " has no texture";
    for (int y = 0; y < h; ++y)
        if (std::memcmp(t->cpu + size_t(y) * size_t(t->width) * 4, px + size_t(y) * size_t(w), size_t(w) * 4) != 0)
            return ::testing::AssertionFailure() << "slot " << slot << " row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// The 24-bit image carries bytes 0, 1 and 2 of every word, row by row.
::testing::AssertionResult image24_of(const Image* image, const uint32_t* px, int w, int h)
{
    if (!image || image->format() != IMAGE_24BIT || image->width() != w || image->height() != h)
        return ::testing::AssertionFailure() << "not a " << w << " x " << h << " 24-bit image";
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* p = image->pixels() + size_t(i / w) * size_t(image->pitch()) + size_t(i % w) * 3;
        if (p[0] != uint8_t(px[i]) || p[1] != uint8_t(px[i] >> 8) || p[2] != uint8_t(px[i] >> 16))
            return ::testing::AssertionFailure() << "pixel " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

class PictureRebuild : public ::testing::Test {
protected:
    void TearDown() override
    {
        background_store_clear();
        sprite_store_clear();
        texture_slots_free_all();
    }
};

TEST_F(PictureRebuild, BackgroundsFromPixelsReleaseAndRebuild)
{
    const std::vector<uint32_t> px = words(5 * 3, 0x11);
    const int32_t run = background_add_empty();
    ASSERT_TRUE(background_load_pixels(*background_get(run), px.data(), 5, 3, false, false, true, true));
    Background& b = *background_get(run);
    EXPECT_EQ(b.width, 5);
    EXPECT_EQ(b.height, 3);
    ASSERT_TRUE(slot_holds(b.texture_slot, px.data(), 5, 3));
    // Pixels that cannot be used leave the background as it was.
    for (auto [p, w, h] : {std::tuple{(const uint32_t*)nullptr, 5, 3}, {px.data(), 0, 3}, {px.data(), 5, -1},
                           {px.data(), 40000, 1}}) {
        EXPECT_FALSE(background_load_pixels(b, p, w, h, false, false, true, true)) << w << " x " << h;
        EXPECT_EQ(b.width, 5);
        ASSERT_TRUE(b.bitmap);
    }
    // Its own entry scaled as a copy made from a texture page has it; a texture value names the entry.
    b.page_entry->target_width = 10;
    b.page_entry->bounding_width = 10;
    const int32_t value = background_texture(b);
    ASSERT_GE(value, TEXTURE_VALUE_ENTRY_BASE);
    TexturePageEntry* entry = b.page_entry;

    // A data-file background (set up by hand: an entry of its own page, no pixels) and an empty one.
    Bitmap page;
    page.init_filled(4, 4, 0x123456);
    const int32_t page_slot = texture_create_from_bitmap(page);
    ASSERT_GE(page_slot, 0);
    TexturePageEntry page_entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page_slot)};
    const int32_t file = background_add_empty();
    background_get(file)->page_entry = &page_entry;
    const int32_t empty = background_add_empty();
    const int32_t deleted = background_add_empty();
    ASSERT_TRUE(background_store_delete(deleted));

    background_store_release_textures();
    EXPECT_EQ(b.texture_slot, -1);
    EXPECT_EQ(entry->texture, -1);
    EXPECT_EQ(page_entry.texture, page_slot) << "the page is not the background's to release";
    EXPECT_NE(texture_get(page_slot), nullptr);

    background_store_rebuild_textures();
    ASSERT_GE(b.texture_slot, 0);
    EXPECT_TRUE(slot_holds(b.texture_slot, px.data(), 5, 3));
    EXPECT_EQ(b.page_entry, entry);
    EXPECT_EQ(entry->texture, b.texture_slot);
    EXPECT_EQ(entry->target_width, 10);
    EXPECT_EQ(entry->bounding_width, 10);
    EXPECT_EQ(texture_value_slot(value), b.texture_slot) << "the texture value still names the entry";
    EXPECT_EQ(background_get(file)->page_entry, &page_entry);
    EXPECT_EQ(background_get(file)->texture_slot, -1);
    EXPECT_EQ(background_get(empty)->texture_slot, -1);
    EXPECT_EQ(background_get(empty)->page_entry, nullptr);

    // A background that lost its entry gets a whole-picture one on the new slot.
    Background& lone = *background_get(empty);
    background_load_pixels(lone, px.data(), 3, 5, false, false, false, true);
    background_release_texture(lone);
    // By hand: the background no longer has its own entry.
    texture_entry_forget(lone.page_entry);
    delete lone.page_entry;
    lone.page_entry = nullptr;
    lone.owns_page_entry = 0;
    background_store_rebuild_textures();
    ASSERT_NE(lone.page_entry, nullptr);
    EXPECT_EQ(lone.page_entry->texture, lone.texture_slot);
    EXPECT_EQ(lone.page_entry->source_width, 3);
    EXPECT_EQ(lone.page_entry->target_height, 5);

    // Its colours as a 24-bit image; none without pixels.
    std::unique_ptr<Image> image(background_to_image(b));
    EXPECT_TRUE(image24_of(image.get(), px.data(), 5, 3));
    EXPECT_EQ(background_to_image(*background_get(file)), nullptr);
    background_get(file)->page_entry = nullptr;
}

TEST_F(PictureRebuild, SpritesRebuildTheirOwnFormAndHandOutFrames)
{
    const std::vector<uint32_t> px = words(8 * 3, 0x22);  // two frames of 4 x 3 side by side
    const int32_t run = sprite_add_from_pixels(px.data(), 8, 3, 2, false, false, true, 0, 0);
    ASSERT_GE(run, 0);
    Sprite& s = *sprite_get(run);
    ASSERT_EQ(s.frame_count, 2);
    ASSERT_TRUE(s.owns_entries);
    // A trimmed entry, as a mask request leaves one; a texture value names it.
    s.owned_entries[1].source_x = 1;
    s.owned_entries[1].target_x = 1;
    s.owned_entries[1].source_width = 2;
    s.owned_entries[1].target_width = 2;
    const int32_t value = sprite_frame_texture(s, 1);
    const std::vector<uint32_t> frame0 = {px[0], px[1], px[2], px[3], px[8], px[9], px[10], px[11], px[16], px[17], px[18], px[19]};

    // A sprite drawing from the file's pages (set up by hand: a page entry it does not own, frames read back).
    Bitmap page;
    page.init_filled(4, 3, 0x123456);
    TexturePageEntry page_entry{0, 0, 4, 3, 0, 0, 4, 3, 4, 3, int16_t(texture_create_from_bitmap(page))};
    const int32_t file = sprite_add_empty();
    Sprite& f = *sprite_get(file);
    f.frame_count = 1;
    f.page_entries = {&page_entry};
    f.bitmaps.push_back(std::make_unique<Bitmap>());
    f.bitmaps[0]->init_filled(4, 3, 0x123456);

    sprite_store_free_textures();
    EXPECT_EQ(s.texture_slots, (std::vector<int32_t>{-1, -1}));
    sprite_store_rebuild_textures();
    ASSERT_EQ(s.texture_slots.size(), 2u);
    EXPECT_TRUE(slot_holds(s.texture_slots[0], frame0.data(), 4, 3));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(s.page_entries[size_t(i)]->texture, s.texture_slots[size_t(i)]) << i;
    EXPECT_EQ(s.page_entries[1], &s.owned_entries[1]);
    EXPECT_EQ(s.owned_entries[1].source_x, 1);
    EXPECT_EQ(s.owned_entries[1].target_width, 2);
    EXPECT_EQ(texture_value_slot(value), s.texture_slots[1]) << "the texture value still names the entry";
    EXPECT_TRUE(f.texture_slots.empty()) << "a sprite on the file's pages makes no textures of its own";
    EXPECT_EQ(f.page_entries[0], &page_entry);

    // A sprite in owned form without entries gets them.
    const int32_t bare = sprite_add_from_pixels(px.data(), 4, 3, 1, false, false, false, 0, 0);
    Sprite& n = *sprite_get(bare);
    n.page_entries.clear();
    n.owned_entries.reset();
    n.owned_entry_count = 0;
    n.owns_entries = false;
    sprite_store_rebuild_textures();
    ASSERT_EQ(n.page_entries.size(), 1u);
    EXPECT_EQ(n.page_entries[0]->texture, n.texture_slots[0]);

    // Frames as 24-bit images: the colours of each frame; none out of range or for other kinds.
    std::unique_ptr<Image> image(sprite_frame_image24(s, 0));
    EXPECT_TRUE(image24_of(image.get(), frame0.data(), 4, 3));
    for (int32_t bad : {-1, 2}) EXPECT_EQ(sprite_frame_image24(s, bad), nullptr) << bad;
    s.kind = SPRITE_VECTOR;
    EXPECT_EQ(sprite_frame_image24(s, 0), nullptr);
    s.kind = SPRITE_BITMAP;
    f.page_entries.clear();
}

}  // namespace
