// tests/gfx/shapes_test.cpp: shape kernels on real pixels (rectangles exactly; triangles, ellipses and
// round rectangles against their exact outlines with one pixel of margin), HSV against python's colorsys,
// and the colour, alpha, precision and health-bar rules as one table.
#include "tests/gfx/gfx_fixture.h"

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "gfx/colour.h"
#include "gfx/draw_state.h"
#include "gfx/shapes.h"
#include "tests/support/python_run.h"

namespace {

// Draws shapes into a cleared frame, reads the pixels back and compares them with outlines
// computed in the test. SetUp opens the frame and TearDown presents it, so a case that draws
// several shapes clears in between. Rectangles must match pixel for pixel, while triangles and
// curves go through check_cover, which takes a signed distance function and leaves a band around
// the outline unjudged. The ColourRules cases use no fixture and compare plain numbers, partly
// against Python's colorsys.
constexpr Rgba BACK{0, 0, 0, 255};
constexpr Rgba RED{255, 0, 0, 255};

class Shapes : public GfxFixture {
protected:
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before the device is used. Draw colours keep red in the low byte, which makes 0x0000FF the
    // colour that reads back as RED.
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gpu_begin_frame());
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        draw_reset_defaults();
        draw_set_colour(0x0000FF);
    }
    // Circle precision and draw state are global and would carry over into the next case. The
    // frame opened in SetUp is presented before the base class tears down.
    void TearDown() override
    {
        draw_reset_circle_precision();
        draw_reset_defaults();
        gpu_present(true);
        GfxFixture::TearDown();
    }
    /// Every pixel whose centre lies at least one pixel inside is lit, every one at least one pixel
    /// outside is not. `distance` is the signed distance of a point to the outline (negative inside).
    static void check_cover(const std::function<double(double, double)>& distance, const char* what)
    {
        const std::vector<Rgba> px = read(0, 0, W, H);
        int inside = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Coverage is judged at the pixel centre, hence the added halves: pixel (3, 4) is
                // measured at (3.5, 4.5).
                const double d = distance(x + 0.5, y + 0.5);
                // A pixel counts as lit on exact equality with RED, so a blended edge colour
                // counts as not lit.
                const bool lit = px[size_t(y) * W + x] == RED;
                if (d <= -1.0) {
                    ++inside;
                    EXPECT_TRUE(lit) << what << ": pixel (" << x << ", " << y << ") inside is not lit";
                }
                if (d >= 1.0) {
                    EXPECT_FALSE(lit) << what << ": pixel (" << x << ", " << y << ") outside is lit";
                }
            }
        }
        // Guards against an empty pass: a distance function that is never below -1 would otherwise
        // check no inside pixel at all.
        EXPECT_GT(inside, 20) << what;
    }
};

TEST_F(Shapes, FilledRectanglesCoverTheirCornersInclusively)
{
    struct Case {
        double x1, y1, x2, y2;
        int left, top, right, bottom;  // lit pixels, inclusive
    };
    // The second case gives the corners of the first in reverse order and must light the same 18 x
    // 6 pixels. Equal corners light a single pixel.
    for (const Case& c : {Case{3, 4, 20, 9, 3, 4, 20, 9}, Case{20, 9, 3, 4, 3, 4, 20, 9}, Case{10, 10, 10, 10, 10, 10, 10, 10},
                          Case{0, 0, 63, 47, 0, 0, 63, 47}}) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
        draw_rectangle(c.x1, c.y1, c.x2, c.y2, false);
        const std::vector<Rgba> px = read(0, 0, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool want = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                ASSERT_EQ(px[size_t(y) * W + x] == RED, want) << "pixel (" << x << ", " << y << ")";
            }
    }
}

TEST_F(Shapes, FilledCurvesAndTrianglesCoverTheExactShape)
{
    // The kernels shift their vertices by this global offset, so the expected outlines are shifted
    // too. The x value serves for both axes.
    const double o = g_shape_offset.x;
    // With 64 segments and a radius of 25 the polygon strays from the true curve by about 0.03
    // pixels, far less than the one-pixel margin.
    draw_set_circle_precision(64);
    draw_triangle(5, 5, 58, 12, 20, 42, false);
    check_cover(
        [o](double px, double py) {
            // The largest signed distance to the three edges (counter-clockwise order gives inside < 0).
            const double xs[3] = {5 + o, 58 + o, 20 + o}, ys[3] = {5 + o, 12 + o, 42 + o};
            double d = -1e9;
            for (int i = 0; i < 3; ++i) {
                const double ax = xs[i], ay = ys[i], bx = xs[(i + 1) % 3], by = ys[(i + 1) % 3];
                const double len = std::hypot(bx - ax, by - ay);
                // The cross product over the edge length is the perpendicular distance to that
                // edge, and the sign flip makes the inner side negative. The maximum is negative
                // only when the point is inside all three edges; outside near a corner it may fall
                // short of the true distance, so no pixel is wrongly required to be dark.
                d = std::max(d, ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len * -1.0);
            }
            return d;
        },
        "triangle");

    gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
    draw_ellipse(6, 4, 56, 40, false);
    check_cover(
        [o](double px, double py) {
            // The box from (6, 4) to (56, 40) has its centre at (31, 22) and half sizes 25 and 18.
            const double cx = 31 + o, cy = 22 + o, rx = 25, ry = 18;
            // k is 1 on the outline. A point 20 to the right of the centre has k = 0.8, which
            // gives -0.2 * 18 = -3.6 where the true distance is -5, so the test errs towards
            // leaving pixels unjudged.
            const double k = std::hypot((px - cx) / rx, (py - cy) / ry);
            return (k - 1.0) * std::min(rx, ry);  // a lower bound of the distance's size on each side
        },
        "ellipse");

    gfx_clear(rgba_word(BACK), 1.0f, 0, CLEAR_COLOUR);
    draw_roundrect(6, 4, 56, 40, 20, 16, false);
    check_cover(
        [o](double px, double py) {
            // A box of half sizes (25, 18) whose corners are ellipses of radii (10, 8).
            const double cx = 31 + o + SHAPE_EDGE_AMOUNT / 2, cy = 22 + o + SHAPE_EDGE_AMOUNT / 2;
            // The arguments 20 and 16 are corner diameters. Taking the radii 10 and 8 from the
            // half sizes leaves 15 and 10, the offsets of the corner ellipses' centres.
            const double hx = 25 - 10, hy = 18 - 8;
            const double qx = std::max(std::fabs(px - cx) - hx, 0.0), qy = std::max(std::fabs(py - cy) - hy, 0.0);
            // A point belongs to a corner only when it is beyond the inner box on both axes;
            // elsewhere the straight sides decide.
            if (qx > 0 && qy > 0) return (std::hypot(qx / 10, qy / 8) - 1.0) * 8;
            return std::max(std::fabs(px - cx) - 25, std::fabs(py - cy) - 18);
        },
        "round rectangle");
}

TEST_F(Shapes, HealthBarsRectangleKernelsAndTheButton)
{
    // Amount 150 fills the whole box in the max colour; direction 7 runs from the left like 0.
    draw_healthbar(4, 4, 43, 13, 150, 0, 0x00FF00, 0x00FFFF, 0x0000FF, 0, false, false);
    // The two lower colours are red and the top one is green, so pure red at amount 50 shows that
    // the top colour has no share yet. The fill ends near 4 + 19.5 = 23.5, so columns 23 and 25
    // are checked and 24 is left out.
    draw_healthbar(4, 20, 43, 29, 50, 0, 0x0000FF, 0x0000FF, 0x00FF00, 7, false, false);
    draw_healthbar(4, 34, 43, 43, 0, 0x0000FF, 0, 0, 0, 0, true, false);  // amount 0: back only
    const std::vector<Rgba> px = read(0, 0, W, H);
    auto at = [&](int x, int y) { return px[size_t(y) * W + x]; };
    EXPECT_EQ(at(4, 4), RED);
    EXPECT_EQ(at(43, 13), RED);
    EXPECT_EQ(at(44, 13), BACK);
    EXPECT_EQ(at(4, 20), RED);
    EXPECT_EQ(at(23, 25), RED);   // half of 39 wide from the left
    EXPECT_EQ(at(25, 25), BACK);
    EXPECT_EQ(at(30, 40), RED);
}

TEST(ColourRules, Table)
{
    struct Case {
        const char* what;
        double got, want;
    };
    // Precision is held between 4 and 64 and lowered to a multiple of 4, so 30 becomes 28.
    draw_set_circle_precision(3);
    const double p3 = draw_get_circle_precision();
    draw_set_circle_precision(65);
    const double p65 = draw_get_circle_precision();
    draw_set_circle_precision(30);
    const double p30 = draw_get_circle_precision();
    // The entry after the last segment repeats the first, which lets an outline close without
    // wrapping its index. This has to be read before the reset below.
    const double closes = g_circle_cos[28] == g_circle_cos[0] && g_circle_sin[28] == g_circle_sin[0];
    draw_reset_circle_precision();
    // Alpha is clamped to 0..1 and kept as a byte, cutting off the fraction: 0.5 * 255 = 127.5 is
    // stored as 127. The results are copied at once because each later set overwrites them.
    draw_set_alpha(2);
    const double a2 = g_draw_alpha, a2_real = draw_get_alpha(), a2_word = draw_get_colour() >> 24;
    draw_set_alpha(-1);
    const double a_neg = g_draw_alpha;
    draw_set_alpha(0.5);
    const double a_half = g_draw_alpha;
    draw_reset_defaults();
    double h, s, v;
    colour_to_hsv(0x00FF00, h, s, v);
    // Three bytes: stored c, b, a; read back with the first byte highest. Values keep their low byte.
    uint8_t three[4] = {0, 0, 0, 0xEE};
    rgb_store_bytes(three, 1, 2, 3);
    const double stored = three[0] << 16 | three[1] << 8 | three[2], loaded = rgb_load_bytes(three), guard = three[3];
    // Each value is cut to its low byte, so the stored bytes are 00, 02 and AB, which load as
    // 0x0002AB.
    rgb_store_bytes(three, 0x1AB, 0xFFFFFF02, 0x300);
    const double stored_low = rgb_load_bytes(three);
    // Merging rounds where alpha truncates: half of 0xFF is 127.5 and gives 0x80, and half of 1
    // gives 1. Hue runs over 0..255, so green, a third of the way round, is 85. With saturation 0
    // the hue has no effect, however large.
    const Case cases[] = {
        {"precision 3", p3, 4},           {"precision 65", p65, 64},
        {"precision 30", p30, 28},        {"table closes", closes, 1},
        {"alpha 2 byte", a2, 255},        {"alpha 2 real", a2_real, 1},
        {"alpha 2 in colour", a2_word, 255}, {"alpha -1", a_neg, 0},
        {"alpha 0.5", a_half, 127},       {"alpha NaN", double(alpha_to_byte(std::nan(""))), 0},
        {"make rgb", double(colour_make_rgb(255, 0, 0)), 0x0000FF},
        {"make rgb masks", double(colour_make_rgb(256 + 1, -1, 2)), 0x02FF01},
        {"from hsv red", double(colour_from_hsv(0, 255, 255)), 0x0000FF},
        {"hsv of green: hue", h, 85},     {"hsv of green: saturation", s, 255},
        {"hsv of green: value", v, 255},
        {"merge halfway rounds", double(colour_merge(0x000000, 0x0101FF, 0.5)), 0x010180},
        {"merge keeps no alpha", double(colour_merge(0xFF000000, 0xFF000000, 0)), 0},
        {"merge t 1", double(colour_merge(0x123456, 0xABCDEF, 1)), 0xABCDEF},
        {"huge hue", double(colour_from_hsv(1e30, 0, 10)), 0x0A0A0A},
        {"store bytes c, b, a", stored, 0x030201},
        {"load bytes", loaded, 0x030201},
        {"store writes three bytes", guard, 0xEE},
        {"store keeps low bytes", stored_low, 0x0002AB},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
}

TEST(ColourRules, HsvAgreesWithColorsys)
{
    std::mt19937 rng(121);
    std::vector<uint32_t> colours;
    // Greys have equal channels and so no defined hue; colorsys gives them hue 0 and saturation 0.
    // The fixed seed repeats the same 400 other colours in each run.
    for (uint32_t g = 0; g < 256; ++g) colours.push_back(g | g << 8 | g << 16);
    for (int i = 0; i < 400; ++i) colours.push_back(rng() & 0xFFFFFF);
    std::ostringstream in;
    for (uint32_t c : colours) in << c << '\n';
    const std::string dir = make_temp_dir("hsv");
    const std::string text = in.str();
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", text.data(), text.size()));
    std::string out;
    // colorsys works in 0..1, so the script scales by 255 to match the functions under test. It
    // prints 12 decimals, which keeps the printing error well below the 1e-9 tolerance.
    ASSERT_TRUE(python_run_code(R"PY(
import colorsys, sys
for line in open(sys.argv[1]):
    c = int(line)
    r, g, b = (c & 255) / 255, (c >> 8 & 255) / 255, (c >> 16 & 255) / 255
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    h, s, v = h * 255, s * 255, v * 255
    rr, gg, bb = colorsys.hsv_to_rgb(h / 255, s / 255, v / 255)
    back = sum(min(255, max(0, int(x * 255 + 0.5))) << (8 * i) for i, x in enumerate((rr, gg, bb)))
    print('%.12f %.12f %.12f %d' % (h, s, v, back))
)PY",
                                {dir + "/in.txt"}, out));
    std::istringstream want(out);
    for (uint32_t c : colours) {
        double wh, ws, wv;
        uint32_t back;
        // Results are matched to colours by order alone, so the test stops at the first line that
        // is missing or cannot be read.
        ASSERT_TRUE(want >> wh >> ws >> wv >> back);
        double h, s, v;
        colour_to_hsv(c, h, s, v);
        EXPECT_NEAR(h, wh, 1e-9) << std::hex << c;
        EXPECT_NEAR(s, ws, 1e-9) << std::hex << c;
        EXPECT_NEAR(v, wv, 1e-9) << std::hex << c;
        EXPECT_EQ(colour_from_hsv(h, s, v), back) << std::hex << c;
        EXPECT_EQ(back, c) << "python's own round trip keeps " << std::hex << c;
    }
}

}  // namespace
