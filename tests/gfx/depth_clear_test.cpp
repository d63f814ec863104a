// tests/gfx/depth_clear_test.cpp: a render target's depth-stencil buffer is cleared only when a draw
// since its last clear ran with the depth or stencil test on; every draw that tests depth or stencil
// still meets the values a clear leaves (depth 1, stencil 0), whole clears and partial ones alike.
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

constexpr Rgba BLACK{0, 0, 0, 255}, RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255};
constexpr float NEAR_Z = -100, FAR_Z = 100;

// How a draw tests: nothing (2D), depth test and write, depth write alone, stencil written (1
// where drawn), stencil tested (drawn only where it is 0).
enum class Tests { NONE, DEPTH, DEPTH_WRITE_ONLY, STENCIL_WRITE, STENCIL_ZERO };

class DepthClear : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        target = gfx_texture_create(W, H, 0, TEXCREATE_TARGET | TEXCREATE_DEPTH, TEXFMT_RGBA8);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(gpu_begin_frame());
        ASSERT_TRUE(gfx_target_push());
        gfx_set_target(0, target);
        gfx_set_viewport_scissor(0, 0, W, H);
        gpu_set_view_projection(0, 0, float(W), float(H), 0);
        g_render_states.set(RS_ALPHA_BLEND, 0);
    }
    void TearDown() override
    {
        gfx_target_pop();
        gpu_present(true);
        EXPECT_TRUE(gfx_texture_free(target));
        GfxFixture::TearDown();
    }

    /// Clears colour and depth of the box x, y, w, h (the whole target by default) to black; answers
    /// how many depth clears that made.
    static uint64_t clear(int x = 0, int y = 0, int w = W, int h = H)
    {
        const uint64_t before = g_gfx_stats.depth_clears;
        gfx_set_viewport_scissor(x, y, w, h);
        gfx_clear(rgba_word(BLACK), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
        gfx_set_viewport_scissor(0, 0, W, H);
        return g_gfx_stats.depth_clears - before;
    }

    /// A rectangle over the whole target at depth z, drawn with `tests`; the states are off again after.
    static void draw(float z, Rgba c, Tests tests)
    {
        RenderStateCache& rs = g_render_states;
        switch (tests) {
        case Tests::NONE: break;
        case Tests::DEPTH: rs.set(RS_DEPTH_TEST, 1); rs.set(RS_DEPTH_WRITE, 1); break;
        case Tests::DEPTH_WRITE_ONLY: rs.set(RS_DEPTH_TEST, 0); rs.set(RS_DEPTH_WRITE, 1); break;
        case Tests::STENCIL_WRITE:
            rs.set(RS_STENCIL_TEST, 1); rs.set(RS_STENCIL_FUNC, 8); rs.set(RS_STENCIL_REF, 1); rs.set(RS_STENCIL_PASS, 3);
            break;
        case Tests::STENCIL_ZERO:
            rs.set(RS_STENCIL_TEST, 1); rs.set(RS_STENCIL_FUNC, 3); rs.set(RS_STENCIL_REF, 0); rs.set(RS_STENCIL_PASS, 1);
            break;
        }
        const uint32_t colour = rgba_word(c);
        auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_STRIP, nullptr, VERTEX_FORMAT_COLOUR, 4));
        v[0] = {0, 0, z, colour};
        v[1] = {float(W), 0, z, colour};
        v[2] = {0, float(H), z, colour};
        v[3] = {float(W), float(H), z, colour};
        gfx_batch_flush();
        rs.set(RS_DEPTH_TEST, 0);
        rs.set(RS_DEPTH_WRITE, 0);
        rs.set(RS_STENCIL_TEST, 0);
        gfx_batch_flush();
    }

    Texture* target = nullptr;
};

TEST_F(DepthClear, FramesMeetAClearedDepthAndStencilWhicheverDrewBefore)
{
    // Each frame: the whole target cleared, then its draws. A far rectangle tested against a depth
    // left near, or a rectangle drawn only where the stencil is 0 after one that set it, would not
    // show. A depth clear is made exactly when a draw since the last one tested depth or stencil
    // (a new buffer holds nothing known).
    struct Frame {
        const char* what;
        Tests first_tests;  ///< a near red rectangle drawn first with these, when `first`
        bool first;
        Tests last_tests;   ///< then a far rectangle of colour `last`
        Rgba last;
        Rgba shows;
        uint64_t depth_clears;
    };
    const Frame frames[] = {
        {"a new buffer: near, then far", Tests::DEPTH, true, Tests::DEPTH, GREEN, RED, 1},
        {"far after a frame that wrote near", Tests::NONE, false, Tests::DEPTH, GREEN, GREEN, 1},
        {"2D after a frame that tested depth", Tests::NONE, false, Tests::NONE, BLUE, BLUE, 1},
        {"far after a 2D frame", Tests::NONE, false, Tests::DEPTH, GREEN, GREEN, 0},
        {"near with depth writes but no test", Tests::NONE, false, Tests::DEPTH_WRITE_ONLY, RED, RED, 1},
        {"far after that: no depth was written", Tests::NONE, false, Tests::DEPTH, GREEN, GREEN, 0},
        {"2D after a frame that tested depth, again", Tests::NONE, false, Tests::NONE, BLUE, BLUE, 1},
        {"stencil set to 1", Tests::NONE, false, Tests::STENCIL_WRITE, BLUE, BLUE, 0},
        {"drawn where the stencil is 0 after it was set", Tests::NONE, false, Tests::STENCIL_ZERO, GREEN, GREEN, 1},
        {"stencil set, then tested in one frame", Tests::STENCIL_WRITE, true, Tests::STENCIL_ZERO, GREEN, RED, 1},
        {"drawn where the stencil is 0 after that", Tests::NONE, false, Tests::STENCIL_ZERO, BLUE, BLUE, 1},
        {"2D after a stencil test", Tests::NONE, false, Tests::NONE, BLUE, BLUE, 1},
        {"2D after 2D", Tests::NONE, false, Tests::NONE, GREEN, GREEN, 0},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(clear(), f.depth_clears);
        if (f.first) draw(NEAR_Z, RED, f.first_tests);
        draw(f.last_tests == Tests::DEPTH_WRITE_ONLY ? NEAR_Z : FAR_Z, f.last, f.last_tests);
        EXPECT_TRUE(all_are(read(0, 0, W, H), f.shows));
    }
}

TEST_F(DepthClear, PartialClearsLeaveADepthHoldingItsClearAlone)
{
    // A clear of part of the target draws a quad at depth 1: on a buffer that holds its clear the
    // quad leaves depth alone, on one drawn into it resets that part.
    EXPECT_EQ(clear(), 1u);
    EXPECT_EQ(clear(0, 0, W / 2, H), 0u) << "the buffer holds its clear";
    draw(FAR_Z, GREEN, Tests::DEPTH);
    EXPECT_TRUE(all_are(read(0, 0, W, H), GREEN));

    draw(NEAR_Z, RED, Tests::DEPTH);
    EXPECT_EQ(clear(0, 0, W / 2, H), 1u);
    draw(FAR_Z, GREEN, Tests::DEPTH);
    EXPECT_TRUE(all_are(read(0, 0, W / 2, H), GREEN)) << "the cleared half";
    EXPECT_TRUE(all_are(read(W / 2, 0, W - W / 2, H), RED)) << "the half keeping the near depth";
    EXPECT_EQ(clear(W / 2, 0, W - W / 2, H), 1u) << "a partial clear leaves the buffer owing its next clear";
    EXPECT_EQ(clear(), 1u);
    EXPECT_EQ(clear(), 0u);
}

TEST_F(DepthClear, ABufferMadeAgainIsClearedAgain)
{
    // The device objects of a target go (as with a lost context) and come back holding nothing known.
    EXPECT_EQ(clear(), 1u);
    EXPECT_EQ(clear(), 0u);
    gfx_target_pop();
    gfx_texture_release_gpu(target);
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, target);
    EXPECT_EQ(clear(), 1u);
    draw(FAR_Z, GREEN, Tests::DEPTH);
    EXPECT_TRUE(all_are(read(0, 0, W, H), GREEN));
}

}  // namespace
