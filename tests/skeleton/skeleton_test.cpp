// tests/skeleton/skeleton_test.cpp: world transforms against a numpy model, applied values and
// conversions, update orders against a python3 model of the sort rules, skins and slots.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "tests/skeleton/definition_builder.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

// Writes the input to a file in a fresh temp directory, runs the Python model on it in the given
// mode and returns what the script printed. The checks are EXPECT because gtest's ASSERT macros
// need a void function. A failed run therefore still returns, and the caller notices it when
// parsing the text.
std::string run_model(const std::string& mode, const std::string& input)
{
    const std::string dir = make_temp_dir("skeleton-model");
    const std::string path = dir + "/input.txt";
    EXPECT_TRUE(write_file_bytes(path, input.data(), input.size()));
    std::string out;
    EXPECT_TRUE(python_run(source_path("tests/skeleton/fixtures/skeleton_model.py"), {mode, path}, out));
    return out;
}

// Input for one skeleton: the skeleton's own factors and offset, the y direction, and the bones
// with parents before children. NamedCases fills it by position in a braced list, so the order of
// the fields matters.
struct Tree {
    float scale_x, scale_y, x, y;
    bool y_down;
    std::vector<BoneSpec> bones;
};

// Random trees: depth up to 8, every inherit mode, negative and zero scales, shears.
std::vector<Tree> random_trees(int count, uint32_t seed, bool only_normal_positive)
{
    // The generator has a fixed seed and one shared stream, so adding, removing or reordering a
    // draw changes everything generated after it.
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<Tree> trees;
    for (int t = 0; t < count; t++) {
        Tree tree;
        tree.scale_x = (rng() % 2 ? 1 : -1) * uniform(0.5f, 2);
        tree.scale_y = (rng() % 2 ? 1 : -1) * uniform(0.5f, 2);
        tree.x = uniform(-50, 50);
        tree.y = uniform(-50, 50);
        tree.y_down = rng() % 2;
        // The plain variant needs an identity skeleton: with a factor or offset here, the root's
        // applied values would no longer have to equal its local ones. The draws above still
        // happen, so they use up the stream in both variants.
        if (only_normal_positive) {
            tree.scale_x = tree.scale_y = 1;
            tree.x = tree.y = 0;
            tree.y_down = false;
        }
        std::vector<int> depth;
        const int n = 1 + static_cast<int>(rng() % 16);
        for (int i = 0; i < n; i++) {
            int parent = -1;
            if (i > 0) {
                // Parents come from earlier indices, so a parent precedes its children in the
                // list. A parent already at depth 7 is drawn again, which caps the tree at depths
                // 0 to 7, eight levels. The loop can end because bone 0 has depth 0 and stays
                // eligible.
                do
                    parent = static_cast<int>(rng() % static_cast<uint32_t>(i));
                while (depth[static_cast<size_t>(parent)] >= 7);
            }
            depth.push_back(parent < 0 ? 0 : depth[static_cast<size_t>(parent)] + 1);
            // In the general variant one scale in twelve is exactly zero, and a quarter of the
            // others are negative. The returns must all be float, because a lambda with several
            // returns needs one deduced type.
            auto scale = [&]() {
                if (only_normal_positive)
                    return uniform(0.4f, 1.6f);
                if (rng() % 12 == 0)
                    return 0.0f;
                return (rng() % 4 ? 1 : -1) * uniform(0.4f, 1.6f);
            };
            BoneSpec spec;
            spec.parent = parent;
            spec.mode = only_normal_positive ? INHERIT_NORMAL : static_cast<InheritMode>(rng() % 5);
            spec.x = uniform(-10, 10);
            spec.y = uniform(-10, 10);
            // The range goes past a full turn both ways, so angles outside -180 to 180 get used as
            // well.
            spec.rotation = uniform(-400, 400);
            spec.scale_x = scale();
            spec.scale_y = scale();
            // The plain variant keeps shear x at zero because the applied values it is compared
            // with report shear x as 0. Shear y stays random, since it can be recovered.
            spec.shear_x = only_normal_positive ? 0 : uniform(-30, 30);
            spec.shear_y = uniform(-30, 30);
            tree.bones.push_back(spec);
        }
        trees.push_back(tree);
    }
    return trees;
}

// Builds the definition and a skeleton from it, then computes the world transforms. The caller
// owns both results and destroys the skeleton before the definition, since the skeleton's bones
// and slots point into it.
Skeleton* pose(const Tree& tree, SkeletonDefinition** definition)
{
    *definition = definition_with_bones(tree.bones);
    Skeleton* skeleton = skeleton_create(*definition);
    skeleton->scale_x = tree.scale_x;
    skeleton->scale_y = tree.scale_y;
    skeleton->x = tree.x;
    skeleton->y = tree.y;
    // The y direction is a runtime-wide setting, not a field of the skeleton. It is put back to
    // false after the update so that it can't leak into the next tree, and a caller that
    // recomputes a bone later has to set it again.
    runtime_set_y_down(tree.y_down);
    skeleton_update_world_transform(skeleton);
    runtime_set_y_down(false);
    return skeleton;
}

// Sends all trees to the model in one run, then poses each tree here and compares the six world
// values of each bone. Nothing in the output marks where a tree starts, so trees and bones must be
// read back in the order they were written.
TEST(SkeletonWorld, RandomTreesEqualNumpy)
{
    std::vector<Tree> trees = random_trees(500, 55, false);
    std::ostringstream input;
    // Nine significant digits are enough to restore a float exactly, so the model works on the
    // same values as the C++ code.
    input.precision(9);
    for (const Tree& tree : trees) {
        // A T line opens a tree and one B line per bone follows in index order. The mode and the y
        // direction go out as plain numbers.
        input << "T " << tree.scale_x << ' ' << tree.scale_y << ' ' << tree.x << ' ' << tree.y << ' ' << tree.y_down << '\n';
        for (const BoneSpec& b : tree.bones)
            input << "B " << b.parent << ' ' << b.mode << ' ' << b.x << ' ' << b.y << ' ' << b.rotation << ' '
                  << b.scale_x << ' ' << b.scale_y << ' ' << b.shear_x << ' ' << b.shear_y << '\n';
    }
    std::istringstream model(run_model("world", input.str()));
    int bones = 0, bad = 0;
    for (size_t t = 0; t < trees.size(); t++) {
        SkeletonDefinition* definition;
        Skeleton* skeleton = pose(trees[t], &definition);
        for (int32_t i = 0; i < skeleton->bones_count; i++, bones++) {
            double want[6];
            // ASSERT leaves the test when the model's output runs out. Going on would compare
            // against values that were not read.
            for (double& w : want)
                ASSERT_TRUE(model >> w) << t;
            const Bone* bone = skeleton->bones[i];
            const float got[6] = {bone->a, bone->b, bone->c, bone->d, bone->world_x, bone->world_y};
            // The tolerance is 1e-4 up to a magnitude of 1 and relative above it, so a wanted 250
            // allows 0.025. Writing the test as a negated <= makes NaN count as a mismatch. Each
            // mismatch raises bad, but only the first nine are printed.
            for (int k = 0; k < 6; k++)
                if (!(std::fabs(got[k] - want[k]) <= 1e-4 * std::max(1.0, std::fabs(want[k]))) && ++bad < 10)
                    ADD_FAILURE() << "tree " << t << " bone " << i << " mode " << trees[t].bones[size_t(i)].mode
                                  << " field " << k << ": " << got[k] << " vs " << want[k];
        }
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    EXPECT_EQ(bad, 0);
    // Guards against a generator that yields almost nothing. With 1 to 16 bones per tree, 500
    // trees give about 4250 bones.
    EXPECT_GT(bones, 2000);
}

// Applied values recovered from the world matrices of normal bones with positive scales are the
// local values; point and rotation conversions round-trip.
TEST(SkeletonWorld, AppliedValuesAndConversionsRoundTrip)
{
    // Any normal bone (negative and zero scales, shears, skeleton factors): its applied values
    // give its world matrix back.
    int checked = 0;
    for (const Tree& tree : random_trees(250, 9, false)) {
        SkeletonDefinition* definition;
        Skeleton* skeleton = pose(tree, &definition);
        // pose() has already put the flag back to false, but the recomputation below must use the
        // y direction the tree was posed with.
        runtime_set_y_down(tree.y_down);
        // Starts at 1 because bone 0 is the root and the checks below read the parent's matrix.
        for (int32_t i = 1; i < skeleton->bones_count; i++) {
            Bone* bone = skeleton->bones[i];
            const Bone* p = bone->parent;
            // Skips bones whose applied values can't be recovered. A zero scale leaves an axis
            // without direction, and a parent with a determinant near zero can't be inverted. A
            // parent with scale x 0, for example, has a = c = 0 and so determinant 0.
            if (bone->definition->inherit_mode != INHERIT_NORMAL || bone->scale_x == 0 || bone->scale_y == 0 ||
                std::fabs(p->a * p->d - p->b * p->c) < 1e-3f)
                continue;
            // The world values are copied first because the recomputation overwrites them in the
            // bone. Children handled later in this loop then use the rewritten matrix as their
            // parent's, which adds a little rounding.
            const float want[6] = {bone->a, bone->b, bone->c, bone->d, bone->world_x, bone->world_y};
            bone_update_applied_transform(bone);
            bone_update_world_transform_with(bone, bone->applied_x, bone->applied_y, bone->applied_rotation,
                                             bone->applied_scale_x, bone->applied_scale_y, bone->applied_shear_x,
                                             bone->applied_shear_y);
            const float got[6] = {bone->a, bone->b, bone->c, bone->d, bone->world_x, bone->world_y};
            for (int k = 0; k < 6; k++)
                EXPECT_NEAR(got[k], want[k], 2e-3f * std::max(1.0f, std::fabs(want[k]))) << "bone " << i << " field " << k;
            checked++;
        }
        runtime_set_y_down(false);
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    // Makes sure the skips above still leave enough bones for the loop to mean something.
    EXPECT_GT(checked, 200);

    for (const Tree& tree : random_trees(60, 7, true)) {
        SkeletonDefinition* definition;
        Skeleton* skeleton = pose(tree, &definition);
        for (int32_t i = 0; i < skeleton->bones_count; i++) {
            Bone* bone = skeleton->bones[i];
            bone_update_applied_transform(bone);
            // Brings the local rotation into the range of the applied one, above -180 and up to
            // 180. fmod keeps the sign, so -400 becomes -40, 350 becomes 350 and then -10, and
            // -180 becomes 180.
            float rotation = std::fmod(bone->rotation, 360.0f);
            if (rotation > 180)
                rotation -= 360;
            if (rotation <= -180)
                rotation += 360;
            EXPECT_NEAR(bone->applied_x, bone->x, 2e-3f) << i;
            EXPECT_NEAR(bone->applied_y, bone->y, 2e-3f) << i;
            // Angles get a wider tolerance than scales, as they are in degrees and come back from
            // matrix entries through trigonometry.
            EXPECT_NEAR(bone->applied_rotation, rotation, 2e-2f) << i;
            EXPECT_GT(bone->applied_rotation, -180.0f);
            EXPECT_LE(bone->applied_rotation, 180.0f);
            EXPECT_NEAR(bone->applied_scale_x, bone->scale_x, 1e-4f) << i;
            EXPECT_NEAR(bone->applied_scale_y, bone->scale_y, 1e-4f) << i;
            EXPECT_NEAR(bone->applied_shear_y, bone->shear_y, 2e-2f) << i;
            EXPECT_EQ(bone->applied_shear_x, 0);

            // World to local must undo local to world. The point lies off both axes, so a mistake
            // in either column of the matrix would show.
            float wx, wy, lx, ly;
            bone_local_to_world(bone, 3.5f, -7.25f, &wx, &wy);
            bone_world_to_local(bone, wx, wy, &lx, &ly);
            EXPECT_NEAR(lx, 3.5f, 1e-3f);
            EXPECT_NEAR(ly, -7.25f, 1e-3f);
            for (float r : {-170.0f, -35.0f, 0.0f, 60.0f, 179.0f}) {
                float back = bone_world_to_local_rotation(bone, bone_local_to_world_rotation(bone, r));
                // remainder gives the distance to the nearest multiple of 360, so angles a full
                // turn apart count as equal: -181 against 179 differs by -360, which becomes 0.
                float diff = std::remainder(back - r, 360.0f);
                EXPECT_NEAR(diff, 0, 1e-2f) << r;
            }
        }
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
}

// Checks small skeletons whose matrices can be worked out by hand, one row per inherit mode or y
// direction, then the world position and rotation helpers on one of them.
TEST(SkeletonWorld, NamedCases)
{
    const struct {
        const char* name;
        std::vector<BoneSpec> bones;
        bool y_down;
        // A local point maps to (a*x + b*y, c*x + d*y), so a plain 90 degree turn is 0, -1, 1, 0.
        // In these rows y down flips the signs of b and d: a turn of 30 gives b = 0.5 instead of
        // -0.5 and d = -cos 30.
        float a, b, c, d; // of the last bone
    } table[] = {
        {"root at rest", {{-1, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}}, false, 1, 0, 0, 1},
        {"root y down", {{-1, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}}, true, 1, 0, 0, -1},
        {"root rotated 30 y down",
         {{-1, INHERIT_NORMAL, 0, 0, 30, 1, 1, 0, 0}},
         true,
         std::cos(0.5235988f), 0.5f, 0.5f, -std::cos(0.5235988f)},
        {"normal child inherits scale",
         {{-1, INHERIT_NORMAL, 0, 0, 0, 2, 2, 0, 0}, {0, INHERIT_NORMAL, 5, 0, 0, 1, 1, 0, 0}},
         false, 2, 0, 0, 2},
        {"no-scale child follows rotation only",
         {{-1, INHERIT_NORMAL, 0, 0, 90, 2, 2, 0, 0}, {0, INHERIT_NO_SCALE, 5, 0, 0, 1, 1, 0, 0}},
         false, 0, -1, 1, 0},
        {"only-translation child ignores rotation and scale",
         {{-1, INHERIT_NORMAL, 0, 0, 90, 2, 3, 0, 0}, {0, INHERIT_ONLY_TRANSLATION, 5, 0, 0, 1, 1, 0, 0}},
         false, 1, 0, 0, 1},
        {"no-rotation child keeps scale",
         {{-1, INHERIT_NORMAL, 0, 0, 90, 2, 2, 0, 0}, {0, INHERIT_NO_ROTATION_OR_REFLECTION, 5, 0, 0, 1, 1, 0, 0}},
         false, 2, 0, 0, 2},
    };
    for (const auto& c : table) {
        SkeletonDefinition* definition;
        Skeleton* skeleton = pose({1, 1, 0, 0, c.y_down, c.bones}, &definition);
        // Bones are listed parent first, so the last one is the child under test, or the root when
        // it is alone.
        const Bone* bone = skeleton->bones[skeleton->bones_count - 1];
        EXPECT_NEAR(bone->a, c.a, 1e-5f) << c.name;
        EXPECT_NEAR(bone->b, c.b, 1e-5f) << c.name;
        EXPECT_NEAR(bone->c, c.c, 1e-5f) << c.name;
        EXPECT_NEAR(bone->d, c.d, 1e-5f) << c.name;
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    // The only-translation child sits where the parent's matrix puts (5, 0).
    SkeletonDefinition* definition;
    // Picks the only-translation row by position. Adding or moving rows before it means changing
    // this index.
    Skeleton* skeleton = pose({1, 1, 0, 0, false, table[5].bones}, &definition);
    EXPECT_NEAR(skeleton->bones[1]->world_x, 0, 1e-5f);
    // The parent is turned 90 degrees with scales 2 and 3, so a = 0, b = -3, c = 2, d = 0. The
    // point (5, 0) goes to (0*5, 2*5) = (0, 10).
    EXPECT_NEAR(skeleton->bones[1]->world_y, 10, 1e-5f);
    EXPECT_NEAR(bone_world_rotation_x(skeleton->bones[0]), 90, 1e-4f);
    // The y scale is the length of the column (b, d), here (-3, 0), which gives 3.
    EXPECT_NEAR(bone_world_scale_y(skeleton->bones[0]), 3, 1e-5f);
    // The child ignores its parent's rotation, so its world angle goes from 0 to 90. The call
    // changes the world matrix directly, which leaves the applied values stale, and the cleared
    // applied_valid reports that.
    bone_rotate_world(skeleton->bones[1], 90);
    EXPECT_NEAR(bone_world_rotation_x(skeleton->bones[1]), 90, 1e-4f);
    EXPECT_EQ(skeleton->bones[1]->applied_valid, 0);
    skeleton_destroy(skeleton);
    skeleton_definition_destroy(definition);
}

// ---- update order ----

struct Layout {
    // Held as a plain pointer, so copying a Layout shares the definition. The test destroys it
    // once, after the skeleton made from it.
    SkeletonDefinition* definition;
    // The same layout as lines for the model. Objects are named by their index in the definition's
    // arrays.
    std::string text;
    // Index into the definition's skins, or -1 for no current skin.
    int current_skin = -1;
    std::vector<std::pair<int, std::pair<int, int>>> attached; // slot, (skin, entry)
};

// Builds a random definition and its text description side by side from the same draws. Each
// object is written out as it is created, so a change to one side needs the matching change to the
// other, or the model will sort a different layout.
Layout random_layout(std::mt19937& rng)
{
    Layout layout;
    std::ostringstream text;
    const int bones = 2 + static_cast<int>(rng() % 12);
    std::vector<BoneSpec> specs;
    text << "L\nB";
    for (int i = 0; i < bones; i++) {
        int parent = i == 0 ? -1 : static_cast<int>(rng() % static_cast<uint32_t>(i));
        specs.push_back({parent, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0});
        text << ' ' << parent;
    }
    text << '\n';
    SkeletonDefinition* d = definition_with_bones(specs);
    layout.definition = d;
    auto bone_at = [&](int i) { return d->bones[i]; };
    auto any_bone = [&]() { return static_cast<int>(rng() % static_cast<uint32_t>(bones)); };

    // At least one slot is needed, because path constraints and skin entries pick theirs with a
    // modulo by this count.
    const int slots = 1 + static_cast<int>(rng() % 3);
    text << "S";
    for (int i = 0; i < slots; i++) {
        int bone = any_bone();
        add_slot(d, bone);
        text << ' ' << bone;
    }
    text << '\n';

    const int iks = static_cast<int>(rng() % 3), tcs = static_cast<int>(rng() % 3), pcs = static_cast<int>(rng() % 3);
    const int total = iks + tcs + pcs;
    // Orders: mostly a shuffle of 0..total-1, sometimes duplicated or beyond the count.
    auto random_order = [&]() {
        // One draw in ten gives an order past the end: with three constraints, 3, 4 or 5. The
        // others are drawn independently from 0 to total-1, so two constraints can share an order
        // and another order can be left without one.
        int r = static_cast<int>(rng() % 10);
        if (r == 0)
            return total + static_cast<int>(rng() % 3);
        return static_cast<int>(rng() % static_cast<uint32_t>(total > 0 ? total : 1));
    };
    for (int i = 0; i < iks; i++) {
        auto* c = ik_constraint_definition_create(("ik" + std::to_string(i)).c_str());
        c->order = random_order();
        int first = any_bone();
        std::vector<int> chain = {first};
        for (int j = 0; j < bones; j++)
            if (specs[size_t(j)].parent == first && rng() % 2) {
                // The second bone of an IK chain must be a direct child of the first. Stopping
                // after one match keeps the chain at one or two bones.
                chain.push_back(j);
                break;
            }
        int target = any_bone();
        c->target = bone_at(target);
        text << "I " << c->order << ' ' << target;
        for (int b : chain) {
            list_append(c->bones, c->bones_count, bone_at(b));
            text << ' ' << b;
        }
        text << '\n';
        list_append(d->ik_constraints, d->ik_constraints_count, c);
    }
    for (int i = 0; i < tcs; i++) {
        auto* c = transform_constraint_definition_create(("tc" + std::to_string(i)).c_str());
        c->order = random_order();
        c->local = rng() % 2;
        int target = any_bone();
        c->target = bone_at(target);
        text << "X " << c->order << ' ' << target << ' ' << c->local;
        // The bones are drawn independently, so one bone can appear twice in a constraint or also
        // be its target.
        for (int j = 0, n = 1 + static_cast<int>(rng() % 3); j < n; j++) {
            int b = any_bone();
            list_append(c->bones, c->bones_count, bone_at(b));
            text << ' ' << b;
        }
        text << '\n';
        list_append(d->transform_constraints, d->transform_constraints_count, c);
    }
    for (int i = 0; i < pcs; i++) {
        auto* c = path_constraint_definition_create(("pc" + std::to_string(i)).c_str());
        c->order = random_order();
        int slot = static_cast<int>(rng() % static_cast<uint32_t>(slots));
        c->target = d->slots[slot];
        text << "P " << c->order << ' ' << slot;
        for (int j = 0, n = 1 + static_cast<int>(rng() % 3); j < n; j++) {
            int b = any_bone();
            list_append(c->bones, c->bones_count, bone_at(b));
            text << ' ' << b;
        }
        text << '\n';
        list_append(d->path_constraints, d->path_constraints_count, c);
    }

    // Skins of path attachments (weighted and not) and other attachments.
    const int skins = static_cast<int>(rng() % 3);
    for (int s = 0; s < skins; s++) {
        Skin* skin = add_skin(d, ("skin" + std::to_string(s)).c_str());
        text << "K";
        for (int e = 0, n = static_cast<int>(rng() % 4); e < n; e++) {
            int slot = static_cast<int>(rng() % static_cast<uint32_t>(slots));
            // Names are numbered within the skin, so entries on the same slot don't replace one
            // another.
            std::string name = "a" + std::to_string(e);
            int kind = static_cast<int>(rng() % 3);
            // The mark after the slot tells the model what the entry holds: - for an attachment
            // that is not a path, u for a path without bones, w for a path with the bones listed
            // after it.
            if (kind == 0) {
                skin_add(skin, slot, name.c_str(), region_attachment_create(name.c_str()));
                text << ' ' << slot << ":-:";
            } else if (kind == 1) {
                skin_add(skin, slot, name.c_str(), path_attachment_create(name.c_str()));
                text << ' ' << slot << ":u:";
            } else {
                PathAttachment* path = path_attachment_create(name.c_str());
                std::vector<int32_t> weights;
                std::vector<int> named;
                // The bones array is a series of runs, each a count followed by that many bone
                // indices. The array 2, 4, 0, 1, 3 names bones 4 and 0, then bone 3. Only the
                // names go into the text, here as 4,0,3.
                for (int v = 0, vn = 1 + static_cast<int>(rng() % 2); v < vn; v++) {
                    int k = 1 + static_cast<int>(rng() % 2);
                    weights.push_back(k);
                    for (int j = 0; j < k; j++) {
                        int b = any_bone();
                        weights.push_back(b);
                        named.push_back(b);
                    }
                }
                // This is the length of the whole array, counts included: 5 in an array such as 2,
                // 4, 0, 1, 3, not the 3 bones it names.
                path->bones_count = static_cast<int32_t>(weights.size());
                path->bones = RT_CALLOC(weights.size(), int32_t);
                std::copy(weights.begin(), weights.end(), path->bones);
                skin_add(skin, slot, name.c_str(), path);
                text << ' ' << slot << ":w:";
                for (size_t j = 0; j < named.size(); j++)
                    text << (j ? "," : "") << named[j];
            }
        }
        text << '\n';
    }
    // The test on skins comes first so that a layout without skins doesn't take a modulo by zero.
    // Both choices fall back to -1, and they are drawn separately, so the default and the current
    // skin can be the same one.
    int default_skin = skins && rng() % 2 ? static_cast<int>(rng() % static_cast<uint32_t>(skins)) : -1;
    layout.current_skin = skins && rng() % 2 ? static_cast<int>(rng() % static_cast<uint32_t>(skins)) : -1;
    if (default_skin >= 0)
        d->default_skin = d->skins[default_skin];
    text << "D " << default_skin << ' ' << layout.current_skin << '\n';
    // Some slots show an entry of a skin.
    for (int s = 0; s < skins; s++) {
        int e = 0;
        // Inserting at the front reverses the linked list, so that e numbers the entries as the K
        // line lists them. This relies on skin_add putting new entries at the head.
        std::vector<SkinEntry*> oldest_first;
        for (SkinEntry* entry = d->skins[s]->entries; entry; entry = entry->next)
            oldest_first.insert(oldest_first.begin(), entry);
        for (SkinEntry* entry : oldest_first) {
            // Takes about a third of the entries, whichever skin is current. Two of them can name
            // the same slot, and then the later one wins.
            if (rng() % 3 == 0)
                layout.attached.push_back({entry->slot_index, {s, e}});
            e++;
        }
    }
    layout.text = text.str();
    return layout;
}

// Builds all layouts first and runs the model once for them together. It then compares the update
// order and the reset list of each skeleton with the model's two lines for that layout.
TEST(SkeletonUpdateOrder, RandomLayoutsEqualPythonModel)
{
    std::mt19937 rng(55);
    std::vector<Layout> layouts;
    std::string input;
    for (int i = 0; i < 300; i++) {
        layouts.push_back(random_layout(rng));
        Layout& layout = layouts.back();
        // The last attachment given to a slot is the one it shows.
        std::vector<std::pair<int, int>> shown(size_t(layout.definition->slots_count), {-1, -1});
        for (auto& a : layout.attached)
            shown[size_t(a.first)] = a.second;
        input += layout.text;
        // An A line gives the slot, the skin and the entry number. Slots still at -1 show nothing
        // and get no line.
        for (size_t s = 0; s < shown.size(); s++)
            if (shown[s].first >= 0)
                input += "A " + std::to_string(s) + ' ' + std::to_string(shown[s].first) + ' ' +
                         std::to_string(shown[s].second) + '\n';
    }
    std::istringstream model(run_model("order", input));
    int with_constraints = 0, with_resets = 0;
    for (size_t i = 0; i < layouts.size(); i++) {
        Layout& layout = layouts[i];
        SkeletonDefinition* d = layout.definition;
        Skeleton* skeleton = skeleton_create(d);
        // The skin is set directly, not through skeleton_set_skin, which would also change the
        // slots' attachments and so no longer match the text.
        if (layout.current_skin >= 0)
            skeleton->skin = d->skins[layout.current_skin];
        for (auto& a : layout.attached) {
            SkinEntry* entry = d->skins[a.second.first]->entries;
            std::vector<SkinEntry*> oldest_first;
            for (; entry; entry = entry->next)
                oldest_first.insert(oldest_first.begin(), entry);
            // Pairs are applied in list order, so a later one for the same slot overwrites the
            // earlier, matching the A lines sent to the model.
            skeleton->slots[a.first]->attachment = oldest_first[size_t(a.second.second)]->attachment;
        }
        // The order built by skeleton_create predates the skin and attachments set above. Path
        // constraints depend on them, so the cache has to be rebuilt before it is compared.
        skeleton_update_cache(skeleton);

        std::ostringstream got;
        got << 'U';
        for (int32_t k = 0; k < skeleton->update_cache_count; k++) {
            const UpdateCacheEntry& e = skeleton->update_cache[k];
            // Turns the entry's object back into an index. Bones know theirs, while constraints
            // are found by comparing pointers with the skeleton's lists. An object found nowhere
            // stays -1 and fails the comparison.
            int index = -1;
            if (e.kind == UPDATE_BONE)
                index = static_cast<const Bone*>(e.object)->definition->index;
            for (int32_t j = 0; j < skeleton->ik_constraints_count; j++)
                if (e.object == skeleton->ik_constraints[j])
                    index = j;
            for (int32_t j = 0; j < skeleton->transform_constraints_count; j++)
                if (e.object == skeleton->transform_constraints[j])
                    index = j;
            for (int32_t j = 0; j < skeleton->path_constraints_count; j++)
                if (e.object == skeleton->path_constraints[j])
                    index = j;
            got << ' ' << e.kind << ':' << index;
            with_constraints += e.kind != UPDATE_BONE;
        }
        got << "\nR";
        for (int32_t k = 0; k < skeleton->reset_count; k++)
            got << ' ' << skeleton->reset_list[k]->definition->index;
        with_resets += skeleton->reset_count > 0;
        // The model prints two lines per layout, U and then R. Both must be read even when a list
        // is empty, or the layouts that follow would be compared with the wrong lines.
        std::string want_u, want_r;
        std::getline(model, want_u);
        std::getline(model, want_r);
        // Trailing blanks are dropped because the text built here has none, not even when a list
        // is empty.
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            return s;
        };
        EXPECT_EQ(got.str(), trim(want_u) + "\n" + trim(want_r)) << "layout " << i << "\n" << layout.text;

        // Every bone is in the order (again after a constraint that moves its parent), except an IK
        // chain's child, which its constraint poses.
        std::vector<int> seen(size_t(skeleton->bones_count), 0);
        for (int32_t k = 0; k < skeleton->update_cache_count; k++)
            if (skeleton->update_cache[k].kind == UPDATE_BONE)
                seen[size_t(static_cast<const Bone*>(skeleton->update_cache[k].object)->definition->index)]++;
        for (int32_t b = 0; b < skeleton->bones_count; b++) {
            bool ik_child = false;
            for (int32_t k = 0; k < skeleton->ik_constraints_count; k++) {
                const IkConstraint* c = skeleton->ik_constraints[k];
                // Only a chain of two bones has a child posed by the constraint. In a chain of
                // one, the bone itself must appear in the order.
                ik_child |= c->bones_count == 2 && c->bones[1] == skeleton->bones[b];
            }
            EXPECT_TRUE(seen[size_t(b)] >= 1 || ik_child) << "layout " << i << " bone " << b;
        }
        // No values are compared here. The call only has to get through the whole order with these
        // random constraints and attachments.
        skeleton_update_world_transform(skeleton);
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(d);
    }
    EXPECT_GT(with_constraints, 200);
    // These floors keep the comparison meaningful: if the generator stopped producing constraints
    // or resets, the orders could match trivially.
    EXPECT_GT(with_resets, 20);
}

// ---- skins, slots and setup poses ----

TEST(Skeleton, SkinsSlotsAndSetupPoseTable)
{
    SkeletonDefinition* d = definition_with_bones({{-1, INHERIT_NORMAL, 1, 2, 30, 1, 1, 0, 0}});
    // The third argument is the name of the setup attachment. The second slot gets null, so it
    // starts empty, and the lookups below find it as s1.
    SlotDefinition* head = add_slot(d, 0, "head");
    add_slot(d, 0, nullptr);
    // Only the first slot's definition has a dark color, so the test can check both that it is
    // copied and that its absence stays null.
    head->dark_color = rgba_color_create();
    rgba_color_set(head->dark_color, 0.1f, 0.2f, 0.3f, 1);
    rgba_color_set(&head->color, 0.5f, 0.5f, 0.5f, 0.5f);
    Skin* base = add_skin(d, "default");
    Skin* red = add_skin(d, "red");
    // Both skins have their own attachment named head, so comparing pointers shows which skin a
    // slot was filled from.
    Attachment* base_head = region_attachment_create("head");
    Attachment* red_head = region_attachment_create("head");
    Attachment* red_hat = region_attachment_create("hat");
    skin_add(base, 0, "head", base_head);
    skin_add(red, 0, "head", red_head);
    skin_add(red, 1, "hat", red_hat);
    // Must be set before skeleton_create, which looks up the setup attachment names through the
    // default skin.
    d->default_skin = base;

    Skeleton* s = skeleton_create(d);
    Slot* slot = s->slots[0];
    EXPECT_EQ(slot->attachment, base_head) << "setup attachment from the default skin";
    EXPECT_EQ(s->slots[1]->attachment, nullptr);
    EXPECT_FLOAT_EQ(slot->color.a, 0.5f);
    ASSERT_NE(slot->dark_color, nullptr);
    EXPECT_FLOAT_EQ(slot->dark_color->g, 0.2f);
    EXPECT_EQ(s->slots[1]->dark_color, nullptr);
    EXPECT_EQ(s->root, s->bones[0]);
    EXPECT_EQ(s->draw_order[1], s->slots[1]);

    EXPECT_TRUE(skeleton_set_skin_by_name(s, "red"));
    EXPECT_EQ(slot->attachment, red_head);
    // An unknown name returns false and changes nothing, while a null name is a valid request to
    // clear the skin and returns true.
    EXPECT_FALSE(skeleton_set_skin_by_name(s, "blue"));
    EXPECT_EQ(s->skin, red) << "unknown skin keeps the current one";
    EXPECT_TRUE(skeleton_set_skin_by_name(s, nullptr));
    EXPECT_EQ(s->skin, nullptr);
    EXPECT_EQ(slot->attachment, red_head) << "clearing the skin keeps the slots' attachments";
    skeleton_set_skin(s, base); // no current skin: setup names from the new skin
    EXPECT_EQ(slot->attachment, base_head);
    skeleton_set_skin(s, red); // attach-all: the slot showed base's head
    EXPECT_EQ(slot->attachment, red_head);

    EXPECT_EQ(skeleton_get_attachment(s, -1, "head"), nullptr);
    // Both the current and the default skin have this entry, and the current one wins.
    EXPECT_EQ(skeleton_get_attachment(s, 0, "head"), red_head);
    EXPECT_EQ(skeleton_get_attachment_by_slot_name(s, "s1", "hat"), red_hat);
    EXPECT_EQ(skeleton_get_attachment_by_slot_name(s, "nope", "hat"), nullptr);
    EXPECT_TRUE(skeleton_set_attachment(s, "s1", "hat"));
    EXPECT_EQ(s->slots[1]->attachment, red_hat);
    // An unknown attachment or an unknown slot returns false. A null attachment name is valid: it
    // empties the slot and returns true.
    EXPECT_FALSE(skeleton_set_attachment(s, "s1", "cape"));
    EXPECT_FALSE(skeleton_set_attachment(s, "nope", "hat"));
    EXPECT_TRUE(skeleton_set_attachment(s, "s1", nullptr));
    EXPECT_EQ(s->slots[1]->attachment, nullptr);

    // The same attachment again keeps its time and deform.
    skeleton_update(s, 2.5f);
    // Gives the slot four deform values by hand, so that the count shows whether a call kept or
    // dropped them.
    slot->deform = RT_CALLOC(4, float);
    slot->deform_capacity = 4;
    slot->deform_count = 4;
    slot_set_attachment(slot, red_head);
    EXPECT_EQ(slot->deform_count, 4);
    // Attachment time is the skeleton's time since the attachment was set. Red's head was set at
    // time 0, so after 2.5 it reads 2.5. Switching to another attachment restarts it at 0, and
    // setting it to 1 before advancing by 0.5 gives 1.5.
    EXPECT_FLOAT_EQ(slot_get_attachment_time(slot), 2.5f);
    slot_set_attachment(slot, base_head);
    EXPECT_EQ(slot->deform_count, 0);
    EXPECT_FLOAT_EQ(slot_get_attachment_time(slot), 0);
    slot_set_attachment_time(slot, 1);
    skeleton_update(s, 0.5f);
    EXPECT_FLOAT_EQ(slot_get_attachment_time(slot), 1.5f);

    // Setup poses: bones, slots and draw order come back.
    s->bones[0]->rotation = 99;
    s->draw_order[0] = s->slots[1];
    s->draw_order[1] = s->slots[0];
    rgba_color_set(&slot->color, 1, 0, 0, 1);
    // Just before this call the slot shows base's head, so finding red's head afterwards proves
    // the attachment was looked up again and not left alone.
    skeleton_set_to_setup_pose(s);
    EXPECT_EQ(s->bones[0]->rotation, 30);
    EXPECT_EQ(s->draw_order[0], s->slots[0]);
    EXPECT_FLOAT_EQ(slot->color.r, 0.5f);
    EXPECT_EQ(slot->attachment, red_head) << "setup attachment through the current skin";

    EXPECT_EQ(skeleton_find_bone(s, "b0"), s->bones[0]);
    // Index lookups report a missing name as -1, pointer lookups as null.
    EXPECT_EQ(skeleton_find_bone_index(s, "b9"), -1);
    EXPECT_EQ(skeleton_find_slot(s, "s1"), s->slots[1]);
    EXPECT_EQ(skeleton_find_slot_index(s, "s7"), -1);
    EXPECT_EQ(skeleton_find_ik_constraint(s, "x"), nullptr);
    EXPECT_EQ(skeleton_find_transform_constraint(s, "x"), nullptr);
    EXPECT_EQ(skeleton_find_path_constraint(s, "x"), nullptr);
    skeleton_destroy(s);
    // Destroying null has to be accepted.
    skeleton_destroy(nullptr);
    skeleton_definition_destroy(d);
}

// Checks that constraints copy their definition's values, that missing targets are tolerated, that
// an order too large keeps a constraint out of the update, and that the setup pose brings changed
// values back.
TEST(Skeleton, ConstraintSetupValuesAndOrdersBeyondTheCount)
{
    SkeletonDefinition* d = definition_with_bones(
        {{-1, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}, {0, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0}});
    auto* ik = ik_constraint_definition_create("ik");
    ik->order = 5;
    ik->target = d->bones[0];
    ik->bend_direction = -1;
    list_append(ik->bones, ik->bones_count, d->bones[1]);
    list_append(d->ik_constraints, d->ik_constraints_count, ik);
    // Left without bones or a target, and with its order unset, which counts as 0.
    auto* tc = transform_constraint_definition_create("tc");
    tc->rotate_mix = 0.25f;
    list_append(d->transform_constraints, d->transform_constraints_count, tc);
    auto* pc = path_constraint_definition_create("pc");
    pc->order = 2;
    pc->spacing = 3;
    list_append(d->path_constraints, d->path_constraints_count, pc);

    Skeleton* s = skeleton_create(d);
    EXPECT_EQ(s->ik_constraints[0]->bend_direction, -1);
    EXPECT_EQ(s->ik_constraints[0]->bones_count, 1);
    EXPECT_EQ(s->ik_constraints[0]->target, s->bones[0]);
    EXPECT_EQ(s->transform_constraints[0]->target, nullptr) << "a missing target stays null";
    EXPECT_EQ(s->path_constraints[0]->target, nullptr);
    // Orders 5 (IK) is beyond the three constraints: only the transform (0) and path (2) run.
    std::vector<int> kinds;
    for (int32_t i = 0; i < s->update_cache_count; i++)
        kinds.push_back(s->update_cache[i].kind);
    // Order 1 belongs to no constraint and is passed over. The two that run have no bones or
    // target to put ahead of them, so they come first and both bones are added after them.
    EXPECT_EQ(kinds, (std::vector<int>{UPDATE_TRANSFORM_CONSTRAINT, UPDATE_PATH_CONSTRAINT, UPDATE_BONE, UPDATE_BONE}));
    s->ik_constraints[0]->mix = 0;
    s->transform_constraints[0]->rotate_mix = 1;
    s->path_constraints[0]->spacing = 0;
    // Despite its name, this call also resets the constraints, which is what the checks below rely
    // on.
    skeleton_set_bones_to_setup_pose(s);
    EXPECT_EQ(s->ik_constraints[0]->mix, 1);
    EXPECT_EQ(s->transform_constraints[0]->rotate_mix, 0.25f);
    EXPECT_EQ(s->path_constraints[0]->spacing, 3);
    // The transform and path constraints are in the order with null targets, so the update has to
    // cope with that.
    skeleton_update_world_transform(s);
    skeleton_destroy(s);
    skeleton_definition_destroy(d);
}

} // namespace
