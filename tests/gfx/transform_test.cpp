// tests/gfx/transform_test.cpp: world-matrix operations, transformed points and the script projections
// against numpy's row-vector products; the stack, draw-depth and 3D-switch edge cases.
#include "runtime/format_flags.h"
#include "tests/gfx/gfx_fixture.h"

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "data/chunk_container.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/transform.h"
#include "tests/support/python_run.h"

namespace {

using Transforms = GfxFixture;

// numpy's side: the expected matrices of each operation, written from the formulas (row vectors, the
// translation in the last row). Input lines "op args..."; output one line of 16 numbers per matrix asked.
const char* const NUMPY_SCRIPT = R"PY(
import sys, numpy as np
def rot(axis, deg):
    a = np.radians(deg); c, s = np.cos(a), np.sin(a)
    m = np.identity(4)
    i, j = {'x': (1, 2), 'y': (2, 0), 'z': (0, 1)}[axis]
    # positive angles turn counter-clockwise on a screen whose y grows downwards
    m[i, i] = c; m[j, j] = c; m[i, j] = -s; m[j, i] = s
    return m
def rot_axis(x, y, z, deg):
    # R(axis, t) agrees with rot('z', t) about z: the transpose of the right-hand rotation by -t
    k = np.array([x, y, z], float); k /= np.linalg.norm(k)
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    phi = np.radians(-deg)
    r = np.identity(3) + np.sin(phi) * K + (1 - np.cos(phi)) * K @ K
    m = np.identity(4); m[:3, :3] = r.T
    return m
def trans(x, y, z): m = np.identity(4); m[3, :3] = [x, y, z]; return m
def scale(x, y, z): return np.diag([x, y, z, 1.0])
def look_at(eye, at, up):
    eye, at, up = (np.array(v, float) for v in (eye, at, up))
    z = at - eye; z /= np.linalg.norm(z)
    x = np.cross(up, z); x /= np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
    return m
def ortho(w, h, n, f):
    m = np.diag([2 / w, 2 / h, 1 / (f - n), 1.0]); m[3, 2] = n / (n - f); return m
def persp(w, h, n, f):
    m = np.zeros((4, 4)); m[0, 0] = 2 * n / w; m[1, 1] = 2 * n / h; m[2, 2] = f / (f - n); m[2, 3] = 1; m[3, 2] = n * f / (n - f)
    return m
def fov(a, aspect, n, f):
    ys = 1 / np.tan(a / 2); m = persp(1, 1, n, f); m[0, 0] = ys / aspect; m[1, 1] = ys; return m
world = np.identity(4)
out = []
for line in open(sys.argv[1]):
    p = line.split(); op, a = p[0], [float(v) for v in p[1:]]
    if op == 'add_t': world = world @ trans(*a)
    elif op == 'add_s': world = world @ scale(*a)
    elif op in ('add_x', 'add_y', 'add_z'): world = world @ rot(op[-1], a[0])
    elif op == 'add_axis': world = world @ rot_axis(a[0], a[1], a[2], -a[3])
    elif op == 'set_t': world = trans(*a)
    elif op == 'set_s': world = scale(*a)
    elif op in ('set_x', 'set_y', 'set_z'): world = rot(op[-1], a[0])
    elif op == 'set_axis': world = rot_axis(a[0], a[1], a[2], -a[3])
    elif op == 'set_id': world = np.identity(4)
    elif op == 'point': out.append(np.array([a[0], a[1], a[2], 1.0]) @ world); continue
    elif op == 'lookat': out.append(look_at(a[0:3], a[3:6], a[6:9])); continue
    elif op == 'ext': out.append(look_at(a[0:3], a[3:6], a[6:9])); out.append(fov(np.radians(a[9]), a[10], a[11], a[12])); continue
    elif op in ('ortho', 'persp'):
        # the picture turns counter-clockwise on the y-down screen: the up vector turns the other way
        x, y, w, h, ang = a; cx, cy = x + w * 0.5, y + h * 0.5; r = np.radians(-ang)
        up = (np.sin(r), np.cos(r), 0)
        if op == 'ortho': out.append(look_at((cx, cy, -16000), (cx, cy, 0), up)); out.append(ortho(w, -h, 1, 32000))
        else: out.append(look_at((cx, cy, -w), (cx, cy, 0), up)); out.append(persp(1, h / w, 1, 32000))
        continue
    out.append(world)
for m in out: print(' '.join(repr(float(v)) for v in np.ravel(m)))
)PY";

// Pairs one input line for numpy with the C++ call that does the same. run appends its results to
// a shared list, and it must append as many as the script prints for that line, or all later
// results are compared with the wrong ones.
struct Op {
    std::string text;
    std::function<void(std::vector<std::vector<double>>&)> run;
};

// Widens the 16 floats to double in row order. The translation is in the last row, so elements 12,
// 13 and 14 are x, y and z.
std::vector<double> matrix(int index)
{
    float m[16];
    gfx_get_matrix(index, m);
    return std::vector<double>(m, m + 16);
}

TEST_F(Transforms, AgreeWithNumpy)
{
    // The fixed seed gives the same operations on each run, so a failing result number can be
    // looked up again.
    std::mt19937 rng(24);
    // The angles go past a full turn in both directions. The scales stay between 0.25 and 3, so
    // the world matrix never collapses to zero along an axis.
    std::uniform_real_distribution<double> pos(-50, 50), ang(-400, 400), sc(0.25, 3);
    std::vector<Op> ops;
    auto add = [&](std::string text, std::function<void(std::vector<std::vector<double>>&)> run) {
        ops.push_back({std::move(text), std::move(run)});
    };
    // Builds the text and the call from one operation and records the world matrix after it. The
    // arguments are given twice, once in the list for numpy and once inside f, and the two must
    // agree.
    auto world_op = [&](const std::string& name, std::vector<double> a, std::function<void()> f) {
        std::ostringstream t;
        // 17 significant digits bring a double back exactly, so numpy works with the same numbers
        // as the C++ call. The default of 6 would add an error of its own.
        t.precision(17);
        t << name;
        for (double v : a) t << ' ' << v;
        add(t.str(), [f](std::vector<std::vector<double>>& out) {
            f();
            out.push_back(matrix(MATRIX_WORLD));
        });
    };
    // Twelve rounds run each of the six set operations twice. Since a round starts by replacing
    // the world matrix, errors build up over seven operations at most and do not carry into the
    // next round.
    for (int round = 0; round < 12; ++round) {
        const double x = pos(rng), y = pos(rng), z = pos(rng), a = ang(rng), s1 = sc(rng), s2 = sc(rng), s3 = sc(rng);
        switch (round % 6) {
        // The calls run only after the whole list is built, so the lambdas capture by value;
        // references to this round's variables would be dangling by then.
        case 0: world_op("set_t", {x, y, z}, [=] { transform_set_translation(x, y, z); }); break;
        case 1: world_op("set_s", {s1, s2, s3}, [=] { transform_set_scaling(s1, s2, s3); }); break;
        case 2: world_op("set_z", {a}, [=] { transform_set_rotation_z(a); }); break;
        case 3: world_op("set_axis", {x, y, z, a}, [=] { transform_set_rotation_axis(x, y, z, a); }); break;
        case 4: world_op("set_x", {a}, [=] { transform_set_rotation_x(a); }); break;
        default: world_op("set_y", {a}, [=] { transform_set_rotation_y(a); }); break;
        }
        // The arguments are passed in a different order from the set operations, so a function
        // that mixes up its axes does not agree by chance.
        world_op("add_t", {y, z, x}, [=] { transform_add_translation(y, z, x); });
        world_op("add_x", {a * 0.5}, [=] { transform_add_rotation_x(a * 0.5); });
        world_op("add_s", {s2, s3, s1}, [=] { transform_add_scaling(s2, s3, s1); });
        world_op("add_y", {-a}, [=] { transform_add_rotation_y(-a); });
        world_op("add_axis", {z, x, y, a * 0.3}, [=] { transform_add_rotation_axis(z, x, y, a * 0.3); });
        world_op("add_z", {a + 10}, [=] { transform_add_rotation_z(a + 10); });
        const double px = pos(rng), py = pos(rng), pz = pos(rng);
        std::ostringstream t;
        t.precision(17);
        t << "point " << px << ' ' << py << ' ' << pz;
        add(t.str(), [=](std::vector<std::vector<double>>& out) {
            // transform_point writes its result into its arguments, and the captured values are
            // constant, so it works on copies.
            double qx = px, qy = py, qz = pz;
            transform_point(qx, qy, qz);
            // The 1.0 stands for the w that numpy's row vector carries, so both sides have four
            // numbers. That size also marks the result as a point in the comparison below.
            out.push_back({qx, qy, qz, 1.0});
        });
    }
    world_op("set_id", {}, [] { transform_set_identity(); });
    // The numbers are written twice here, in the text and in the call; a change to one needs the
    // same change to the other.
    add("lookat 10 20 -300 15 25 0 0 1 0", [](std::vector<std::vector<double>>& out) {
        set_projection_lookat(10, 20, -300, 15, 25, 0, 0, 1, 0);
        out.push_back(matrix(MATRIX_VIEW));
    });
    // One line gives two results, the view and then the projection, in the order in which the
    // script appends them.
    add("ext 1 2 -3 4 5 6 0.2 1 0 60 1.5 2 900", [](std::vector<std::vector<double>>& out) {
        set_projection_ext(1, 2, -3, 4, 5, 6, 0.2, 1, 0, 60, 1.5, 2, 900);
        out.push_back(matrix(MATRIX_VIEW));
        out.push_back(matrix(MATRIX_PROJECTION));
    });
    for (const char* kind : {"ortho", "persp"})
        for (double angle : {0.0, 30.0, -135.0}) {
            std::ostringstream t;
            t << kind << " 40 -20 320 240 " << angle;
            // A bool is captured in place of the pointer, and it serves both to choose the call
            // and to give the expected value of the two flags.
            const bool ortho = kind[0] == 'o';
            add(t.str(), [=](std::vector<std::vector<double>>& out) {
                if (ortho) set_projection_ortho(40, -20, 320, 240, angle);
                else set_projection_perspective(40, -20, 320, 240, angle);
                out.push_back(matrix(MATRIX_VIEW));
                out.push_back(matrix(MATRIX_PROJECTION));
                // numpy knows nothing of these flags, so they are checked right after the call,
                // before the next operation changes them.
                EXPECT_EQ(g_proj_is_ortho, ortho);
                EXPECT_EQ(g_draw_no_culling, ortho);
            });
        }

    std::string script_text;
    std::vector<std::vector<double>> got;
    // The operations run in the order in which their lines are written. That order matters,
    // because each add operation builds on the world matrix left by the one before.
    for (const Op& op : ops) {
        script_text += op.text + "\n";
        op.run(got);
    }
    const std::string dir = make_temp_dir("transforms");
    ASSERT_TRUE(write_file_bytes(dir + "/ops.txt", script_text.data(), script_text.size()));
    std::string out;
    // The script's output is added to the message, so its text is visible when the run fails.
    ASSERT_TRUE(python_run_code(NUMPY_SCRIPT, {dir + "/ops.txt"}, out)) << out;
    std::istringstream in(out);
    std::string line;
    // The counter is declared outside the loop because the check after it compares the number of
    // lines read with the number of results.
    size_t i = 0;
    for (; std::getline(in, line) && i < got.size(); ++i) {
        std::istringstream nums(line);
        std::vector<double> want;
        double v;
        while (nums >> v) want.push_back(v);
        // A line of the wrong length means the two lists are out of step, so the test stops here
        // instead of reporting every later element.
        ASSERT_EQ(want.size(), got[i].size() == 4 ? 4u : 16u) << "result " << i;
        for (size_t k = 0; k < want.size(); ++k) {
            // The tolerance grows with the value, as float rounding does: for an expected 50 it is
            // 2e-5 * 51, about 0.001. Points get a hundred times that, about 0.1, because they
            // gather the rounding of a whole chain of operations multiplied by coordinates of up
            // to 50.
            const double tol = 2e-5 * (1 + std::fabs(want[k])) * (got[i].size() == 4 ? 100 : 1);
            EXPECT_NEAR(got[i][k], want[k], tol) << "result " << i << " element " << k;
        }
    }
    EXPECT_EQ(i, got.size()) << "numpy gave fewer results";
}

// The name states the expected behaviour in words and appears in the message of a failing check.
struct TransformCase {
    const char* name;
    std::function<void()> check;
};

TEST_F(Transforms, StackDepthAndModeEdgeCases)
{
    // The cases below change this global, so its value is kept here and put back at the end.
    const bool old_new_systems = g_format.new_systems;
    const TransformCase cases[] = {
        {"51 pushes succeed, the 52nd fails; 51 pops succeed, the 52nd fails",
         [] {
             // Starting from an empty stack makes the counts below exact, whatever ran before.
             transform_stack_clear();
             for (int i = 0; i < 51; ++i) EXPECT_TRUE(transform_stack_push()) << i;
             EXPECT_FALSE(transform_stack_push());
             for (int i = 0; i < 51; ++i) EXPECT_TRUE(transform_stack_pop()) << i;
             EXPECT_FALSE(transform_stack_pop());
             EXPECT_TRUE(transform_stack_empty());
         }},
        {"top restores without removing; the following pop gives the same matrix",
         [] {
             transform_stack_clear();
             transform_set_translation(3, 4, 5);
             ASSERT_TRUE(transform_stack_push());
             // Scaling overwrites the translation, so the 3 found below can only have come from
             // the stack.
             transform_set_scaling(2, 2, 2);
             ASSERT_TRUE(transform_stack_top());
             EXPECT_EQ(matrix(MATRIX_WORLD)[12], 3.0);
             // The world matrix is changed once more, so that the pop has to bring the translation
             // back itself and cannot rely on what top restored.
             transform_set_identity();
             ASSERT_TRUE(transform_stack_pop());
             EXPECT_EQ(matrix(MATRIX_WORLD)[13], 4.0);
             EXPECT_TRUE(transform_stack_empty());
         }},
        {"pop, top and discard on an empty stack change nothing",
         [] {
             transform_stack_clear();
             // A translation of 1 differs from the identity, so a failed call that reset the
             // matrix would be noticed.
             transform_set_translation(1, 1, 1);
             EXPECT_FALSE(transform_stack_pop());
             EXPECT_FALSE(transform_stack_top());
             EXPECT_FALSE(transform_stack_discard());
             EXPECT_EQ(matrix(MATRIX_WORLD)[12], 1.0);
         }},
        {"point (1, 0, 0) after translation (5, 6, 7) is (6, 6, 7)",
         [] {
             transform_set_translation(5, 6, 7);
             double x = 1, y = 0, z = 0;
             // As a row vector the point is (1, 0, 0, 1), so the last row of the matrix is added
             // in full: 1 + 5, 0 + 6, 0 + 7.
             transform_point(x, y, z);
             EXPECT_EQ(x, 6.0);
             EXPECT_EQ(y, 6.0);
             EXPECT_EQ(z, 7.0);
             // Puts the identity back, so that the cases after this one do not draw with a shifted
             // world matrix.
             transform_set_identity();
         }},
        {"older game in 2D: depth 100 stays 0",
         [] {
             g_format.new_systems = false;
             gpu_set_3d_mode(false);
             draw_set_depth(100);
             EXPECT_EQ(g_draw_depth, 0.0);
         }},
        {"depth clamps to -15999..16000 in 3D mode and with the newer systems",
         [] {
             g_format.new_systems = false;
             gpu_set_3d_mode(true);
             draw_set_depth(20000);
             // The limits are not symmetric: 20000 becomes 16000, but -20000 becomes -15999.
             EXPECT_EQ(g_draw_depth, 16000.0);
             draw_set_depth(-20000);
             EXPECT_EQ(g_draw_depth, -15999.0);
             // 3D mode is switched off before the newer systems are switched on, so each of the
             // two conditions is shown to be enough alone.
             gpu_set_3d_mode(false);
             g_format.new_systems = true;
             draw_set_depth(123.5);
             EXPECT_EQ(g_draw_depth, 123.5);
         }},
        {"switching 3D mode flushes and sets the depth test; the current mode does not flush",
         [] {
             // Starting from 2D fixes which of the calls below are real switches.
             gpu_set_3d_mode(false);
             ASSERT_TRUE(gpu_begin_frame());
             // Fills a batch without flushing it, so that vertices are waiting when the mode is
             // set. With nothing waiting, a missing flush would not show in the count.
             auto draw_one = [] {
                 auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 3));
                 v[0] = {0, 0, 0, 0xFFFFFFFFu};
                 v[1] = {4, 0, 0, 0xFFFFFFFFu};
                 v[2] = {0, 4, 0, 0xFFFFFFFFu};
             };
             draw_one();
             // The count is taken while the triangle is still waiting; it must stay the same for
             // the current mode and grow by one at the switch.
             uint64_t draws = g_batch_stats.draw_calls;
             EXPECT_TRUE(gpu_set_3d_mode(false));
             EXPECT_EQ(g_batch_stats.draw_calls, draws) << "the current mode does not flush";
             EXPECT_TRUE(gpu_set_3d_mode(true));
             EXPECT_EQ(g_batch_stats.draw_calls, draws + 1) << "a switch flushes";
             EXPECT_TRUE(g_gpu_perspective);
             EXPECT_EQ(g_render_states.get(RS_DEPTH_TEST), 1u);
             // The switch emptied the batch, so a new triangle is needed before the way back to 2D
             // can be checked.
             draw_one();
             draws = g_batch_stats.draw_calls;
             EXPECT_TRUE(gpu_set_3d_mode(true));
             EXPECT_EQ(g_batch_stats.draw_calls, draws);
             EXPECT_TRUE(gpu_set_3d_mode(false));
             EXPECT_EQ(g_batch_stats.draw_calls, draws + 1);
             EXPECT_FALSE(g_gpu_perspective);
             EXPECT_EQ(g_render_states.get(RS_DEPTH_TEST), 0u);
             gpu_present(true);
         }},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside a case returns from that lambda only, so the remaining cases
        // still run and the globals below are still restored.
        c.check();
    }
    g_format.new_systems = old_new_systems;
    gpu_set_3d_mode(false);
}

}  // namespace
