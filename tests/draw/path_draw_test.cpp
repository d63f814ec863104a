// tests/draw/path_draw_test.cpp: a path drawn as a line strip, captured at the batch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "data/path.h"
#include "draw/path_draw.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

namespace {

struct Capture {
    int primitive = 0, format = 0, calls = 0;
    Texture* texture = nullptr;
    std::vector<VertexColour> vertices;
} g_capture;

// Takes the place of gfx_batch_begin: it records the request and hands out the vector's own
// storage, so path_draw writes its vertices straight into g_capture. The pointer holds until the
// next call or reset replaces the vector.
void* capture_begin(int primitive, Texture* texture, int format, int n)
{
    ++g_capture.calls;
    g_capture.primitive = primitive;
    g_capture.texture = texture;
    g_capture.format = format;
    g_capture.vertices.assign(size_t(n), VertexColour{});
    return g_capture.vertices.data();
}

class PathDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_capture = Capture{};
        g_path_batch_begin_test_seam = capture_begin;
        saved_colour = g_draw_colour;
        saved_depth = g_draw_depth;
        g_draw_colour = 0xFF3366CC;
        g_draw_depth = 7;
    }
    void TearDown() override
    {
        // Puts the real batch function back, so that code run after this test no longer fills
        // g_capture.
        g_path_batch_begin_test_seam = gfx_batch_begin;
        g_draw_colour = saved_colour;
        g_draw_depth = saved_depth;
    }
    uint32_t saved_colour = 0;
    double saved_depth = 0;
};

// The legs are 40 and 30 long, so the two axes can't be confused. The caller owns the path and
// must path_destroy it.
Path* make(bool closed, int kind)
{
    Path* p = new Path;
    path_init(p);
    p->closed = closed;
    p->kind = kind;
    path_add_point(p, 10, 10, 100);
    path_add_point(p, 50, 10, 100);
    path_add_point(p, 50, 40, 100);
    return p;
}

TEST_F(PathDraw, StripHoldsThePositionsAtKOverN)
{
    for (bool closed : {false, true})
        for (bool absolute : {false, true}) {
            Path* p = make(closed, PATH_SMOOTH);
            g_capture = Capture{};
            path_draw(p, 100, 200, absolute);
            ASSERT_EQ(g_capture.calls, 1);
            EXPECT_EQ(g_capture.primitive, PRIM_LINE_STRIP);
            EXPECT_EQ(g_capture.format, VERTEX_FORMAT_COLOUR);
            EXPECT_EQ(g_capture.texture, g_shape_texture);
            // One vertex per 4 units of length, plus one when closed. nearbyint sends halves to
            // the even number by default: a length of 70 gives 17.5 and so 18, one of 74 gives
            // 18.5 and also 18.
            const int n = int(std::nearbyint(path_length(p) / 4.0)) + (closed ? 1 : 0);
            ASSERT_EQ(int(g_capture.vertices.size()), n);
            const PathPosition s = path_position_at(p, 0);
            // With absolute the arguments are added to the path's own coordinates; without it the
            // path shifts so that position 0 lands on (100, 200).
            const float ox = absolute ? 100 : 100 - s.x, oy = absolute ? 200 : 200 - s.y;
            for (int k = 0; k < n; ++k) {
                // k stops at n - 1, so the last vertex lies at (n - 1) / n and not at position 1.
                const PathPosition q = path_position_at(p, float(k) / float(n));
                EXPECT_EQ(g_capture.vertices[size_t(k)].x, q.x + ox) << k;
                EXPECT_EQ(g_capture.vertices[size_t(k)].y, q.y + oy) << k;
                EXPECT_EQ(g_capture.vertices[size_t(k)].z, 7.0f);
                EXPECT_EQ(g_capture.vertices[size_t(k)].colour, 0xFF3366CCu);
            }
            if (!absolute) {
                EXPECT_EQ(g_capture.vertices[0].x, 100.0f);
                EXPECT_EQ(g_capture.vertices[0].y, 200.0f);
            }
            path_destroy(p);
        }
}

TEST_F(PathDraw, ShortAndEmptyPathsDrawNothing)
{
    Path* p = new Path;
    path_init(p);
    path_draw(p, 0, 0, false);
    path_add_point(p, 0, 0, 100);
    path_add_point(p, 1, 0, 100);  // closed: length 2, 2 / 4 rounds to 0
    path_draw(p, 0, 0, true);
    // Covers both draws above: the path with no points and the one too short for a vertex.
    EXPECT_EQ(g_capture.calls, 0);
    path_change_point(p, 1, 3, 0, 100);  // length 6: 1.5 rounds to 2, plus one
    path_draw(p, 0, 0, true);
    EXPECT_EQ(g_capture.vertices.size(), 3u);
    path_destroy(p);
}

}  // namespace
