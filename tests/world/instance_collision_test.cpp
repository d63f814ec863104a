// tests/world/instance_collision_test.cpp: instance bounding boxes and the oriented-box tests against GEOS over random rotated and scaled boxes, and the small and hostile cases of the shape tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "runtime/convert.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "tests/support/python_run.h"
#include "world/instances/instance_collision.h"

namespace {

// Sprite 0: 16 x 16, box the whole frame, origin (8, 8), not precise. Sprite 1: the same with
// the separating-axis test. Sprite 2: a 10 x 6 box at (3, 2) with origin (5, 4).
class Shapes : public ::testing::Test {
protected:
    // Runs before each test, so a test may overwrite a sprite or the option flags without
    // disturbing the next one. With the flags at 0 the bounding boxes are rounded, which the
    // expected numbers rely on unless a case sets the flags itself.
    void SetUp() override
    {
        sprite_store_clear();
        sprite_store_resize(3);
        add(0, "plain", {0, 0, 15, 15}, 8, 8, false);
        add(1, "turning", {0, 0, 15, 15}, 8, 8, true);
        add(2, "offset", {3, 2, 12, 7}, 5, 4, false);
        g_option_flags = 0;
        g_format.new_systems = false;
    }
    void TearDown() override
    {
        sprite_store_clear();
        g_option_flags = 0;
    }
    // The frame stays 16 x 16 whatever box is passed, so a box may cover just a part of it. Box,
    // origin and the separating-axis switch are what tell the three sprites apart.
    static void add(int32_t index, const char* name, SpriteBox box, int32_t ox, int32_t oy, bool sat)
    {
        Sprite* s = sprite_store_fill(index, name);
        s->frame_count = 1;
        s->width = 16;
        s->height = 16;
        // Right and bottom are inclusive pixels: {3, 2, 12, 7} is 12 - 3 + 1 = 10 wide and 7 - 2 +
        // 1 = 6 high.
        s->box = box;
        s->origin_x = ox;
        s->origin_y = oy;
        s->precise = false;
        s->separating_axis = sat;
    }
    // Builds an instance outside a room with its bounding box already computed under the current
    // option flags, so a test must set g_option_flags before it calls this. The returned pointer
    // owns the instance and frees it through instance_delete; in box_text(make(...).get()) the
    // temporary lives until the whole expression has been evaluated.
    static std::unique_ptr<Instance, void (*)(Instance*)> make(int32_t sprite, float x, float y, float sx = 1,
                                                               float sy = 1, float angle = 0)
    {
        std::unique_ptr<Instance, void (*)(Instance*)> i(instance_init(x, y, 100001, 0, false), instance_delete);
        i->sprite_index = sprite;
        i->scale_x = sx;
        i->scale_y = sy;
        i->angle = angle;
        // The fields above are written directly, which marks nothing as changed, so the box is
        // declared stale by hand before the update.
        i->flags |= INSTANCE_BBOX_STALE;
        instance_bbox_update(i.get(), false);
        return i;
    }
    // Joins the four edges into one string, so a single comparison covers the whole box and a
    // failure prints all four. Four int32 values of at most 11 characters with three spaces fit
    // the buffer.
    static std::string box_text(const Instance* i)
    {
        char b[96];
        std::snprintf(b, sizeof b, "%d %d %d %d", i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
        return b;
    }
};

// Reads one case per line: a kind, its numbers, then the answer under test. Cases too close to
// touching, or to a rounding boundary, are skipped, because there the last bits of the arithmetic
// decide. For boxes the right and bottom bounds are rounded and then reduced by 1, since the
// stored edges are inclusive: a bound of 108.4 gives 108, then 107. The ellipse check works one
// way: a clear overlap must be reported, while an extra report is accepted. The script ends with
// counts per kind, the number of mismatches and up to ten of them.
const char* const GEOS_MODEL = R"PY(
import sys, math
from shapely.geometry import Polygon, Point, LineString, box
from shapely import affinity
M = 1e-3
bad = []
counts = {}
def note(kind, ok, line):
    counts[kind] = counts.get(kind, 0) + 1
    if not ok: bad.append(kind + ': ' + line.strip())
def poly(v): return Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])])
def apart(a, b):  # 1 clearly overlapping, 0 clearly apart, None too close to touching
    if a.distance(b) > M: return 0
    if a.buffer(-M).intersects(b.buffer(-M) if b.area > 0 else b): return 1
    return None
for line in open(sys.argv[1]):
    p = line.split(); k = p[0]; v = [float(t) for t in p[1:]]
    if k == 'bbox':  # mode x y sx sy angle bl bt br bb ox oy  -> local corners from the sprite box
        mode = v[0]; x, y, sx, sy, ang = v[1:6]; bl, bt, br, bb, ox, oy = v[6:12]; got = v[12:16]
        X0 = (bl - ox) * sx; X1 = (br - ox + 1) * sx; Y0 = (bt - oy) * sy; Y1 = (bb - oy + 1) * sy
        t = ang * math.pi / 180; c = math.cos(t); s = math.sin(t)
        pg = affinity.affine_transform(Polygon([(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1)]), [c, s, -s, c, x, y])
        b = pg.bounds
        if mode == 0:
            near = any(abs(q - math.floor(q) - 0.5) < M for q in b); R = lambda q: round(q)
        else:
            near = any(abs(q - round(q)) < M for q in b); R = lambda q: math.trunc(q)
        if near: continue
        want = [R(b[0]), R(b[1]), R(b[2]) - 1, R(b[3]) - 1]
        note('bbox', want == [int(g) for g in got], line)
    elif k == 'obb':
        a = poly(v[0:8]); b = poly(v[8:16]); r = apart(a, b)
        if r is not None: note('obb', r == int(v[16]), line)
    elif k == 'rect':
        a = poly(v[0:8]); b = box(min(v[8], v[10]), min(v[9], v[11]), max(v[8], v[10]), max(v[9], v[11])); r = apart(a, b)
        if r is not None: note('rect', r == int(v[12]), line)
    elif k == 'seg':
        a = poly(v[0:8]); s = LineString([(v[8], v[9]), (v[10], v[11])])
        if s.distance(a) > M: note('seg', int(v[12]) == 0, line)
        elif s.intersection(a.buffer(-M)).length > M: note('seg', int(v[12]) == 1, line)
    elif k == 'point':
        a = poly(v[0:8]); q = Point(v[8], v[9]); d = a.exterior.distance(q)
        if d > M: note('point', a.contains(q) == bool(int(v[10])), line)
    elif k == 'ellipse':  # the two-axis test may only report more than the true overlap
        a = poly(v[0:8]); cx = (v[8] + v[10]) / 2; cy = (v[9] + v[11]) / 2
        rx = abs(v[8] - v[10]) / 2; ry = abs(v[9] - v[11]) / 2
        e = affinity.scale(Point(cx, cy).buffer(1, 256), rx, ry)
        if e.distance(a) <= 0.05 and e.buffer(-0.05).intersects(a): note('ellipse', int(v[12]) == 1, line)
print('counts', ' '.join('%s=%d' % kv for kv in sorted(counts.items())))
print('bad', len(bad))
for b in bad[:10]: print(b)
)PY";

// Writes the four corners as eight numbers, each with a space in front so that the text can follow
// a kind name or another box directly. Seventeen digits bring the same double back in Python, so
// both sides judge identical shapes.
std::string obb_text(const OrientedBox& o)
{
    std::string s;
    char b[48];
    for (double c : o.c) {
        std::snprintf(b, sizeof b, " %.17g", c);
        s += b;
    }
    return s;
}

}  // namespace

// Random rotated and scaled boxes: the bounding box in both rounding modes equals the rounded
// bounds GEOS gives for the turned sprite box, and every oriented test agrees with GEOS wherever
// the shapes are more than 1e-3 from touching.
TEST_F(Shapes, RandomBoxesAgreeWithGeos)
{
    // The fixed seed makes a run repeatable, so a failing line can be produced again.
    std::mt19937 rng(4242);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // The size lies between 0.25 and 3, so it is not near zero, and about a quarter of the scales
    // are negative to cover mirrored boxes whose corners swap sides.
    auto scale = [&]() {
        const float s = float(real(0.25, 3.0));
        return rng() % 4 == 0 ? -s : s;
    };
    std::ostringstream out;
    char line[512];
    for (int n = 0; n < 10000; ++n) {
        const int mode = n % 2;  // 0 rounding, 1 truncation
        // Truncation needs the tree option on and the rounding option off. The flags are set ahead
        // of make, which computes the box at once.
        g_option_flags = mode ? (1u << OPTION_COLLISION_TREE) : 0;
        Sprite* s = sprite_get(2);
        // Right and bottom are filled in below from left and top. The added extent is a whole
        // number from 0 to 29, and with inclusive edges that makes a box 1 to 30 pixels in each
        // direction, not an empty one.
        s->box = {int32_t(real(-5, 5)), int32_t(real(-5, 5)), 0, 0};
        s->box.right = s->box.left + int32_t(real(0, 30));
        s->box.bottom = s->box.top + int32_t(real(0, 30));
        s->origin_x = int32_t(real(-10, 20));
        s->origin_y = int32_t(real(-10, 20));
        s->separating_axis = true;
        auto a = make(2, float(real(0, 300)), float(real(0, 300)), scale(), scale(), float(real(-360, 360)));
        auto b = make(2, float(real(0, 300)), float(real(0, 300)), scale(), scale(), float(real(-360, 360)));
        // Nine digits are enough to restore a float exactly. The order must match what the model
        // unpacks by position: mode, placement, sprite box, origin, then the computed box as the
        // last four numbers.
        std::snprintf(line, sizeof line, "bbox %d %.9g %.9g %.9g %.9g %.9g %d %d %d %d %d %d %s\n", mode,
                      double(a->x), double(a->y), double(a->scale_x), double(a->scale_y), double(a->angle),
                      s->box.left, s->box.top, s->box.right, s->box.bottom, s->origin_x, s->origin_y,
                      box_text(a.get()).c_str());
        out << line;
        const OrientedBox oa = instance_obb(a.get()), ob = instance_obb(b.get());
        // The result goes last on the line, as 0 or 1, where the model looks for it after the
        // sixteen coordinates.
        out << "obb" << obb_text(oa) << obb_text(ob) << ' ' << obb_overlap_obb(oa, ob) << '\n';
        // The two corners are deliberately left unordered, so x1 may exceed x2. The tests must
        // cope with that, and the model sorts the rectangle's corners itself. The range goes 20
        // beyond the instance positions on both sides.
        const double x1 = real(-20, 320), y1 = real(-20, 320), x2 = real(-20, 320), y2 = real(-20, 320);
        std::snprintf(line, sizeof line, " %.17g %.17g %.17g %.17g", x1, y1, x2, y2);
        out << "rect" << obb_text(oa) << line << ' ' << obb_overlap_rect(oa, x1, y1, x2, y2) << '\n';
        out << "seg" << obb_text(oa) << line << ' ' << obb_overlap_segment(oa, x1, y1, x2, y2) << '\n';
        out << "ellipse" << obb_text(oa) << line << ' ' << obb_overlap_ellipse(oa, x1, y1, x2, y2) << '\n';
        // The buffer is reused: the point test takes just the first corner, so the four-number
        // text is replaced after its last use.
        std::snprintf(line, sizeof line, " %.17g %.17g", x1, y1);
        out << "point" << obb_text(oa) << line << ' ' << obb_contains_point(oa, x1, y1) << '\n';
    }
    const std::string dir = make_temp_dir("shapes");
    const std::string body = out.str();
    // An assertion that stops the test here keeps the model from running on a file that was not
    // written.
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", body.data(), body.size()));
    std::string result;
    ASSERT_TRUE(python_run_code(GEOS_MODEL, {dir + "/cases.txt"}, result)) << result;
    // The model's whole output is attached, so a failure shows the offending cases with their
    // numbers.
    EXPECT_NE(result.find("bad 0\n"), std::string::npos) << result;
    // Most cases are decided, so the comparison is not empty.
    for (const char* kind : {"bbox=", "obb=", "rect=", "seg=", "point=", "ellipse="})
        EXPECT_NE(result.find(kind), std::string::npos) << result;
}

// The small cases of the shapes, and hostile reals, in one table.
TEST_F(Shapes, SmallAndHostileCases)
{
    // A plain function pointer accepts lambdas without captures only, so each case builds its own
    // instances and constants.
    struct Case {
        const char* name;
        void (*run)();
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    (void)inf;
    (void)nan;
    // Traces for the rows without a body of their own: at (100.4, 50.6) with origin 8 the edges
    // are 92.4, 42.6, 108.4 and 58.6, which round to 92, 43, 108 and 59; taking 1 off the last two
    // gives 107 and 58. With scale -1 the left edge lands at 108.4 and the right at 92.4, so they
    // must be swapped before the 1 is taken off. Without a sprite, -3.2 becomes -3, towards zero.
    const Case cases[] = {
        {"rounding: the 16 x 16 sprite at (100.4, 50.6)",
         [] { EXPECT_EQ(box_text(make(0, 100.4f, 50.6f).get()), "92 43 107 58"); }},
        {"truncation with the tree on and keep-rounding off",
         [] {
             g_option_flags = 1u << OPTION_COLLISION_TREE;
             // The top edge 42.6 is cut to 42 and the bottom edge 58.6 to 58, less 1, while 92.4
             // and 108.4 come out the same in both modes.
             EXPECT_EQ(box_text(make(0, 100.4f, 50.6f).get()), "92 42 107 57");
             g_option_flags |= 1u << OPTION_BBOX_ROUNDING;
             EXPECT_EQ(box_text(make(0, 100.4f, 50.6f).get()), "92 43 107 58");
             // The cases share one fixture run, so flags left set here would change the boxes in
             // the rows that follow.
             g_option_flags = 0;
         }},
        {"scale -1 keeps the width: corners swap before right and bottom decrease",
         [] { EXPECT_EQ(box_text(make(0, 100.4f, 50.6f, -1, -1).get()), "92 43 107 58"); }},
        {"no collision sprite: the box is the truncated position",
         [] { EXPECT_EQ(box_text(make(-1, 10.7f, -3.2f).get()), "10 -3 10 -3"); }},
        {"a point at right + 1 is outside, at right inside",
         [] {
             auto i = make(0, 100, 100);  // box 92..107
             EXPECT_TRUE(instance_collide_point(i.get(), 107.0f, 100.0f, false));
             EXPECT_FALSE(instance_collide_point(i.get(), 108.0f, 100.0f, false));
             EXPECT_TRUE(instance_collide_point(i.get(), 92.0f, 92.0f, false));
             // The point is not rounded up to 92 before it is compared.
             EXPECT_FALSE(instance_collide_point(i.get(), 91.9f, 100.0f, false));
         }},
        {"oriented boxes touching along an edge are separated",
         [] {
             // Corners are x, y pairs. The diamonds a and b share the edge from (1, 2) to (2, 1),
             // on the line x + y = 3; c has that edge moved to x + y = 2.9 and so reaches into a.
             OrientedBox a{{0, 1, 1, 0, 2, 1, 1, 2}}, b{{1, 2, 2, 1, 3, 2, 2, 3}}, c{{0.9, 2, 2, 0.9, 3, 2, 2, 3}};
             EXPECT_FALSE(obb_overlap_obb(a, b));
             EXPECT_FALSE(obb_overlap_obb(b, a));
             EXPECT_TRUE(obb_overlap_obb(a, c));
             EXPECT_FALSE(obb_overlap_rect(a, 2, 0, 3, 3));  // touches the corner at x = 2
             EXPECT_FALSE(obb_contains_point(a, 1, 0));      // a corner is not inside
         }},
        {"two separating-axis instances that only touch do not collide; nudged together they do",
         [] {
             auto a = make(1, 100, 100);
             // Each box extends 8 from its centre, so a ends at 108 where b begins, while c begins
             // at 107 and overlaps a by one.
             auto b = make(1, 116, 100);
             auto c = make(1, 115, 100);
             EXPECT_FALSE(instance_collide_instance(a.get(), b.get(), false));
             EXPECT_TRUE(instance_collide_instance(a.get(), c.get(), false));
             // An instance does not collide with itself, although its box coincides with itself.
             EXPECT_FALSE(instance_collide_instance(a.get(), a.get(), false));
         }},
        {"a line with x1 > x2 is reversed before clipping; a line above the box is rejected",
         [] {
             auto i = make(0, 100, 100);  // box 92..107 x 92..107
             EXPECT_TRUE(instance_collide_line(i.get(), 200, 100, 0, 100, false));
             // This line also runs from right to left; it passes through (100, 100), the middle of
             // the box.
             EXPECT_TRUE(instance_collide_line(i.get(), 120, 80, 80, 120, false));
             EXPECT_FALSE(instance_collide_line(i.get(), 0, 50, 200, 80, false));
             // The lower end reaches y = 91, one short of the top edge at 92.
             EXPECT_FALSE(instance_collide_line(i.get(), 200, 50, 0, 91, false));
         }},
        {"rectangles and ellipses: normalised, box-rejected, degenerate ellipse as a rectangle",
         [] {
             auto i = make(0, 100, 100);
             // The corners are given in reverse; once ordered they span 107 to 110 and share the
             // last pixel, 107, with the box.
             EXPECT_TRUE(instance_collide_rect(i.get(), 110, 110, 107, 107, false));
             EXPECT_FALSE(instance_collide_rect(i.get(), 108, 108, 120, 120, false));
             // The ellipse bounded by 60..100 reaches the box's corner (92, 92) only barely: its
             // centre lies outside both ranges and no box corner lies inside it.
             EXPECT_FALSE(instance_collide_ellipse(i.get(), 60, 60, 93, 93, false));
             // The centre is (85, 85) with radius 25, so the box corner (92, 92), about 9.9 away,
             // lies inside. With the bound at 93 the radius is 16.5 and the same corner is about
             // 21.9 away.
             EXPECT_TRUE(instance_collide_ellipse(i.get(), 60, 60, 110, 110, false));
             EXPECT_TRUE(instance_collide_ellipse(i.get(), 100, 50, 100.2f, 150, false));
         }},
        {"NaN, infinities and 1e30 give a defined box and meet nothing they should not",
         [] {
             // 1e30 is finite but far beyond int32, so it tests the conversion range where NaN and
             // the infinities test the special values.
             const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
             for (int mode = 0; mode < 2; ++mode) {
                 g_option_flags = mode ? (1u << OPTION_COLLISION_TREE) : 0;
                 for (float v : bad) {
                     // One field at a time is spoiled on a fresh instance, so a failure points to
                     // a single cause.
                     for (int field = 0; field < 5; ++field) {
                         auto i = make(0, 100, 100);
                         float* f[] = {&i->x, &i->y, &i->scale_x, &i->scale_y, &i->angle};
                         *f[field] = v;
                         // make has already computed a box from good values, so the instance is
                         // marked stale again to have the bad value enter the calculation. The
                         // collision results after it are discarded: what matters is that the
                         // calls finish.
                         i->flags |= INSTANCE_BBOX_STALE;
                         instance_bbox_update(i.get(), false);
                         (void)instance_collide_point(i.get(), 100, 100, true);
                         (void)instance_collide_line(i.get(), 0, 0, 200, 200, true);
                         (void)instance_collide_ellipse(i.get(), 0, 0, 200, 200, true);
                         auto other = make(1, 100, 100);
                         (void)instance_collide_instance(i.get(), other.get(), true);
                     }
                     // Here the instance is sound and the bad values arrive as arguments of the
                     // query instead.
                     auto i = make(0, 100, 100);
                     EXPECT_FALSE(instance_collide_point(i.get(), std::numeric_limits<float>::quiet_NaN(), 100, false));
                     // v != v holds for NaN alone, so this demands a miss for a NaN rectangle and
                     // leaves the result open for the other values.
                     EXPECT_FALSE(instance_collide_rect(i.get(), v, v, v, v, false) && v != v);
                     (void)instance_collide_line(i.get(), v, 0, -v, 200, false);
                     (void)instance_collide_ellipse(i.get(), v, v, 0, 0, false);
                 }
             }
             g_option_flags = 0;
             EXPECT_EQ(real_to_int32_round(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
             EXPECT_EQ(real_to_int32_round(1e30), INT32_MIN);
             // Halves go to the even neighbour: 2.5 gives 2, -2.5 gives -2 and 3.5 gives 4.
             EXPECT_EQ(real_to_int32_round(2.5), 2);
             EXPECT_EQ(real_to_int32_round(-2.5), -2);
             EXPECT_EQ(real_to_int32_round(3.5), 4);
             // The input is slightly above the largest int32 but rounds to it, so the range limit
             // applies to the rounded value.
             EXPECT_EQ(real_to_int32_round(2147483647.4), 2147483647);
         }},
    };
    for (const Case& c : cases) {
        // The checks sit inside lambdas, so the trace adds the name of the row to a failure
        // message.
        SCOPED_TRACE(c.name);
        c.run();
    }
}
