// tests/assets/quad_kernels_test.cpp: the quad kernels' vertices read back from the batch's CPU store
// (no device: every reservation lands there), as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/quad_kernels.h"
#include "assets/texture_page.h"
#include "gfx/device.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"

namespace {

class QuadKernels : public ::testing::Test {
protected:
    Texture texture;  // a record only: without a device the batch never draws it
    int32_t slot = -1;
    void SetUp() override
    {
        ASSERT_FALSE(gfx_device_ready());
        texture.width = 64;
        texture.height = 32;
        slot = texture_create_for_device(&texture, 40, 20);
        ASSERT_GE(slot, 0);
        TextureSlot* s = texture_slot_get(slot);
        s->texel_width = 1.0f / 64;
        s->texel_height = 1.0f / 32;
        gfx_batch_flush();
        g_quad_corner_marks = false;
    }
    void TearDown() override
    {
        gfx_batch_flush();
        g_quad_corner_marks = false;
        texture_slots_forget();
    }
    /// The last `n` vertices reserved.
    static std::vector<VertexTextured> last(int n)
    {
        std::vector<VertexTextured> v(static_cast<size_t>(n));
        std::memcpy(v.data(), g_batch.store + size_t(g_batch.count - n) * sizeof(VertexTextured), sizeof(VertexTextured) * size_t(n));
        return v;
    }
};

TEST_F(QuadKernels, WholeSlotAxisAlignedExactlyInOrderA)
{
    ASSERT_TRUE(draw_texture_ext(slot, 4, 2, 100, 50, 2, 3, 0, 0x0000FF, 1.5));
    const auto v = last(6);
    const float xs[6] = {92, 172, 172, 172, 92, 92}, ys[6] = {44, 44, 104, 104, 104, 44};
    const float us[6] = {0, 40.0f / 64, 40.0f / 64, 40.0f / 64, 0, 0}, vs[6] = {0, 0, 20.0f / 32, 20.0f / 32, 20.0f / 32, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
        EXPECT_EQ(v[i].u, us[i]) << i;
        EXPECT_EQ(v[i].v, vs[i]) << i;
        EXPECT_EQ(v[i].colour, 0xFF0000FFu) << "alpha 1.5 gives 255";
    }
    ASSERT_TRUE(draw_texture_ext(slot, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, -1));
    EXPECT_EQ(last(1)[0].colour, 0x00FFFFFFu) << "alpha -1 gives 0";
}

TEST_F(QuadKernels, CornerColoursAndTheirMarks)
{
    struct Case {
        bool marks;
        uint32_t colour;
        double alpha;
        uint32_t want[4];
    };
    const Case cases[] = {
        {true, 0xFFFFFF, 1, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {false, 0xFFFFFF, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {false, 0xFFFFFF, 0.5, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},  // the cache follows the alpha
        {true, 0x123456, 0.5, {0x7F123456, 0x7F123457, 0x7F133456, 0x7F133457}},
        {false, 0x123456, 2, {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456}},
    };
    for (const Case& c : cases) {
        g_quad_corner_marks = c.marks;
        const uint32_t* got = quad_corner_colours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << std::hex << c.colour << " corner " << i;
    }
}

TEST_F(QuadKernels, ZeroSizedSlotAndTargetAreRepaired)
{
    Texture empty;
    const int32_t zero = texture_create_for_device(&empty, 0, 0);
    ASSERT_TRUE(draw_texture_ext(zero, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(texture_slot_get(zero)->width, 8);
    EXPECT_EQ(texture_slot_get(zero)->height, 8);
    EXPECT_EQ(last(6)[2].x, 18.0f);

    TexturePageEntry entry;
    entry.texture = int16_t(slot);
    entry.source_width = 8;
    entry.source_height = 8;
    ASSERT_TRUE(draw_tpage_simple(&entry, 0, 0));
    EXPECT_EQ(entry.target_width, 1);
    EXPECT_EQ(entry.target_height, 1);
    EXPECT_FALSE(draw_tpage_ext(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(draw_texture_ext(slot + 50, 0, 0, 0, 0, 1, 1, 0, 0, 1));
}

}  // namespace
