// tests/skeleton/hit_polygon_test.cpp: point and segment queries against shapely over random
// polygons, and the half-open rule, box and storage cases as one table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "tests/skeleton/random_polygon.h"
#include "tests/support/python_run.h"

namespace {

// Reads polygons, points and segments; prints per query 1 (inside / crosses), 0, or - where the
// query lies too near an edge or vertex to judge.
const char* const PYTHON_JUDGE = R"PY(
import sys
from shapely.geometry import Polygon, Point, LineString
out = []
for line in open(sys.argv[1]):
    kind, *v = line.split()
    v = [float(x) for x in v]
    if kind == 'p':
        poly = Polygon([(v[i], v[i + 1]) for i in range(0, len(v), 2)])
        corners = [Point(c) for c in poly.exterior.coords]
    elif kind == 'q':
        pt = Point(v[0], v[1])
        out.append('-' if poly.exterior.distance(pt) < 1e-3 else str(int(poly.contains(pt))))
    else:
        seg = LineString([(v[0], v[1]), (v[2], v[3])])
        near = poly.exterior.distance(Point(v[0], v[1])) < 1e-3 or poly.exterior.distance(Point(v[2], v[3])) < 1e-3 \
            or min(seg.distance(c) for c in corners) < 1e-3
        out.append('-' if near else str(int(seg.crosses(poly))))
print(''.join(out))
)PY";

// Our answers and the query file grow in step, one character per q or s line, so position i in
// both result strings belongs to the same query.
TEST(SkeletonHitPolygons, RandomPolygonsAgainstShapely)
{
    // The fixed seed repeats the same polygons and queries on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(5610);
    std::uniform_real_distribution<float> coordinate(-120.0f, 120.0f);
    HitPolygons* set = hit_polygons_create();
    BoundingPolygonAttachment* attachment = bounding_polygon_attachment_create("box");
    std::string text, ours;
    char line[96];
    for (int32_t c = 0; c < 40; ++c) {
        // Vertex counts cycle from 3 to 14.
        const int32_t n = 3 + c % 12;
        // The two flags are never both true, since a multiple of 4 is even: c = 0 sets the first,
        // c = 1 and 3 the second, c = 2 neither.
        const std::vector<float> polygon = random_polygon(rng, n, c % 4 == 0, c % 2 == 1);
        hit_polygons_reset(set);
        // The size is a count of floats, two per vertex, and the caller fills the returned
        // storage. The reset before it leaves this polygon as the only one in the set.
        float* vertices = hit_polygons_record(set, attachment, n * 2);
        text += "p";
        for (int32_t i = 0; i < n * 2; ++i) {
            vertices[i] = polygon[static_cast<size_t>(i)];
            // Nine significant digits bring each float through the text unchanged, so shapely
            // judges the same shape.
            std::snprintf(line, sizeof line, " %.9g", static_cast<double>(polygon[static_cast<size_t>(i)]));
            text += line;
        }
        text += "\n";
        for (int32_t k = 0; k < 50; ++k) {
            const float x = coordinate(rng), y = coordinate(rng);
            std::snprintf(line, sizeof line, "q %.9g %.9g\n", static_cast<double>(x), static_cast<double>(y));
            text += line;
            // The set's box is not updated in this test, so these queries exercise the polygon
            // tests and not the box.
            ours += hit_polygons_contains_point(set, x, y) == attachment ? '1' : '0';
        }
        for (int32_t k = 0; k < 50; ++k) {
            const float x1 = coordinate(rng), y1 = coordinate(rng), x2 = coordinate(rng), y2 = coordinate(rng);
            std::snprintf(line, sizeof line, "s %.9g %.9g %.9g %.9g\n", static_cast<double>(x1), static_cast<double>(y1),
                          static_cast<double>(x2), static_cast<double>(y2));
            text += line;
            ours += hit_polygons_crosses_segment(set, x1, y1, x2, y2) == attachment ? '1' : '0';
        }
    }
    const std::string dir = make_temp_dir("skhit");
    ASSERT_TRUE(write_file_bytes(dir + "/queries.txt", text.data(), text.size()));
    std::string theirs;
    ASSERT_TRUE(python_run_code(PYTHON_JUDGE, {dir + "/queries.txt"}, theirs)) << theirs;
    // The extra character is the newline that print adds.
    ASSERT_EQ(theirs.size(), ours.size() + 1);
    int32_t judged = 0, differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (theirs[i] == '-') continue;
        ++judged;
        // Differences are counted rather than asserted one by one, so a broken rule gives one
        // number instead of thousands of messages.
        if (theirs[i] != ours[i]) ++differ;
    }
    EXPECT_EQ(differ, 0);
    // There are 40 * 100 = 4000 queries, so at most 99 may be skipped as too close to call.
    // Without this bound, a judge that answered '-' everywhere would pass.
    EXPECT_GT(judged, 3900);
    attachment_release(attachment);
    hit_polygons_destroy(set);
}

TEST(SkeletonHitPolygons, EdgeCases)
{
    HitPolygons* set = hit_polygons_create();
    hit_polygons_reset(set);
    hit_polygons_update_box(set);
    // Nothing recorded: the reset box holds no point, and queries answer null.
    EXPECT_EQ(set->min_x, 2147483648.0f);
    // The reset box is inside out, with its minimum at 2^31 and its maximum at -2^31, so no
    // coordinate lies between them.
    EXPECT_EQ(set->max_y, -2147483648.0f);
    EXPECT_FALSE(hit_polygons_box_contains_point(set, 0, 0));
    EXPECT_EQ(hit_polygons_contains_point(set, 0, 0), nullptr);

    BoundingPolygonAttachment* a = bounding_polygon_attachment_create("a");
    BoundingPolygonAttachment* b = bounding_polygon_attachment_create("b");
    // Flat x, y pairs: (0,0), (10,0), (10,10), (0,10).
    const float square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    float* v = hit_polygons_record(set, a, 8);
    std::copy(square, square + 8, v);
    // The box is worked out from the recorded vertices, so this has to follow the copy; before it
    // the box is still the inverted one.
    hit_polygons_update_box(set);
    struct Query {
        const char* name;
        float x1, y1, x2, y2;  // a point when x2 is NAN
        // Expected answers of the exact query and of the box query. They differ where the box is
        // the coarser test: a segment wholly inside crosses no edge, yet it meets the box.
        bool polygon, box;
    };
    // A point on the edge y = 0 is outside and one on y = 10 is inside. Of two squares stacked at
    // y = 10, just the upper one in this table's terms claims a point on the shared edge. The box
    // counts both edges as inside.
    const Query queries[] = {
        {"centre", 5, 5, NAN, NAN, true, true},
        {"on the top edge (y = 0)", 5, 0, NAN, NAN, false, true},
        {"on the bottom edge (y = 10)", 5, 10, NAN, NAN, true, true},
        {"outside", 15, 5, NAN, NAN, false, false},
        {"segment inside", 2, 3, 8, 4, false, true},
        {"segment leaving", 5, 5, 15, 5, true, true},
        {"segment passing through", -5, 5, 15, 6, true, true},
        {"segment outside", 11, 0, 20, 20, false, false},
        {"segment beside the box, left", -5, -5, -1, 20, false, false},
    };
    for (const Query& q : queries) {
        // NAN compares unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (std::isnan(q.x2)) {
            EXPECT_EQ(hit_polygons_contains_point(set, q.x1, q.y1) == a, q.polygon) << q.name;
            EXPECT_EQ(hit_polygons_box_contains_point(set, q.x1, q.y1), q.box) << q.name;
        } else {
            EXPECT_EQ(hit_polygons_crosses_segment(set, q.x1, q.y1, q.x2, q.y2) == a, q.polygon) << q.name;
            EXPECT_EQ(hit_polygons_box_crosses_segment(set, q.x1, q.y1, q.x2, q.y2), q.box) << q.name;
        }
    }
    // The lookup goes by attachment and returns the recorded storage itself, not a copy; b has not
    // been recorded yet and gives null.
    EXPECT_EQ(hit_polygons_polygon_of(set, a)->vertices, v);
    EXPECT_EQ(hit_polygons_polygon_of(set, b), nullptr);

    // Storage is reused when large enough, replaced when not.
    hit_polygons_reset(set);
    // Six floats fit in the block of 8 left by the first polygon, so the same address comes back
    // although the attachment is another one.
    EXPECT_EQ(hit_polygons_record(set, b, 6), v);
    EXPECT_EQ(set->polygons[0]->count, 6);
    hit_polygons_reset(set);
    // Ten floats do not fit in 8. The address is only checked for null, since an allocator may
    // hand out the old one again; the capacity of 10 is what shows the growth.
    EXPECT_NE(hit_polygons_record(set, b, 10), nullptr);
    EXPECT_EQ(set->polygons[0]->capacity, 10);

    HitPolygons* other = hit_polygons_create();
    hit_polygons_reset(other);
    // The boxes are written by hand, with no polygon recorded in other, so the overlap test rests
    // on these four numbers alone. They share the area from 9 to 10 on both axes.
    other->min_x = 9, other->min_y = 9, other->max_x = 20, other->max_y = 20;
    set->min_x = 0, set->min_y = 0, set->max_x = 10, set->max_y = 10;
    EXPECT_TRUE(hit_polygons_box_overlaps(set, other));
    // Now the boxes merely touch at x = 10, which does not count as an overlap.
    other->min_x = 10;
    EXPECT_FALSE(hit_polygons_box_overlaps(set, other));
    hit_polygons_destroy(other);
    attachment_release(a);
    attachment_release(b);
    hit_polygons_destroy(set);
}

}  // namespace
