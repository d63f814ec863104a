// tests/draw/matrix_builtins_test.cpp: matrix, matrix-stack, frustum and light built-ins, judged by
// numpy (built, look-at and projection matrices, products, transformed points, frustum planes and
// sphere tests) and by a table of edge cases.
#include "tests/gfx/gfx_fixture.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "draw/matrix_builtins.h"
#include "gfx/light_table.h"
#include "gfx/pipeline_state.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/support/python_run.h"

namespace {

using namespace call3d;

// Random cases and numpy's answers, one per line: a tag, the inputs, then the expected numbers.
const char* const NUMPY_CASES = R"PY(
import numpy as np
rng = np.random.default_rng(46)
f32 = lambda v: [float(np.float32(x)) for x in v]
def rx(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]])
def ry(b):
    c, s = np.cos(b), np.sin(b)
    return np.array([[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]])
def rz(c):
    co, s = np.cos(c), np.sin(c)
    return np.array([[co, s, 0, 0], [-s, co, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
def unit(v):
    return v / np.linalg.norm(v)
def lookat(eye, at, up):
    z = unit(at - eye); x = unit(np.cross(up, z)); y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
    return m
def perspective(w, h, n, f):
    m = np.zeros((4, 4)); m[0, 0] = 2 * n / w; m[1, 1] = 2 * n / h
    m[2, 2] = f / (f - n); m[2, 3] = 1; m[3, 2] = n * f / (n - f); return m
def ortho(w, h, n, f):
    m = np.identity(4); m[0, 0] = 2 / w; m[1, 1] = 2 / h; m[2, 2] = 1 / (f - n); m[3, 2] = n / (n - f); return m
def fov(deg, aspect, n, f):
    ys = 1 / np.tan(deg * np.pi / 180 / 2)
    m = np.zeros((4, 4)); m[0, 0] = ys / aspect; m[1, 1] = ys
    m[2, 2] = f / (f - n); m[2, 3] = 1; m[3, 2] = n * f / (n - f); return m
def out(tag, inputs, expected):
    print(tag, " ".join(repr(float(v)) for v in list(inputs) + list(np.ravel(expected))))
for _ in range(40):
    p = f32(np.concatenate([rng.uniform(-100, 100, 3), rng.uniform(-360, 360, 3), rng.uniform(-3, 3, 3)]))
    a, b, c = [-v * np.pi / 180 for v in p[3:6]]
    t = np.identity(4); t[3, :3] = p[:3]
    m = ry(b) @ rx(a) @ rz(c) @ np.diag([p[6], p[7], p[8], 1]) @ t
    out("build", p, m)
for _ in range(20):
    p = f32(rng.uniform(-50, 50, 9))
    out("lookat", p, lookat(np.array(p[:3]), np.array(p[3:6]), np.array(p[6:9])))
    q = f32(np.concatenate([rng.uniform(1, 800, 2), rng.uniform(0.1, 10, 1), rng.uniform(20, 5000, 1)]))
    out("ortho", q, ortho(*q))
    out("perspective", q, perspective(*q))
    r = f32([rng.uniform(10, 120), rng.uniform(0.3, 3), q[2], q[3]])
    out("fov", r, fov(*r))
    a = f32(rng.uniform(-4, 4, 16)); b = f32(rng.uniform(-4, 4, 16))
    out("multiply", a + b, np.array(a).reshape(4, 4) @ np.array(b).reshape(4, 4))
    pt = f32(rng.uniform(-100, 100, 3))
    out("transform", a + pt, (np.array(pt + [1.0]) @ np.array(a).reshape(4, 4))[:3])
for _ in range(10):
    eye = f32(rng.uniform(-200, 200, 3)); at = f32(rng.uniform(-50, 50, 3))
    v = lookat(np.array(eye), np.array(at), np.array([0.0, 0.0, 1.0]))
    pr = fov(float(np.float32(rng.uniform(30, 90))), float(np.float32(rng.uniform(0.5, 2))), 1.0, 1000.0)
    v = np.array(f32(np.ravel(v))).reshape(4, 4); pr = np.array(f32(np.ravel(pr))).reshape(4, 4)
    m = v @ pr
    planes = np.array([m[:, 0] + m[:, 3], m[:, 3] - m[:, 0], m[:, 3] - m[:, 1], m[:, 1] + m[:, 3], m[:, 2], m[:, 3] - m[:, 2]])
    planes = planes / np.linalg.norm(planes[:, :3], axis=1)[:, None]
    spheres = []
    for _ in range(40):
        s = f32(np.concatenate([np.array(at) + rng.uniform(-400, 400, 3), rng.uniform(0, 60, 1)]))
        d = planes[:, :3] @ np.array(s[:3]) + planes[:, 3] + s[3]
        if np.min(np.abs(d)) < 0.01: continue
        spheres += s + [1.0 if np.all(d >= 0) else 0.0]
    out("frustum", list(np.ravel(v)) + list(np.ravel(pr)), list(np.ravel(planes)) + spheres)
)PY";

// The tag decides where the inputs end: a build row has 9 inputs and then 16 matrix elements, a
// frustum row has two matrices (32 numbers), six planes (24) and then five numbers for each
// sphere.
struct Line {
    std::string tag;
    std::vector<double> numbers;
};

// Runs the script once and cuts its output into rows. A failed run is only an EXPECT here, because
// a function that returns a value cannot use ASSERT; the caller's check on the number of rows is
// what stops the test.
std::vector<Line> numpy_lines()
{
    std::string text;
    EXPECT_TRUE(python_run_code(NUMPY_CASES, {}, text)) << text;
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream words(row);
        Line l;
        words >> l.tag;
        // Reading stops at the first word that is not a number or at the end of the row. Python
        // prints the shortest text that reads back as the same double, so nothing is lost on the
        // way.
        double d;
        while (words >> d) l.numbers.push_back(d);
        lines.push_back(l);
    }
    return lines;
}

::testing::AssertionResult near_all(const std::vector<double>& got, const double* expected, size_t n, double tol)
{
    // The size comes first, since the loop below indexes got up to n and would run past the end of
    // a shorter answer.
    if (got.size() != n) return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << n;
    // The tolerance is absolute for expected values up to 1 and relative above: with 2e-5, an
    // expected 400 may be off by 0.008 and an expected 0.001 by 2e-5. The comparison is written
    // negated so that a NaN, which compares false with everything, counts as a failure. A
    // tolerance of 0 asks for equality.
    for (size_t i = 0; i < n; ++i)
        if (!(std::fabs(got[i] - expected[i]) <= tol * std::max(1.0, std::fabs(expected[i]))))
            return ::testing::AssertionFailure() << "element " << i << " is " << got[i] << ", numpy " << expected[i];
    return ::testing::AssertionSuccess();
}

// Takes count numbers starting at index from and turns them into real arguments. There is no
// bounds check, so the row must hold at least from + count numbers.
std::vector<ScriptValue> args_of(const std::vector<double>& n, size_t from, size_t count)
{
    return reals(std::vector<double>(n.begin() + long(from), n.begin() + long(from + count)));
}

// The device matrices need a device: a headless window.
class MatrixBuiltins : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        register_family(true);
        // Drops any error text left over from the set-up, so that the first check in a test sees
        // only errors the test itself caused.
        last_error_take();
    }
    // The error flags and the format flag are globals that outlive the fixture, so they are put
    // back by hand for the next test. The base class goes last, after the built-ins have been
    // freed.
    void TearDown() override
    {
        last_error_take();
        g_errors_trapped = 0;
        builtins_free();
        g_format.new_systems = false;
        GfxFixture::TearDown();
    }
};

TEST_F(MatrixBuiltins, AgreeWithNumpy)
{
    const std::vector<Line> lines = numpy_lines();
    // The script prints 40 builds, 20 rounds of six tags and 10 frustums, 170 rows in all. Without
    // this check an empty output would skip the matrix comparisons unnoticed.
    ASSERT_GT(lines.size(), 150u);
    int frustum_spheres = 0;
    for (const Line& l : lines) {
        SCOPED_TRACE(l.tag);
        const std::vector<double>& n = l.numbers;
        if (l.tag == "build") {
            EXPECT_TRUE(near_all(call_array("matrix_build", args_of(n, 0, 9)), &n[9], 16, 2e-5));
        } else if (l.tag == "lookat") {
            EXPECT_TRUE(near_all(call_array("matrix_build_lookat", args_of(n, 0, 9)), &n[9], 16, 2e-5));
        } else if (l.tag == "ortho" || l.tag == "perspective" || l.tag == "fov") {
            // These three share one layout, four inputs and then the matrix from index 4, so only
            // the name of the built-in differs.
            const char* name = l.tag == "ortho" ? "matrix_build_ortho"
                               : l.tag == "perspective" ? "matrix_build_perspective"
                                                        : "matrix_build_perspective_fov";
            EXPECT_TRUE(near_all(call_array(name, args_of(n, 0, 4)), &n[4], 16, 2e-5));
        } else if (l.tag == "multiply") {
            // Matrices are flattened row by row on both sides, and the expected product is a times
            // b in that order, so swapped operands would show up here.
            std::vector<double> a(n.begin(), n.begin() + 16), b(n.begin() + 16, n.begin() + 32);
            EXPECT_TRUE(near_all(call_array("matrix_multiply", {array(a), array(b)}), &n[32], 16, 2e-5));
        } else if (l.tag == "transform") {
            // The matrix goes in as one array and the point as three separate reals, from indices
            // 16 to 18. The script keeps the first three elements of the product without dividing
            // by the fourth, and its random matrices have a fourth column that would make such a
            // division visible.
            std::vector<ScriptValue> args{array(std::vector<double>(n.begin(), n.begin() + 16))};
            for (int i = 16; i < 19; ++i) args.push_back(real(n[size_t(i)]));
            EXPECT_TRUE(near_all(call_array("matrix_transform_vertex", std::move(args)), &n[19], 3, 2e-5));
        } else if (l.tag == "frustum") {
            // Type 0 takes the view and type 1 the projection, as numpy multiplies them in that
            // order. The script rounds both to float32 before it derives the planes, so the two
            // sides start from the same numbers.
            call("matrix_set", {real(0), array(std::vector<double>(n.begin(), n.begin() + 16))});
            call("matrix_set", {real(1), array(std::vector<double>(n.begin() + 16, n.begin() + 32))});
            // The planes are worked out from the matrices set above, so this call has to come
            // after both sets and before the planes or spheres are looked at.
            EXPECT_EQ(call_real("frustum_update", {}), 0);
            std::vector<double> planes;
            // Flattens six planes of four numbers into 24. Their order matters for the comparison:
            // x + w, w - x, w - y, y + w, z and w - z, each scaled to a normal of length 1.
            for (auto& p : g_frustum_planes)
                for (float v : p) planes.push_back(v);
            EXPECT_TRUE(near_all(planes, &n[32], 24, 1e-4));
            // Spheres start at 56, after 32 matrix and 24 plane numbers, as x, y, z, radius and
            // the expected 0 or 1. A row of 66 numbers holds two of them, at 56 and 61.
            for (size_t s = 56; s + 5 <= n.size(); s += 5) {
                // The yes or no answer can be compared exactly because the script leaves out
                // spheres that come within 0.01 of touching a plane, where float rounding could
                // tip the result.
                EXPECT_EQ(call_real("frustum_sphere_visible", args_of(n, s, 4)), n[s + 4]) << "sphere at " << s;
                ++frustum_spheres;
            }
        }
    }
    // At most 400 spheres are generated and the near-touching ones are dropped; this makes sure
    // enough were left to test.
    EXPECT_GT(frustum_spheres, 200);
}

// The steps share one matrix stack and build on the state left by the step before, so their order
// matters.
TEST_F(MatrixBuiltins, EdgeCases)
{
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity build; a z turn of 90 degrees maps (1, 0, 0) to (0, -1, 0).
    EXPECT_TRUE(near_all(call_array("matrix_build", reals({0, 0, 0, 0, 0, 0, 1, 1, 1})), identity.data(), 16, 0));
    // The angle is negated before use, as in the numpy version: at -90 degrees the first row is
    // (cos, sin) = (0, -1), and the row vector (1, 0, 0) picks out that row.
    std::vector<double> turn = call_array("matrix_build", reals({0, 0, 0, 0, 0, 90, 1, 1, 1}));
    const double image[3] = {0, -1, 0};
    EXPECT_TRUE(near_all(call_array("matrix_transform_vertex", {array(turn), real(1), real(0), real(0)}), image, 3, 1e-6));

    // Stack: fifty pushes, the fifty-first fails and keeps the depth; a pop at depth 0 resets the base.
    EXPECT_EQ(call_real("matrix_stack_is_empty", {}), 1);
    for (int i = 0; i < 50; ++i) call("matrix_stack_push", {});
    EXPECT_EQ(last_error_take(), "");
    EXPECT_EQ(g_matrix_stack.depth, 50);
    call("matrix_stack_push", {});
    EXPECT_NE(last_error_take(), "");
    EXPECT_EQ(g_matrix_stack.depth, 50);
    call("matrix_stack_clear", {});
    // Gives the base a matrix that is clearly not the identity; otherwise the reset done by the
    // pop below could not be told from doing nothing.
    call("matrix_stack_set", {array(call_array("matrix_build", reals({5, 0, 0, 0, 0, 0, 2, 2, 2})))});
    call("matrix_stack_pop", {});
    EXPECT_EQ(g_matrix_stack.depth, 0);
    EXPECT_TRUE(near_all(call_array("matrix_stack_top", {}), identity.data(), 16, 0));

    // Pushing M onto T leaves M x T: a point is moved by M first.
    call("matrix_stack_set", {array(call_array("matrix_build", reals({0, 0, 0, 0, 0, 0, 2, 2, 2})))});  // T: scale 2
    call("matrix_stack_push", {array(call_array("matrix_build", reals({1, 0, 0, 0, 0, 0, 1, 1, 1})))});  // M: x + 1
    // The opposite order would scale first and give 1 x 2 + 1 = 3, so the 4 settles which matrix
    // is applied first.
    const double moved[3] = {4, 0, 0};  // (1 + 1) x 2
    EXPECT_TRUE(near_all(call_array("matrix_transform_vertex", {array(call_array("matrix_stack_top", {})), real(1),
                                                                  real(0), real(0)}),
                         moved, 3, 1e-6));
    EXPECT_EQ(call_real("matrix_stack_is_empty", {}), 0);

    // Refusals that change nothing: a 15-element push, a push of a real, matrix types outside 0..2,
    // a build with 8 arguments, zero-sized projections, a matrix product of a real.
    const int depth = g_matrix_stack.depth;
    struct Refusal {
        const char* name;
        std::vector<ScriptValue> args;
    };
    std::vector<double> fifteen(15, 1.0);
    // The matrix_set entry uses a valid type, so its short array is the only reason to refuse it.
    // Light indices run from 0 to 7, which makes 8 the first one past the end.
    Refusal refusals[] = {
        {"matrix_stack_push", {array(fifteen)}},
        {"matrix_stack_push", {real(3)}},
        {"matrix_stack_set", {array(fifteen)}},
        {"matrix_get", {real(3)}},
        {"matrix_get", {real(-1)}},
        {"matrix_set", {real(2), array(fifteen)}},
        {"matrix_build", reals({0, 0, 0, 0, 0, 0, 1, 1})},
        {"matrix_build_perspective", reals({0, 10, 1, 100})},
        {"matrix_build_perspective_fov", reals({60, 0, 1, 100})},
        {"matrix_transform_vertex", {array(fifteen), real(0), real(0), real(0)}},
        {"light_define_direction", reals({8, 0, 0, 1, 0xFF})},
        {"light_enable", reals({-1, 1})},
        {"light_get", reals({8})},
    };
    // The loop takes a non-const reference because the arguments are moved out of the table into
    // the call.
    for (Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ScriptValue result = call(r.name, std::move(r.args));
        EXPECT_EQ(value_kind(&result), uint32_t(VALUE_REAL));
        value_release(&result);
        // Taking the error also clears it, so the next refusal has to report one of its own.
        EXPECT_NE(last_error_take(), "");
        EXPECT_EQ(g_matrix_stack.depth, depth);
    }
    g_errors_trapped = 1;  // formatted errors of the product only mark that an error happened
    g_error_happened = 0;
    ScriptValue r = call("matrix_multiply", {real(1), array(identity)});
    EXPECT_EQ(value_kind(&r), uint32_t(VALUE_REAL));
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;

    // Frustum of the identity: the origin is inside, a sphere at x = 2 of radius 0.5 is not.
    call("matrix_set", {real(0), array(identity)});
    call("matrix_set", {real(1), array(identity)});
    call("frustum_update", {});
    // With identity matrices the near plane is z = 0, so the origin lies exactly on it with radius
    // 0. A distance of 0 counts as inside.
    EXPECT_EQ(call_real("frustum_sphere_visible", reals({0, 0, 0, 0})), 1);
    // Against the plane 1 - x the distance is 1 - 2 = -1, and adding the radius of 0.5 still
    // leaves -0.5, so the sphere is wholly outside.
    EXPECT_EQ(call_real("frustum_sphere_visible", reals({2, 0, 0, 0.5})), 0);
}

TEST_F(MatrixBuiltins, LightsKeepTheirTableAndColoursComeBackOpaque)
{
    // The vector (0, 0, 10) is scaled to length 1 and comes back negated, hence the -1 in element
    // 4 below. Elements 2 to 4 hold the vector and element 6 the colour.
    call("light_define_direction", reals({0, 0, 0, 10, 0x112233}));
    const std::vector<double> dir = call_array("light_get", reals({0}));
    ASSERT_EQ(dir.size(), 7u);
    EXPECT_EQ(dir[1], 0);
    EXPECT_EQ(dir[2], 0);
    EXPECT_EQ(dir[3], 0);
    EXPECT_EQ(dir[4], -1);
    EXPECT_EQ(dir[5], 1);
    // The unsigned literal matters: with the top byte set, a signed 32-bit reading of the colour
    // would be negative.
    EXPECT_EQ(dir[6], double(0xFF112233u));
    // The device gets the unit direction itself.
    EXPECT_FLOAT_EQ(g_pipeline.lights[0].pos[2], 1.0f);

    call("light_define_point", reals({7, 10, 20, 30, 400, 0x0000FF}));
    call("light_enable", reals({7, 1}));
    const std::vector<double> point = call_array("light_get", reals({7}));
    const std::vector<double> expected{1, 1, 10, 20, 30, 400, double(0xFF0000FFu)};
    EXPECT_EQ(point, expected);

    // A zero-length direction stays zero rather than becoming non-finite values.
    call("light_define_direction", reals({3, 0, 0, 0, 0xFFFFFF}));
    const std::vector<double> zero = call_array("light_get", reals({3}));
    ASSERT_EQ(zero.size(), 7u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(zero[size_t(i)], 0) << i;
    // Checked apart from light_get because the device has its own copy, where dividing by a length
    // of 0 would leave NaN.
    for (float v : g_pipeline.lights[3].pos) EXPECT_TRUE(std::isfinite(v));

    call("light_set_ambient", reals({0x405060}));
    // Unlike the light colours above, the ambient comes back just as it was given, without the
    // opaque top byte.
    EXPECT_EQ(call_real("light_get_ambient", {}), double(0x405060));
    call("lighting_enable", reals({1}));
    EXPECT_EQ(call_real("lighting_get", {}), 1);

    // What game shaders receive: colours times their enabled values, the ambient as floats.
    float colours[32], directions[32], positions[32], ambient[4];
    int32_t lighting = 0;
    light_table_uniforms(colours, directions, positions, ambient, lighting);
    EXPECT_EQ(lighting, 1);
    EXPECT_FLOAT_EQ(colours[0], 0.0f);  // light 0 is defined but not enabled
    EXPECT_FLOAT_EQ(colours[28], 1.0f);  // light 7: red 255
    EXPECT_FLOAT_EQ(positions[31], 400.0f);
    // The direction is filled in even though light 0 is off, and it has the negated sign that
    // light_get reports, not the one in the device table.
    EXPECT_FLOAT_EQ(directions[2], -1.0f);
    // Red is the low byte of a colour, so 0x405060 gives 0x60 = 96, about 0.376.
    EXPECT_FLOAT_EQ(ambient[0], float(0x60) / 255.0f);
    call("lighting_enable", reals({0}));
}

}  // namespace
