// tests/world/instance_builtins_test.cpp: the instance family's registration order and counts,
// and its geometric predicates judged by shapely.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "world/instances/instance_builtins.h"

namespace {

BuiltinFunction function_of(const char* name)
{
    // A name that isn't registered gives a negative index, which must not reach the entries array;
    // it becomes a null function, and call() reports that with the name.
    const int32_t index = builtin_find(name);
    return index >= 0 ? g_builtins.entries[index].function : nullptr;
}

// Calls a built-in with real arguments and answers its real result.
double call(const char* name, std::vector<double> values)
{
    BuiltinFunction f = function_of(name);
    EXPECT_NE(f, nullptr) << name;
    std::vector<ScriptValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) value_set_real(&args[i], values[i]);
    ScriptValue result;
    // The preset -99 shows up as the answer if a built-in leaves its result untouched, and it
    // matches none of the codes 0, 1 and 2 that the shapely script expects.
    value_set_real(&result, -99);
    f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    return value_as_real(&result);
}

// Fills the table unless the family is already there. The name looked up is the last one
// registered (index 100 of 101, or 99 of 100), so finding it means the whole family is present.
void register_once()
{
    if (builtin_find("rectangle_in_circle") < 0) builtins_register_instance();
}

TEST(InstanceFamily, RegistrationOrderAndCounts)
{
    const char* const first[] = {"move_random", "place_free", "place_empty", "place_meeting", "place_snapped"};
    for (bool new_systems : {false, true}) {
        builtins_free();
        // The flag is global and is read while registering, so it is put back straight after; the
        // expectations below use the loop variable instead.
        const bool saved = g_format.new_systems;
        g_format.new_systems = new_systems;
        builtins_register_instance();
        g_format.new_systems = saved;
        EXPECT_EQ(g_builtins.count, new_systems ? 100 : 101);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(builtin_find(first[i]), i);
        EXPECT_EQ(builtin_find("move_bounce"), 13);  // the second name of position 13
        EXPECT_EQ(g_builtins.entries[12].function, g_builtins.entries[13].function);
        EXPECT_EQ(builtin_find("instance_place_list"), 61);
        // This one name makes the difference between the two counts: without it every later
        // position moves down by one, so instance_create_depth goes from 63 to 62 and the last
        // entry from 100 to 99.
        EXPECT_EQ(builtin_find("instance_create"), new_systems ? -1 : 62);
        EXPECT_EQ(builtin_find("instance_create_depth"), new_systems ? 62 : 63);
        EXPECT_EQ(builtin_find("rectangle_in_circle"), new_systems ? 99 : 100);
    }
    // Leaves an empty table, so that register_once() in a later test registers again under the
    // restored flag.
    builtins_free();
}

struct PredicateCase {
    const char* what;
    const char* name;
    std::vector<double> args;
    // Compared exactly, which works because the answers are small whole codes, not measured
    // values.
    double want;
};

TEST(InstanceFamily, GeometricEdgeCases)
{
    register_once();
    // The tested point or rectangle comes first in the arguments, then the shape it is tested
    // against. point_in_rectangle takes corners as given, so x from 10 to 0 contains nothing,
    // while rectangle_in_rectangle reads 10,10,2,2 as 2 to 10. In the cross and in the triangle
    // through the middle, neither shape has a corner inside the other, so testing corners alone
    // would miss the overlap. Beside the hypotenuse, the nearest corner (8,8) has x + y = 16,
    // beyond the edge's 10, although the bounding boxes overlap.
    const PredicateCase cases[] = {
        {"corners are not reordered", "point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0},
        {"the border counts", "point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
        {"a point on the edge from the second to the third corner is outside", "point_in_triangle",
         {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"a point on the first edge is inside", "point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"the circle's rim counts", "point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"identical rectangles: inside", "rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, SHAPE_INSIDE},
        {"reversed corners are normalised", "rectangle_in_rectangle", {10, 10, 2, 2, 0, 0, 20, 20}, SHAPE_INSIDE},
        {"the second inside the first overlaps", "rectangle_in_rectangle", {0, 0, 20, 20, 5, 5, 6, 6}, SHAPE_OVERLAP},
        {"a cross overlaps", "rectangle_in_rectangle", {0, 5, 20, 6, 5, 0, 6, 20}, SHAPE_OVERLAP},
        {"apart", "rectangle_in_rectangle", {0, 0, 1, 1, 2, 2, 3, 3}, SHAPE_APART},
        {"a triangle through a rectangle's middle", "rectangle_in_triangle", {0, 0, 10, 10, 5, -5, 6, 20, 4, 20},
         SHAPE_OVERLAP},
        {"a rectangle beside the hypotenuse", "rectangle_in_triangle", {8, 8, 10, 10, 0, 0, 10, 0, 0, 10}, SHAPE_APART},
        {"a rectangle around the centre of a large circle", "rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5},
         SHAPE_INSIDE},
        {"a circle inside a rectangle overlaps", "rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 1}, SHAPE_OVERLAP},
        {"a far rectangle", "rectangle_in_circle", {10, 10, 11, 11, 0, 0, 5}, SHAPE_APART},
        {"a stub answers the none value", "stub_one", {3}, INSTANCE_FAMILY_NONE},
    };
    for (const PredicateCase& c : cases) EXPECT_EQ(call(c.name, c.args), c.want) << c.what;
}

// 10,000 random cases of the six predicates agree with shapely wherever the shapes do not touch
// (touching cases are left out: there the answer depends on the border rules).
TEST(InstanceFamily, PredicatesAgreeWithShapely)
{
    register_once();
    // The fixed seed and the standard's exact definition of mt19937 give the same cases on every
    // run.
    std::mt19937 rng(96);
    // Gives -40 to 40 in steps of 0.5: a remainder of 0 becomes -40, 81 becomes 0.5. The cast to
    // int comes before the subtraction, which would otherwise wrap around in unsigned arithmetic.
    // The halves also print exactly at the stream's default precision, so the script sees the same
    // numbers.
    auto coord = [&] { return double(int(rng() % 161) - 80) / 2.0; };
    const char* const names[] = {"point_in_rectangle", "point_in_triangle",     "point_in_circle",
                                 "rectangle_in_rectangle", "rectangle_in_triangle", "rectangle_in_circle"};
    // Argument counts in the order of names; both arrays are indexed by kind, and the script's
    // branches use the same numbers.
    const int counts[] = {6, 8, 5, 8, 10, 7};
    std::ostringstream lines;
    for (int k = 0; k < 10000; ++k) {
        const int kind = k % 6;
        std::vector<double> args;
        for (int a = 0; a < counts[kind]; ++a) args.push_back(coord());
        // The radius is the last argument of both circle predicates; this keeps it between 0.5 and
        // 40.5, never zero or negative.
        if (kind == 2 || kind == 5) args.back() = std::fabs(args.back()) + 0.5;  // radius
        lines << kind;
        for (double a : args) lines << ' ' << a;
        lines << ' ' << call(names[kind], args) << '\n';
    }
    const std::string dir = make_temp_dir("predicates");
    const std::string input = dir + "/cases.txt";
    const std::string text = lines.str();
    ASSERT_TRUE(write_file_bytes(input, text.data(), text.size()));
    // Each input line holds the kind, the arguments and our answer last. A want of None skips the
    // case: borders closer than E, or shapes too thin to judge. Reversed corners in kind 0 are not
    // skipped but must give 0. For a circle, the nearest and farthest distances of the rectangle
    // decide: with radius 1 at the centre of a rectangle from -10 to 10, near is 0 and far about
    // 14.1, hence 2.
    const char* const SCRIPT = R"(
import sys
from shapely.geometry import Point, Polygon, box
E = 1e-3
def rect(x1, y1, x2, y2): return box(min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2))
def code(inner, outer):
    if inner.boundary.distance(outer.boundary) < E: return None
    return 1 if outer.contains(inner) else 2 if outer.intersects(inner) else 0
checked = wrong = 0
for line in open(sys.argv[1]):
    v = line.split(); kind = int(v[0]); a = list(map(float, v[1:-1])); ours = float(v[-1])
    want = None
    if kind == 0:
        px, py, x1, y1, x2, y2 = a
        if x1 > x2 or y1 > y2: want = 0
        elif x2 - x1 > E and y2 - y1 > E:
            r = box(x1, y1, x2, y2); p = Point(px, py)
            if r.boundary.distance(p) >= E: want = 1 if r.contains(p) else 0
    elif kind == 1:
        p = Point(a[0], a[1]); t = Polygon([(a[2], a[3]), (a[4], a[5]), (a[6], a[7])])
        if t.area > 1 and t.boundary.distance(p) >= E: want = 1 if t.contains(p) else 0
    elif kind == 2:
        d = Point(a[0], a[1]).distance(Point(a[2], a[3]))
        if abs(d - a[4]) >= E: want = 1 if d <= a[4] else 0
    elif kind == 3:
        A = rect(*a[0:4]); B = rect(*a[4:8])
        if A.area > 0 and B.area > 0: want = code(A, B)
    elif kind == 4:
        R = rect(*a[0:4]); T = Polygon([(a[4], a[5]), (a[6], a[7]), (a[8], a[9])])
        if R.area > 0 and T.area > 1: want = code(R, T)
    elif kind == 5:
        R = rect(*a[0:4]); c = Point(a[4], a[5]); r = a[6]
        if R.area > 0:
            corners = [Point(x, y) for x, y in R.exterior.coords[:4]]
            far = max(c.distance(q) for q in corners); near = R.distance(c)
            if abs(near - r) >= E and abs(far - r) >= E:
                want = 0 if near > r else 1 if far <= r else 2
    if want is None: continue
    checked += 1
    if want != ours:
        wrong += 1
        if wrong <= 10: print("mismatch", line.strip(), "want", want)
print("checked", checked, "wrong", wrong)
)";
    std::string out;
    ASSERT_TRUE(python_run_code(SCRIPT, {input}, out)) << out;
    // Mismatches don't make the script fail, so they are only caught here; the message then shows
    // up to ten of them.
    EXPECT_NE(out.find(" wrong 0\n"), std::string::npos) << out;
    int checked = 0;
    // The search runs from the end because the summary is the last line printed, after any
    // mismatches.
    std::sscanf(out.c_str() + out.rfind("checked"), "checked %d", &checked);
    // Guards against an empty success, where nearly all cases were skipped and so none could be
    // wrong.
    EXPECT_GT(checked, 7000) << out;
}

}  // namespace
