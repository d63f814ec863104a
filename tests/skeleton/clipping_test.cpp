// tests/skeleton/clipping_test.cpp: triangulation, convex pieces and triangle clipping over random
// simple polygons, judged by shapely and numpy; the clipper's edge cases as one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "skeleton/clipping.h"
#include "tests/skeleton/random_polygon.h"
#include "tests/support/python_run.h"

namespace {

// Writes one line for the judge. Nine significant digits are enough to bring any float back
// exactly, and an empty list still gives its line break, which the judge reads as an empty list;
// without it the later lines would slip out of step.
std::string list(const float* values, size_t count)
{
    std::string out;
    char number[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%s%.9g", i ? " " : "", static_cast<double>(values[i]));
        out += number;
    }
    return out + "\n";
}

// Reads blocks of: the polygon; its triangles; its pieces; then clipped triangles, each as the
// triangle with its UVs, then the clipper's vertices, UVs and triangles. Prints every failure.
const char* const PYTHON_JUDGE = R"PY(
import sys, numpy as np
from shapely.geometry import Polygon
from shapely.ops import unary_union
lines = open(sys.argv[1]).read().split('\n')
pos = 0
def nums():
    global pos
    line = lines[pos]; pos += 1
    return [float(x) for x in line.split()] if line.strip() else []
def pts(v):
    return [(v[i], v[i + 1]) for i in range(0, len(v), 2)]
fails = []
cases = int(nums()[0])
for case in range(cases):
    pv = pts(nums())
    tris = [int(x) for x in nums()]
    npieces = int(nums()[0])
    pieces = [Polygon(pts(nums())) for _ in range(npieces)]
    nclip = int(nums()[0])
    clips = [(nums(), nums(), nums(), nums(), [int(x) for x in nums()]) for _ in range(nclip)]
    poly = Polygon(pv)
    if not poly.is_valid: fails.append('case %d: invalid polygon' % case); continue
    shapes = [Polygon([pv[tris[k]], pv[tris[k + 1]], pv[tris[k + 2]]]) for k in range(0, len(tris), 3)]
    total = sum(s.area for s in shapes)
    if abs(total - poly.area) > 1e-4 * poly.area: fails.append('case %d: triangle areas %g vs %g' % (case, total, poly.area))
    if unary_union(shapes).symmetric_difference(poly).area > 1e-4 * poly.area: fails.append('case %d: triangle union' % case)
    for i, p in enumerate(pieces):
        if abs(p.convex_hull.area - p.area) > 1e-4 * poly.area: fails.append('case %d: piece %d not convex' % (case, i))
    if abs(sum(p.area for p in pieces) - poly.area) > 1e-4 * poly.area: fails.append('case %d: piece areas' % case)
    for k, (t, uv, cv, cuv, ct) in enumerate(clips):
        tri = Polygon(pts(t))
        want = tri.intersection(poly).area
        got = sum(Polygon([pts(cv)[ct[i]], pts(cv)[ct[i + 1]], pts(cv)[ct[i + 2]]]).area for i in range(0, len(ct), 3))
        if abs(got - want) > 1e-4 * max(1.0, tri.area): fails.append('case %d clip %d: area %g vs %g' % (case, k, got, want))
        a = np.array([[t[0], t[2], t[4]], [t[1], t[3], t[5]], [1, 1, 1]], dtype=np.float64)
        for i, (x, y) in enumerate(pts(cv)):
            w = np.linalg.solve(a, [x, y, 1])
            u = w @ np.array(uv[0::2]); vv = w @ np.array(uv[1::2])
            if abs(u - cuv[2 * i]) > 1e-3 or abs(vv - cuv[2 * i + 1]) > 1e-3:
                fails.append('case %d clip %d: uv %d (%g %g) vs (%g %g)' % (case, k, i, cuv[2 * i], cuv[2 * i + 1], u, vv))
print('\n'.join(fails) if fails else 'ok')
)PY";

// Writes each case as text in the order the judge reads it, then runs the judge once over the
// whole file. The clipper's geometry is checked only there; the C++ side checks that clipping
// starts and that the file and script work.
TEST(SkeletonClipping, RandomPolygonsAgainstShapely)
{
    std::mt19937 rng(56);
    std::uniform_real_distribution<float> coordinate(-110.0f, 110.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr int32_t CASES = 120;
    std::string text = std::to_string(CASES) + "\n";
    // One clipper serves every case, so anything left over from one polygon would show up in the
    // next. It also means that each case has to end its clipping before the following one can
    // start.
    SkeletonClipper clipper;
    int attachment = 0;
    for (int32_t c = 0; c < CASES; ++c) {
        // Runs from 3 to 16 points: case 13 has 16, and case 14 starts again at 3.
        const int32_t n = 3 + c % 14;
        const std::vector<float> polygon = random_polygon(rng, n, c % 3 == 0, c % 2 == 0);
        text += list(polygon.data(), polygon.size());
        // The clockwise turn happens in place, so it works on a copy. The judge and the clipper
        // both get the polygon in its first order.
        std::vector<float> work = polygon;
        polygon_make_clockwise(work.data(), n);
        Triangulator& t = clipper.triangulator;
        const std::vector<uint16_t> triangles = triangulator_triangulate(t, work.data(), n);
        // The triangle indices name points of the clockwise copy: map them back when it was reversed.
        const bool reversed = work != polygon;
        std::vector<float> tri_text;
        // In a reversed copy, point i is point n - 1 - i of the polygon: with five points, index 0
        // becomes 4. The indices are turned into floats only so that list() can print them.
        for (const uint16_t i : triangles) tri_text.push_back(static_cast<float>(reversed ? n - 1 - i : i));
        text += list(tri_text.data(), tri_text.size());

        // Stops the test if no piece comes back, because the piece list written next would then
        // have nothing to compare with the polygon.
        ASSERT_EQ(clipper_start_polygon(clipper, &attachment, nullptr, polygon.data(), n) > 0, true) << c;
        text += std::to_string(clipper.pieces->size()) + "\n";
        // Leaves out the last x, y pair of each piece. Shapely closes a ring by itself, so the
        // judge needs no closing point.
        for (const std::vector<float>& piece : *clipper.pieces) text += list(piece.data(), piece.size() - 2);

        constexpr int32_t CLIPS = 6;
        text += std::to_string(CLIPS) + "\n";
        for (int32_t k = 0; k < CLIPS; ++k) {
            // Stride 4: x, y, then two floats the clipper must skip.
            float vertices[12], uvs[12];
            for (int32_t v = 0; v < 3; ++v) {
                vertices[v * 4] = coordinate(rng);
                vertices[v * 4 + 1] = coordinate(rng);
                vertices[v * 4 + 2] = vertices[v * 4 + 3] = NAN;
                uvs[v * 4] = unit(rng);
                uvs[v * 4 + 1] = unit(rng);
            }
            const uint16_t indices[3] = {0, 1, 2};
            clipper_clip_triangles(clipper, vertices, indices, 3, uvs, 4);
            // Picks the x, y pairs at offsets 0, 4 and 8 out of the stride, since the judge
            // expects packed pairs.
            const float tri[6] = {vertices[0], vertices[1], vertices[4], vertices[5], vertices[8], vertices[9]};
            const float tri_uv[6] = {uvs[0], uvs[1], uvs[4], uvs[5], uvs[8], uvs[9]};
            // Each clip is five lines: triangle, its UVs, clipped vertices, clipped UVs, clipped
            // indices. A triangle that misses the polygon leaves the last three blank, which the
            // judge counts as area 0.
            text += list(tri, 6) + list(tri_uv, 6);
            text += list(clipper.clipped_vertices.data(), clipper.clipped_vertices.size());
            text += list(clipper.clipped_uvs.data(), clipper.clipped_uvs.size());
            std::vector<float> ct(clipper.clipped_triangles.begin(), clipper.clipped_triangles.end());
            text += list(ct.data(), ct.size());
        }
        // Needed before the next case: starting a polygon while another is active returns 0, and
        // the check on the piece count would fail.
        clipper_end(clipper);
    }
    const std::string dir = make_temp_dir("skclip");
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", text.data(), text.size()));
    std::string verdict;
    // A script that cannot run stops the test here and shows its output; wrong geometry is
    // reported by the comparison below, with the failures listed in the verdict.
    ASSERT_TRUE(python_run_code(PYTHON_JUDGE, {dir + "/cases.txt"}, verdict)) << verdict;
    EXPECT_EQ(verdict, "ok\n");
}

// The table tries each polygon on a clipper of its own. The steps after it share one clipper and
// depend on their order, since each starts from the state the last one left.
TEST(SkeletonClipping, EdgeCases)
{
    const float square_ccw[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float square_cw[] = {0, 10, 10, 10, 10, 0, 0, 0};
    const float l_shape[] = {0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20};
    // The values of these ints don't matter. Their addresses stand in for an attachment and two
    // slots, and the clipper is expected to tell the slots apart by address.
    int attachment = 0, end_slot = 0, other_slot = 0;

    // The piece count is a range because a concave shape can be cut in more than one way. The L
    // needs at least 2 convex pieces, and its six points give at most 6 - 2 = 4 triangles.
    struct Row {
        const char* name;
        const float* polygon;
        int32_t count;
        int32_t min_pieces, max_pieces;
    };
    for (const Row& row : {Row{"square counter-clockwise", square_ccw, 4, 1, 1},
                           Row{"square clockwise", square_cw, 4, 1, 1},
                           Row{"concave L", l_shape, 6, 2, 4},
                           Row{"two points", square_ccw, 2, 0, 0},
                           Row{"no points", square_ccw, 0, 0, 0}}) {
        SkeletonClipper c;
        const int32_t pieces = clipper_start_polygon(c, &attachment, &end_slot, row.polygon, row.count);
        EXPECT_GE(pieces, row.min_pieces) << row.name;
        EXPECT_LE(pieces, row.max_pieces) << row.name;
        // With fewer than three points no piece is made, and the clipper must then stay inactive.
        EXPECT_EQ(clipper_is_clipping(c), pieces > 0) << row.name;
    }

    SkeletonClipper c;
    ASSERT_EQ(clipper_start_polygon(c, &attachment, &end_slot, square_ccw, 4), 1);
    const float uvs[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const uint16_t indices[] = {0, 1, 2};
    // Entirely inside: passed through with its own coordinates and indices.
    const float inside[] = {1, 1, 9, 1, 5, 8};
    clipper_clip_triangles(c, inside, indices, 3, uvs, 2);
    // Compared without tolerance: an inside triangle has to come back bit for bit, not recomputed.
    EXPECT_EQ(c.clipped_vertices, std::vector<float>(inside, inside + 6));
    EXPECT_EQ(c.clipped_uvs, std::vector<float>(uvs, uvs + 6));
    EXPECT_EQ(c.clipped_triangles, (std::vector<uint16_t>{0, 1, 2}));
    // Entirely outside: nothing.
    const float outside[] = {20, 20, 30, 20, 25, 28};
    clipper_clip_triangles(c, outside, indices, 3, uvs, 2);
    // The triangle from the call before must be gone too, so the output holds the result of the
    // latest call alone.
    EXPECT_TRUE(c.clipped_vertices.empty());
    EXPECT_TRUE(c.clipped_triangles.empty());
    // Active: a second start does nothing; another slot's end keeps clipping; the end slot ends it.
    EXPECT_EQ(clipper_start_polygon(c, &attachment, &end_slot, l_shape, 6), 0);
    // Eight floats are the four points of the square; the L would have left twelve.
    EXPECT_EQ(c.clipping_polygon.size(), 8u);
    clipper_end_for_slot_definition(c, &other_slot);
    EXPECT_TRUE(clipper_is_clipping(c));
    clipper_end_for_slot_definition(c, &end_slot);
    EXPECT_FALSE(clipper_is_clipping(c));
    EXPECT_TRUE(c.clipping_polygon.empty());
    // With no polygon active even the triangle that passed whole before gives no output.
    clipper_clip_triangles(c, inside, indices, 3, uvs, 2);
    EXPECT_TRUE(c.clipped_vertices.empty());

    // A repeated point in the clipping polygon is no edge: the triangle is still cut to the square.
    const float repeated[] = {0, 0, 10, 0, 10, 0, 10, 10, 0, 10};
    ASSERT_EQ(clipper_start_polygon(c, &attachment, nullptr, repeated, 5), 1);
    const float crossing[] = {1, 1, 9, 1, 5, 12};
    clipper_clip_triangles(c, crossing, indices, 3, uvs, 2);
    EXPECT_EQ(c.clipped_vertices.size(), 8u);  // the tip cut off: four points
    // The sides cross y = 10 at about x = 4.27 and x = 5.73, so a four-sided shape remains, made
    // of two triangles with three indices each.
    EXPECT_EQ(c.clipped_triangles.size(), 6u);
}

}  // namespace
