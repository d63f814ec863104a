// tests/skeleton/attachment_test.cpp: attachment geometry and texture coordinates against numpy,
// the named edge cases, the atlas attachment factory and the vertex effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/skeleton.h"
#include "tests/skeleton/definition_builder.h"
#include "tests/support/python_run.h"

namespace {

// A skeleton of n root bones whose world matrices the test sets directly, with one slot.
struct Rig {
    // The Rig owns both objects, and the destructor frees them. The skeleton is built from the
    // definition.
    SkeletonDefinition* definition;
    Skeleton* skeleton;
    explicit Rig(int bones)
    {
        // The specs only fix how many bones there are. Tests that care about bone positions
        // overwrite the matrices through set().
        std::vector<BoneSpec> specs(size_t(bones), BoneSpec{-1, INHERIT_NORMAL, 0, 0, 0, 1, 1, 0, 0});
        definition = definition_with_bones(specs);
        // The single slot sits on bone 0, so unweighted vertices computed through slot() move with
        // bone 0, whatever the bone count is.
        add_slot(definition, 0);
        skeleton = skeleton_create(definition);
    }
    // Tears down in the reverse order of construction, so the definition outlives the skeleton
    // that was made from it.
    ~Rig()
    {
        skeleton_destroy(skeleton);
        skeleton_definition_destroy(definition);
    }
    Slot* slot() const { return skeleton->slots[0]; }
    // Writes the world matrix straight into the bone, with no transform update that would
    // overwrite it. A local point (vx, vy) lands at (a*vx + b*vy + x, c*vx + d*vy + y), so a and b
    // form the x row and c and d the y row. The index i is not checked.
    void set(int i, float a, float b, float c, float d, float x, float y) const
    {
        Bone* bone = skeleton->bones[i];
        bone->a = a, bone->b = b, bone->c = c, bone->d = d, bone->world_x = x, bone->world_y = y;
    }
};

// Writes n numbers as a JSON array. An empty list gives "[]", which Python treats as false; that
// is how the model tells a case without deform from one with it.
template <typename T>
std::string json_list(const T* values, size_t n)
{
    std::ostringstream out;
    // Nine significant digits are enough for a float to survive the trip through decimal text, so
    // numpy starts from the same inputs as the C++ code.
    out.precision(9);
    out << '[';
    for (size_t i = 0; i < n; i++)
        out << (i ? "," : "") << values[i];
    out << ']';
    return out.str();
}

// python3 + numpy compute weighted (and deformed) world vertices, region corners and mesh uvs
// from the same inputs; each case prints one line of floats.
const char* kNumpyModel = R"PY(
import json, sys
import numpy as np
cases = json.load(open(sys.argv[1]))
for c in cases:
    if c["kind"] == "vertices":
        M = np.array(c["bones"], dtype=np.float64).reshape(-1, 6)
        bones, verts, deform = c["bone_list"], np.array(c["vertices"]), c["deform"]
        out, b, v, pair = [], 0, 0, 0
        vertex = 0
        while v < len(bones):
            n = bones[v]; v += 1
            wx = wy = 0.0
            for k in range(n):
                a, bb, cc, d, x, y = M[bones[v + k]]
                vx, vy, w = verts[3 * (pair + k)], verts[3 * (pair + k) + 1], verts[3 * (pair + k) + 2]
                if deform:
                    vx += deform[2 * (pair + k)]; vy += deform[2 * (pair + k) + 1]
                wx += (a * vx + bb * vy + x) * w
                wy += (cc * vx + d * vy + y) * w
            v += n; pair += n
            out += [wx, wy]
        s, cnt = c["start"], c["count"]
        print(" ".join(repr(float(f)) for f in out[s:s + cnt]))
    elif c["kind"] == "unweighted":
        a, b, cc, d, x, y = c["bone"]
        src = np.array(c["deform"] or c["vertices"], dtype=np.float64).reshape(-1, 2)
        world = src @ np.array([[a, cc], [b, d]]) + np.array([x, y])
        s, cnt = c["start"], c["count"]
        print(" ".join(repr(float(f)) for f in world.reshape(-1)[s:s + cnt]))
    elif c["kind"] == "region":
        x, y, sx, sy, rot, w, h, ox, oy, rw, rh, uw, uh = c["region"]
        rsx, rsy = w / uw * sx, h / uh * sy
        lx = -w / 2 * sx + ox * rsx; ly = -h / 2 * sy + oy * rsy
        lx2, ly2 = lx + rw * rsx, ly + rh * rsy
        t = np.deg2rad(rot)
        R = np.array([[np.cos(t), -np.sin(t)], [np.sin(t), np.cos(t)]])
        corners = np.array([[lx, ly], [lx, ly2], [lx2, ly2], [lx2, ly]]) @ R.T + np.array([x, y])
        a, b, cc, d, bx, by = c["bone"]
        world = corners[[3, 0, 1, 2]] @ np.array([[a, cc], [b, d]]) + np.array([bx, by])
        print(" ".join(repr(float(f)) for f in list(corners.reshape(-1)) + list(world.reshape(-1))))
    else:
        u, v, u2, v2 = c["uv"]
        r = np.array(c["region_uvs"], dtype=np.float64).reshape(-1, 2)
        if c["rotate"]:
            uv = np.stack([u + r[:, 1] * (u2 - u), v + (v2 - v) - r[:, 0] * (v2 - v)], axis=1)
        else:
            uv = np.stack([u + r[:, 0] * (u2 - u), v + r[:, 1] * (v2 - v)], axis=1)
        print(" ".join(repr(float(f)) for f in uv.reshape(-1)))
)PY";

// One C++ result waiting for its numpy counterpart. Checks and cases are matched by position
// alone: the check at index i is compared with output line i, so the two must be pushed in the
// same order, one for one. The name only labels failures.
struct Check {
    std::string name;
    std::vector<float> got;
};

// Each of the 60 rounds runs the C++ code on random inputs and records four cases: weighted
// vertices, unweighted vertices, a region and mesh uvs. The comparison comes after the loop, so
// Python starts once for 240 cases instead of once per case.
TEST(Attachments, GeometryAndUvsEqualNumpy)
{
    // The fixed seed repeats the same sequence on each run, so a failure named by its round number
    // can be reproduced.
    std::mt19937 rng(55);
    // The lambda draws from the shared generator, so adding or removing a draw shifts the inputs
    // that follow it. The braced lists below rely on their elements being evaluated from left to
    // right.
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<std::string> cases;
    std::vector<Check> checks;

    for (int t = 0; t < 60; t++) {
        // Weighted vertices, with and without deform, from a start inside the list, with stride.
        const int bone_count = 1 + static_cast<int>(rng() % 6);
        Rig rig(bone_count);
        // Six floats per bone in the order a, b, c, d, x, y. The model reshapes this list into
        // rows of six, and the first six floats serve as bone 0 in the unweighted and region
        // cases.
        std::vector<float> matrices;
        for (int i = 0; i < bone_count; i++) {
            float m[6] = {uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-2, 2), uniform(-50, 50), uniform(-50, 50)};
            rig.set(i, m[0], m[1], m[2], m[3], m[4], m[5]);
            matrices.insert(matrices.end(), m, m + 6);
        }
        // Each vertex is stored as its number of bones followed by that many bone indices. {2, 0,
        // 1} is one vertex bound to bones 0 and 1.
        std::vector<int32_t> bone_list;
        // Three floats per vertex and bone pair: x and y local to that bone, then the weight.
        std::vector<float> vertices;
        const int vertex_count = 1 + static_cast<int>(rng() % 8);
        // Counts vertex and bone pairs over all vertices, which sizes the deform. Five pairs give
        // 15 floats in vertices but 10 in deform, because weights are not deformed.
        int pairs = 0;
        for (int v = 0; v < vertex_count; v++) {
            const int n = 1 + static_cast<int>(rng() % 3);
            bone_list.push_back(n);
            for (int k = 0; k < n; k++, pairs++) {
                // The same bone may be drawn twice for one vertex, and the weights need not add up
                // to 1. The model sums the weighted positions without normalising, so the C++ code
                // must do the same.
                bone_list.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(bone_count)));
                vertices.insert(vertices.end(), {uniform(-20, 20), uniform(-20, 20), uniform(0, 1)});
            }
        }
        MeshAttachment* mesh = mesh_attachment_create("m");
        mesh->bones_count = static_cast<int32_t>(bone_list.size());
        mesh->bones = RT_CALLOC(bone_list.size(), int32_t);
        std::copy(bone_list.begin(), bone_list.end(), mesh->bones);
        mesh->vertices_count = static_cast<int32_t>(vertices.size());
        mesh->vertices = RT_CALLOC(vertices.size(), float);
        std::copy(vertices.begin(), vertices.end(), mesh->vertices);
        // This is the number of output floats, two per vertex. It differs from vertices_count,
        // which is three per pair for a weighted mesh.
        mesh->world_vertices_length = vertex_count * 2;
        std::vector<float> deform;
        // Odd rounds deform the weighted mesh. The values are offsets added to each pair's local
        // position before the bone matrix is applied. Even rounds leave the new slot without a
        // deform.
        if (t % 2) {
            for (int i = 0; i < pairs * 2; i++)
                deform.push_back(uniform(-3, 3));
            Slot* slot = rig.slot();
            slot->deform = RT_CALLOC(deform.size(), float);
            std::copy(deform.begin(), deform.end(), slot->deform);
            slot->deform_count = slot->deform_capacity = static_cast<int32_t>(deform.size());
        }
        // The start counts output floats and is even, so it falls on a vertex boundary. It is at
        // most 2 * (vertex_count - 1), which leaves at least one vertex. With 4 vertices and a
        // draw of 1, start is 2 and count is 6. The weighted code must step over the bones and
        // pairs of the skipped vertices.
        const int start = 2 * static_cast<int>(rng() % static_cast<uint32_t>(vertex_count));
        const int count = vertex_count * 2 - start;
        // Room for output at offset 1 with stride 3: a count of 6 needs 10 floats, written at
        // indices 1, 2, 4, 5, 7 and 8. The filler -999 lies outside the reachable range, since
        // three bones give at most 3 * (2*23 + 2*23 + 50) = 426 in size, so an entry left
        // unwritten fails the comparison.
        std::vector<float> out(size_t(count / 2 * 3 + 1), -999);
        vertex_attachment_compute_world_vertices(mesh, rig.slot(), start, count, out.data(), 1, 3);
        std::vector<float> got;
        for (int j = 0; j < count / 2; j++)
            got.insert(got.end(), {out[size_t(1 + 3 * j)], out[size_t(2 + 3 * j)]});
        checks.push_back({"weighted " + std::to_string(t), got});
        cases.push_back("{\"kind\":\"vertices\",\"bones\":" + json_list(matrices.data(), matrices.size()) +
                        ",\"bone_list\":" + json_list(bone_list.data(), bone_list.size()) +
                        ",\"vertices\":" + json_list(vertices.data(), vertices.size()) +
                        ",\"deform\":" + json_list(deform.data(), deform.size()) + ",\"start\":" +
                        std::to_string(start) + ",\"count\":" + std::to_string(count) + "}");

        // The same rig, unweighted, with and without deform.
        BoundingPolygonAttachment* polygon = bounding_polygon_attachment_create("p");
        std::vector<float> plain;
        for (int i = 0; i < vertex_count * 2; i++)
            plain.push_back(uniform(-30, 30));
        // Without a bone list, a vertex is just two floats, so here vertices_count equals the
        // output length for the whole polygon.
        polygon->vertices_count = static_cast<int32_t>(plain.size());
        polygon->vertices = RT_CALLOC(plain.size(), float);
        std::copy(plain.begin(), plain.end(), polygon->vertices);
        Slot* slot = rig.slot();
        std::vector<float> plain_deform;
        // The deform from the weighted case holds offsets sized by pairs, which has no meaning for
        // the polygon. Pointer and counts are cleared together so that the slot does not describe
        // a freed block.
        runtime_free(slot->deform);
        slot->deform = nullptr;
        slot->deform_count = slot->deform_capacity = 0;
        // Using every third round here and every second round above gives all four combinations of
        // deformed and undeformed cases within six rounds.
        if (t % 3 == 0) {
            // For unweighted vertices the deform replaces the positions instead of adding to them,
            // so it is drawn from the same range as the vertices.
            for (size_t i = 0; i < plain.size(); i++)
                plain_deform.push_back(uniform(-30, 30));
            slot->deform = RT_CALLOC(plain.size(), float);
            std::copy(plain_deform.begin(), plain_deform.end(), slot->deform);
            slot->deform_count = slot->deform_capacity = static_cast<int32_t>(plain.size());
        }
        // Offset 0 and stride 2 pack the output tightly, so the buffer can be compared as it is.
        std::vector<float> plain_out(size_t(count), 0);
        vertex_attachment_compute_world_vertices(polygon, slot, start, count, plain_out.data(), 0, 2);
        checks.push_back({"unweighted " + std::to_string(t), plain_out});
        cases.push_back("{\"kind\":\"unweighted\",\"bone\":" + json_list(matrices.data(), 6) +
                        ",\"vertices\":" + json_list(plain.data(), plain.size()) +
                        ",\"deform\":" + json_list(plain_deform.data(), plain_deform.size()) +
                        ",\"start\":" + std::to_string(start) + ",\"count\":" + std::to_string(count) + "}");
        attachment_release(polygon);

        // A region's corners and world vertices on bone 0.
        RegionAttachment* region = region_attachment_create("r");
        // The order must match the tuple that the model unpacks from "region". Negative scales
        // mirror the region, and the untrimmed sizes start at 80, which keeps the divisions by
        // them away from zero.
        const float values[13] = {uniform(-20, 20), uniform(-20, 20), uniform(-2, 2), uniform(-2, 2),
                                  uniform(-360, 360), uniform(1, 100), uniform(1, 100), uniform(0, 10),
                                  uniform(0, 10), uniform(1, 80), uniform(1, 80), uniform(80, 120), uniform(80, 120)};
        region->x = values[0], region->y = values[1], region->scale_x = values[2], region->scale_y = values[3];
        region->rotation = values[4], region->width = values[5], region->height = values[6];
        region->region_offset_x = values[7], region->region_offset_y = values[8];
        region->region_width = values[9], region->region_height = values[10];
        region->region_untrimmed_width = values[11], region->region_untrimmed_height = values[12];
        // Derives the eight local corner values from the fields above, so it has to run after they
        // are all set.
        region_attachment_update_offset(region);
        float world[8];
        region_attachment_compute_world_vertices(region, rig.skeleton->bones[0], world, 0, 2);
        // Eight local corner floats come first, then eight world floats, as the model prints them.
        // The world output starts at another corner: its first point is the fourth local corner,
        // offset[6] and offset[7], followed by the first, second and third.
        std::vector<float> region_got(region->offset, region->offset + 8);
        region_got.insert(region_got.end(), world, world + 8);
        checks.push_back({"region " + std::to_string(t), region_got});
        cases.push_back("{\"kind\":\"region\",\"region\":" + json_list(values, 13) + ",\"bone\":" +
                        json_list(matrices.data(), 6) + "}");
        attachment_release(region);

        // Mesh uvs, rotated and not.
        const float uv[4] = {uniform(0, 0.5f), uniform(0, 0.5f), uniform(0.5f, 1), uniform(0.5f, 1)};
        mesh->region_u = uv[0], mesh->region_v = uv[1], mesh->region_u2 = uv[2], mesh->region_v2 = uv[3];
        // Rotation swaps the axes: u follows the second region coordinate, and v runs backwards
        // along the first. With u = 0, v = 0, u2 = 0.5, v2 = 1 and a region uv of (0.25, 0.5), the
        // plain result is (0.125, 0.5) and the rotated one is (0.25, 0.75).
        mesh->region_rotate = t % 2;
        mesh->region_uvs = RT_CALLOC(size_t(vertex_count * 2), float);
        for (int i = 0; i < vertex_count * 2; i++)
            mesh->region_uvs[i] = uniform(0, 1);
        mesh_attachment_update_uvs(mesh);
        mesh_attachment_update_uvs(mesh); // again: the old block is replaced, not leaked
        checks.push_back({"mesh uvs " + std::to_string(t), std::vector<float>(mesh->uvs, mesh->uvs + vertex_count * 2)});
        cases.push_back(std::string("{\"kind\":\"uvs\",\"uv\":") + json_list(uv, 4) + ",\"rotate\":" +
                        (mesh->region_rotate ? "true" : "false") + ",\"region_uvs\":" +
                        json_list(mesh->region_uvs, size_t(vertex_count * 2)) + "}");
        // The mesh is released last because the uv case reuses it after the weighted case.
        attachment_release(mesh);
    }

    std::string json = "[";
    for (size_t i = 0; i < cases.size(); i++)
        json += (i ? "," : "") + cases[i];
    json += "]";
    const std::string dir = make_temp_dir("skeleton-attachments");
    // Fatal assertions are used for the file and the Python run, since without their output there
    // is nothing to compare.
    ASSERT_TRUE(write_file_bytes(dir + "/cases.json", json.data(), json.size()));
    std::string text;
    ASSERT_TRUE(python_run_code(kNumpyModel, {dir + "/cases.json"}, text));
    std::istringstream lines(text);
    // Reads one output line per check, in push order. If the script stops early, the name of the
    // first check without a line is reported.
    for (const Check& check : checks) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << check.name;
        std::istringstream values(line);
        std::vector<double> want;
        // Stops at the end of the line or at the first token that is not a number. In the second
        // case the size check below fails, so bad output is not silently skipped.
        for (double v; values >> v;)
            want.push_back(v);
        ASSERT_EQ(want.size(), check.got.size()) << check.name;
        // The tolerance is absolute up to 1 and relative above it, because the model works in
        // double precision and the code in float. An expected 250 allows a difference of 0.025.
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(check.got[i], want[i], 1e-4 * std::max(1.0, std::fabs(want[i]))) << check.name << " [" << i << "]";
    }
}

// Small inputs with results worked out by hand, so these cases do not depend on Python.
TEST(Attachments, NamedCases)
{
    Rig rig(2);
    // Bone 0 only translates by (10, 20), so its expected values are the local ones plus that
    // offset.
    rig.set(0, 1, 0, 0, 1, 10, 20);

    // Corners are x, y pairs starting at the low x, low y corner, then low x with high y, both
    // high, and high x with low y. In the trimmed row the left edge is -100/2 + 25 = -25 and the
    // right edge is -25 + 50 = 25. The expected values hold for scale 1 and rotation 0, which the
    // loop leaves as created.
    const struct {
        const char* name;
        float width, height, untrimmed_w, untrimmed_h, offset_x, offset_y;
        float corners[8];
    } regions[] = {
        {"untrimmed 100 x 50", 100, 50, 100, 50, 0, 0, {-50, -25, -50, 25, 50, 25, 50, -25}},
        {"trimmed 50 x 50 in 100 x 100", 100, 100, 100, 100, 25, 25, {-25, -25, -25, 25, 25, 25, 25, -25}},
    };
    for (const auto& c : regions) {
        RegionAttachment* region = region_attachment_create("r");
        region->width = c.width, region->height = c.height;
        region->region_untrimmed_width = c.untrimmed_w, region->region_untrimmed_height = c.untrimmed_h;
        region->region_offset_x = c.offset_x, region->region_offset_y = c.offset_y;
        // The trim is the same on both sides, so the visible part is the full size less twice the
        // offset: 100 - 2*25 = 50.
        region->region_width = c.width - 2 * c.offset_x, region->region_height = c.height - 2 * c.offset_y;
        region_attachment_update_offset(region);
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(region->offset[i], c.corners[i], 1e-4f) << c.name << " " << i;
        // The four coordinates all differ, so a swapped pair shows up. The first corner has u2 =
        // 0.3 in both modes; only its v changes, from 0.2 when rotated to 0.4 when not.
        region_attachment_set_uvs(region, 0.1f, 0.2f, 0.3f, 0.4f, true);
        EXPECT_EQ(region->uvs[0], 0.3f) << "rotated corner 1 takes (u2, v)";
        EXPECT_EQ(region->uvs[1], 0.2f);
        region_attachment_set_uvs(region, 0.1f, 0.2f, 0.3f, 0.4f, false);
        EXPECT_EQ(region->uvs[0], 0.3f);
        EXPECT_EQ(region->uvs[1], 0.4f);
        attachment_release(region);
    }

    // Unweighted mesh on an identity bone at (10, 20); a deform of the same length replaces it.
    MeshAttachment* mesh = mesh_attachment_create("m");
    const float local[6] = {0, 0, 5, -5, -1, 2};
    mesh->vertices = RT_CALLOC(6, float);
    std::copy(local, local + 6, mesh->vertices);
    // An unweighted mesh needs no bone list, and both lengths are the same.
    mesh->vertices_count = mesh->world_vertices_length = 6;
    float out[6];
    // The second vertex (5, -5) becomes (5 + 10, -5 + 20) = (15, 15).
    vertex_attachment_compute_world_vertices(mesh, rig.slot(), 0, 6, out, 0, 2);
    const float moved[6] = {10, 20, 15, 15, 9, 22};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(out[i], moved[i]);
    Slot* slot = rig.slot();
    slot->deform = RT_CALLOC(6, float);
    slot->deform_capacity = slot->deform_count = 6;
    // Index 2 is the x of the second vertex; the other deform values are expected to be zero.
    slot->deform[2] = 100;
    // Starting at 2 skips the first vertex, so out[0] belongs to the second. Its result is (100 +
    // 10, 0 + 20) = (110, 20). Adding the deform to the mesh's own (5, -5) would give (115, 15)
    // instead, so this tells replacing from adding.
    vertex_attachment_compute_world_vertices(mesh, slot, 2, 4, out, 0, 2);
    EXPECT_EQ(out[0], 110);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
    // A zero count turns the deform off while the block stays with the slot. The weighted case
    // below uses the same slot and expects undeformed positions.
    slot->deform_count = 0;

    // A weighted vertex with two bones of weight 0.5 lands midway; a linked mesh shares it.
    rig.set(1, 0, -1, 1, 0, -10, 40);
    MeshAttachment* weighted = mesh_attachment_create("w");
    const int32_t bones[3] = {2, 0, 1};
    const float vertices[6] = {4, 2, 0.5f, 4, 2, 0.5f};
    weighted->bones = RT_CALLOC(3, int32_t);
    std::copy(bones, bones + 3, weighted->bones);
    weighted->bones_count = 3;
    weighted->vertices = RT_CALLOC(6, float);
    std::copy(vertices, vertices + 6, weighted->vertices);
    weighted->vertices_count = 6;
    // One vertex gives two output floats, although it takes six input floats for its two pairs.
    weighted->world_vertices_length = 2;
    MeshAttachment* linked = mesh_attachment_create("l");
    // The linked mesh takes over the parent's geometry by pointer, which the next check confirms,
    // so both meshes refer to one vertex array.
    mesh_attachment_set_parent_mesh(linked, weighted);
    EXPECT_EQ(linked->vertices, weighted->vertices);
    EXPECT_EQ(linked->world_vertices_length, 2);
    // Half of each bone's result: x is (14 - 12) / 2 = 1 and y is (22 + 44) / 2 = 33.
    vertex_attachment_compute_world_vertices(linked, slot, 0, 2, out, 0, 2);
    // Bone 0 puts (4, 2) at (14, 22); bone 1 at (-12, 44).
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[1], 33);

    // Points.
    PointAttachment* point = point_attachment_create("p");
    point->x = 1, point->y = 2, point->rotation = 30;
    float px, py;
    // Bone 1 sends (1, 2) to (-2 - 10, 1 + 40) = (-12, 41). Its quarter turn adds 90 degrees to
    // the point's own 30, giving a world rotation of 120.
    point_attachment_compute_world_position(point, rig.skeleton->bones[1], &px, &py);
    EXPECT_FLOAT_EQ(px, -12);
    EXPECT_FLOAT_EQ(py, 41);
    EXPECT_NEAR(point_attachment_compute_world_rotation(point, rig.skeleton->bones[1]), 120, 1e-4f);
    attachment_release(point);
    // The linked mesh goes before the parent whose vertex array it points to.
    attachment_release(linked);
    attachment_release(weighted);
    attachment_release(mesh);
    // Releasing null must be accepted.
    attachment_release(nullptr);
}

TEST(AttachmentFactory, AtlasFactoryTable)
{
    // One page with one rotated, trimmed region. Offset, size and original size use different
    // numbers, so a field copied from the wrong place fails the checks below.
    const std::string text = "p\nsize: 100, 100\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                             "head\nrotate: true\nxy: 10, 20\nsize: 30, 40\norig: 50, 60\noffset: 3, 4\nindex: -1\n";
    TextureAtlas* atlas = atlas_parse(text.data(), static_cast<int32_t>(text.size()), "", nullptr);
    ASSERT_NE(atlas, nullptr);
    AtlasRegion* head = atlas_find_region(atlas, "head");
    // The factory looks regions up in this atlas, so the atlas is destroyed after it.
    AttachmentFactory* factory = atlas_attachment_factory_create(atlas);

    auto* region = static_cast<RegionAttachment*>(attachment_factory_make(factory, nullptr, ATTACHMENT_REGION, "r", "head"));
    ASSERT_NE(region, nullptr);
    // The attachment points at the atlas region itself, so it must not be used after the atlas is
    // gone.
    EXPECT_EQ(region->renderer_object, head);
    EXPECT_EQ(region->uvs[0], head->u2) << "rotated: corner 1 is (u2, v)";
    EXPECT_EQ(region->uvs[1], head->v);
    EXPECT_EQ(region->region_offset_x, 3);
    EXPECT_EQ(region->region_width, 30);
    EXPECT_EQ(region->region_untrimmed_height, 60);
    attachment_release(region);

    // Both mesh kinds produce the same object: a linked mesh request also comes back with kind
    // ATTACHMENT_MESH and its region already filled in.
    for (AttachmentKind kind : {ATTACHMENT_MESH, ATTACHMENT_LINKED_MESH}) {
        auto* mesh = static_cast<MeshAttachment*>(attachment_factory_make(factory, nullptr, kind, "m", "head"));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->kind, ATTACHMENT_MESH);
        EXPECT_EQ(mesh->region_u2, head->u2);
        EXPECT_EQ(mesh->region_rotate, 1);
        EXPECT_EQ(mesh->region_untrimmed_width, 50);
        EXPECT_EQ(mesh->color.r, 1);
        attachment_release(mesh);
    }
    // These kinds have no image, so a null path is valid and no atlas lookup can fail.
    for (AttachmentKind kind : {ATTACHMENT_BOUNDING_POLYGON, ATTACHMENT_PATH, ATTACHMENT_POINT, ATTACHMENT_CLIPPING}) {
        Attachment* made = attachment_factory_make(factory, nullptr, kind, "x", nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->kind, kind);
        EXPECT_STREQ(made->name, "x");
        attachment_release(made);
    }

    // A missing region reports the path as its detail, an unknown kind reports its number as text.
    // The values 9 and -3 cover both ends of the kind range, and they use a path that exists so
    // that only the kind can be at fault.
    const struct {
        AttachmentKind kind;
        const char* path;
        const char* error;
        const char* detail;
    } failures[] = {
        {ATTACHMENT_REGION, "legs", ATTACHMENT_REGION_NOT_FOUND, "legs"},
        {ATTACHMENT_MESH, "arms", ATTACHMENT_REGION_NOT_FOUND, "arms"},
        {static_cast<AttachmentKind>(9), "head", ATTACHMENT_UNKNOWN_KIND, "9"},
        {static_cast<AttachmentKind>(-3), "head", ATTACHMENT_UNKNOWN_KIND, "-3"},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(attachment_factory_make(factory, nullptr, c.kind, "x", c.path), nullptr) << c.detail;
        EXPECT_STREQ(factory->error, c.error);
        EXPECT_STREQ(factory->error_detail, c.detail);
    }
    // The last row of the table left an error behind, so this success shows that the error does
    // not stick.
    Attachment* ok = attachment_factory_make(factory, nullptr, ATTACHMENT_POINT, "x", nullptr);
    EXPECT_EQ(factory->error, nullptr) << "make clears the last error";
    // No expectation follows; the call only has to return with the attachment still usable for the
    // release.
    attachment_factory_configure(factory, ok);
    attachment_release(ok);
    // Leaves an error with a null detail in place, so the factory is destroyed while an error is
    // pending.
    attachment_factory_set_error(factory, "broken", nullptr);
    attachment_factory_destroy(factory);
    attachment_factory_destroy(nullptr);
    atlas_destroy(atlas);
}

// The random source takes no arguments, so the test passes the value it wants through this global.
float g_fixed_random;
float fixed_random() { return g_fixed_random; }

TEST(VertexEffects, JitterAndSwirl)
{
    runtime_set_random(fixed_random);
    // The jitter range is 4 in x and 2 in y. A random value of 0.5 gives no shift and 1 gives the
    // full positive one. Since the first call leaves the point at (1, 1), the second ends at (1 +
    // 4, 1 + 2) = (5, 3).
    JitterVertexEffect* jitter = jitter_vertex_effect_create(4, 2);
    float x = 1, y = 1;
    g_fixed_random = 0.5f;
    jitter->transform(jitter, &x, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(x, 1) << "the middle of the triangle";
    g_fixed_random = 1;
    jitter->transform(jitter, &x, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(y, 3);
    jitter_vertex_effect_dispose(jitter);
    // The random source is shared by the whole program, so the fixed one is removed before other
    // tests run.
    runtime_set_random(nullptr);

    Rig rig(1);
    rig.skeleton->x = 10;
    SwirlVertexEffect* swirl = swirl_vertex_effect_create(10);
    swirl->angle = 90;
    swirl->center_x = 5;
    // The centre is the skeleton position plus the effect's own centre, 10 + 5 = 15, so both must
    // be set before begin.
    swirl->begin(swirl, rig.skeleton);
    x = 20, y = 0; // half the radius from the centre (15, 0): turned by 90 x 0.5 degrees
    swirl->transform(swirl, &x, &y, nullptr, nullptr, nullptr, nullptr);
    // The point lies 5 from the centre and turns by 45 degrees, landing near (18.54, 3.54). The
    // positive y shows that a positive angle turns from the x axis towards the y axis.
    EXPECT_NEAR(x, 15 + 5 * std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(y, 5 * std::sqrt(0.5f), 1e-4f);
    x = 30, y = 0; // outside the radius: untouched
    swirl->transform(swirl, &x, &y, nullptr, nullptr, nullptr, nullptr);
    // The distance is 15 against a radius of 10, so the value must come back unchanged and is
    // compared exactly.
    EXPECT_EQ(x, 30);
    swirl->end(swirl);
    swirl_vertex_effect_dispose(swirl);
}

} // namespace
