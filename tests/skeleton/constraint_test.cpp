// tests/skeleton/constraint_test.cpp: IK, transform and path constraints applied in the world
// update of skeletons read from small skeleton texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"

namespace {

// Reads a skeleton text, builds the skeleton and puts it in its setup pose, without updating the
// world transforms: a test changes what it wants and then calls update(). It owns both pointers,
// so keep it where it was made; a copy would destroy the same objects a second time.
struct Posed {
    SkeletonDefinition* definition = nullptr;
    Skeleton* skeleton = nullptr;
    explicit Posed(const std::string& text)
    {
        // This setting lies outside the skeleton, so it is set for each one. The expected angles
        // and positions below count y as pointing up.
        runtime_set_y_down(false);
        SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
        definition = skeleton_json_read(reader, text.data(), text.size());
        // The message is read from the reader, so this check has to come before the reader is
        // destroyed. EXPECT is used because googletest's ASSERT macros cannot return from a
        // constructor.
        EXPECT_NE(definition, nullptr) << reader->error;
        skeleton_reader_destroy(reader);
        // Leaves skeleton null after a failed read, which the tests look for before they use it.
        if (!definition) return;
        skeleton = skeleton_create(definition);
        // The skin is set before the setup pose, so that the slots can find their attachments in
        // it, such as the "track" path of the path tests.
        skeleton_set_skin(skeleton, definition->default_skin);
        skeleton_set_to_setup_pose(skeleton);
    }
    ~Posed()
    {
        // The skeleton goes first because its bones point into the definition.
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    // The bone belongs to the skeleton, so the pointer is good only as long as this object lives.
    Bone* bone(const char* name) const { return skeleton_find_bone(skeleton, name); }
    // Must be called again after each change to a bone or constraint; the world values read by the
    // tests are those of the last update.
    void update() { skeleton_update_world_transform(skeleton); }
};

// The world position of a bone's tip (its length along its x axis).
void tip(const Bone* b, float* x, float* y)
{
    bone_local_to_world(b, b->definition->length, 0, x, y);
}

// One bone of length 10 lies along x and the target is 20 straight above it, so reaching it takes
// both a quarter turn and a stretch to double length.
TEST(SkeletonConstraints, OneBoneIkStretches)
{
    for (const float mix : {1.0f, 0.5f}) {
        Posed p(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10},
                              {"name": "target", "parent": "root", "x": 0, "y": 20}],
                    "ik": [{"name": "k", "bones": ["arm"], "target": "target", "stretch": 1, "mix": )" +
                std::to_string(mix) + "}]}");
        ASSERT_NE(p.skeleton, nullptr);
        p.update();
        const Bone* arm = p.bone("arm");
        // The full stretch is 20 / 10 = 2. At mix 0.5 only half of the growth is added: 1 + (2 -
        // 1) * 0.5 = 1.5, and the turn is 45 degrees instead of 90.
        EXPECT_NEAR(bone_world_scale_x(arm), mix == 1 ? 2.0f : 1.5f, 1e-4) << mix;
        EXPECT_NEAR(bone_world_rotation_x(arm), 90 * mix, 1e-3) << mix;
    }
}

// Checks three things for a chain of 10 and 8: it reaches targets within its range, it straightens
// towards those beyond it, and the bend setting picks the side of the elbow.
TEST(SkeletonConstraints, TwoBoneIk)
{
    // The text stops right after the bend setting's name, so that each case can add its 1 or 0 and
    // close the brackets. The lower bone's x of 10 equals the upper bone's length, which puts the
    // joint at the upper tip.
    const std::string base = R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "x": 3, "y": -2},
                                           {"name": "lower", "parent": "upper", "length": 8, "x": 10},
                                           {"name": "target", "parent": "root"}],
                                 "ik": [{"name": "k", "bones": ["upper", "lower"], "target": "target", "bend_positive": )";
    // A fixed seed gives the same targets on each run, so a failure can be repeated from the bend
    // and index it prints.
    std::mt19937 rng(56107);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const int bend : {1, 0}) {
        Posed p(base + std::to_string(bend) + "}]}");
        ASSERT_NE(p.skeleton, nullptr);
        Bone* target = p.bone("target");
        for (int32_t k = 0; k < 50; ++k) {
            // Reachable: between 3 and 17 from the chain's root at (3, -2).
            const float angle = unit(rng) * 3.14159f, distance = 3 + (unit(rng) + 1) * 7;
            // The two lengths can reach distances from 10 - 8 = 2 to 10 + 8 = 18. Keeping to 3 to
            // 17 stays clear of the fully folded and fully straight poses at the limits.
            target->x = 3 + distance * std::cos(angle);
            target->y = -2 + distance * std::sin(angle);
            p.update();
            float x, y;
            tip(p.bone("lower"), &x, &y);
            // The same bound holds for both bends: the setting changes where the elbow goes, not
            // whether the tip arrives.
            EXPECT_LT(std::hypot(x - target->x, y - target->y), 1e-3) << bend << " " << k;
        }
        // Out of reach: the chain points straight at the target.
        target->x = 3 + 40;
        target->y = -2 + 30;
        p.update();
        float x, y;
        tip(p.bone("lower"), &x, &y);
        // The target lies (40, 30) from the chain's root, a distance of 50, so the direction is
        // (0.8, 0.6). The straight chain is 18 long and ends at (3 + 14.4, -2 + 10.8) = (17.4,
        // 8.8).
        EXPECT_NEAR(x, 3 + 18 * 0.8f, 1e-3);
        EXPECT_NEAR(y, -2 + 18 * 0.6f, 1e-3);
    }
    // The elbow of bend -1 mirrors that of bend 1 across the line to the target.
    float elbow[2][2];
    // The bend value is also the index into elbow, so row 1 holds the positive bend and row 0 the
    // other.
    for (const int bend : {1, 0}) {
        Posed p(base + std::to_string(bend) + "}]}");
        Bone* target = p.bone("target");
        // Puts the target 12 to the right at the height of the chain's root, so the line to it is
        // y = -2 and mirroring changes y alone.
        target->x = 3 + 12;
        target->y = -2;
        p.update();
        // The origin of the lower bone is the elbow, since it sits at the tip of the upper one.
        elbow[bend][0] = p.bone("lower")->world_x;
        elbow[bend][1] = p.bone("lower")->world_y;
    }
    EXPECT_NEAR(elbow[0][0], elbow[1][0], 1e-3);
    // Adding 2 measures the height from the line y = -2. With sides 10, 8 and 12 the elbow lies
    // 7.5 along the line and about 6.6 off it, above for one bend and below for the other.
    EXPECT_NEAR(elbow[0][1] + 2, -(elbow[1][1] + 2), 1e-3);
    // A chain with its elbow on the line would pass the mirror checks with both heights at zero,
    // so the elbow must also be clearly off it.
    EXPECT_GT(std::fabs(elbow[0][1] + 2), 1);
}

// The target sits well away from the chain, so any pull left at mix 0 would change the angles.
TEST(SkeletonConstraints, TwoBoneIkMixZeroKeepsLocalValues)
{
    Posed p(R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "rotation": 30},
                          {"name": "lower", "parent": "upper", "length": 8, "x": 10, "rotation": 20},
                          {"name": "target", "parent": "root", "x": -5, "y": -5}],
                "ik": [{"name": "k", "bones": ["upper", "lower"], "target": "target", "mix": 0}]})");
    p.update();
    EXPECT_NEAR(bone_world_rotation_x(p.bone("upper")), 30, 1e-3);
    // World rotations add up along the chain: 30 from the upper bone and 20 of its own.
    EXPECT_NEAR(bone_world_rotation_x(p.bone("lower")), 50, 1e-3);
}

// Runs each pairing of local or world with absolute or relative on the same two bones, with
// expected values simple enough to work out by hand. Random offsets and mixes are left to the
// numpy test further down.
TEST(SkeletonConstraints, TransformModes)
{
    // Both bones hang from a root left at its defaults, so their local values are also their world
    // values before the constraint acts. The follower differs from the target in each value that
    // is checked.
    const std::string bones = R"("bones": [{"name": "root"},
        {"name": "target", "parent": "root", "x": 20, "y": 10, "rotation": 40, "scale_x": 2, "scale_y": 3, "shear_y": 5},
        {"name": "follower", "parent": "root", "x": -7, "y": 4, "rotation": -10, "scale_x": 0.5, "scale_y": 1.5}])";
    // Completes the text with one constraint from target to follower. Mixes not named in the flags
    // keep their defaults, and the cases below count on those being full.
    auto posed = [&](const char* flags) {
        return std::string("{") + bones + R"(, "transform": [{"name": "t", "bones": ["follower"], "target": "target", )" +
               flags + "}]}";
    };
    {
        // Absolute world, mixes 1, no offsets: the target's world rotation, position and scale.
        Posed p(posed(R"("local": 0, "relative": 0)"));
        p.update();
        const Bone *t = p.bone("target"), *f = p.bone("follower");
        EXPECT_NEAR(f->world_x, t->world_x, 1e-4);
        EXPECT_NEAR(f->world_y, t->world_y, 1e-4);
        EXPECT_NEAR(bone_world_rotation_x(f), bone_world_rotation_x(t), 1e-3);
        EXPECT_NEAR(bone_world_scale_x(f), bone_world_scale_x(t), 1e-4);
        EXPECT_NEAR(bone_world_scale_y(f), bone_world_scale_y(t), 1e-4);
        // The shear shows in the direction of the y axis: the target's is 40 + 90 + 5 = 135
        // degrees. Comparing the x axis alone would miss it.
        EXPECT_NEAR(bone_world_rotation_y(f), bone_world_rotation_y(t), 1e-3);
    }
    {
        // Absolute local: the target's local values.
        Posed p(posed(R"("local": 1, "relative": 0)"));
        p.update();
        const Bone* f = p.bone("follower");
        // The applied values hold the local pose after the constraints have run, which is where a
        // local constraint leaves its result.
        EXPECT_NEAR(f->applied_x, 20, 1e-4);
        EXPECT_NEAR(f->applied_rotation, 40, 1e-3);
        EXPECT_NEAR(f->applied_scale_y, 3, 1e-4);
        EXPECT_NEAR(bone_world_rotation_x(f), 40, 1e-3);
    }
    {
        // Relative local at half mixes: the target's values added (scales multiplied) by half.
        Posed p(posed(R"("local": 1, "relative": 1, "rotate_mix": 0.5, "translate_mix": 0.5, "scale_mix": 0.5, "shear_mix": 0.5)"));
        p.update();
        const Bone* f = p.bone("follower");
        EXPECT_NEAR(f->world_x, -7 + 10, 1e-4);
        EXPECT_NEAR(f->world_y, 4 + 5, 1e-4);
        EXPECT_NEAR(bone_world_rotation_x(f), -10 + 20, 1e-3);
        // In relative mode a scale of 1 means no change, so only the part above 1 is mixed: x gets
        // 1 + (2 - 1) * 0.5 = 1.5 and y gets 1 + (3 - 1) * 0.5 = 2.
        EXPECT_NEAR(bone_world_scale_x(f), 0.5f * 1.5f, 1e-4);
        EXPECT_NEAR(bone_world_scale_y(f), 1.5f * 2.0f, 1e-4);
    }
    {
        // Relative world: rotation adds the target's world rotation; translation its offset point.
        Posed p(posed(R"("local": 0, "relative": 1, "scale_mix": 0, "shear_mix": 0)"));
        p.update();
        const Bone* f = p.bone("follower");
        EXPECT_NEAR(bone_world_rotation_x(f), -10 + 40, 1e-3);
        // With no offset the target's offset point is its own origin (20, 10), and all of it is
        // added to the follower's position.
        EXPECT_NEAR(f->world_x, -7 + 20, 1e-4);
        EXPECT_NEAR(f->world_y, 4 + 10, 1e-4);
    }
}

// A straight path along x from (0, 0) to (100, 0): bones placed by fixed position and spacing,
// open ends extended, closed paths wrapped; a slot showing something else leaves the bones alone.
TEST(SkeletonConstraints, PathPlacesBones)
{
    // Builds two bones of length 10, b a child of a, with a constraint that places them along the
    // path in the "track" slot. Spacing by length puts b 10 further along than a. The skin also
    // holds a point attachment, "other", for the last case, which swaps the path out.
    auto text = [](const char* path, float position, int) {
        return std::string(R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10},
                                          {"name": "b", "parent": "a", "length": 10, "x": 10}],
            "slots": [{"name": "track", "bone": "root", "attachment": "track"}],
            "path": [{"name": "p", "bones": ["a", "b"], "target": "track", "position_mode": "fixed",
                      "spacing_mode": "length", "rotate_mode": "tangent", "position": )") +
               std::to_string(position) + R"(}],
            "skins": {"default": {"track": {"track": )" + path + R"(, "other": {"type": "point"}}}}})";
    };
    // The six points are a handle, the start (0, 0), two handles at 30 and 70, the end (100, 0)
    // and one more handle: a single curve. The outer handles are not part of it.
    const char* open = R"({"type": "path", "constant_speed": 0, "vertex_count": 6,
        "vertices": [-10, 0, 0, 0, 30, 0, 70, 0, 100, 0, 110, 0], "lengths": [100, 100]})";
    const char* open_constant = R"({"type": "path", "constant_speed": 1, "vertex_count": 6,
        "vertices": [-10, 0, 0, 0, 30, 0, 70, 0, 100, 0, 110, 0], "lengths": [100, 100]})";
    // The expected x of each bone's origin is given per row, with a tolerance of its own, since
    // following the stored lengths is exact while measuring arcs is not.
    struct Row {
        const char* name;
        const char* path;
        float position;
        float a_x, b_x;
        float tolerance;  // constant speed measures arcs in ten chords: within 1% of the path
    };
    // Without constant speed the point at a length fraction is the cubic at that parameter:
    // with handles at 30 and 70 the x of parameter t is 90t - 60t^2... evaluated below.
    auto cubic_x = [](float t) { return 3 * (1 - t) * (1 - t) * t * 30 + 3 * (1 - t) * t * t * 70 + t * t * t * 100; };
    // Position 30 of a stored length of 100 is parameter 0.3, where the curve is at x = 29.16; b
    // at 40 is at x = 39.52. At constant speed the same positions land near 30 and 40. Past either
    // end the path goes on straight, so 105 and -15 are reached as they stand.
    const Row rows[] = {
        {"open, by parameter", open, 30, cubic_x(0.3f), cubic_x(0.4f), 1e-3f},
        {"open, constant speed", open_constant, 30, 30, 40, 1},
        {"open, beyond the end", open_constant, 95, 95, 105, 1},
        {"open, before the start", open, -15, -15, -5, 1e-3f},
    };
    for (const Row& row : rows) {
        Posed p(text(row.path, row.position, 0));
        ASSERT_NE(p.skeleton, nullptr) << row.name;
        p.update();
        EXPECT_NEAR(p.bone("a")->world_x, row.a_x, row.tolerance) << row.name;
        EXPECT_NEAR(p.bone("b")->world_x, row.b_x, row.tolerance) << row.name;
        // The path lies on the x axis, so any height at all means that b left it.
        EXPECT_NEAR(p.bone("b")->world_y, 0, 1e-3) << row.name;
    }
    // Closed: a square loop of 4 curves, 40 long each; position 170 wraps to 10.
    const char* closed = R"({"type": "path", "closed": 1, "constant_speed": 1, "vertex_count": 12,
        "vertices": [0, -3, 0, 0, 0, 3,  7, 10, 10, 10, 13, 10,  20, 3, 20, 0, 20, -3,  13, -10, 10, -10, 7, -10],
        "lengths": [1, 2, 3, 4]})";
    {
        // Position 4 (the stored length of the last curve) scales to the whole measured loop:
        // wrapped all the way round, back at the start.
        Posed p(text(closed, 0, 1));
        p.update();
        const float x0 = p.bone("a")->world_x, y0 = p.bone("a")->world_y;
        // Each corner is stored as handle, point, handle, so the loop starts at its second point,
        // (0, 0).
        EXPECT_NEAR(x0, 0, 1e-3);
        EXPECT_NEAR(y0, 0, 1e-3);
        // The constraint is changed directly and updated again, without reading the text anew. The
        // stored lengths 1 to 4 are not the real ones; they only give the scale in which the
        // position is counted.
        p.skeleton->path_constraints[0]->position = 4;
        p.update();
        EXPECT_NEAR(p.bone("a")->world_x, x0, 0.05);
        EXPECT_NEAR(p.bone("a")->world_y, y0, 0.05);
        p.skeleton->path_constraints[0]->position = 2;  // half way round: the far side of the loop
        p.update();
        // 2 out of 4 is half of the loop, and the four curves are alike by symmetry, so a lands on
        // the corner (20, 0) opposite the start.
        EXPECT_NEAR(p.bone("a")->world_x, 20, 0.5);
    }
    // Not a path: nothing moves.
    {
        Posed p(text(open, 30, 0));
        Slot* track = skeleton_find_slot(p.skeleton, "track");
        // Shows the point attachment from the same skin, so the constraint finds its target slot
        // without a path in it.
        slot_set_attachment(track, skeleton_get_attachment(p.skeleton, track->definition->index, "other"));
        p.update();
        // With the path in place, position 30 would have moved a to about 29. Instead both bones
        // keep their setup positions, 0 and 10.
        EXPECT_NEAR(p.bone("a")->world_x, 0, 1e-6);
        EXPECT_NEAR(p.bone("b")->world_x, 10, 1e-6);
    }
}

}  // namespace

namespace {

// Bones placed along a curved open path (three cubic curves) and a closed one, for every
// spacing mode, both position modes, with and without constant speed, judged by numpy: by the
// stored curve lengths the point is the cubic at the fraction within its curve; at constant
// speed it is the point at that arc length of a dense sampling, within 1% of the path.
const char* const PYTHON_PATH_JUDGE = R"PY(
import sys, numpy as np
fails = []
for line in open(sys.argv[1]):
    f = line.split()
    name = f[0]; closed, constant, pos_mode, sp_mode = [int(x) for x in f[1:5]]
    position, spacing = float(f[5]), float(f[6])
    nv = int(f[7]); v = np.array([float(x) for x in f[8:8 + 2 * nv]]).reshape(-1, 2)
    nl = int(f[8 + 2 * nv]); lengths = [float(x) for x in f[9 + 2 * nv:9 + 2 * nv + nl]]
    rest = f[9 + 2 * nv + nl:]
    nb = int(rest[0]); bl = [float(x) for x in rest[1:1 + nb]]
    got = np.array([float(x) for x in rest[1 + nb:]]).reshape(-1, 2)
    # curves: each (p0, c1, c2, p1)
    if closed:
        curves = [tuple(v[(3 * i + k) % nv] for k in range(1, 5)) for i in range(nv // 3)]
    else:
        curves = [(v[3 * i + 1], v[3 * i + 2], v[3 * i + 3], v[3 * i + 4]) for i in range((nv - 2) // 3)]
    def cubic(c, t):
        u = 1 - t
        return c[0] * u ** 3 + 3 * c[1] * u * u * t + 3 * c[2] * u * t * t + c[3] * t ** 3
    dense = []
    for c in curves:
        ts = np.linspace(0, 1, 2001)[:-1] if dense else np.linspace(0, 1, 2001)
        dense += [cubic(c, t) for t in ts]
    dense = np.array(dense)
    arc = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(dense, axis=0), axis=1))])
    total = arc[-1]
    path_length = total if constant else lengths[len(curves) - 1]
    def at(p):
        if closed:
            p = p % path_length
        if constant:
            if p < 0:
                d = (dense[1] - dense[0]) / np.linalg.norm(dense[1] - dense[0]); return dense[0] + d * p
            if p > total:
                d = (dense[-1] - dense[-2]) / np.linalg.norm(dense[-1] - dense[-2]); return dense[-1] + d * (p - total)
            return np.array([np.interp(p, arc, dense[:, 0]), np.interp(p, arc, dense[:, 1])])
        if p < 0:
            d = curves[0][1] - curves[0][0]; return curves[0][0] + d / np.linalg.norm(d) * p
        if p > path_length:
            d = curves[-1][3] - curves[-1][2]; return curves[-1][3] + d / np.linalg.norm(d) * (p - path_length)
        for i, c in enumerate(curves):
            if p <= lengths[i]:
                prev = lengths[i - 1] if i else 0
                return cubic(c, (p - prev) / (lengths[i] - prev))
        return cubic(curves[-1], 1)
    p = position * (path_length if pos_mode == 1 else (total / lengths[-1] if constant and not closed else (total / lengths[len(curves) - 1] if constant else 1)))
    tol = 0.01 * total if constant else 1e-3 * max(1, total)
    for i in range(len(got)):
        want = at(p)
        if np.linalg.norm(want - got[i]) > tol:
            fails.append('%s bone %d: %s vs %s' % (name, i, got[i], want))
        step = bl[i] + spacing if sp_mode == 0 else (spacing if sp_mode == 1 else spacing * path_length)
        p += step
print('\n'.join(fails) if fails else 'ok')
)PY";

// For each row, measures the path, builds a skeleton around it, lets the constraint place three
// bones, and writes input and result as one line. The judge works out the three points on its own
// and follows the same spacing from bone to bone.
TEST(SkeletonConstraints, PathPositionsAgainstNumpy)
{
    // Open: handle, then three curves through (0,0) (40,30) (90,-10) (120,20), handle.
    const std::vector<float> open = {-10, -5, 0, 0, 10, 20, 30, 35, 40, 30, 50, 25, 70, -20, 90, -10,
                                     100, -5, 110, 25, 120, 20, 130, 15};
    // Closed: four anchors (in handle, point, out handle each) round a square of 40.
    const std::vector<float> closed = {-10, 10, 0, 0, 10, -10, 30, -15, 40, 0, 50, 15,
                                       50, 30, 40, 40, 30, 50, 10, 50, 0, 40, -10, 30};
    // The modes are given by the names the skeleton text uses; they become numbers only in the
    // line for the judge.
    struct Row {
        const char* name;
        const std::vector<float>* vertices;
        int closed, constant;
        const char* position_mode;
        const char* spacing_mode;
        float position, spacing;
    };
    // The rows cover positions before the start, beyond the end and past the seam of the loop. In
    // "closed wrap" the bones ask for 0.7, 1.0 and 1.3 of the path, and the last one has to come
    // round to 0.3.
    const Row rows[] = {
        {"length", &open, 0, 0, "fixed", "length", 5, 2},
        {"fixed", &open, 0, 0, "fixed", "fixed", 10, 18},
        {"percent", &open, 0, 0, "percent", "percent", 0.1f, 0.2f},
        {"before the start", &open, 0, 0, "fixed", "fixed", -30, 7},
        {"beyond the end", &open, 0, 0, "percent", "fixed", 0.95f, 40},
        {"constant length", &open, 0, 1, "fixed", "length", 5, 2},
        {"constant percent", &open, 0, 1, "percent", "percent", 0.05f, 0.25f},
        {"constant beyond", &open, 0, 1, "percent", "fixed", 0.9f, 30},
        {"closed wrap", &closed, 1, 0, "percent", "percent", 0.7f, 0.3f},
        {"closed constant wrap", &closed, 1, 1, "percent", "percent", 0.8f, 0.35f},
    };
    // Must stay equal to the bone lengths in the skeleton text below, because the judge spaces the
    // bones by these.
    const float bone_lengths[] = {12, 20, 7};
    std::string lines;
    char number[48];
    for (const Row& row : rows) {
        // Stored cumulative lengths: by dense measurement, as an editor would store them.
        const std::vector<float>& v = *row.vertices;
        const int32_t n = static_cast<int32_t>(v.size() / 2);
        std::vector<float> lengths;
        {
            // Neighbouring curves share an anchor, so each takes three new points. Twelve points
            // make 12 / 3 = 4 curves when closed, but (12 - 2) / 3 = 3 when open, where the two
            // outer handles belong to no curve.
            const int32_t curves = row.closed ? n / 3 : (n - 2) / 3;
            float total = 0;
            for (int32_t c = 0; c < curves; ++c) {
                float p[8];
                for (int32_t k = 0; k < 4; ++k) {
                    // Curve c starts at the anchor 3c + 1. In the closed path the last curve takes
                    // points 10, 11, 0 and 1, so the remainder brings it back to the first anchor;
                    // in the open one the highest index is 10 and nothing wraps.
                    const int32_t index = (3 * c + 1 + k) % n;
                    p[k * 2] = v[static_cast<size_t>(index * 2)];
                    p[k * 2 + 1] = v[static_cast<size_t>(index * 2 + 1)];
                }
                float px = p[0], py = p[1];
                // Adds up 4000 short chords per curve, starting from the curve's first point.
                for (int32_t s = 1; s <= 4000; ++s) {
                    const float t = static_cast<float>(s) / 4000, u = 1 - t;
                    const float x = p[0] * u * u * u + 3 * p[2] * u * u * t + 3 * p[4] * u * t * t + p[6] * t * t * t;
                    const float y = p[1] * u * u * u + 3 * p[3] * u * u * t + 3 * p[5] * u * t * t + p[7] * t * t * t;
                    total += std::hypot(x - px, y - py);
                    px = x;
                    py = y;
                }
                // The total is not reset between curves, so entry i is the length of the path up
                // to the end of curve i. An open path then repeats its last total until there are
                // n / 3 entries: three curves, but four lengths.
                lengths.push_back(total);
            }
            while (static_cast<int32_t>(lengths.size()) < n / 3) lengths.push_back(total);
        }
        // The skeleton and the judge get their numbers through the same rounding to six decimals,
        // so both work from the same path.
        std::string vertices, stored;
        for (const float f : v) vertices += (vertices.empty() ? "" : ", ") + std::to_string(f);
        for (const float f : lengths) stored += (stored.empty() ? "" : ", ") + std::to_string(f);
        // All three bones are children of the root and the rotate mix is 0, so no bone's turn
        // shifts another and the result is a matter of positions alone.
        std::string text = std::string(R"({"bones": [{"name": "root"},
            {"name": "a", "parent": "root", "length": 12}, {"name": "b", "parent": "root", "length": 20},
            {"name": "c", "parent": "root", "length": 7}],
            "slots": [{"name": "track", "bone": "root", "attachment": "track"}],
            "path": [{"name": "p", "bones": ["a", "b", "c"], "target": "track", "rotate_mix": 0, "position_mode": ")") +
                           row.position_mode + R"(", "spacing_mode": ")" + row.spacing_mode + R"(", "rotate_mode": "chain",
                      "position": )" + std::to_string(row.position) + R"(, "spacing": )" + std::to_string(row.spacing) +
                           R"(}],
            "skins": {"default": {"track": {"track": {"type": "path", "closed": )" + std::to_string(row.closed) +
                           R"(, "constant_speed": )" + std::to_string(row.constant) + R"(, "vertex_count": )" +
                           std::to_string(n) + R"(, "vertices": [)" + vertices + R"(], "lengths": [)" + stored + "]}}}}}";
        Posed p(text);
        ASSERT_NE(p.skeleton, nullptr) << row.name;
        p.update();
        // Turns the modes into the judge's numbers: position is 1 for percent and 0 for fixed;
        // spacing is 0 for length, 1 for fixed and 2 for percent.
        std::snprintf(number, sizeof number, "%d %d %d %d", row.closed, row.constant,
                      std::strcmp(row.position_mode, "percent") == 0, std::strcmp(row.spacing_mode, "length") == 0 ? 0
                                                                      : std::strcmp(row.spacing_mode, "fixed") == 0 ? 1 : 2);
        std::string name = row.name;
        // The judge splits its lines at spaces, so a name of several words would push all the
        // fields after it out of place.
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        // The fields must follow the order in which the judge picks them out by index. Points and
        // lengths each come after their count, since their number sets where the next field
        // begins.
        lines += name + " " + number + " " + std::to_string(row.position) + " " + std::to_string(row.spacing) + " " +
                 std::to_string(n);
        for (const float f : v) lines += " " + std::to_string(f);
        lines += " " + std::to_string(lengths.size());
        for (const float f : lengths) lines += " " + std::to_string(f);
        lines += " 3";
        for (const float l : bone_lengths) lines += " " + std::to_string(l);
        // The order of the bones here has to match that in the constraint, as the judge adds up
        // the spacing from the first to the last.
        for (const char* bone : {"a", "b", "c"}) {
            std::snprintf(number, sizeof number, " %.9g %.9g", static_cast<double>(p.bone(bone)->world_x),
                          static_cast<double>(p.bone(bone)->world_y));
            lines += number;
        }
        lines += "\n";
    }
    const std::string dir = make_temp_dir("skpath");
    ASSERT_TRUE(write_file_bytes(dir + "/paths.txt", lines.data(), lines.size()));
    std::string verdict;
    ASSERT_TRUE(python_run_code(PYTHON_PATH_JUDGE, {dir + "/paths.txt"}, verdict)) << verdict;
    // The judge lists each bone that is off with its row's name, so a failed comparison shows all
    // of them at once.
    EXPECT_EQ(verdict, "ok\n");
}

}  // namespace

namespace {

// Non-uniform parent scale takes the ellipse solution: reachable targets are still reached.
TEST(SkeletonConstraints, TwoBoneIkWithNonUniformScale)
{
    // With these scales the lower tip no longer moves on a circle around the joint but on an
    // ellipse: 8 * 1.5 = 12 along the upper bone and 8 * 0.7 = 5.6 across it.
    Posed p(R"({"bones": [{"name": "root"},
        {"name": "upper", "parent": "root", "length": 10, "scale_x": 1.5, "scale_y": 0.7},
        {"name": "lower", "parent": "upper", "length": 8, "x": 10},
        {"name": "target", "parent": "root"}],
        "ik": [{"name": "k", "bones": ["upper", "lower"], "target": "target"}]})");
    ASSERT_NE(p.skeleton, nullptr);
    Bone* target = p.bone("target");
    std::mt19937 rng(5611);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int32_t reached = 0;
    for (int32_t k = 0; k < 40; ++k) {
        // Distances run from 12 to 20. The upper bone is 10 * 1.5 = 15 long in the world, so the
        // chain spans 15 - 12 = 3 when folded and 15 + 12 = 27 when straight, which leaves these
        // targets well inside.
        const float angle = unit(rng) * 3.14159f, distance = 12 + (unit(rng) + 1) * 4;
        target->x = distance * std::cos(angle);
        target->y = distance * std::sin(angle);
        p.update();
        float x, y;
        tip(p.bone("lower"), &x, &y);
        // Counts the hits instead of checking one by one, so a failure gives a single message that
        // says how many of the 40 were reached.
        if (std::hypot(x - target->x, y - target->y) < 1e-2f) ++reached;
    }
    EXPECT_EQ(reached, 40);
}

}  // namespace

namespace {

// The four transform modes with random offsets and mixes against a numpy model: both bones
// hang from a root at the origin, so their local values give their world matrices directly.
const char* const PYTHON_TRANSFORM_JUDGE = R"PY(
import sys, math, numpy as np
def world(x, y, rot, sx, sy, shx, shy):
    rx, ry = math.radians(rot + shx), math.radians(rot + 90 + shy)
    return np.array([math.cos(rx) * sx, math.cos(ry) * sy, math.sin(rx) * sx, math.sin(ry) * sy, x, y])
def wrap_pi(r):
    return r - 2 * math.pi if r > math.pi else (r + 2 * math.pi if r < -math.pi else r)
def wrap_deg(r):
    return math.remainder(r, 360)
fails = []
for n, line in enumerate(open(sys.argv[1])):
    v = [float(x) for x in line.split()]
    local, relative = int(v[0]), int(v[1])
    t, b = v[2:9], v[9:16]
    orot, ox, oy, osx, osy, oshy = v[16:22]
    rm, tm, sm, hm = v[22:26]
    got = np.array(v[26:32])
    T = world(*t)
    ta, tb, tc, td, tx, ty = T
    if local:
        x, y, rot, sx, sy, shx, shy = b
        if relative:
            rot += (t[2] + orot) * rm
            x += (t[0] + ox) * tm; y += (t[1] + oy) * tm
            sx *= (t[3] - 1 + osx) * sm + 1; sy *= (t[4] - 1 + osy) * sm + 1
            shy += (t[6] + oshy) * hm
        else:
            rot += wrap_deg(t[2] - rot + orot) * rm
            x += (t[0] - x + ox) * tm; y += (t[1] - y + oy) * tm
            sx += (t[3] - sx + osx) * sm; sy += (t[4] - sy + osy) * sm
            shy += wrap_deg(t[6] - shy + oshy) * hm
        want = world(x, y, rot, sx, sy, shx, shy)
    else:
        a, bb, c, d, wx, wy = world(*b)
        sign = math.pi / 180 if ta * td - tb * tc > 0 else -math.pi / 180
        orr, osh = orot * sign, oshy * sign
        px, py = ta * ox + tb * oy + tx, tc * ox + td * oy + ty
        r = math.atan2(tc, ta) + orr if relative else math.atan2(tc, ta) - math.atan2(c, a) + orr
        r = wrap_pi(r) * rm
        k, s = math.cos(r), math.sin(r)
        a, bb, c, d = k * a - s * c, k * bb - s * d, s * a + k * c, s * bb + k * d
        if relative:
            wx += px * tm; wy += py * tm
            s1 = (math.hypot(ta, tc) - 1 + osx) * sm + 1; a *= s1; c *= s1
            s2 = (math.hypot(tb, td) - 1 + osy) * sm + 1; bb *= s2; d *= s2
            r = wrap_pi(math.atan2(td, tb) - math.atan2(tc, ta))
            r = math.atan2(d, bb) + (r - math.pi / 2 + osh) * hm
        else:
            wx += (px - wx) * tm; wy += (py - wy) * tm
            s1 = math.hypot(a, c); s1 = (s1 + (math.hypot(ta, tc) - s1 + osx) * sm) / s1; a *= s1; c *= s1
            s2 = math.hypot(bb, d); s2 = (s2 + (math.hypot(tb, td) - s2 + osy) * sm) / s2; bb *= s2; d *= s2
            by = math.atan2(d, bb)
            r = wrap_pi(math.atan2(td, tb) - math.atan2(tc, ta) - (by - math.atan2(c, a)))
            r = by + (r + osh) * hm
        s = math.hypot(bb, d)
        bb, d = math.cos(r) * s, math.sin(r) * s
        want = np.array([a, bb, c, d, wx, wy])
    if np.max(np.abs(want - got)) > 1e-3:
        fails.append('%d (local %d relative %d): %s vs %s' % (n, local, relative, got, want))
print('\n'.join(fails) if fails else 'ok')
)PY";

// Each trial builds a target, a follower and one constraint from random values, and writes them
// with the follower's resulting matrix. The judge applies its own model to the same values and
// compares all six numbers.
TEST(SkeletonConstraints, TransformModesAgainstNumpy)
{
    std::mt19937 rng(56107);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), mix(0.0f, 1.0f), scale(0.5f, 2.0f);
    std::string lines;
    char buf[64];
    for (int32_t trial = 0; trial < 80; ++trial) {
        // Trials 0 to 3 go through the four pairings, (0, 0), (1, 0), (0, 1) and (1, 1), and the
        // 80 trials give each of them 20 turns.
        const int local = trial % 2, relative = trial / 2 % 2;
        // The order is x, y, rotation, scale x, scale y, shear x, shear y, as the bone text below
        // and the judge's model both take them. Shear x stays 0.
        float t[7] = {unit(rng) * 50, unit(rng) * 50, unit(rng) * 170, scale(rng), scale(rng), 0, unit(rng) * 20};
        float b[7] = {unit(rng) * 50, unit(rng) * 50, unit(rng) * 170, scale(rng), scale(rng), 0, unit(rng) * 20};
        // A negative y scale makes the determinant of the target's matrix negative. Trials 4, 9,
        // 14 and 19 fall on four different pairings, so each mode meets mirrored targets.
        if (trial % 5 == 4) t[4] = -t[4];  // a mirrored target: offsets turn the other way
        // In order: rotation, x, y, scale x, scale y, shear y. The scale offsets stay within 0.3,
        // less than the smallest target scale of 0.5, so an offset alone cannot bring a scale to
        // zero.
        const float offsets[6] = {unit(rng) * 30, unit(rng) * 5, unit(rng) * 5, unit(rng) * 0.3f, unit(rng) * 0.3f,
                                  unit(rng) * 10};
        // In order: rotate, translate, scale, shear. Each has its own value, so a mix applied to
        // the wrong part would show.
        const float mixes[4] = {mix(rng), mix(rng), mix(rng), mix(rng)};
        // Writes one bone as text, with enough digits for the reader to get back the same floats.
        auto bone = [](const char* name, const float* v) {
            char text[400];
            std::snprintf(text, sizeof text,
                          R"({"name": "%s", "parent": "root", "x": %.9g, "y": %.9g, "rotation": %.9g, "scale_x": %.9g,
                              "scale_y": %.9g, "shear_x": %.9g, "shear_y": %.9g})",
                          name, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            return std::string(text);
        };
        char constraint[600];
        std::snprintf(constraint, sizeof constraint,
                      R"({"name": "t", "bones": ["follower"], "target": "target", "local": %d, "relative": %d,
                          "rotation": %.9g, "x": %.9g, "y": %.9g, "scale_x": %.9g, "scale_y": %.9g, "shear_y": %.9g,
                          "rotate_mix": %.9g, "translate_mix": %.9g, "scale_mix": %.9g, "shear_mix": %.9g})",
                      local, relative, offsets[0], offsets[1], offsets[2], offsets[3], offsets[4], offsets[5], mixes[0],
                      mixes[1], mixes[2], mixes[3]);
        Posed p(R"({"bones": [{"name": "root"}, )" + bone("target", t) + ", " + bone("follower", b) +
                R"(], "transform": [)" + constraint + "]}");
        ASSERT_NE(p.skeleton, nullptr);
        p.update();
        // The judge cuts this line at fixed positions: two flags, seven values for each bone, six
        // offsets, four mixes and six results. Adding a value here means moving the cuts there as
        // well.
        lines += std::to_string(local) + " " + std::to_string(relative);
        // These inputs are rounded to six decimals while the skeleton got nine digits, a
        // difference far below the judge's tolerance of 1e-3.
        for (const float v : t) lines += " " + std::to_string(v);
        for (const float v : b) lines += " " + std::to_string(v);
        for (const float v : offsets) lines += " " + std::to_string(v);
        for (const float v : mixes) lines += " " + std::to_string(v);
        const Bone* f = p.bone("follower");
        // In the judge's model a and c are the x axis of the matrix and b and d its y axis, so
        // comparing them covers rotation, scale and shear together.
        for (const float v : {f->a, f->b, f->c, f->d, f->world_x, f->world_y}) {
            std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(v));
            lines += buf;
        }
        lines += "\n";
    }
    const std::string dir = make_temp_dir("sktransform");
    ASSERT_TRUE(write_file_bytes(dir + "/trials.txt", lines.data(), lines.size()));
    std::string verdict;
    ASSERT_TRUE(python_run_code(PYTHON_TRANSFORM_JUDGE, {dir + "/trials.txt"}, verdict)) << verdict;
    EXPECT_EQ(verdict, "ok\n");
}

}  // namespace
