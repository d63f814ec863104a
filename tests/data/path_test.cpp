// tests/data/path_test.cpp: paths (generation, lengths, positions, edits), the path store, the PATH chunk and the path built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/path.h"
#include "data/path_builtins.h"
#include "data/path_store.h"
#include "io/binary_stream.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/path_writer.h"
#include "tests/support/hook_table_scope.h"

// Builds paths from point lists, from data files and from older saved streams, then compares what
// the path code generates with hand-worked values or with results from Python scripts. The list
// helpers turn a path's arrays into Python literals, which python() runs inside a script; most
// scripts assert their checks and print ok only at the end. Tests on plain paths create and
// destroy their own, while the store tests share the global path store and error state, so their
// fixture clears the store around each test. Within a test the steps build on each other, and
// their order matters.
extern bool g_no_dialogs;

namespace {

struct Pt {
    float x, y, s;
};

// Returns a path that the caller ends with path_destroy. Kind, closed and precision are written
// straight into the fields, so the setters' range limits do not apply here. With no points nothing
// is added and the path stays empty.
Path* make(std::vector<Pt> points, int kind, bool closed, int precision = 4)
{
    Path* p = new Path;
    path_init(p);
    p->kind = kind;
    p->closed = closed;
    p->precision = precision;
    // Adding a point also regenerates the path, so the settings above must be in place first.
    // After the last point the generated array and the lengths are ready to read without another
    // call.
    for (const Pt& q : points) path_add_point(p, q.x, q.y, q.s);
    return p;
}

std::string python(const std::string& code)
{
    std::string out;
    // EXPECT is used because ASSERT cannot return from a function that gives a value. After a
    // failure the output is still returned, so the caller's own comparison runs as well.
    EXPECT_TRUE(python_run_code(code, {}, out)) << code;
    return out;
}

std::string list_of(const std::vector<double>& v)
{
    std::ostringstream s;
    // Nine significant digits are enough for a float to survive the trip to text and back
    // unchanged, which the exact comparisons in the scripts rely on. The trailing comma is legal
    // in a Python list, and no values give an empty list.
    s.precision(9);
    s << "[";
    for (double d : v) s << d << ",";
    s << "]";
    return s.str();
}

// Writes the control points as (x, y, speed) tuples, so a script can use one index, 0 to 2, for
// position and speed alike.
std::string control_list(const Path* p)
{
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (int i = 0; i < p->control_count; ++i)
        s << "(" << p->control[i].x << "," << p->control[i].y << "," << p->control[i].speed << "),";
    s << "]";
    return s.str();
}

// Same tuple layout as control_list, so scripts can compare the two directly. The distance of a
// generated point is left out; the interpolation test collects it separately.
std::string generated_list(const Path* p)
{
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (int i = 0; i < p->generated_count; ++i)
        s << "(" << p->generated[i].x << "," << p->generated[i].y << "," << p->generated[i].speed << "),";
    s << "]";
    return s.str();
}

TEST(Path, EdgeCases)
{
    // Empty path.
    Path* empty = make({}, PATH_STRAIGHT, true);
    // With nothing to interpolate the position is the origin at speed 100, not speed 0.
    const PathPosition e = path_position_at(empty, 0.5f);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_EQ(e.y, 0.0f);
    EXPECT_EQ(e.speed, 100.0f);
    EXPECT_EQ(path_length(empty), 0.0f);
    path_destroy(empty);

    // Closed square: five generated points, length 400.
    Path* square = make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, PATH_STRAIGHT, true);
    // The fifth point is a copy of the first that closes the loop, giving four legs of 100.
    EXPECT_EQ(square->generated_count, 5);
    EXPECT_EQ(path_length(square), 400.0f);
    // Weighting divides a leg's length by its mean speed over 100, so at speed 100 throughout it
    // equals the plain length.
    EXPECT_EQ(path_weighted_length(square), 400.0f);
    path_destroy(square);

    // Smooth open three points, precision 1: C0, (C0 + 6 C1 + C2) / 8, C2.
    Path* smooth = make({{0, 0, 100}, {80, 40, 50}, {160, 0, 10}}, PATH_SMOOTH, false, 1);
    ASSERT_EQ(smooth->generated_count, 3);
    // The leg runs from the midpoint of C0 and C1 to the midpoint of C1 and C2 with C1 as its
    // control point. At t = 1/2 the weights 1/4, 1/2, 1/4 turn into (C0 + 6 C1 + C2) / 8, here x =
    // 640 / 8 = 80, y = 240 / 8 = 30 and speed = 410 / 8 = 51.25.
    EXPECT_FLOAT_EQ(smooth->generated[1].x, (0 + 6 * 80 + 160) / 8.0f);
    EXPECT_FLOAT_EQ(smooth->generated[1].y, (0 + 6 * 40 + 0) / 8.0f);
    EXPECT_FLOAT_EQ(smooth->generated[1].speed, (100 + 6 * 50 + 10) / 8.0f);
    EXPECT_EQ(smooth->generated[2].x, 160.0f);
    // Precision 0: only the ends (open); closed, there is no first point to copy.
    path_set_precision(smooth, 0);
    EXPECT_EQ(smooth->generated_count, 2);
    path_set_closed(smooth, true);
    EXPECT_EQ(smooth->generated_count, 0);
    // Control points exist but none were generated, so a position query answers 0, as for an empty
    // path. Queries read the generated points, not the control points.
    EXPECT_EQ(path_x_at(smooth, 0.5f), 0.0f);

    // The setter limits precision to 0..8: 12 becomes 8 and -3 becomes 0.
    path_set_precision(smooth, 12);
    EXPECT_EQ(path_precision(smooth), 8);
    path_set_precision(smooth, -3);
    EXPECT_EQ(path_precision(smooth), 0);
    // The path was smooth, so reading 0 back shows that an unknown kind falls back to straight
    // rather than leaving the old kind in place or being cut to the nearest valid one.
    path_set_kind(smooth, 5);
    EXPECT_EQ(path_kind(smooth), 0);
    path_set_kind(smooth, -1);
    EXPECT_EQ(path_kind(smooth), 0);
    path_destroy(smooth);

    // Open two points: midpoint interpolates speed; closed (the default) doubles back.
    Path* two = make({{0, 0, 100}, {10, 0, 50}}, PATH_STRAIGHT, false);
    PathPosition m = path_position_at(two, 0.5f);
    EXPECT_EQ(m.x, 5.0f);
    EXPECT_EQ(m.y, 0.0f);
    EXPECT_EQ(m.speed, 75.0f);
    // Positions outside 0..1 are held at the ends: -1 gives the first point and 1.5 the last, with
    // no wrap-around.
    EXPECT_EQ(path_x_at(two, -1.0f), 0.0f);
    EXPECT_EQ(path_x_at(two, 1.5f), 10.0f);
    path_set_closed(two, true);
    // Closing adds the way back, 10 out and 10 home. Half of 20 is then the second point itself,
    // hence x = 10 and its own speed of 50 below.
    EXPECT_EQ(path_length(two), 20.0f);
    m = path_position_at(two, 0.5f);
    EXPECT_EQ(m.x, 10.0f);
    EXPECT_EQ(m.speed, 50.0f);
    path_destroy(two);

    // A single point, and points that all coincide (length 0): the first point.
    Path* one = make({{7, 8, 30}}, PATH_SMOOTH, false);
    EXPECT_EQ(path_x_at(one, 0.7f), 7.0f);
    EXPECT_EQ(path_speed_at(one, 0.7f), 30.0f);
    path_destroy(one);
}

TEST(Path, PointEditsAndCapacity)
{
    Path* p = make({}, PATH_STRAIGHT, false);
    EXPECT_EQ(path_add_point(p, 1, 1, 100), 0);
    EXPECT_EQ(p->control_capacity, 6);  // new count + 5
    path_insert_point(p, 0, 0, 0, 100);
    path_insert_point(p, 2, 2, 2, 100);  // count: appends
    path_insert_point(p, 5, 9, 9, 100);  // ignored
    path_insert_point(p, -1, 9, 9, 100);
    // Insertion accepts indices 0 to count. The list went (1,1), then (0,0),(1,1), then
    // (0,0),(1,1),(2,2); 5 and -1 changed nothing.
    ASSERT_EQ(path_point_count(p), 3);
    EXPECT_EQ(path_get_point(p, 2).x, 2.0f);
    // Index 3 equals the count, which is valid for an insert but not for a change.
    path_change_point(p, 3, 9, 9, 9);  // ignored
    path_change_point(p, 1, 5, 0, 100);
    path_delete_point(p, 7);  // ignored
    path_delete_point(p, 0);
    ASSERT_EQ(path_point_count(p), 2);
    EXPECT_EQ(path_get_point(p, 0).x, 5.0f);
    // Changing the middle point and deleting the first leaves (5,0) and (2,2), so the one leg has
    // dx = 3 and dy = 2. The path is open, so there is no return leg.
    EXPECT_EQ(path_length(p), std::sqrt(9.0f + 4.0f));
    // An index out of range yields a reference to one shared default point, which is why addresses
    // are compared and not just values. Callers therefore get a usable reference but must not take
    // it for a point of this path.
    const PathControlPoint& d = path_get_point(p, 9);
    EXPECT_EQ(&d, &g_path_default_point);
    EXPECT_EQ(d.speed, 100.0f);
    // Appending a path to itself doubles its points.
    path_append(p, p);
    // Source and target are the same object here, so the append has to cope with a count and an
    // array that change while it copies: 2 points become 4, not an endless run.
    EXPECT_EQ(path_point_count(p), 4);
    path_append(p, nullptr);
    EXPECT_EQ(path_point_count(p), 4);
    path_reverse(p);
    // The doubled list has x values 5, 2, 5, 2; reversed, it starts with 2.
    EXPECT_EQ(path_get_point(p, 0).x, 2.0f);
    path_clear(p);
    EXPECT_EQ(path_point_count(p), 0);
    // Clearing gives up the storage too, not only the count, so a later add starts again from zero
    // capacity.
    EXPECT_EQ(p->control_capacity, 0);
    EXPECT_EQ(path_length(p), 0.0f);
    path_destroy(p);
}

// Axis-aligned straight paths: every leg is exact, so the length equals the exact sum.
TEST(Path, StraightLengthsMatchExactSums)
{
    // The closing legs must be axis-aligned as well, since the shapes run both open and closed.
    // The first shape measures 3 + 4.5 + 13 + 4.5 = 25 open, and 35 with the leg from (-10,0) back
    // to (0,0). Keep this property when adding a shape, or the script's own assert stops it.
    const std::vector<std::vector<Pt>> shapes = {
        {{0, 0, 100}, {3, 0, 100}, {3, 4.5f, 50}, {-10, 4.5f, 25}, {-10, 0, 100}},
        {{0.25f, 0, 100}, {0.25f, 1000.5f, 100}, {700.75f, 1000.5f, 100}, {700.75f, 0, 100}},
        {{-5, -5, 200}, {-5, 5, 100}, {5, 5, 100}, {5, -5, 100}, {-4, -5, 100}},
    };
    for (const auto& shape : shapes)
        for (bool closed : {false, true}) {
            Path* p = make(shape, PATH_STRAIGHT, closed);
            std::vector<double> xs, ys;
            for (const Pt& q : shape) {
                xs.push_back(q.x);
                ys.push_back(q.y);
            }
            // Fractions hold the coordinates without rounding. As one of dx and dy is zero on
            // every leg, the sum |dx| + |dy| is the true length and no square root is needed.
            const std::string out = python(
                "from fractions import Fraction as F\n"
                "xs=" + list_of(xs) + "\nys=" + list_of(ys) + "\nclosed=" + (closed ? "True" : "False") + "\n"
                "pts=list(zip(xs,ys))\n"
                "pts=pts+[pts[0]] if closed else pts\n"
                "assert all(a[0]==b[0] or a[1]==b[1] for a,b in zip(pts,pts[1:]))\n"
                "print(float(sum(abs(F(a[0])-F(b[0]))+abs(F(a[1])-F(b[1])) for a,b in zip(pts,pts[1:]))))\n");
            // Compared without a tolerance: the totals are small multiples of a quarter, which a
            // float holds exactly.
            EXPECT_EQ(double(path_length(p)), std::stod(out)) << out;
            path_destroy(p);
        }
}

// Every generated point of a smooth path lies on its leg's quadratic curve at a dyadic
// parameter, in curve order, and the legs follow each other.
TEST(Path, SmoothPointsLieOnTheirCurves)
{
    const std::vector<Pt> shape = {{0, 0, 100}, {200, 50, 60}, {260, 300, 20}, {-40, 180, 140}, {10, 90, 100}};
    for (bool closed : {false, true})
        for (int precision : {1, 3, 8}) {
            Path* p = make(shape, PATH_SMOOTH, closed, precision);
            // For an open path the two end points are taken off first, for a closed one the final
            // copy of the first point. Each leg then consumes points from the front of the list
            // while they match its curve at some k / 2^precision with rising t; at precision 3
            // that means eighths from 1/8 to 7/8. A point that does not fit ends the leg and is
            // tried on the next one. Every leg must consume at least one point and none may be
            // left over.
            const std::string out = python(
                "C=" + control_list(p) + "\nG=" + generated_list(p) + "\nclosed=" + (closed ? "True" : "False") + "\n"
                "prec=" + std::to_string(precision) + "\n"
                "n=len(C)\n"
                "def mid(a,b): return tuple((a[k]+b[k])/2 for k in range(3))\n"
                "legs=range(1,n+1) if closed else range(1,n-1)\n"
                "g=list(G)\n"
                "if not closed:\n"
                "  assert g.pop(0)==C[0]\n"
                "  assert g.pop()==C[-1]\n"
                "else:\n"
                "  assert g.pop()==G[0]\n"
                "for i in legs:\n"
                "  P0=mid(C[(i-1)%n],C[i%n]); P1=C[i%n]; P2=mid(C[i%n],C[(i+1)%n])\n"
                "  last=0.0\n"
                "  while g:\n"
                "    q=g[0]; found=None\n"
                "    for k in range(1,2**prec):\n"
                "      t=k/2**prec\n"
                "      b=[(1-t)**2*P0[c]+2*t*(1-t)*P1[c]+t*t*P2[c] for c in range(3)]\n"
                "      if all(abs(b[c]-q[c])<=1e-4*max(1,abs(b[c])) for c in range(3)): found=t; break\n"
                "    if found is None or found<=last: break\n"
                "    last=found; g.pop(0)\n"
                "  assert last>0, (i, g[:1])\n"
                "assert not g, g\n"
                "print('ok')\n");
            EXPECT_EQ(out, "ok\n") << "closed " << closed << " precision " << precision;
            path_destroy(p);
        }
}

TEST(Path, PositionMatchesInterpolationOverDistances)
{
    Path* p = make({{0, 0, 100}, {120, 30, 40}, {90, 210, 160}, {-60, 140, 80}}, PATH_SMOOTH, true, 4);
    std::vector<double> ts, xs, ys, ss, gx, gy, gs, gd;
    // The generated points are copied out with their running distances, which serve as the x axis
    // of the interpolation in the script.
    for (int i = 0; i < p->generated_count; ++i) {
        gx.push_back(p->generated[i].x);
        gy.push_back(p->generated[i].y);
        gs.push_back(p->generated[i].speed);
        gd.push_back(p->generated[i].distance);
    }
    // Steps of 1/64 are exact in a float, so both sides start from the same t. The range includes
    // both 0 and 1.
    for (int k = 0; k <= 64; ++k) {
        const float t = float(k) / 64.0f;
        const PathPosition q = path_position_at(p, t);
        ts.push_back(t);
        xs.push_back(q.x);
        ys.push_back(q.y);
        ss.push_back(q.speed);
    }
    // np.interp treats x, y and speed as piecewise linear functions of the distance along the
    // path, read at t times the length. Both factors are float32 so that the product is rounded as
    // a float.
    const std::string out = python(
        "import numpy as np\n"
        "d=np.array(" + list_of(gd) + ")\nts=np.array(" + list_of(ts) + ",dtype=np.float32)\n"
        "L=np.float32(" + std::to_string(double(p->length)) + ")\n"
        "for g,got in ((" + list_of(gx) + "," + list_of(xs) + "),(" + list_of(gy) + "," + list_of(ys) + "),(" +
        list_of(gs) + "," + list_of(ss) + ")):\n"
        "  want=np.interp(ts*L,d,np.array(g))\n"
        "  assert np.allclose(want,np.array(got),rtol=1e-4,atol=1e-3), (want,got)\n"
        "print('ok')\n");
    EXPECT_EQ(out, "ok\n");
    path_destroy(p);
}

TEST(Path, TransformsMatchNumpyOnTheControlPoints)
{
    // The bounding box spans x -30..110 and y 20..140, so the centre is (40, 80). The first point
    // (10, 20) should mirror to x = 70 and scale by (2, -0.5) to (-20, 110).
    const std::vector<Pt> shape = {{10, 20, 100}, {110, 40, 50}, {60, 140, 70}, {-30, 90, 100}};
    struct Case {
        const char* name;
        void (*apply)(Path*);
        const char* numpy;  // maps P (n x 2, about the centre c) to the expected points
    };
    const Case cases[] = {
        {"scale", [](Path* p) { path_scale(p, 2.0f, -0.5f); }, "(P-c)*[2,-0.5]+c"},
        {"rotate", [](Path* p) { path_rotate(p, 30.0f); },
         "np.stack([(P-c)[:,0]*np.cos(a)+(P-c)[:,1]*np.sin(a),(P-c)[:,1]*np.cos(a)-(P-c)[:,0]*np.sin(a)],1)+c"},
        {"mirror", path_mirror, "np.stack([2*c[0]-P[:,0],P[:,1]],1)"},
        {"flip", path_flip, "np.stack([P[:,0],2*c[1]-P[:,1]],1)"},
        {"reverse", path_reverse, "P[::-1]"},
        {"shift", [](Path* p) { path_shift(p, -7.5f, 3.0f); }, "P+[-7.5,3]"},
    };
    for (const Case& c : cases) {
        Path* p = make(shape, PATH_SMOOTH, true);
        // Taken before the edit, because the transforms change the path in place.
        const std::string before = control_list(p);
        c.apply(p);
        // The centre is that of the bounding box, not the mean of the points. The angle a matters
        // only to the rotation, where a point right of the centre moves towards smaller y. Speeds
        // must come through untouched, except that reversing carries them along with their points.
        const std::string out = python(
            "import numpy as np\n"
            "B=np.array(" + before + ",dtype=np.float64)\nA=np.array(" + control_list(p) + ")\n"
            "P=B[:,:2]; a=np.radians(30.0)\n"
            "c=(P.min(0)+P.max(0))/2\n"
            "want=" + c.numpy + "\n"
            "assert np.allclose(A[:,:2],want,rtol=1e-5,atol=1e-3), (A,want)\n"
            "assert np.array_equal(A[:,2], B[::-1,2] if '" + c.name + "'=='reverse' else B[:,2])\n"
            "print('ok')\n");
        EXPECT_EQ(out, "ok\n") << c.name;
        // Generation followed the edit.
        Path* fresh = make({}, PATH_SMOOTH, true);
        // A path built from the edited control points must agree exactly in count and length.
        // Stale generated points would show here, for instance after scaling, which changes the
        // length.
        for (int i = 0; i < p->control_count; ++i) path_add_point(fresh, p->control[i].x, p->control[i].y, p->control[i].speed);
        EXPECT_EQ(fresh->generated_count, p->generated_count) << c.name;
        EXPECT_EQ(fresh->length, p->length) << c.name;
        path_destroy(fresh);
        path_destroy(p);
    }
}

// Gives the store tests an empty store and a fixed link resolver, so the first path added in a
// test gets index 0.
class PathStore : public ::testing::Test {
protected:
    // As a member it is constructed before SetUp replaces the seam and destroyed after TearDown.
    HookTableScope<decltype(g_link_resolver_test_seam)> resolver_scope{g_link_resolver_test_seam};
    void SetUp() override
    {
        // Set before any test body runs, because several of these tests provoke runtime and load
        // errors on purpose.
        g_no_dialogs = true;
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
        path_store_clear();
    }
    void TearDown() override { path_store_clear(); }
};

TEST_F(PathStore, AddDuplicateAssignDelete)
{
    EXPECT_EQ(path_add(), 0);
    // The default name is built from the slot index, so the duplicate in slot 1 becomes __newpath1
    // instead of taking the source's name.
    EXPECT_STREQ(path_name(0), "__newpath0");
    path_add_point(path_get(0), 0, 0, 100);
    path_add_point(path_get(0), 30, 40, 100);
    EXPECT_EQ(path_store_duplicate(0), 1);
    EXPECT_STREQ(path_name(1), "__newpath1");
    // The points are 50 apart (30-40-50 triangle), and a path made by the store starts out closed.
    EXPECT_EQ(path_length(path_get(1)), 100.0f);  // closed: there and back
    EXPECT_EQ(path_store_duplicate(5), -1);
    EXPECT_EQ(path_find("__newpath1"), 1);
    EXPECT_EQ(path_find(nullptr), -1);

    EXPECT_TRUE(path_store_delete(1));
    EXPECT_FALSE(path_store_delete(1));
    EXPECT_FALSE(path_exists(1));
    EXPECT_STREQ(path_name(1), "");
    EXPECT_EQ(path_find("__newpath1"), -1);
    // Deleting empties the slot without moving later ones: the count stays 2 while only 1 slot is
    // filled. Indices held elsewhere stay valid this way, but loops up to the count must expect
    // empty slots.
    EXPECT_EQ(path_count(), 2);
    EXPECT_EQ(path_filled_count(), 1);

    // Assigning into the empty slot makes a new path there.
    EXPECT_TRUE(path_store_assign(1, 0));
    EXPECT_EQ(path_point_count(path_get(1)), 2);
    // Index 2 equals the count; assigning can fill an existing slot but does not grow the store.
    EXPECT_FALSE(path_store_assign(2, 0));   // destination out of range
    EXPECT_FALSE(path_store_assign(1, 7));   // source missing
    // Reset first so that the check below counts only the error from assigning a path to itself.
    g_error_shown = 0;
    EXPECT_FALSE(path_store_assign(0, 0));   // itself: a runtime error
    EXPECT_EQ(g_error_shown, 1);
    EXPECT_EQ(path_point_count(path_get(0)), 2);
}

TEST_F(PathStore, ChunkReadsBackWhatTheWriterWrote)
{
    // Covers 9 precisions, 2 kinds and open or closed, 36 paths, plus an empty slot and a path
    // without points, 38 entries in all.
    std::vector<datafile::PathDesc> descs;
    for (int precision = 0; precision <= 8; ++precision)
        for (int kind = 0; kind <= 1; ++kind)
            for (bool closed : {false, true}) {
                datafile::PathDesc d;
                d.name = "p" + std::to_string(precision) + "_" + std::to_string(kind) + (closed ? "c" : "o");
                d.kind = kind;
                d.closed = closed;
                d.precision = precision;
                // The last x equals the precision, so paths that differ only in precision also
                // have different points.
                d.points = {{0, 0, 100}, {64.5f, -10, 50}, {100, 80, 150}, {float(precision), 33, 100}};
                descs.push_back(d);
            }
    datafile::PathDesc blank;
    blank.empty = true;
    // Placed in the middle so that the paths behind it prove an empty slot keeps its index on
    // loading.
    descs.insert(descs.begin() + 3, blank);
    datafile::PathDesc none;
    none.name = "no_points";
    descs.push_back(none);

    std::vector<uint8_t> bytes = datafile::build_with_paths(load_fixture::sample_game(), descs);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    ASSERT_EQ(path_count(), int32_t(descs.size()));
    for (size_t i = 0; i < descs.size(); ++i) {
        const datafile::PathDesc& d = descs[i];
        const Path* p = path_get(int32_t(i));
        if (d.empty) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr) << d.name;
        EXPECT_STREQ(path_name(int32_t(i)), d.name.c_str());
        EXPECT_EQ(path_find(d.name.c_str()), int32_t(i));
        EXPECT_EQ(p->kind, d.kind);
        EXPECT_EQ(path_closed(p), d.closed);
        EXPECT_EQ(p->precision, d.precision);
        ASSERT_EQ(p->control_count, int32_t(d.points.size()));
        // Coordinates are compared exactly, since floats should pass through the file unchanged.
        for (size_t k = 0; k < d.points.size(); ++k) {
            EXPECT_EQ(p->control[k].x, d.points[k].x);
            EXPECT_EQ(p->control[k].y, d.points[k].y);
            EXPECT_EQ(p->control[k].speed, d.points[k].speed);
        }
        // Generated as a path built point by point.
        Path* same = make({}, d.kind, d.closed, d.precision);
        // Loading and adding point by point must end in the same generated data, so the counts and
        // both lengths are compared for equality rather than within a tolerance.
        for (const auto& q : d.points) path_add_point(same, q.x, q.y, q.speed);
        EXPECT_EQ(p->generated_count, same->generated_count) << d.name;
        EXPECT_EQ(p->length, same->length) << d.name;
        EXPECT_EQ(p->weighted_length, same->weighted_length) << d.name;
        path_destroy(same);
    }
    EXPECT_EQ(path_length(path_get(path_find("no_points"))), 0.0f);
}

TEST_F(PathStore, BrokenChunksAreLoadErrors)
{
    datafile::PathDesc d;
    d.name = "a";
    d.points = {{0, 0, 100}, {1, 1, 100}};
    struct Case {
        const char* name;
        // With a single path its record follows the one-entry table directly, so small word
        // indices reach the count, the record offset and the fields inside the record.
        uint32_t word;   // word index inside the chunk to rewrite
        uint32_t value;  // absolute value, or added to the chunk size when `from_size`
        bool from_size;
        const char* expect;
    };
    // The name offset is 15 below the largest int32, so adding a length to it in signed 32-bit
    // arithmetic would overflow. Such a value has to be refused like a plainly distant one.
    const Case cases[] = {
        {"count past the chunk", 0, 1000, false, "PATH chunk lists"},
        {"record past the file", 1, 0, true, "path record lies outside"},
        {"points past the file", 6, 0x10000000, false, "points of a path"},
        {"name past the file", 2, 0x7FFFFFF0, false, "name of a path"},
    };
    for (const Case& c : cases) {
        datafile::Manifest m;
        // The file is built anew for each case, so one damaged word does not carry over into the
        // next.
        std::vector<uint8_t> bytes = datafile::build_with_paths(load_fixture::sample_game(), {d}, &m);
        uint32_t at = 0;
        for (const auto& ch : m.chunks)
            if (ch.tag == "PATH") at = ch.offset;
        // Zero means the chunk was not found; writing at that offset would damage the start of the
        // file instead.
        ASSERT_NE(at, 0u);
        // Words are 4 bytes, so word 6 lies 24 bytes in. With from_size the value is added to the
        // size of the whole file: 0 then gives the first offset past its end.
        datafile::poke_u32(bytes, at + 4 * c.word, c.from_size ? uint32_t(bytes.size()) + c.value : c.value);
        EXPECT_FALSE(load_fixture::load(bytes)) << c.name;
        // Checking the message shows that the load failed at the intended test and not at some
        // other one.
        EXPECT_NE(std::string(load_error_text()).find(c.expect), std::string::npos) << c.name << ": " << load_error_text();
    }
}

// The older saved path stream as python's struct and zlib write it from its layout: version 420
// holds the slots one after another, 800 each slot in a compressed block (an int32 length, then
// a zlib stream); a filled slot holds its name and a path of version 530 with double reals.
TEST_F(PathStore, OlderStreamWrittenByPython)
{
    // The '<' formats are little-endian without padding. The slot 'first' takes 4 + 4 + 5 bytes
    // for flag, length and name, 20 for the path header and 3 * 24 for the points, 105 in all.
    // Cutting it to 20 bytes ends 7 bytes into the header; dropping the last 8 loses the third
    // point's speed. The streams are printed as name=hex, one on a line.
    const std::string out = python(R"(
import struct, zlib
def path(version, name, kind, closed, precision, points):
    b = struct.pack('<ii', 1, len(name)) + name.encode()
    b += struct.pack('<5i', version, kind, closed, precision, len(points))
    for p in points:
        b += struct.pack('<3d', *p)
    return b
def store(version, count, slots):
    out = struct.pack('<2i', version, count)
    for s in slots:
        if version == 800:
            z = zlib.compress(s)
            s = struct.pack('<i', len(z)) + z
        out += s
    return out
first = path(530, 'first', 0, 0, 2, [(0, 0, 100), (30, 40, 50), (30, 100, 100)])
empty = struct.pack('<i', 0)
smooth = path(530, 'round', 1, 1, 3, [(0, 0, 100), (64, 0, 100), (64, 64, 100)])
cases = [
    ('plain', store(420, 3, [first, empty, smooth])),
    ('compressed', store(800, 3, [first, empty, smooth])),
    ('wrong store version', store(500, 1, [first])),
    ('wrong path version', store(420, 1, [path(531, 'x', 0, 0, 4, [(1, 2, 3)])])),
    ('count beyond the stream', store(420, 1 << 28, [first])),
    ('points beyond the stream', store(420, 1, [first[:-8]])),
    ('path header cut short', store(420, 1, [first[:20]])),
    ('broken block', store(800, 1, [first])[:-3]),
    ('second path broken', store(420, 2, [first, path(530, 'y', 0, 0, 4, [(1, 2, 3)])[:-1]])),
]
for name, data in cases:
    print(name + '=' + data.hex())
)");
    std::map<std::string, std::vector<uint8_t>> streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        std::vector<uint8_t>& bytes = streams[line.substr(0, eq)];
        // Two hex digits make a byte; the bound i + 1 stops before a lone last digit.
        for (size_t i = eq + 1; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    ASSERT_EQ(streams.size(), 9u) << out;
    // The vector keeps owning the bytes and the stream only views them. The pointer is set to null
    // before the view goes out of scope.
    auto read = [&](const std::string& name) {
        std::vector<uint8_t>& bytes = streams.at(name);
        BinaryStream view;
        view.borrowed = true;
        view.data = bytes.data();
        view.size = int64_t(bytes.size());
        const bool ok = path_store_read_old_stream(view);
        view.data = nullptr;
        return ok;
    };
    // Reference paths with the same settings and points as 'first' and 'round' in the script.
    Path* straight = make({{0, 0, 100}, {30, 40, 50}, {30, 100, 100}}, PATH_STRAIGHT, false, 2);
    Path* smooth = make({{0, 0, 100}, {64, 0, 100}, {64, 64, 100}}, PATH_SMOOTH, true, 3);
    for (const char* name : {"plain", "compressed"}) {
        SCOPED_TRACE(name);
        path_add();  // the read empties the store first
        ASSERT_TRUE(read(name));
        ASSERT_EQ(path_count(), 3);
        EXPECT_STREQ(path_name(0), "first");
        EXPECT_FALSE(path_exists(1));
        EXPECT_STREQ(path_name(2), "round");
        const Path* a = path_get(0);
        const Path* b = path_get(2);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(path_kind(a), PATH_STRAIGHT);
        EXPECT_FALSE(path_closed(a));
        EXPECT_EQ(path_precision(a), 2);
        ASSERT_EQ(path_point_count(a), 3);
        EXPECT_EQ(path_get_point(a, 1).x, 30.0f);
        EXPECT_EQ(path_get_point(a, 1).y, 40.0f);
        EXPECT_EQ(path_get_point(a, 1).speed, 50.0f);
        // Legs of 50, from (0,0) to (30,40), and 60 straight on to (30,100).
        EXPECT_FLOAT_EQ(path_length(a), 110.0f);
        EXPECT_FLOAT_EQ(path_weighted_length(a), path_weighted_length(straight));
        EXPECT_EQ(path_kind(b), PATH_SMOOTH);
        EXPECT_TRUE(path_closed(b));
        EXPECT_EQ(path_precision(b), 3);
        EXPECT_EQ(b->generated_count, smooth->generated_count);
        EXPECT_FLOAT_EQ(path_length(b), path_length(smooth));
    }
    path_destroy(straight);
    path_destroy(smooth);
    const struct {
        const char* name;
        // A failed read keeps the paths completed before the fault: 'second path broken' leaves
        // its first. The excessive count leaves none even though its first slot is whole.
        int32_t kept;  // paths the store holds after the failed read
    } broken[] = {{"wrong store version", 0},      {"wrong path version", 0}, {"count beyond the stream", 0},
                  {"points beyond the stream", 0}, {"path header cut short", 0}, {"broken block", 0},
                  {"second path broken", 1}};
    for (const auto& k : broken) {
        // The extra path shows that a failed read empties the store too; otherwise the count would
        // be one higher.
        path_add();
        EXPECT_FALSE(read(k.name)) << k.name;
        EXPECT_EQ(path_count(), k.kept) << k.name;
    }
    // Depends on 'second path broken' being the last case in the list.
    EXPECT_STREQ(path_name(0), "first");
}

// The 34 path built-ins through the registry, in their fixed order.
TEST_F(PathStore, Builtins)
{
    // Emptying the registry first puts the path functions at indices 0 to 33, which the checks
    // below use directly.
    builtins_free();
    builtins_register_paths();
    const char* const order[] = {
        "path_get_name", "path_exists", "path_name", "path_get_length", "path_get_weighted_length", "path_get_kind",
        "path_get_closed", "path_get_precision", "path_get_number", "path_get_point_x", "path_get_point_y",
        "path_get_point_speed", "path_get_x", "path_get_y", "path_get_speed", "path_set_kind", "path_set_closed",
        "path_set_precision", "path_add", "path_duplicate", "path_assign", "path_append", "path_delete",
        "path_add_point", "path_insert_point", "path_change_point", "path_delete_point", "path_clear_points",
        "path_reverse", "path_mirror", "path_flip", "path_rotate", "path_scale", "path_shift"};
    // Runs parallel to the name list, so a function inserted in one needs its entry at the same
    // place in the other.
    const int32_t argcs[] = {1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 2, 2, 1, 4, 5, 5, 2, 1, 1, 1, 1, 2, 3, 3};
    ASSERT_EQ(g_builtins.count, 34);
    for (int i = 0; i < 34; ++i) {
        EXPECT_STREQ(g_builtins.entries[i].name, order[i]) << i;
        EXPECT_EQ(g_builtins.entries[i].argc, argcs[i]) << order[i];
    }
    // path_get_name and path_name are two names for one function.
    EXPECT_EQ(g_builtins.entries[0].function, g_builtins.entries[2].function);

    g_error_shown = 0;
    auto call = [](const char* name, std::vector<double> in) {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) value_set_real(&args[i], in[i]);
        const int32_t i = builtin_find(name);
        EXPECT_GE(i, 0) << name;
        ScriptValue result;
        // The result is preset to -99, so a case expecting -99 states that the function leaves its
        // result alone. A result that is not a real comes back as -1000, which no case expects.
        value_set_real(&result, -99);
        g_builtins.entries[i].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        const double d = value_kind(&result) == VALUE_REAL ? result.real : -1000;
        value_clear(&result);
        return d;
    };
    // The error flag defaults to false, so cases that leave it out also require that no runtime
    // error is raised.
    struct Case {
        const char* name;
        std::vector<double> args;
        double expect;
        bool error = false;
    };
    // The cases run in order on one store, so moving one changes what the later ones see. Path 0
    // starts as (0,0) at speed 100 and (10,0) at speed 50. Its weighted length with argument 3 is
    // 3 * 10 / 0.75 = 40, as the mean speed is 75.
    const Case cases[] = {
        {"path_add", {}, 0},
        {"path_get_number", {0}, 0},
        {"path_add_point", {0, 0, 0, 100}, -99},
        {"path_add_point", {0, 10, 0, 50}, -99},
        {"path_set_closed", {0, 0}, -99},
        {"path_get_closed", {0}, 0},
        {"path_get_length", {0}, 10},
        {"path_get_weighted_length", {0, 3}, 3 * 10 / 0.75f},
        {"path_get_x", {0, 0.5}, 5},
        {"path_get_speed", {0, 0.5}, 75},
        {"path_get_x", {0, 1.5}, 10},  // the last generated point
        {"path_get_point_x", {0, 1}, 10},
        {"path_get_point_speed", {0, 9}, PATH_POINT_SPEED_NORMAL},  // the shared default point
        {"path_set_precision", {0, 20}, -99},
        {"path_get_precision", {0}, 8},
        {"path_set_kind", {0, 1}, -99},
        {"path_get_kind", {0}, 1},
        {"path_insert_point", {0, 1, 5, 5, 100}, -99},
        {"path_change_point", {0, 1, 5, 6, 100}, -99},
        {"path_get_point_y", {0, 1}, 6},
        {"path_delete_point", {0, 1}, -99},
        {"path_get_number", {0}, 2},
        {"path_duplicate", {0}, 1},
        {"path_shift", {1, 5, 0}, -99},
        {"path_get_point_x", {1, 0}, 5},
        {"path_scale", {1, 2, 1}, -99},
        {"path_get_point_x", {1, 0}, 0},
        {"path_mirror", {1}, -99},
        {"path_get_point_x", {1, 0}, 20},
        {"path_flip", {1}, -99},
        {"path_rotate", {1, 180}, -99},
        {"path_reverse", {1}, -99},
        {"path_get_point_x", {1, 1}, 0},
        {"path_append", {0, 1}, -99},
        {"path_get_number", {0}, 4},
        {"path_assign", {1, 0}, -99},
        {"path_get_number", {1}, 4},
        {"path_clear_points", {1}, -99},
        {"path_get_number", {1}, 0},
        {"path_delete", {1}, 1},
        {"path_exists", {1}, 0},
        // Missing paths.
        {"path_get_number", {1}, -1},
        {"path_get_closed", {1}, 0},
        {"path_get_kind", {7}, -1},
        {"path_get_precision", {-1}, -1},
        {"path_get_length", {1}, PATH_MISSING_VALUE},
        {"path_get_weighted_length", {1, 1}, PATH_MISSING_VALUE},
        {"path_get_point_x", {1, 0}, PATH_MISSING_VALUE},
        {"path_get_y", {1, 0.5}, PATH_MISSING_VALUE},
        {"path_set_kind", {1, 1}, -99},
        {"path_add_point", {1, 1, 1, 1}, -99},
        {"path_duplicate", {1}, 0, true},
        {"path_delete", {1}, 0, true},
        {"path_assign", {0, 0}, -99, true},
        {"path_assign", {0, 9}, -99, true},
        {"path_append", {9, 0}, -99, true},
    };
    // Path 1 is a copy with x values 0, 10: the shift gives 5, 15, scaling by 2 about the centre
    // 10 gives 0, 20, mirroring 20, 0, the half turn 0, 20 and reversing 20, 0. Point 1 is
    // therefore at 0. Appending it to path 0 makes 2 + 2 = 4 points.
    for (const Case& c : cases) {
        // Cleared for each case so that an error from one does not count against the next.
        g_error_shown = 0;
        EXPECT_DOUBLE_EQ(call(c.name, c.args), c.expect) << c.name;
        EXPECT_EQ(g_error_shown != 0, c.error) << c.name;
    }
    // Leaves the registry empty, so the path functions do not stay registered for tests that run
    // later.
    builtins_free();
}

}  // namespace
