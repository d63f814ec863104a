// tests/assets/sprite_draw_test.cpp: the sprite draw methods' frame rule, culling, alpha and origins,
// read from the batch's CPU store (no device: every reservation lands there).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/quad_kernels.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/instance.h"

namespace {

// Without a device, vertices stay in g_batch after a draw, so the tests read the batch's texture
// and store instead of a rendered picture. Each frame has its own texture record, which lets a
// draw be traced back to the frame it picked.
class SpriteDraw : public ::testing::Test {
protected:
    Texture textures[4];  // records only: without a device the batch never draws them
    Sprite sprite;
    void SetUp() override
    {
        ASSERT_FALSE(gfx_device_ready());
        for (Texture& t : textures) {
            t.width = 16;
            t.height = 8;
            const int32_t slot = texture_create_for_device(&t, 16, 8);
            ASSERT_GE(slot, 0);
            sprite.texture_slots.push_back(slot);
        }
        sprite.frame_count = 4;
        sprite.width = 16;
        sprite.height = 8;
        sprite.origin_x = 4;
        sprite.origin_y = 2;
        // Set by hand to a round number rather than computed from size and origin, so the culling
        // limits below are easy to work out.
        sprite.bounding_radius = 10;
        sprite.name = "spr_test";
        set_view(0, 0, 100, 100);
        g_draw_no_culling = false;
        g_draw_alpha = 255;
        g_draw_colour = 0xFF000000u;
        // Drops vertices left by an earlier test, so frame_drawn() starts at -1.
        gfx_batch_flush();
    }
    void TearDown() override
    {
        // The batch may still point at one of the fixture's textures, so it is emptied before they
        // go away.
        gfx_batch_flush();
        sprite.texture_slots.clear();  // the slots belong to the fixture's texture records
        sprite.name = nullptr;
        texture_slots_forget();
    }
    static void set_view(int l, int t, int r, int b)
    {
        g_visible_rect[0] = l;
        g_visible_rect[1] = t;
        g_visible_rect[2] = r;
        g_visible_rect[3] = b;
        transforms_mark_dirty();
    }
    /// The frame the last draw used (-1: nothing reserved since the last flush).
    int frame_drawn()
    {
        if (g_batch.count == 0) return -1;
        for (int i = 0; i < 4; ++i)
            if (g_batch.texture == &textures[i]) return i;
        return -2;
    }
    // Copies the newest n vertices. The batch must hold at least n, as a smaller count would place
    // the read before the store's start.
    static std::vector<VertexTextured> last(int n)
    {
        std::vector<VertexTextured> v{size_t(n), VertexTextured{}};
        std::memcpy(v.data(), g_batch.store + size_t(g_batch.count - n) * sizeof(VertexTextured), sizeof(VertexTextured) * size_t(n));
        return v;
    }
};

TEST_F(SpriteDraw, FrameRule)
{
    // Fractions wrap before they are cut: -4.5 + 8 = 3.5 gives frame 3, while cutting to -4 first
    // would give 0. 1e30 does not fit an int32 but is a multiple of 4, hence frame 0.
    struct Case { double image; int frame; } real_cases[] = {{-1, 3}, {5.7, 1}, {4, 0}, {-4.5, 3}, {3.999, 3}, {1e30, 0}};
    for (const Case& c : real_cases) {
        gfx_batch_flush();
        ASSERT_TRUE(sprite_draw_ext(sprite, c.image, 50, 50, 1, 1, 0, 0xFFFFFF, 1)) << c.image;
        EXPECT_EQ(frame_drawn(), c.frame) << "image " << c.image;
    }
    // C++'s % keeps the sign, -5 % 4 being -1, so negative images need the extra step up to 3.
    struct IntCase { int32_t image; int frame; } int_cases[] = {{-1, 3}, {6, 2}, {-8, 0}, {-5, 3}};
    for (const IntCase& c : int_cases) {
        gfx_batch_flush();
        ASSERT_TRUE(sprite_draw(sprite, c.image, 50, 50)) << c.image;
        EXPECT_EQ(frame_drawn(), c.frame) << "image " << c.image;
        gfx_batch_flush();
        ASSERT_TRUE(sprite_draw_part_ext(sprite, c.image, 0, 0, 4, 4, 50, 50, 1, 1, 0xFFFFFF, 1));
        EXPECT_EQ(frame_drawn(), c.frame) << "part, image " << c.image;
    }
    // The four texture slots are still there; a frame count of 0 alone must stop the draw before
    // the index is wrapped by it.
    sprite.frame_count = 0;
    EXPECT_FALSE(sprite_draw(sprite, 0, 50, 50));
    EXPECT_FALSE(sprite_draw_ext(sprite, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(sprite_draw_stretched(sprite, 0, 50, 50, 10, 10, 0xFFFFFF, 1));
}

TEST_F(SpriteDraw, CullingAtExactlyTheRadius)
{
    // Visible rectangle 0..100 on both axes; radius 10 (x scale 2 makes the ext test radius 20).
    struct Case { double x, y, scale; bool drawn; } cases[] = {
        {-10, 50, 1, true}, {-10.5, 50, 1, false}, {110, 50, 1, true}, {110.5, 50, 1, false},
        {50, -10, 1, true}, {50, 110.25, 1, false}, {-20, 50, 2, true}, {-20.5, 50, 2, false}, {-20, 50, -2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sprite_draw_ext(sprite, 0, c.x, c.y, c.scale, 1, 0, 0xFFFFFF, 1), c.drawn) << c.x << ", " << c.y;
        // sprite_draw takes no scale, so the two calls are comparable at scale 1 alone.
        if (c.scale == 1) {
            EXPECT_EQ(sprite_draw(sprite, 0, c.x, c.y), c.drawn) << "plain " << c.x << ", " << c.y;
        }
    }
    g_draw_no_culling = true;
    EXPECT_TRUE(sprite_draw_ext(sprite, 0, -500, -500, 1, 1, 0, 0xFFFFFF, 1));
    g_draw_no_culling = false;
    // The general form culls around the rotated part's centre with half its diagonal.
    EXPECT_TRUE(sprite_draw_general(sprite, 0, 0, 0, 6, 8, -7, 50, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    // Turned by 180 degrees, the part extends up and left from (-9, -9), which puts its centre at
    // (-12, -13), out of reach of 5.
    EXPECT_FALSE(sprite_draw_general(sprite, 0, 0, 0, 6, 8, -9, -9, 1, 1, 180, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
}

TEST_F(SpriteDraw, IdentityTransformInstancesDrawWithTheGlobalAlpha)
{
    Instance* i = instance_init(40, 30, 100001, 0, false);
    i->sprite_index = 0;
    i->alpha = 0.25f;
    // 6.5 wraps to 2.5, which is frame 2 of 4.
    i->image_index = 6.5f;
    ASSERT_TRUE(sprite_draw_instance_plain(sprite, i));
    EXPECT_EQ(frame_drawn(), 2);
    // A quad is stored as two triangles, so six vertices are one sprite; v[0] is its top left
    // corner, at (40 - 4, 30 - 2).
    auto v = last(6);
    EXPECT_EQ(v[0].colour >> 24, 255u) << "the global draw alpha, not the instance's";
    EXPECT_EQ(v[0].x, 36.0f);
    EXPECT_EQ(v[0].y, 28.0f);
    ASSERT_TRUE(sprite_draw_instance(sprite, i));
    v = last(6);
    // 0.25 * 255 = 63.75, which rounding would turn into 64.
    EXPECT_EQ(v[0].colour >> 24, 63u) << "the instance's own alpha, truncated";
    instance_delete(i);
}

TEST_F(SpriteDraw, StretchedIgnoresTheOriginTiledHonoursIt)
{
    ASSERT_TRUE(sprite_draw_stretched(sprite, 0, 10, 20, 32, 4, 0xFFFFFF, 1));
    auto v = last(6);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 20.0f);
    EXPECT_EQ(v[2].x, 42.0f) << "scale 32 / 16";
    EXPECT_EQ(v[2].y, 24.0f) << "scale 4 / 8";
    // Sends the stretched quad away before the seam is set, so it is not captured.
    gfx_batch_flush();
    // Static because the seam's lambda has no captures and can reach just static storage. It
    // outlives a run of the test, hence the clear.
    static std::vector<VertexTextured> captured;
    captured.clear();
    g_batch_capture_test_seam = [](int, const Texture*, int, const void* data, int count) {
        const auto* p = static_cast<const VertexTextured*>(data);
        captured.insert(captured.end(), p, p + count);
    };
    ASSERT_TRUE(sprite_draw_tiled(sprite, 0, 10, 20, 1, 1, false, false, 0, 0, 100, 100, 0xFFFFFF, 1));
    // Pushes the pending tiles through the seam; it has to come before the seam is removed.
    gfx_batch_flush();
    g_batch_capture_test_seam = nullptr;
    ASSERT_GE(captured.size(), 4u);
    EXPECT_EQ(captured[0].x, 6.0f) << "x - origin x";
    EXPECT_EQ(captured[0].y, 18.0f) << "y - origin y";
    // The stretch scale divides by the sprite's width, so a width of 0 must be refused.
    sprite.width = 0;
    EXPECT_FALSE(sprite_draw_stretched(sprite, 0, 10, 20, 32, 4, 0xFFFFFF, 1)) << "a sprite without size";
}

TEST_F(SpriteDraw, VectorSpritesWithoutDataAndSkeletonSpritesDrawNothing)
{
    sprite.kind = SPRITE_VECTOR;
    EXPECT_FALSE(sprite_draw_ext(sprite, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(sprite_draw_stretched(sprite, 0, 50, 50, 1, 1, 0xFFFFFF, 1));
    sprite.kind = SPRITE_SKELETON;
    EXPECT_FALSE(sprite_draw(sprite, 0, 50, 50));
    sprite.kind = SPRITE_BITMAP;
    // The refused draws reserved no vertices, so the batch is as empty as after SetUp.
    EXPECT_EQ(frame_drawn(), -1);
}

}  // namespace
