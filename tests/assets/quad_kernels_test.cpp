// tests/assets/quad_kernels_test.cpp: the quad kernels' vertices read back from the batch's CPU store
// (no device: every reservation lands there), as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "assets/quad_kernels.h"
#include "assets/texture_page.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"

namespace {

/// Every batch flushed while it lives, through the batch's capture hook.
struct Capture {
    struct Batch {
        int primitive;
        std::vector<VertexTextured> v;
    };
    static inline std::vector<Batch> batches;
    Capture()
    {
        batches.clear();
        g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* data, int count) {
            ASSERT_EQ(format, VERTEX_FORMAT_TEXTURED);
            const auto* v = static_cast<const VertexTextured*>(data);
            batches.push_back({primitive, std::vector<VertexTextured>(v, v + count)});
        };
    }
    ~Capture() { g_batch_capture_test_seam = nullptr; }
    /// Flushes, then gives every vertex captured since the last take (batches joined).
    static std::vector<VertexTextured> take(int* primitive = nullptr, size_t* count = nullptr)
    {
        gfx_batch_flush();
        std::vector<VertexTextured> all;
        for (const Batch& b : batches) {
            all.insert(all.end(), b.v.begin(), b.v.end());
            if (primitive) *primitive = b.primitive;
        }
        if (count) *count = batches.size();
        batches.clear();
        return all;
    }
};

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

    // Stretched: the whole slot over the box, whatever the slot's size.
    ASSERT_TRUE(draw_texture_stretched(slot, 10, 20, 7, 3, 0x00FF00, 1));
    const auto s = last(6);
    const float sx[6] = {10, 17, 17, 17, 10, 10}, sy[6] = {20, 20, 23, 23, 23, 20};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i].x, sx[i]) << i;
        EXPECT_EQ(s[i].y, sy[i]) << i;
        EXPECT_EQ(s[i].u, us[i]) << i;
        EXPECT_EQ(s[i].v, vs[i]) << i;
    }
    EXPECT_FALSE(draw_texture_stretched(-1, 0, 0, 1, 1, 0, 1));

    // The raw emitter: triangles P1 P2 P3 and P3 P4 P1 with the texture corners and colours in
    // that order, at the draw depth.
    const double depth = g_draw_depth;
    g_draw_depth = 7;
    ASSERT_TRUE(quad_emit_raw(texture_get(slot), 0, 0, 10, 0, 10, 5, 0, 5, 0.1, 0.2, 0.3, 0.4, 1, 2, 3, 4));
    const auto r = last(6);
    g_draw_depth = depth;
    const float rx[6] = {0, 10, 10, 10, 0, 0}, ry[6] = {0, 0, 5, 5, 5, 0};
    const float ru[6] = {0.1f, 0.3f, 0.3f, 0.3f, 0.1f, 0.1f}, rv[6] = {0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.2f};
    const uint32_t rc[6] = {1, 2, 3, 3, 4, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r[i].x, rx[i]) << i;
        EXPECT_EQ(r[i].y, ry[i]) << i;
        EXPECT_EQ(r[i].u, ru[i]) << i;
        EXPECT_EQ(r[i].v, rv[i]) << i;
        EXPECT_EQ(r[i].colour, rc[i]) << i;
        EXPECT_EQ(r[i].z, 7.0f) << i;
    }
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

/// An entry on the fixture's slot: a 40 x 20 frame whose cropped 20 x 10 image sits at (8, 4) and is
/// stored at (4, 2) of the page at half size.
TexturePageEntry half_entry(int32_t slot)
{
    TexturePageEntry e;
    e.source_x = 4;
    e.source_y = 2;
    e.source_width = 10;
    e.source_height = 5;
    e.target_x = 8;
    e.target_y = 4;
    e.target_width = 20;
    e.target_height = 10;
    e.bounding_width = 40;
    e.bounding_height = 20;
    e.texture = int16_t(slot);
    return e;
}

TEST_F(QuadKernels, EntryPartsClipToTheCroppedImageInOrderB)
{
    Capture capture;
    TexturePageEntry e = half_entry(slot);
    // Entirely left of the cropped image: nothing, and true.
    EXPECT_TRUE(draw_tpage_part_ext(&e, 0, 0, 8, 20, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(capture.take().empty());
    // Partly left and above: starts at the image's corner, its texture at the entry's source corner.
    ASSERT_TRUE(draw_tpage_part_ext(&e, 2, 1, 12, 6, 100, 50, 2, 3, 0, 0xFFFFFF, 1));
    auto v = capture.take();
    ASSERT_EQ(v.size(), 6u);
    // width 12 - 6 = 6, height 6 - 3 = 3; shifted by (6 x 2, 3 x 3) = (12, 9).
    const float x0 = 112, y0 = 59, x1 = 112 + 12, y1 = 59 + 9;
    // Order B: top-left, top-right, bottom-left, top-right, bottom-right, bottom-left.
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    // Page scale 1/2: u from 4 to 4 + 3 texels, v from 2 to 2 + 1.5.
    const float us[6] = {4, 7, 4, 7, 7, 4}, vs[6] = {2, 2, 3.5, 2, 3.5, 3.5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, xs[i]) << i;
        EXPECT_EQ(v[size_t(i)].y, ys[i]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].u, us[i] / 64) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, vs[i] / 32) << i;
    }
    // Inside the image, clipped at its right and bottom edges.
    ASSERT_TRUE(draw_tpage_part_ext(&e, 20, 10, 100, 100, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    v = capture.take();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[4].x, 8.0f);  // 28 - 20
    EXPECT_EQ(v[4].y, 4.0f);  // 14 - 10
    EXPECT_FLOAT_EQ(v[4].u, (4 + 10) / 64.0f);
    EXPECT_FLOAT_EQ(v[0].u, (4 + 6) / 64.0f);
    // A rotated part's shift is truncated after scaling: d = 6 at 90 degrees moves y by -6.
    ASSERT_TRUE(draw_tpage_part_ext(&e, 2, 4, 10, 4, 0, 0, 1, 1, M_PI / 2, 0xFFFFFF, 1));
    v = capture.take();
    EXPECT_NEAR(v[0].x, 0, 1e-5);
    EXPECT_NEAR(v[0].y, -6, 1e-5);
    EXPECT_FALSE(draw_tpage_part_ext(nullptr, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
}

TEST_F(QuadKernels, AlphaRulesMarksAndOrdersPerKernel)
{
    Capture capture;
    TexturePageEntry e = half_entry(slot);
    struct Case {
        const char* what;
        bool marks;
        std::function<bool()> draw;
        int primitive;
        uint32_t colours[6];
    };
    const uint32_t c1 = 0x000010, c2 = 0x000020, c3 = 0x000030, c4 = 0x000040;
    const Case cases[] = {
        // The slot general kernel truncates: 0.5 x 255 = 127.5 -> 0x7F; order A.
        {"texture general", false,
         [&] { return draw_texture_general(slot, 0, 0, 4, 4, 0, 0, 1, 1, 0, c1, c2, c3, c4, 0.5); }, PRIM_TRIANGLE_LIST,
         {0x7F000010, 0x7F000020, 0x7F000030, 0x7F000030, 0x7F000040, 0x7F000010}},
        // The entry general kernel rounds (-> 0x80) and marks the corners itself; order A.
        {"tpage general", true,
         [&] { return draw_tpage_general(&e, 8, 4, 4, 4, 0, 0, 1, 1, 0, c1 | 0x10001, c2, c3, c4, 0.5); },
         PRIM_TRIANGLE_LIST, {0x80000010, 0x80000021, 0x80010030, 0x80010030, 0x80010041, 0x80000010}},
        {"tpage general unmarked", false,
         [&] { return draw_tpage_general(&e, 8, 4, 4, 4, 0, 0, 1, 1, 0, c1, c2, c3, c4, 1.5); }, PRIM_TRIANGLE_LIST,
         {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000030, 0xFF000040, 0xFF000010}},
        // The tiled slot kernel rounds too, one colour for the fan.
        {"texture tiled", true,
         [&] { return draw_texture_tiled(slot, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 0, 0, 0x123456, 0.5); },
         PRIM_TRIANGLE_FAN, {0x80123456, 0x80123456, 0x80123456, 0x80123456}},
        // Stretched: one colour, no marks, truncating.
        {"stretched", true, [&] { return draw_texture_stretched(slot, 0, 0, 5, 5, 0x123456, 0.5); },
         PRIM_TRIANGLE_LIST, {0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456}},
        // Four free corners: corner colours in order A.
        {"tpage pos", true, [&] { return draw_tpage_pos(&e, 0, 0, 9, 1, 8, 7, 1, 6, 0xFFFFFF, 1); },
         PRIM_TRIANGLE_LIST, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFEFFFE}},
        {"alpha -1", false, [&] { return draw_tpage_general(&e, 8, 4, 4, 4, 0, 0, 1, 1, 0, c1, c1, c1, c1, -1); },
         PRIM_TRIANGLE_LIST, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10}},
    };
    for (const Case& c : cases) {
        g_quad_corner_marks = c.marks;
        ASSERT_TRUE(c.draw()) << c.what;
        int primitive = 0;
        const auto v = capture.take(&primitive);
        EXPECT_EQ(primitive, c.primitive) << c.what;
        const size_t n = c.primitive == PRIM_TRIANGLE_FAN ? 4 : 6;
        ASSERT_EQ(v.size(), n) << c.what;
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(v[i].colour, c.colours[i]) << std::hex << c.what << " vertex " << i;
    }
    // The free corners stand as given.
    g_quad_corner_marks = false;
    ASSERT_TRUE(draw_tpage_pos(&e, 0, 0, 9, 1, 8, 7, 1, 6, 0xFFFFFF, 1));
    const auto v = capture.take();
    const float xs[6] = {0, 9, 8, 8, 1, 0}, ys[6] = {0, 1, 7, 7, 6, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(v[i].x == xs[i] && v[i].y == ys[i]) << i;
    EXPECT_FLOAT_EQ(v[2].u, 14 / 64.0f);
    EXPECT_FLOAT_EQ(v[2].v, 7 / 32.0f);
}

TEST_F(QuadKernels, TiledSlotColumnsAndRows)
{
    Capture capture;
    // The fixture's slot is 40 x 20; at scale 0.8 its tiles are 32 x 16.
    ASSERT_TRUE(draw_texture_tiled(slot, 0, 0, 10, 7, 0.8, 0.8, true, false, 100, 0, 200, 50, 0xFFFFFF, 1));
    size_t fans = 0;
    int primitive = 0;
    auto v = capture.take(&primitive, &fans);
    EXPECT_EQ(primitive, PRIM_TRIANGLE_FAN);
    // Columns from 74 while below 300: 74, 106, ..., 298 (8 tiles), one row at y = 7.
    ASSERT_EQ(fans, 8u);
    EXPECT_EQ(v[0].x, 74.0f);
    EXPECT_EQ(v[0].y, 7.0f);
    EXPECT_EQ(v[29].x, 298.0f + 32);
    for (const VertexTextured& p : v) EXPECT_TRUE(p.y == 7.0f || p.y == 23.0f);
    // Both ways, a negative start and an origin: rows from -9 (-25 + 16) cover the region 0..40.
    ASSERT_TRUE(draw_texture_tiled(slot, 2, 1, -3.4, -25, 0.8, 0.8, true, true, 0, 0, 64, 40, 0xFFFFFF, 1));
    v = capture.take(&primitive, &fans);
    EXPECT_EQ(fans, 3u * 4u);  // columns -3, 29, 61; rows -9, 7, 23, 39
    EXPECT_FLOAT_EQ(v[0].x, -3 - 1.6f);
    EXPECT_FLOAT_EQ(v[0].y, -9 - 0.8f);
    EXPECT_FLOAT_EQ(v[2].u, 40 / 64.0f);
    EXPECT_FLOAT_EQ(v[2].v, 20 / 32.0f);
    // A tile that scales to nothing, an endless region and a bad slot draw nothing.
    EXPECT_FALSE(draw_texture_tiled(slot, 0, 0, 0, 0, 0.01, 1, true, true, 0, 0, 10, 10, 0, 1));
    EXPECT_FALSE(draw_texture_tiled(slot, 0, 0, 0, 0, 1, 1, true, false, 0, 0, INFINITY, 10, 0, 1));
    EXPECT_FALSE(draw_texture_tiled(-1, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 10, 10, 0, 1));
    EXPECT_TRUE(capture.take().empty());
}

TEST_F(QuadKernels, TiledEntryCoversTheVisibleRectInOrderC)
{
    Capture capture;
    TexturePageEntry e = half_entry(slot);
    const int saved[4] = {g_visible_rect[0], g_visible_rect[1], g_visible_rect[2], g_visible_rect[3]};
    g_visible_rect[0] = 10;
    g_visible_rect[1] = 0;
    g_visible_rect[2] = 110;
    g_visible_rect[3] = 30;
    ASSERT_TRUE(draw_tpage_tiled(&e, 5, 5, 25, 3, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    auto v = capture.take();
    // Columns trunc((100 + 39) / 40 + 2) = 5 from 10 + 15 - 40 = -15; rows trunc((30 + 19) / 20 + 2) = 4
    // from 0 + 3 - 20 = -17. The origin is not applied; the cropped image sits at (8, 4) in each tile.
    ASSERT_EQ(v.size(), 5u * 4u * 6u);
    const float l = -15 + 8, t = -17 + 4, r = l + 20, b = t + 10;
    const float xs[6] = {l, l, r, r, r, l}, ys[6] = {b, t, t, t, b, b};
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(v[i].x == xs[i] && v[i].y == ys[i]) << i;
    EXPECT_EQ(v[6].x, l + 40);   // the next column
    EXPECT_EQ(v[30].y, b + 20);  // the next row
    EXPECT_FLOAT_EQ(v[0].v, 7 / 32.0f);

    // Neither way tiled, or a perspective current camera with the newer systems: one copy, origin applied.
    ASSERT_TRUE(draw_tpage_tiled(&e, 5, 5, 25, 3, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
    v = capture.take();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 25 + 8 - 5.0f);
    Camera* camera = g_camera_manager.create();
    Matrix4 persp;
    matrix_perspective(persp, 1, -0.75f, 1, 32000);
    camera->set_projection(persp);
    g_camera_manager.set_current(camera->id());
    const bool new_systems = g_format.new_systems;
    g_format.new_systems = true;
    ASSERT_TRUE(draw_tpage_tiled(&e, 5, 5, 25, 3, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(capture.take().size(), 6u);
    g_format.new_systems = false;
    ASSERT_TRUE(draw_tpage_tiled(&e, 5, 5, 25, 3, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    EXPECT_EQ(capture.take().size(), 120u) << "older files tile under any camera";
    g_format.new_systems = new_systems;
    g_camera_manager.set_current(-1);
    g_camera_manager.destroy_camera(camera->id());

    EXPECT_FALSE(draw_tpage_tiled(&e, 0, 0, 0, 0, 1e-5, 1, true, true, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(draw_tpage_tiled(nullptr, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0, 1));
    for (int i = 0; i < 4; ++i) g_visible_rect[i] = saved[i];
}

TEST_F(QuadKernels, TiledEntryFillsTheBatchInRunsOfWholeQuads)
{
    Capture capture;
    TexturePageEntry e = half_entry(slot);
    const int saved[4] = {g_visible_rect[0], g_visible_rect[1], g_visible_rect[2], g_visible_rect[3]};
    g_visible_rect[0] = 0;
    g_visible_rect[1] = 0;
    g_visible_rect[2] = 4000;
    g_visible_rect[3] = 400;
    // 0.25 scale: 10 x 5 steps; columns 400 + 2, rows 80 + 2 -> 32,964 quads, 197,784 vertices.
    ASSERT_TRUE(draw_tpage_tiled(&e, 0, 0, 0, 0, 0.25, 0.25, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
    gfx_batch_flush();
    // Every quad whole: each batch is a multiple of six, and the last tile is where it should be.
    for (const Capture::Batch& b : Capture::batches) EXPECT_EQ(b.v.size() % 6, 0u);
    const auto v = capture.take();
    EXPECT_EQ(v.size(), 402u * 82u * 6u);
    EXPECT_FLOAT_EQ(v.back().x, -10 + 401 * 10 + 2);
    EXPECT_FLOAT_EQ(v.back().y, -5 + 81 * 5 + 1 + 2.5f);
    for (int i = 0; i < 4; ++i) g_visible_rect[i] = saved[i];
}

TEST(TextureCreateTarget, FlagsFormatsAndTheSlot)
{
    struct Case {
        bool target, explicit_format, depth;
        int kind;
        int format;
        bool has_depth;
        bool has_cpu;
    };
    const Case cases[] = {
        {true, false, false, 0, TEXFMT_RGBA8, false, false},
        {true, true, true, 1, TEXFMT_RGBA16F, true, false},
        {true, false, false, 2, TEXFMT_RGBA32F, false, false},
        {false, true, true, 2, TEXFMT_RGBA32F, false, true},  // not a target: no depth, a CPU copy
    };
    for (const Case& c : cases) {
        g_surface_depth_enabled = c.depth;
        const int32_t slot = texture_create_target(30, 12, c.target, c.explicit_format, c.kind);
        ASSERT_GE(slot, 0);
        const TextureSlot* s = texture_slot_get(slot);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, 30);
        EXPECT_EQ(s->height, 12);
        EXPECT_EQ(s->texture->slot, slot);
        EXPECT_EQ(s->texture->format, c.format);
        EXPECT_EQ((s->texture->flags & TEX_DEPTH) == TEX_DEPTH, c.has_depth) << c.kind;
        EXPECT_EQ(s->texture->cpu != nullptr, c.has_cpu);
        // Targets keep their size; pixel textures round up to powers of two.
        EXPECT_FLOAT_EQ(s->texel_width, c.target ? 1 / 30.0f : 1 / 32.0f);
        EXPECT_FLOAT_EQ(s->texel_height, c.target ? 1 / 12.0f : 1 / 16.0f);
    }
    g_surface_depth_enabled = SURFACE_DEPTH_INITIAL;
    texture_slots_free_all();
}

}  // namespace
