// tests/gfx/batch_test.cpp: draw-call merging, states recorded with their vertices, fans, map failures and
// the growth of the store and the buffer ring, checked on real pixels.
#include "tests/gfx/gfx_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/builtin_shaders.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"

namespace {

class Batch : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gpu_begin_frame());
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        // A new store is small and its first overflow splits a batch: start each case with room.
        gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_3D, 4096);
        gfx_batch_unreserve(4096);
        gfx_batch_flush();
    }
    void TearDown() override
    {
        gpu_present(true);
        GfxFixture::TearDown();
    }
    // A rectangle as a 6-vertex triangle list in room coordinates.
    static void rect(float x0, float y0, float x1, float y1, Rgba c)
    {
        auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
        const uint32_t w = rgba_word(c);
        v[0] = {x0, y0, 0, w}; v[1] = {x1, y0, 0, w}; v[2] = {x0, y1, 0, w};
        v[3] = {x1, y0, 0, w}; v[4] = {x1, y1, 0, w}; v[5] = {x0, y1, 0, w};
    }
    static constexpr Rgba BACK{0, 0, 200, 255};
};

// |a - b| <= 1 per channel: blending rounds in the driver.
::testing::AssertionResult near(Rgba got, Rgba want)
{
    auto d = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (d(got.r, want.r) && d(got.g, want.g) && d(got.b, want.b) && d(got.a, want.a)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", expected " << want;
}

uint8_t blend(double s, double sf, double d, double df)
{
    const double v = s * sf + d * df;
    return uint8_t(std::lround(v > 255.0 ? 255.0 : v));
}

TEST_F(Batch, SameStateKeyMakesOneDrawCall)
{
    const uint64_t draws = g_batch_stats.draw_calls;
    rect(2, 2, 10, 10, {255, 0, 0, 255});
    rect(20, 2, 30, 10, {0, 255, 0, 255});
    // A state set and set back before the next reservation does not split the batch.
    g_render_states.set(RS_CULL_MODE, 2);
    g_render_states.set(RS_CULL_MODE, 0);
    rect(40, 2, 50, 10, {255, 255, 255, 255});
    gfx_batch_flush();
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 1);
    EXPECT_EQ(pixel(5, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(25, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(45, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(15, 5), BACK);
    // Room y grows downwards: a rectangle low in the room is low in the frame.
    rect(2, 40, 6, 46, {255, 0, 255, 255});
    EXPECT_EQ(pixel(3, 44), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(pixel(3, 3), (Rgba{255, 0, 0, 255}));
}

TEST_F(Batch, BlendChangeSplitsAndFirstDrawKeepsTheOldBlend)
{
    const uint64_t draws = g_batch_stats.draw_calls;
    const Rgba a{255, 0, 0, 128}, b{0, 100, 0, 128};
    rect(2, 2, 20, 20, a);      // normal blending: source alpha, inverse source alpha
    gpu_set_blend_mode(1);      // additive: source alpha, one
    rect(30, 2, 50, 20, b);
    gfx_batch_flush();
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 2);
    const double sa = 128.0 / 255.0;
    EXPECT_TRUE(near(pixel(10, 10), {blend(a.r, sa, BACK.r, 1 - sa), blend(a.g, sa, BACK.g, 1 - sa),
                                     blend(a.b, sa, BACK.b, 1 - sa), blend(a.a, sa, BACK.a, 1 - sa)}));
    EXPECT_TRUE(near(pixel(40, 10), {blend(b.r, sa, BACK.r, 1), blend(b.g, sa, BACK.g, 1), blend(b.b, sa, BACK.b, 1),
                                     blend(b.a, sa, BACK.a, 1)}));
    gpu_set_blend_mode(0);
}

TEST_F(Batch, FanDrawsTheSamePixelsAsTheEquivalentList)
{
    const VertexColour fan[5] = {{32, 24, 0, 0xFF0000FFu}, {10, 5, 0, 0xFF00FF00u}, {54, 8, 0, 0xFFFF0000u},
                                 {58, 40, 0, 0xFF00FFFFu}, {6, 44, 0, 0xFFFF00FFu}};
    const uint64_t draws = g_batch_stats.draw_calls;
    std::memcpy(gfx_batch_begin(PRIM_TRIANGLE_FAN, nullptr, VERTEX_FORMAT_COLOUR, 5), fan, sizeof fan);
    // A fan always ends its batch: the next reservation with the same key starts a new draw.
    std::memcpy(gfx_batch_begin(PRIM_TRIANGLE_FAN, nullptr, VERTEX_FORMAT_COLOUR, 5), fan, sizeof fan);
    gfx_batch_flush();
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 2);
    const std::vector<Rgba> from_fan = read(0, 0, W, H);

    gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
    const int order[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 9));
    for (int i = 0; i < 9; ++i) v[i] = fan[order[i]];
    const std::vector<Rgba> from_list = read(0, 0, W, H);
    ASSERT_EQ(from_fan.size(), from_list.size());
    int covered = 0;
    for (size_t i = 0; i < from_fan.size(); ++i) {
        ASSERT_EQ(from_fan[i], from_list[i]) << "pixel " << i;
        covered += !(from_fan[i] == BACK);
    }
    EXPECT_GT(covered, 500) << "the fan covers most of the frame";
}

TEST_F(Batch, ShadersApplyAlphaTestFogAndLighting)
{
    // Alpha test: only fragments with alpha above the reference are kept.
    gpu_set_alpha_test(true);
    gpu_set_alpha_test_ref(128);
    rect(2, 2, 10, 10, {255, 255, 255, 100});
    rect(12, 2, 20, 10, {255, 255, 255, 200});
    gfx_batch_flush();
    EXPECT_EQ(pixel(5, 5), BACK);
    EXPECT_NE(pixel(15, 5), BACK);
    gpu_set_alpha_test(false);

    // Fog: a 2D vertex at z 0 lies 16000 units in front of the eye; fog from 15000 to 17000 is half on.
    gpu_set_fog(true, 0x0000FF, 15000, 17000);
    rect(2, 20, 10, 28, {255, 255, 255, 255});
    gfx_batch_flush();
    EXPECT_TRUE(near(pixel(5, 24), {255, 128, 128, 255}));
    gpu_set_fog(false, 0, 0, 1);

    // Lighting (36-byte vertices): with no light on, the ambient colour scales the vertex colour.
    gpu_set_lighting(true);
    gfx_set_ambient(0x404040);
    auto* v = static_cast<Vertex3d*>(gfx_batch_begin(PRIM_TRIANGLE_STRIP, nullptr, VERTEX_FORMAT_3D, 4));
    v[0] = {30, 20, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
    v[1] = {40, 20, 0, 0, 0, -1, 0xFFFFFFFFu, 1, 0};
    v[2] = {30, 30, 0, 0, 0, -1, 0xFFFFFFFFu, 0, 1};
    v[3] = {40, 30, 0, 0, 0, -1, 0xFFFFFFFFu, 1, 1};
    gfx_batch_flush();
    EXPECT_TRUE(near(pixel(35, 25), {64, 64, 64, 255}));
    gpu_set_lighting(false);
    gfx_batch_flush();
}

TEST_F(Batch, AlphaTestAndFogTogether)
{
    // The shader variant with both: a fragment under the reference is dropped, one above it is fogged.
    gpu_set_alpha_test(true);
    gpu_set_alpha_test_ref(128);
    gpu_set_fog(true, 0x0000FF, 15000, 17000);
    rect(2, 2, 10, 10, {255, 255, 255, 100});
    rect(12, 2, 20, 10, {255, 255, 255, 255});
    gfx_batch_flush();
    EXPECT_EQ(pixel(5, 5), BACK);
    EXPECT_TRUE(near(pixel(15, 5), {255, 128, 128, 255}));
    gpu_set_fog(false, 0, 0, 1);
    gpu_set_alpha_test(false);
    gfx_batch_flush();
}

// A built-in variant is linked when first asked for, once, and linking it between draws leaves the
// program in use bound.
TEST_F(Batch, VariantsAreLinkedOnFirstUseWithoutUnbindingTheProgramInUse)
{
    rect(2, 2, 10, 10, {255, 0, 0, 255});
    gfx_batch_flush();
    GLint in_use = 0;
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &in_use);
    ASSERT_NE(in_use, 0);
    const uint32_t fogged = builtin_shader_program(PAIR_COLOUR, true, true);
    EXPECT_NE(fogged, 0u);
    EXPECT_NE(fogged, uint32_t(in_use));
    EXPECT_EQ(builtin_shader_program(PAIR_COLOUR, true, true), fogged) << "linked once";
    GLint after = 0;
    g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &after);
    EXPECT_EQ(after, in_use);
    EXPECT_EQ(builtin_shader_program(PAIR_COUNT, false, false), 0u);
    EXPECT_EQ(builtin_shader_program(-1, false, false), 0u);
    rect(12, 2, 20, 10, {0, 255, 0, 255});
    gfx_batch_flush();
    EXPECT_EQ(pixel(5, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(15, 5), (Rgba{0, 255, 0, 255}));
}

TEST_F(Batch, DeviceStateFollowsTheStateNumbers)
{
    auto get = [](GLenum what) {
        GLint v[2] = {0, 0};
        g_gl.glGetIntegerv(what, v);
        return v[0];
    };
    // A colour factor used for alpha becomes its alpha counterpart; 12, 13 and unknown values are zero.
    struct Blend { uint32_t src, dst; GLint src_rgb, src_alpha, dst_rgb, dst_alpha; };
    const Blend blends[] = {{3, 12, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ZERO, GL_ZERO},
                            {9, 10, GL_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_ALPHA},
                            {13, 99, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO}};
    for (const Blend& b : blends) {
        SCOPED_TRACE(testing::Message() << b.src << "," << b.dst);
        gpu_set_blend_factors(b.src, b.dst);
        rect(0, 0, 1, 1, {0, 0, 0, 0});
        gfx_batch_flush();
        EXPECT_EQ(get(GL_BLEND_SRC_RGB), b.src_rgb);
        EXPECT_EQ(get(GL_BLEND_SRC_ALPHA), b.src_alpha);
        EXPECT_EQ(get(GL_BLEND_DST_RGB), b.dst_rgb);
        EXPECT_EQ(get(GL_BLEND_DST_ALPHA), b.dst_alpha);
    }
    gpu_set_blend_mode(0);
    // Cull mode 1 culls front faces, 2 back faces, anything else nothing; fill 1 and 2 are wireframe.
    struct Raster { uint32_t value; GLint cull_on, cull_face, fill; };
    const Raster rasters[] = {{0, 0, -1, GL_FILL}, {1, 1, GL_FRONT, GL_LINE}, {2, 1, GL_BACK, GL_LINE}, {3, 0, -1, GL_FILL}, {7, 0, -1, GL_FILL}};
    for (const Raster& r : rasters) {
        SCOPED_TRACE(r.value);
        g_render_states.set(RS_CULL_MODE, r.value);
        g_render_states.set(RS_FILL_MODE, r.value);
        rect(0, 0, 1, 1, {0, 0, 0, 0});
        gfx_batch_flush();
        EXPECT_EQ(get(GL_CULL_FACE), r.cull_on);
        if (r.cull_on) {
            EXPECT_EQ(get(GL_CULL_FACE_MODE), r.cull_face);
        }
        EXPECT_EQ(get(GL_POLYGON_MODE), r.fill);
    }
    g_render_states.set(RS_CULL_MODE, 0);
    g_render_states.set(RS_FILL_MODE, 3);
}

TEST_F(Batch, FailedMapSkipsTheDrawWithAnError)
{
    const uint64_t draws = g_batch_stats.draw_calls, failed = g_batch_stats.failed_maps;
    const int errors = gfx_log_error_count();
    g_batch_test_fail_maps = 1;
    rect(2, 2, 20, 20, {255, 255, 255, 255});
    gfx_batch_flush();
    EXPECT_EQ(g_batch_stats.draw_calls, draws);
    EXPECT_EQ(g_batch_stats.failed_maps, failed + 1);
    EXPECT_EQ(gfx_log_error_count(), errors + 1);
    EXPECT_EQ(pixel(10, 10), BACK);
    EXPECT_EQ(g_batch.primitive, -1) << "the batch is closed all the same";
    rect(2, 2, 20, 20, {255, 255, 255, 255});
    EXPECT_EQ(pixel(10, 10), (Rgba{255, 255, 255, 255}));
}

TEST_F(Batch, OverflowDrawsTheBatchAndGoesOnWithRoom)
{
    // Fill the mapped room exactly, then ask for more under the same key.
    std::memset(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_3D, 3), 0, 3 * 36);
    for (int room; (room = g_batch.store_vertices - g_batch.count) > 0;) {
        const int n = room < BATCH_MAX_VERTICES ? room : BATCH_MAX_VERTICES;
        std::memset(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_3D, n), 0, size_t(n) * 36);
    }
    const uint64_t draws = g_batch_stats.draw_calls;
    auto* v = static_cast<Vertex3d*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_3D, 6));
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 1) << "the full batch was drawn";
    EXPECT_EQ(g_batch.count, 6);
    EXPECT_GE(g_batch.store_vertices, 6);
    const uint32_t c = 0xFF00FFFFu;  // yellow
    v[0] = {2, 2, 0, 0, 0, -1, c, 0, 0}; v[1] = {12, 2, 0, 0, 0, -1, c, 0, 0}; v[2] = {2, 12, 0, 0, 0, -1, c, 0, 0};
    v[3] = {12, 2, 0, 0, 0, -1, c, 0, 0}; v[4] = {12, 12, 0, 0, 0, -1, c, 0, 0}; v[5] = {2, 12, 0, 0, 0, -1, c, 0, 0};
    EXPECT_EQ(pixel(6, 6), (Rgba{255, 255, 0, 255}));
}

TEST_F(Batch, RingGrowsWhenEveryNodeIsInUseThisFrame)
{
    // Whole reservations, each flushed, until three nodes' worth of vertices were drawn this frame.
    auto fill = [] {
        const int n = BATCH_MAX_VERTICES - 1;
        for (size_t drawn = 0; drawn < 3 * RING_NODE_BYTES; drawn += size_t(n) * 36) {
            std::memset(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_3D, n), 0, size_t(n) * 36);
            gfx_batch_flush();
        }
    };
    const int nodes = g_batch_stats.ring_nodes;
    fill();
    const int grown = g_batch_stats.ring_nodes;
    EXPECT_GE(grown, nodes + 2) << "three nodes' worth in one frame needs at least three nodes";
    gpu_present(true);
    ASSERT_TRUE(gpu_begin_frame());
    fill();
    EXPECT_EQ(g_batch_stats.ring_nodes, grown) << "the next frame reuses the nodes";
}

// Quads of four vertices draw the pixels of the six-vertex lists they stand for, in each of the three
// vertex orders the quad kernels write (the diagonal differs), for a shape with four corner colours
// that is no parallelogram, placed after another quad of the same batch.
TEST_F(Batch, QuadsDrawTheSamePixelsAsTheirSixVertexLists)
{
    enum { TL, TR, BR, BL };
    const VertexColour corner[4] = {{5, 4, 0, 0xFF0000FFu}, {57, 9, 0, 0xFF00FF00u}, {50, 44, 0, 0xFFFF0000u},
                                    {9, 38, 0, 0x80FFFFFFu}};
    struct Order { const char* name; int list[6]; int first; };
    const Order orders[] = {{"top-left, top-right, bottom-right, bottom-right, bottom-left, top-left", {TL, TR, BR, BR, BL, TL}, TL},
                            {"top-left, top-right, bottom-left, top-right, bottom-right, bottom-left", {TL, TR, BL, TR, BR, BL}, TR},
                            {"bottom-left, top-left, top-right, top-right, bottom-right, bottom-left", {BL, TL, TR, TR, BR, BL}, BL}};
    const VertexColour off_screen = {-10, -10, 0, 0xFFFFFFFFu};
    for (const Order& o : orders) {
        SCOPED_TRACE(o.name);
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        auto* list = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
        for (int i = 0; i < 6; ++i) list[i] = corner[o.list[i]];
        const std::vector<Rgba> from_list = read(0, 0, W, H);

        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        rect(0, 0, 1, 1, BACK);  // the quads start somewhere inside the buffer
        const uint64_t draws = g_batch_stats.draw_calls;
        auto* q = static_cast<VertexColour*>(gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 1));
        for (int i = 0; i < 4; ++i) q[i] = off_screen;
        q = static_cast<VertexColour*>(gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 1));
        for (int i = 0; i < 4; ++i) q[i] = corner[(o.first + i) % 4];
        const std::vector<Rgba> from_quad = read(0, 0, W, H);
        EXPECT_EQ(g_batch_stats.draw_calls, draws + 2) << "the list and the two quads are two draws";
        int covered = 0;
        for (size_t i = 0; i < from_list.size(); ++i) {
            ASSERT_EQ(from_quad[i], from_list[i]) << "pixel " << i;
            covered += !(from_list[i] == BACK);
        }
        EXPECT_GT(covered, 1000);
    }
}

TEST_F(Batch, QuadsKeepTheirOwnKeyAndTheIndexReach)
{
    // Quads and triangle lists never share a draw; primitive kinds outside 1..6 are points.
    uint64_t draws = g_batch_stats.draw_calls;
    gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 1);
    gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 2);
    EXPECT_EQ(g_batch.count, 12);
    gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6);
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 1);
    gfx_batch_begin(PRIM_QUAD_LIST, nullptr, VERTEX_FORMAT_COLOUR, 4);
    EXPECT_EQ(g_batch.primitive, PRIM_POINT_LIST);
    gfx_batch_unreserve(4);
    gfx_batch_flush();

    // One draw reaches BATCH_MAX_QUADS quads: the next quad starts a new draw and lands where it should.
    gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
    draws = g_batch_stats.draw_calls;
    auto quad = [](VertexColour* v, float x0, float y0, float x1, float y1, uint32_t c) {
        v[0] = {x0, y0, 0, c}; v[1] = {x1, y0, 0, c}; v[2] = {x1, y1, 0, c}; v[3] = {x0, y1, 0, c};
    };
    for (int i = 0; i < BATCH_MAX_QUADS; ++i) {
        auto* v = static_cast<VertexColour*>(gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 1));
        if (i == BATCH_MAX_QUADS - 1) quad(v, 2, 2, 10, 10, 0xFF0000FFu);
        else quad(v, 0, 0, 0, 0, 0);
    }
    quad(static_cast<VertexColour*>(gfx_batch_begin_quads(nullptr, VERTEX_FORMAT_COLOUR, 1)), 20, 2, 30, 10, 0xFF00FF00u);
    gfx_batch_flush();
    EXPECT_EQ(g_batch_stats.draw_calls, draws + 2);
    EXPECT_EQ(pixel(5, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(25, 5), (Rgba{0, 255, 0, 255}));

    // A caller-owned buffer of more quads than 16-bit indices reach is drawn in parts.
    std::vector<VertexColour> many(size_t(BATCH_MAX_QUADS + 1) * 4, VertexColour{0, 0, 0, 0});
    quad(&many[size_t(BATCH_MAX_QUADS) * 4], 40, 2, 50, 10, 0xFFFF0000u);
    VertexBufferNode node;
    ASSERT_TRUE(node.create_buffer(VERTEX_FORMAT_COLOUR, int(many.size()), 0));
    node.upload(many.data(), many.size() * sizeof(VertexColour));
    gfx_draw_buffer(PRIM_QUAD_LIST, int(many.size()), 0, VERTEX_FORMAT_COLOUR, nullptr, &node);
    EXPECT_EQ(pixel(45, 5), (Rgba{0, 0, 255, 255}));
    node.release_buffer();
}

}  // namespace
