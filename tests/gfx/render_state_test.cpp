// tests/gfx/render_state_test.cpp: the render-state cache's dirty rule, stack, defaults and façade, and the
// device-level values it feeds (no OpenGL context needed).
#include <gtest/gtest.h>

#include <cstring>

#include "data/chunk_container.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "runtime/format_flags.h"

namespace {

// Exercises a cache that holds requested render states apart from the applied ones and sends the
// differences to g_pipeline. The fixture resets its own cache and applies it, so a case begins
// with nothing dirty. g_pipeline, g_render_states and g_format are globals that outlive a case,
// which is why several cases put values back by hand. The façade setters write to g_render_states,
// not to the fixture's cache.
class RenderStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache.reset_defaults();
        cache.apply_dirty();
    }
    RenderStateCache cache;
};

TEST_F(RenderStates, SettingBackBeforeApplyLeavesTheStateClean)
{
    EXPECT_FALSE(cache.any_dirty);
    // Dirty means that the requested value differs from the applied one, not that a write took
    // place: going from 5 to 2 makes a difference, and going back to 5 removes it.
    cache.set(RS_SRC_BLEND, 2);
    EXPECT_TRUE(cache.any_dirty);
    cache.set(RS_SRC_BLEND, 5);  // the applied default
    EXPECT_FALSE(cache.any_dirty);
    cache.set_sampler(7, SS_ADDRESS_V, 1);
    EXPECT_TRUE(cache.any_dirty) << "stage 7 (indices 70..79) is tracked like stage 0";
    cache.apply_dirty();
    EXPECT_FALSE(cache.any_dirty);
    EXPECT_EQ(cache.get_sampler_applied(7, SS_ADDRESS_V), 1u);
    EXPECT_EQ(g_pipeline.values.address_v[7], 1u);
    EXPECT_EQ(cache.get_sampler_applied(8, 0), 0u) << "out of range reads 0";
}

TEST_F(RenderStates, StackHoldsThirtyTwoEntriesAndPopsInReverse)
{
    // Entry i holds the value i, so the accepted pushes store 0 to 31. The value 32 is requested,
    // but its push finds the stack full.
    for (uint32_t i = 0; i < 33; ++i) {
        cache.set(RS_ALPHA_REF, i);
        cache.push();
    }
    EXPECT_EQ(cache.stack_depth(), 32) << "the 33rd push is refused";
    // No entry holds 999, so the first pop has to bring back 31 itself.
    cache.set(RS_ALPHA_REF, 999);
    for (int i = 31; i >= 0; --i) {
        cache.pop();
        ASSERT_EQ(cache.get(RS_ALPHA_REF), uint32_t(i));
    }
    const int errors = gfx_log_error_count();
    // The last pop left 0 requested; 77 replaces it, so the 0 read below can come only from the
    // bottom entry.
    cache.set(RS_ALPHA_REF, 77);
    cache.pop();  // empty: logged, and the bottom entry is requested again
    EXPECT_EQ(gfx_log_error_count(), errors + 1);
    EXPECT_EQ(cache.get(RS_ALPHA_REF), 0u);
    EXPECT_EQ(cache.stack_depth(), 0);
}

TEST_F(RenderStates, WriteStatesGivesStatesOneToThirtyFive)
{
    cache.set(RS_DEPTH_TEST, 0x11223344u);
    cache.set(RS_DST_BLEND_ALPHA, 0xAABBCCDDu);
    uint8_t out[140 + 4];
    // The filler makes a write beyond the 35 * 4 = 140 bytes visible. Values are stored low byte
    // first, so 0x11223344 begins with 0x44, and the last state takes bytes 136 to 139.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(cache.write_states(out), 35);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[3], 0x11);
    EXPECT_EQ(out[136], 0xDD);
    EXPECT_EQ(out[139], 0xAA);
    EXPECT_EQ(out[140], 0xEE) << "nothing past 140 bytes";
}

TEST_F(RenderStates, ApplyAllResendsRenderStatesAndStageZeroOnly)
{
    // These writes go round the cache, which therefore sees nothing dirty; apply_all must send the
    // values without relying on the dirty marks.
    g_pipeline.values.fill_mode = 99;
    g_pipeline.values.mag_filter[0] = 7;
    g_pipeline.values.mag_filter[1] = 7;
    cache.apply_all();
    EXPECT_EQ(g_pipeline.values.fill_mode, 3u);
    EXPECT_EQ(g_pipeline.values.mag_filter[0], 1u);
    EXPECT_EQ(g_pipeline.values.mag_filter[1], 7u) << "stages 1..7 are re-sent only when dirty";
    g_pipeline.values.mag_filter[1] = 1;
}

TEST_F(RenderStates, BlendModesAndFacadeSetters)
{
    struct Case { int mode; uint32_t src, dst; };
    // Mode 17 is outside the known modes and gives the same factors as mode 0.
    const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {17, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        gpu_set_blend_mode(c.mode);
        EXPECT_EQ(g_render_states.get(RS_SRC_BLEND), c.src);
        EXPECT_EQ(g_render_states.get(RS_SRC_BLEND_ALPHA), c.src);
        EXPECT_EQ(g_render_states.get(RS_DST_BLEND), c.dst);
        EXPECT_EQ(g_render_states.get(RS_DST_BLEND_ALPHA), c.dst);
    }
    // The flags become bits from the lowest up, so the first and third give 1 + 4 = 5.
    gpu_set_colour_write(true, false, true, false);
    EXPECT_EQ(g_render_states.get(RS_COLOUR_WRITE), 5u);
    gpu_set_fog(true, 0x123456, 10, 200);
    EXPECT_EQ(g_render_states.get(RS_FOG_COLOUR), 0xFF123456u);
    EXPECT_FLOAT_EQ(g_render_states.get_float(RS_FOG_END), 200.0f);
    gpu_set_tex_repeat_stage(3, true);
    EXPECT_EQ(g_render_states.get_sampler(3, SS_ADDRESS_U), 0u);
    EXPECT_FALSE(gpu_get_tex_repeat_stage(9));
    EXPECT_TRUE(gpu_get_tex_filter_stage(9));
    g_3d_mode = false;
    gpu_set_ztest(true);
    EXPECT_EQ(g_render_states.get(RS_DEPTH_TEST), 0u) << "depth testing needs 3D mode";
    g_render_states.reset_defaults();
}

TEST(ViewRect, UnrotatedAndRotatedViews)
{
    // No device here: the identity world the device's start-up sets is set by hand.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(g_pipeline.matrices[MATRIX_WORLD].m, identity, sizeof identity);
    // The visible rectangle is stored as edges, with 2 units added on each side: 10 - 2 = 8 on the
    // left and 10 + 100 + 2 = 112 on the right.
    view_set_rect(10, 20, 100, 50, 0);
    EXPECT_EQ(g_visible_rect[0], 8);
    EXPECT_EQ(g_visible_rect[1], 18);
    EXPECT_EQ(g_visible_rect[2], 112);
    EXPECT_EQ(g_visible_rect[3], 72);
    float r[4];
    view_compute_visible_rect(r);  // identity world: the same rectangle
    EXPECT_FLOAT_EQ(r[0], 8.0f);
    EXPECT_FLOAT_EQ(r[3], 72.0f);
    view_set_rect(0, 0, 100, 50, 90);  // a quarter turn swaps the sides about the centre
    // The centre (50, 25) stays put while the half sizes 50 and 25 change places: x runs from 25
    // to 75 and y from -25 to 75.
    const int want[4] = {25, -25, 75, 75};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g_visible_rect[i], want[i], 1) << i;  // truncated single precision
}

TEST_F(RenderStates, OlderGamesTieDepthWritesToTheDepthTest)
{
    const bool was = g_format.new_systems;
    g_format.new_systems = false;
    // Depth writes are switched on before each call, so a false afterwards can come only from the
    // depth-test call.
    g_pipeline.values.depth_write = true;
    gfx_set_render_state(RS_DEPTH_TEST, 0);
    EXPECT_FALSE(g_pipeline.values.depth_write);
    g_format.new_systems = true;
    g_pipeline.values.depth_write = true;
    gfx_set_render_state(RS_DEPTH_TEST, 0);
    EXPECT_TRUE(g_pipeline.values.depth_write);
    g_format.new_systems = was;
}

}  // namespace
