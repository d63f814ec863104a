// tests/skeleton/constraint_test.cpp: IK, transform and path constraints applied in the world
// update of skeletons read from small skeleton texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"

namespace {

struct Posed {
    SkeletonDefinition* definition = nullptr;
    Skeleton* skeleton = nullptr;
    explicit Posed(const std::string& text)
    {
        runtime_set_y_down(false);
        SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
        definition = skeleton_json_read(reader, text.data(), text.size());
        EXPECT_NE(definition, nullptr) << reader->error;
        skeleton_reader_destroy(reader);
        if (!definition) return;
        skeleton = skeleton_create(definition);
        skeleton_set_skin(skeleton, definition->default_skin);
        skeleton_set_to_setup_pose(skeleton);
    }
    ~Posed()
    {
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    Bone* bone(const char* name) const { return skeleton_find_bone(skeleton, name); }
    void update() { skeleton_update_world_transform(skeleton); }
};

// The world position of a bone's tip (its length along its x axis).
void tip(const Bone* b, float* x, float* y)
{
    bone_local_to_world(b, b->definition->length, 0, x, y);
}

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
        EXPECT_NEAR(bone_world_scale_x(arm), mix == 1 ? 2.0f : 1.5f, 1e-4) << mix;
        EXPECT_NEAR(bone_world_rotation_x(arm), 90 * mix, 1e-3) << mix;
    }
}

TEST(SkeletonConstraints, TwoBoneIk)
{
    const std::string base = R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "x": 3, "y": -2},
                                           {"name": "lower", "parent": "upper", "length": 8, "x": 10},
                                           {"name": "target", "parent": "root"}],
                                 "ik": [{"name": "k", "bones": ["upper", "lower"], "target": "target", "bend_positive": )";
    std::mt19937 rng(56107);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const int bend : {1, 0}) {
        Posed p(base + std::to_string(bend) + "}]}");
        ASSERT_NE(p.skeleton, nullptr);
        Bone* target = p.bone("target");
        for (int32_t k = 0; k < 50; ++k) {
            // Reachable: between 3 and 17 from the chain's root at (3, -2).
            const float angle = unit(rng) * 3.14159f, distance = 3 + (unit(rng) + 1) * 7;
            target->x = 3 + distance * std::cos(angle);
            target->y = -2 + distance * std::sin(angle);
            p.update();
            float x, y;
            tip(p.bone("lower"), &x, &y);
            EXPECT_LT(std::hypot(x - target->x, y - target->y), 1e-3) << bend << " " << k;
        }
        // Out of reach: the chain points straight at the target.
        target->x = 3 + 40;
        target->y = -2 + 30;
        p.update();
        float x, y;
        tip(p.bone("lower"), &x, &y);
        EXPECT_NEAR(x, 3 + 18 * 0.8f, 1e-3);
        EXPECT_NEAR(y, -2 + 18 * 0.6f, 1e-3);
    }
    // The elbow of bend -1 mirrors that of bend 1 across the line to the target.
    float elbow[2][2];
    for (const int bend : {1, 0}) {
        Posed p(base + std::to_string(bend) + "}]}");
        Bone* target = p.bone("target");
        target->x = 3 + 12;
        target->y = -2;
        p.update();
        elbow[bend][0] = p.bone("lower")->world_x;
        elbow[bend][1] = p.bone("lower")->world_y;
    }
    EXPECT_NEAR(elbow[0][0], elbow[1][0], 1e-3);
    EXPECT_NEAR(elbow[0][1] + 2, -(elbow[1][1] + 2), 1e-3);
    EXPECT_GT(std::fabs(elbow[0][1] + 2), 1);
}

TEST(SkeletonConstraints, TwoBoneIkMixZeroKeepsLocalValues)
{
    Posed p(R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "rotation": 30},
                          {"name": "lower", "parent": "upper", "length": 8, "x": 10, "rotation": 20},
                          {"name": "target", "parent": "root", "x": -5, "y": -5}],
                "ik": [{"name": "k", "bones": ["upper", "lower"], "target": "target", "mix": 0}]})");
    p.update();
    EXPECT_NEAR(bone_world_rotation_x(p.bone("upper")), 30, 1e-3);
    EXPECT_NEAR(bone_world_rotation_x(p.bone("lower")), 50, 1e-3);
}

TEST(SkeletonConstraints, TransformModes)
{
    const std::string bones = R"("bones": [{"name": "root"},
        {"name": "target", "parent": "root", "x": 20, "y": 10, "rotation": 40, "scale_x": 2, "scale_y": 3, "shear_y": 5},
        {"name": "follower", "parent": "root", "x": -7, "y": 4, "rotation": -10, "scale_x": 0.5, "scale_y": 1.5}])";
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
        EXPECT_NEAR(bone_world_rotation_y(f), bone_world_rotation_y(t), 1e-3);
    }
    {
        // Absolute local: the target's local values.
        Posed p(posed(R"("local": 1, "relative": 0)"));
        p.update();
        const Bone* f = p.bone("follower");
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
        EXPECT_NEAR(bone_world_scale_x(f), 0.5f * 1.5f, 1e-4);
        EXPECT_NEAR(bone_world_scale_y(f), 1.5f * 2.0f, 1e-4);
    }
    {
        // Relative world: rotation adds the target's world rotation; translation its offset point.
        Posed p(posed(R"("local": 0, "relative": 1, "scale_mix": 0, "shear_mix": 0)"));
        p.update();
        const Bone* f = p.bone("follower");
        EXPECT_NEAR(bone_world_rotation_x(f), -10 + 40, 1e-3);
        EXPECT_NEAR(f->world_x, -7 + 20, 1e-4);
        EXPECT_NEAR(f->world_y, 4 + 10, 1e-4);
    }
}

// A straight path along x from (0, 0) to (100, 0): bones placed by fixed position and spacing,
// open ends extended, closed paths wrapped; a slot showing something else leaves the bones alone.
TEST(SkeletonConstraints, PathPlacesBones)
{
    auto text = [](const char* path, float position, int) {
        return std::string(R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10},
                                          {"name": "b", "parent": "a", "length": 10, "x": 10}],
            "slots": [{"name": "track", "bone": "root", "attachment": "track"}],
            "path": [{"name": "p", "bones": ["a", "b"], "target": "track", "position_mode": "fixed",
                      "spacing_mode": "length", "rotate_mode": "tangent", "position": )") +
               std::to_string(position) + R"(}],
            "skins": {"default": {"track": {"track": )" + path + R"(, "other": {"type": "point"}}}}})";
    };
    const char* open = R"({"type": "path", "constant_speed": 0, "vertex_count": 6,
        "vertices": [-10, 0, 0, 0, 30, 0, 70, 0, 100, 0, 110, 0], "lengths": [100, 100]})";
    const char* open_constant = R"({"type": "path", "constant_speed": 1, "vertex_count": 6,
        "vertices": [-10, 0, 0, 0, 30, 0, 70, 0, 100, 0, 110, 0], "lengths": [100, 100]})";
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
        EXPECT_NEAR(x0, 0, 1e-3);
        EXPECT_NEAR(y0, 0, 1e-3);
        p.skeleton->path_constraints[0]->position = 4;
        p.update();
        EXPECT_NEAR(p.bone("a")->world_x, x0, 0.05);
        EXPECT_NEAR(p.bone("a")->world_y, y0, 0.05);
        p.skeleton->path_constraints[0]->position = 2;  // half way round: the far side of the loop
        p.update();
        EXPECT_NEAR(p.bone("a")->world_x, 20, 0.5);
    }
    // Not a path: nothing moves.
    {
        Posed p(text(open, 30, 0));
        Slot* track = skeleton_find_slot(p.skeleton, "track");
        slot_set_attachment(track, skeleton_get_attachment(p.skeleton, track->definition->index, "other"));
        p.update();
        EXPECT_NEAR(p.bone("a")->world_x, 0, 1e-6);
        EXPECT_NEAR(p.bone("b")->world_x, 10, 1e-6);
    }
}

}  // namespace
