// tests/assets/font_line_test.cpp: the vertices the line drawers write (through the batch-capture hook)
// against the quad formulas, at 0, 30 and 90 degrees, with and without the texel offset, and the
// four-colour interpolation across a line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assets/font.h"
#include "assets/quad_kernels.h"
#include "assets/texture_page.h"
#include "gfx/device.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "tests/support/batch_capture.h"

namespace {

// Each test draws through a font line function, collects the resulting vertices with take() and
// compares them with positions, texture coordinates and colours worked out separately here. The
// vertices reach this list from the capture hook that SetUp installs; the hook's lambda captures
// nothing, so the list has to live outside the fixture. Every draw needs its own take(), or its
// vertices would be counted with those of the next one.
std::vector<VertexTextured> g_captured;

class FontLines : public ::testing::Test {
protected:
    Texture texture;
    TexturePageEntry entry{};
    Font font;
    void SetUp() override
    {
        ASSERT_FALSE(gfx_device_ready());
        texture.width = texture.height = 64;
        font.texture_slot = texture_create_for_device(&texture, 64, 64);
        font.tallest = 9;
        font.y_shift = 2;
        font.glyphs = {FontGlyph{'A', 2, 3, 5, 7, 6, 1}, FontGlyph{'B', 10, 3, 4, 8, 5, -1}};
        entry.source_x = 16;
        entry.source_y = 8;
        entry.texture = int16_t(font.texture_slot);
        g_draw_depth = 0;
        g_quad_corner_marks = false;
        // Flushing before the hook goes in keeps vertices still batched from earlier work out of
        // this test's list.
        gfx_batch_flush();
        g_captured.clear();
        g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* data, int count) {
            if (format != VERTEX_FORMAT_TEXTURED) return;
            batch_capture_append(g_captured, primitive, data, count);
        };
    }
    void TearDown() override
    {
        // The last flush runs while the hook is still installed, so leftover vertices go to the
        // list.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        texture_slots_forget();
    }
    // Flushes first, because drawn vertices may still sit in the batch, then swaps the list out so
    // that the next draw starts from an empty one.
    std::vector<VertexTextured> take()
    {
        gfx_batch_flush();
        std::vector<VertexTextured> out;
        out.swap(g_captured);
        return out;
    }
};

// One glyph's quad: corners in clockwise screen order, and texture coordinates as fractions of the
// texture's size.
struct Expected {
    double x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
    double u0, v0, u1, v1;
};

// The quads of "AB" drawn at (x, y) with scales sx, sy, angle a (degrees) and texel offset t,
// from the formulas of the transformed drawers.
std::vector<Expected> expected(const Font& f, double x, double y, double sx, double sy, double a, double t, double px,
                               double py)
{
    std::vector<Expected> out;
    const double r = a * 3.14159265358979323846 / 180.0, c = std::cos(r), s = std::sin(r);
    const bool rotated = std::fabs(a) >= FONT_ANGLE_THRESHOLD;
    // The y shift moves the pen along the line's own down direction. With shift 2 and sy 1.5, a
    // pen at (10, 20) starts at (10, 17) for 0 degrees and at (7, 20) for 90.
    double penx = rotated ? x - f.y_shift * sy * s : x, peny = rotated ? y - f.y_shift * sy * c : y - f.y_shift * sy;
    for (const FontGlyph& g : f.glyphs) {
        Expected e;
        // Below the threshold the angle counts as exactly zero, not as a very small rotation.
        const double cx = rotated ? c : 1, sn = rotated ? s : 0;
        const double tlx = penx + g.offset * sx * cx, tly = peny - g.offset * sx * sn;
        const double trx = tlx + g.width * sx * cx, try_ = tly - g.width * sx * sn;
        const double dx = g.height * sy * sn, dy = g.height * sy * cx;
        // The texel offset follows the screen axes, not the rotated ones. Unrotated, it pushes
        // left and right edges outwards; rotated, both top corners take -t and both bottom corners
        // +t, in x as in y.
        const double xs[4] = {tlx - t, trx + (rotated ? -t : t), trx + dx + t, tlx + dx + (rotated ? t : -t)};
        const double ys[4] = {tly - t, try_ - t, try_ + dy + t, tly + dy + t};
        for (int i = 0; i < 4; ++i) e.x[i] = xs[i], e.y[i] = ys[i];
        // For 'A' on the page entry with t = 0.5, u runs from (16 + 2 - 0.5) / 64 to (16 + 2 + 5 +
        // 0.5) / 64.
        e.u0 = (px + g.x - t) / 64.0;
        e.v0 = (py + g.y - t) / 64.0;
        e.u1 = (px + g.x + g.width + t) / 64.0;
        e.v1 = (py + g.y + g.height + t) / 64.0;
        out.push_back(e);
        // The pen advances by the shift, not the width: at 0 degrees and sx 2, 'A' moves it from
        // 10 to 22, and the offset of -1 then puts 'B' at 20. Screen y grows downwards, so a
        // positive angle lowers y.
        penx += g.shift * sx * cx;
        peny -= g.shift * sx * sn;
    }
    return out;
}

// Expects two triangles per quad, corners 0, 1, 2 and 2, 3, 0. The size assertion leaves this
// function before a short list could be indexed past its end.
void check(const std::vector<VertexTextured>& v, const std::vector<Expected>& e, uint32_t colour)
{
    ASSERT_EQ(v.size(), e.size() * 6);
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    for (size_t q = 0; q < e.size(); ++q)
        for (int k = 0; k < 6; ++k) {
            const VertexTextured& p = v[q * 6 + size_t(k)];
            const int c = corner[k];
            EXPECT_NEAR(p.x, e[q].x[c], 1e-4) << "quad " << q << " vertex " << k;
            EXPECT_NEAR(p.y, e[q].y[c], 1e-4) << "quad " << q << " vertex " << k;
            EXPECT_FLOAT_EQ(p.u, float(c == 0 || c == 3 ? e[q].u0 : e[q].u1));
            EXPECT_FLOAT_EQ(p.v, float(c < 2 ? e[q].v0 : e[q].v1));
            EXPECT_EQ(p.colour, colour);
        }
}

TEST_F(FontLines, QuadsFollowTheFormulasAtThreeAngles)
{
    const uint32_t text[] = {'A', 'B', 0};
    for (bool on_page : {false, true}) {
        font.page_entry = on_page ? &entry : nullptr;
        font.texel_offset = on_page ? 0.5f : 0.0f;
        const double t = font.texel_offset, px = on_page ? 16 : 0, py = on_page ? 8 : 0;
        SCOPED_TRACE(on_page ? "on a page entry with a texel offset" : "on the texture itself");
        for (double angle : {0.0, 30.0, 90.0}) {
            SCOPED_TRACE(angle);
            font_draw_line_transformed(font, 10, 20, text, 2.0, 1.5, angle, 0x123456, 0.5);
            // Alpha 0.5 becomes 0x7F because 127.5 is truncated, not rounded.
            check(take(), expected(font, 10, 20, 2.0, 1.5, angle, t, px, py), 0x7F123456u);
        }
        // The plain drawer has no scale arguments, so the same scales go in through the font and
        // must give the same quads as angle 0.
        font.x_scale = 2.0f;
        font.y_scale = 1.5f;
        font_draw_line(font, 10, 20, text, 0xABCDEF, 1.0);
        check(take(), expected(font, 10, 20, 2.0, 1.5, 0, t, px, py), 0xFFABCDEFu);
        font.x_scale = font.y_scale = 1.0f;
    }
}

// The four-colour drawers interpolate the top colour from colour 1 to 2 and the bottom colour
// from colour 4 to 3 by each glyph's left and right edge over the line's width.
TEST_F(FontLines, FourColourInterpolationAcrossTheLine)
{
    const uint32_t text[] = {'A', 'B', 0};
    const uint32_t c1 = 0x000000, c2 = 0x0000FF, c3 = 0xFF0000, c4 = 0x00FF00;
    // Line width (6 + 5) x 2 = 22. Glyph A spans 2..12, glyph B 10..18 (offset -1 from pen 12).
    const struct {
        double left, right;
    } edges[] = {{2, 12}, {10, 18}};
    // Blends each 8-bit channel separately and truncates. From 0x000000 to 0x0000FF at 2/22, blue
    // is 23.18, so 0x17. The fraction must stay within 0 to 1, or a channel would spill into its
    // neighbour.
    auto lerp = [](uint32_t a, uint32_t b, double f) {
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8) {
            const double ca = double((a >> s) & 0xFF), cb = double((b >> s) & 0xFF);
            out |= uint32_t(ca + (cb - ca) * f) << s;
        }
        return out;
    };
    for (bool transformed : {false, true}) {
        SCOPED_TRACE(transformed ? "transformed" : "plain");
        if (transformed) {
            font_draw_line_transformed_colour(font, 10, 20, text, 2.0, 1.0, 0.0, c1, c2, c3, c4, 1.0);
        } else {
            font.x_scale = 2.0f;
            font_draw_line_colour(font, 10, 20, text, c1, c2, c3, c4, 1.0);
            font.x_scale = 1.0f;
        }
        const std::vector<VertexTextured> v = take();
        ASSERT_EQ(v.size(), 12u);
        for (int q = 0; q < 2; ++q) {
            const double l = edges[q].left / 22.0, r = edges[q].right / 22.0;
            // In corner order, so the bottom right comes before the bottom left. At the left edge
            // of 'A' the bottom colour is 0x17E700: red has risen to 23 and green has fallen to
            // 231.
            const uint32_t want[4] = {lerp(c1, c2, l), lerp(c1, c2, r), lerp(c4, c3, r), lerp(c4, c3, l)};
            const int corner[6] = {0, 1, 2, 2, 3, 0};
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(v[size_t(q * 6 + k)].colour, want[corner[k]] | 0xFF000000u) << "glyph " << q << " vertex " << k;
            // Vertex 0 of each quad is its top-left corner, expected at x = 12 for 'A' and 20 for
            // 'B'; this ties the colour fractions to the edges really drawn.
            EXPECT_NEAR(v[size_t(q * 6)].x, 10 + edges[q].left, 1e-4);
        }
    }
}

}  // namespace
