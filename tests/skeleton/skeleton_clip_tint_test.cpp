// tests/skeleton/skeleton_clip_tint_test.cpp: what skeleton drawing hands the batch beyond plain slots:
// slots clipped by a concave clipping attachment against shapely's intersections (areas, outlines
// and texture coordinates), the tint uniform re-sent only when it changes (batches split by its
// flushes), the blend factors each batch of slots is drawn with, and the bounds lines with and
// without a current shader.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/shader_store.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/shader_program.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_state.h"
#include "tests/support/python_run.h"
#include "tools/datafile/pictures_writer.h"
#include "world/hooks/hook_install.h"

namespace {

std::string text_of(const std::string& path)
{
    const std::vector<unsigned char> b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

struct Captured {
    int primitive, format;
    const Texture* texture;
    uint32_t blend[4];  ///< the device's colour and alpha blend factors the batch is drawn with
    std::vector<VertexTextured> textured;
    std::vector<VertexColour> plain;
};
std::vector<Captured> g_captured;

void capture(int primitive, const Texture* texture, int format, const void* vertices, int count)
{
    const PipelineValues& p = g_pipeline.values;
    Captured c{primitive, format, texture, {p.src_blend, p.dst_blend, p.src_blend_alpha, p.dst_blend_alpha}, {}, {}};
    if (format == VERTEX_FORMAT_TEXTURED) {
        const auto* v = static_cast<const VertexTextured*>(vertices);
        c.textured.assign(v, v + count);
    } else if (format == VERTEX_FORMAT_COLOUR) {
        const auto* v = static_cast<const VertexColour*>(vertices);
        c.plain.assign(v, v + count);
    }
    g_captured.push_back(std::move(c));
}

template <class Draw>
std::vector<Captured> captured(Draw draw)
{
    g_captured.clear();
    gfx_batch_flush();
    g_batch_capture_test_seam = capture;
    draw();
    gfx_batch_flush();
    g_batch_capture_test_seam = nullptr;
    return g_captured;
}

std::string floats(const float* v, int n)
{
    std::ostringstream o;
    o.precision(9);
    for (int k = 0; k < n; ++k) o << (k ? "," : "") << v[k];
    return o.str();
}

const char* const TINT_VERTEX = R"(#version 330 core
uniform mat4 u_matrices[5];
in vec3 in_position;
in vec4 in_colour;
in vec2 in_texcoord;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = u_matrices[4] * vec4(in_position, 1.0);
    v_colour = in_colour;
    v_uv = in_texcoord;
}
)";
const char* const TINT_FRAGMENT = R"(#version 330 core
uniform sampler2D gm_BaseTexture;
uniform vec4 u_skeleton_tint;
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = texture(gm_BaseTexture, v_uv) * v_colour + vec4(u_skeleton_tint.rgb, 0.0); }
)";

class SkeletonClipTint : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        skeleton_asset_hooks_install();
        dir = make_temp_dir("skclip");
        std::string out;
        const char* source = std::getenv("PLAYER_SOURCE_DIR");
        ASSERT_TRUE(python_run(std::string(source ? source : ".") + "/tools/skeleton_fixture/sprite_fixture.py",
                               {"write", dir, "2"}, out))
            << out;
        ASSERT_TRUE(gpu_begin_frame());
    }
    void TearDown() override
    {
        g_batch_capture_test_seam = nullptr;
        shader_reset();
        gpu_present(true);
        hooks_install();  // the player's hooks again, as the next case finds them
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
    // An asset of the skeleton text over the fixture's two-page atlas (torso on page 0, face on 1).
    // With `broken_page_1` page 1's image does not decode: its regions have no texture.
    SkeletonAsset* asset(const std::string& skeleton, bool broken_page_1 = false)
    {
        datafile::SkeletonBlockDesc d;
        d.skeleton = skeleton;
        d.atlas = text_of(dir + "/puppet.atlas");
        for (int n = 0; n < 2; ++n) d.pages.push_back({32, 16, read_file_bytes(dir + "/page" + std::to_string(n) + ".png")});
        if (broken_page_1) d.pages[1].bytes = {1, 2, 3, 4, 5, 6, 7, 8};
        const std::vector<uint8_t> bytes = datafile::skeleton_block(d);
        auto* a = new SkeletonAsset;
        EXPECT_TRUE(skeleton_asset_load_block(*a, bytes.data(), bytes.size()));
        return a;
    }
    std::string dir;
};

// A slot before the clip, a concave clipping polygon on the root, then a rotated region (page 0), a
// mesh (page 1) and a last region. Each drawn slot has its own colour, so that the captured
// triangles can be told apart whatever batches they share.
std::string clipped_skeleton(const char* end)
{
    std::string clip = R"({"type":"clipping","vertex_count":6,"vertices":[-10,-9,11,-8,9,10,1,1,-9,11,-13,0])";
    if (end) clip += std::string(R"(,"end":")") + end + "\"";
    clip += "}";
    return R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","x":3,"y":-2,"rotation":35}],)"
           R"("slots":[{"name":"pre","bone":"root","attachment":"torso","color":"ffffffff"},)"
           R"({"name":"clip","bone":"root","attachment":"clip"},)"
           R"({"name":"a","bone":"arm","attachment":"torso","color":"ff0000ff"},)"
           R"({"name":"b","bone":"root","attachment":"mesh","color":"00ff00ff"},)"
           R"({"name":"c","bone":"root","attachment":"torso","color":"0000ffff"}],)"
           R"("skins":{"default":{"pre":{"torso":{"type":"region","x":-20,"width":8,"height":6}},)"
           R"("clip":{"clip":)" +
           clip +
           R"(},"a":{"torso":{"type":"region","x":2,"rotation":20,"width":16,"height":12}},)"
           R"("b":{"mesh":{"type":"mesh","path":"face","width":16,"height":16,"hull":4,)"
           R"("uvs":[0,0,1,0,1,1,0,1,0.5,0.4],"vertices":[-8,-8,8,-8,8,8,-8,8,2,-1],)"
           R"("triangles":[0,1,4,1,2,4,2,3,4,3,0,4]}},)"
           R"("c":{"torso":{"type":"region","x":6,"y":5,"width":10,"height":10}}}}})";
}

TEST_F(SkeletonClipTint, ClippedSlotsCoverShapelysIntersections)
{
    // The end slot "b" on a page without texture draws nothing, yet clipping still ends after it.
    const struct {
        const char* end;
        const char* clipped;  // slots whose triangles lie inside the clip
        bool broken_page_1;
    } cases[] = {{"b", "ab", false}, {nullptr, "abc", false}, {"b", "ab", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end ? c.end : "no end slot") + (c.broken_page_1 ? ", page 1 without texture" : ""));
        SkeletonAsset* a = asset(clipped_skeleton(c.end), c.broken_page_1);
        ASSERT_TRUE(skeleton_asset_is_loaded(a));
        SkeletonSpriteState* s = skeleton_state_init(a);
        skeleton_pose(*s, 0, 32, 24, 1.5f, 1.25f, 10, nullptr, nullptr);
        Skeleton* sk = s->skeleton;
        // Drawn twice: the second draw must start unclipped again (the slot before the clip).
        const std::vector<Captured> first = captured([&] { skeleton_draw(*a, sk, 0xFFFFFF, 1); });
        const std::vector<Captured> second = captured([&] { skeleton_draw(*a, sk, 0xFFFFFF, 1); });
        std::map<uint32_t, std::string> colour_slot = {
            {0xFFFFFFFFu, "pre"}, {0xFF0000FFu, "a"}, {0xFF00FF00u, "b"}, {0xFFFF0000u, "c"}};
        std::map<std::string, std::vector<float>> first_drawn;
        for (int draw = 0; draw < 2; ++draw) {
            std::map<std::string, std::vector<float>> got;  // slot -> x, y, u, v per vertex
            for (const Captured& b : draw ? second : first) {
                ASSERT_EQ(b.primitive, PRIM_TRIANGLE_LIST);
                ASSERT_EQ(b.textured.size() % 3, 0u);
                for (const VertexTextured& v : b.textured) {
                    ASSERT_TRUE(colour_slot.count(v.colour)) << std::hex << v.colour;
                    auto& list = got[colour_slot[v.colour]];
                    list.insert(list.end(), {v.x, v.y, v.u, v.v});
                }
            }
            ASSERT_EQ(got.size(), c.broken_page_1 ? 3u : 4u);
            // The second draw repeats the first exactly; only the first goes to the judge.
            if (draw == 1) {
                EXPECT_TRUE(got == first_drawn);
                break;
            }
            first_drawn = got;
            // The judge's input: the clip polygon in world space, then per slot its unclipped
            // triangles (positions and texture coordinates), whether it is clipped, what was drawn.
            Slot* clip_slot = skeleton_find_slot(sk, "clip");
            auto* clip = static_cast<ClippingAttachment*>(clip_slot->attachment);
            std::vector<float> polygon(size_t(clip->world_vertices_length));
            vertex_attachment_compute_world_vertices(clip, clip_slot, 0, clip->world_vertices_length, polygon.data(), 0, 2);
            std::string input = "clip " + floats(polygon.data(), int(polygon.size())) + "\n";
            for (const char* name : {"pre", "a", "b", "c"}) {
                if (!got.count(name)) continue;
                Slot* slot = skeleton_find_slot(sk, name);
                std::vector<float> whole;  // x, y, u, v per triangle corner
                if (slot->attachment->kind == ATTACHMENT_REGION) {
                    auto* region = static_cast<RegionAttachment*>(slot->attachment);
                    float corners[8];
                    region_attachment_compute_world_vertices(region, slot->bone, corners, 0, 2);
                    for (int k : {0, 1, 2, 2, 3, 0}) whole.insert(whole.end(), {corners[k * 2], corners[k * 2 + 1], region->uvs[k * 2], region->uvs[k * 2 + 1]});
                } else {
                    auto* mesh = static_cast<MeshAttachment*>(slot->attachment);
                    std::vector<float> world(size_t(mesh->world_vertices_length));
                    vertex_attachment_compute_world_vertices(mesh, slot, 0, mesh->world_vertices_length, world.data(), 0, 2);
                    for (int t = 0; t < mesh->triangles_count; ++t) {
                        const int k = mesh->triangles[t];
                        whole.insert(whole.end(), {world[size_t(k) * 2], world[size_t(k) * 2 + 1], mesh->uvs[k * 2], mesh->uvs[k * 2 + 1]});
                    }
                }
                const bool clipped = std::strchr(c.clipped, name[0]) && name[0] != 'p';
                input += std::string(name) + " " + (clipped ? "1" : "0") + " " + floats(whole.data(), int(whole.size())) +
                         " " + floats(got[name].data(), int(got[name].size())) + "\n";
            }
            const std::string path = dir + "/clip_input.txt";
            FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(input.c_str(), f);
            std::fclose(f);
            // shapely: the drawn triangles cover exactly the slot's area (intersected with the clip
            // when clipped) without overlapping; every drawn vertex's texture coordinates are those
            // the unclipped triangle under it gives by barycentric interpolation.
            std::string out;
            ASSERT_TRUE(python_run_code(R"(
import sys
import numpy as np
from shapely.geometry import Polygon, Point
from shapely.ops import unary_union
lines = open(sys.argv[1]).read().split('\n')
clip = [float(v) for v in lines[0].split()[1].split(',')]
clip = Polygon(list(zip(clip[0::2], clip[1::2])))
for line in lines[1:]:
    if not line:
        continue
    name, clipped, whole, drawn = line.split()
    whole = np.array([float(v) for v in whole.split(',')]).reshape(-1, 3, 4)
    drawn = np.array([float(v) for v in drawn.split(',')]).reshape(-1, 3, 4)
    source = unary_union([Polygon(t[:, :2]) for t in whole])
    want = source.intersection(clip) if clipped == '1' else source
    tris = [Polygon(t[:, :2]) for t in drawn]
    area = sum(t.area for t in tris)
    union = unary_union(tris)
    problems = []
    if abs(area - want.area) > 1e-3 * max(1, want.area):
        problems.append('area %.5f, shapely %.5f' % (area, want.area))
    if union.symmetric_difference(want).area > 1e-3 * max(1, want.area):
        problems.append('outline differs by %.5f' % union.symmetric_difference(want).area)
    worst = 0
    for t in drawn:
        for x, y, u, v in t:
            best = None
            for w in whole:
                p = w[:, :2]
                m = np.array([[p[0, 0] - p[2, 0], p[1, 0] - p[2, 0]], [p[0, 1] - p[2, 1], p[1, 1] - p[2, 1]]])
                if abs(np.linalg.det(m)) < 1e-9:
                    continue
                l0, l1 = np.linalg.solve(m, [x - p[2, 0], y - p[2, 1]])
                l2 = 1 - l0 - l1
                if min(l0, l1, l2) < -1e-3:
                    continue
                uv = l0 * w[0, 2:] + l1 * w[1, 2:] + l2 * w[2, 2:]
                err = abs(uv[0] - u) + abs(uv[1] - v)
                best = err if best is None else min(best, err)
            worst = max(worst, 1 if best is None else best)
    if worst > 1e-3:
        problems.append('texture coordinates off by %.5f' % worst)
    print(name, 'ok' if not problems else '; '.join(problems))
)",
                                        {path}, out))
                << out;
            EXPECT_EQ(out, c.broken_page_1 ? "pre ok\na ok\nc ok\n" : "pre ok\na ok\nb ok\nc ok\n");
        }
        skeleton_state_destroy(s);
        skeleton_asset_destroy(a);
    }
}

// Four slots on page 0 whose dark colours change between the second and third slot; the vertex
// batch is flushed (a new batch is captured) exactly where the tint uniform must be sent again.
TEST_F(SkeletonClipTint, TheTintIsSentAgainOnlyWhenItChanges)
{
    Shader shader;
    shader.name = "tint";
    shader.sources[2] = TINT_VERTEX;
    shader.sources[3] = TINT_FRAGMENT;
    shader.attribute_names = {"in_position", "in_colour", "in_texcoord"};
    ASSERT_TRUE(shader_compile(shader)) << shader.compile_error;
    ASSERT_GE(shader_program_uniform(shader.program, SKELETON_TINT_UNIFORM), 0);
    auto skeleton = [](const char* dark12, const char* dark34) {
        std::string t = R"({"bones":[{"name":"root"}],"slots":[)";
        for (int k = 1; k <= 4; ++k)
            t += std::string(k > 1 ? "," : "") + R"({"name":"s)" + std::to_string(k) +
                 R"(","bone":"root","attachment":"torso","dark":")" + (k <= 2 ? dark12 : dark34) + "\"}";
        t += R"(],"skins":{"default":{)";
        for (int k = 1; k <= 4; ++k)
            t += std::string(k > 1 ? "," : "") + R"("s)" + std::to_string(k) + R"(":{"torso":{"type":"region","x":)" +
                 std::to_string(k * 3) + R"(,"width":8,"height":6}})";
        return t + "}}}";
    };
    const struct {
        const char *dark12, *dark34;
        uint32_t colour;
        std::vector<size_t> batches;  // vertices per captured batch over two draws
        float last[4];                // the uniform after them: slot 4's dark colour x image colour, alpha
    } cases[] = {
        {"336699", "336699", 0xFFFFFF, {48}, {0.2f, 0.4f, 0.6f, 0.5f}},
        {"336699", "ff0000", 0xFFFFFF, {12, 12, 12, 12}, {1, 0, 0, 0.5f}},
        {"336699", "80ffff", 0x0080FF, {12, 12, 12, 12}, {128 / 255.0f, 128 / 255.0f, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dark12) + " " + c.dark34);
        SkeletonAsset* a = asset(skeleton(c.dark12, c.dark34));
        ASSERT_TRUE(skeleton_asset_is_loaded(a));
        SkeletonSpriteState* s = skeleton_state_init(a);
        skeleton_pose(*s, 0, 32, 24, 1, 1, 0, nullptr, nullptr);
        shader_set_pending(&shader);
        shader_apply();
        const std::vector<Captured> got = captured([&] {
            skeleton_draw(*a, s->skeleton, c.colour, 0.5f);
            skeleton_draw(*a, s->skeleton, c.colour, 0.5f);
        });
        std::vector<size_t> sizes;
        for (const Captured& b : got) sizes.push_back(b.textured.size());
        EXPECT_EQ(sizes, c.batches);
        float uniform[4] = {};
        const int32_t location = shader_program_uniform_location(shader.program, shader_program_uniform(shader.program, SKELETON_TINT_UNIFORM));
        g_gl.glGetUniformfv(shader_program_gl(shader.program), location, uniform);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(uniform[k], c.last[k], 1e-6) << k;
        shader_reset();
        skeleton_state_destroy(s);
        skeleton_asset_destroy(a);
    }
    // The same shader record compiled again into another program (as a rebuilt shader table can
    // reuse an address): the first program has no tint uniform, the second's gets the tint.
    Shader record;
    record.sources[2] = TINT_VERTEX;
    record.sources[3] = R"(#version 330 core
uniform sampler2D gm_BaseTexture;
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = texture(gm_BaseTexture, v_uv) * v_colour; }
)";
    record.attribute_names = shader.attribute_names;
    ASSERT_TRUE(shader_compile(record)) << record.compile_error;
    SkeletonAsset* a = asset(skeleton("336699", "336699"));
    SkeletonSpriteState* s = skeleton_state_init(a);
    skeleton_pose(*s, 0, 32, 24, 1, 1, 0, nullptr, nullptr);
    for (const char* fragment : {record.sources[3], TINT_FRAGMENT}) {
        record.sources[3] = fragment;
        ASSERT_TRUE(shader_compile(record)) << record.compile_error;
        shader_set_pending(&record);
        shader_apply();
        captured([&] { skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1.0f); });
        shader_reset();
    }
    const int32_t handle = shader_program_uniform(record.program, SKELETON_TINT_UNIFORM);
    ASSERT_GE(handle, 0);
    float uniform[4] = {};
    g_gl.glGetUniformfv(shader_program_gl(record.program), shader_program_uniform_location(record.program, handle), uniform);
    EXPECT_NEAR(uniform[0], 0.2f, 1e-6);
    EXPECT_NEAR(uniform[3], 1.0f, 1e-6);
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
    shader_programs_release();
}

// Slots of the four blend modes on one page: with slot blend on, each is a batch of its own drawn
// with its mode's factors (colour and alpha alike) and the states come back afterwards; with it
// off, one batch drawn with the factors already set.
TEST_F(SkeletonClipTint, EachSlotBlendModeDrawsWithItsFactors)
{
    std::string t = R"({"bones":[{"name":"root"}],"slots":[)";
    const char* const modes[] = {"normal", "additive", "multiply", "screen"};
    for (int k = 0; k < 4; ++k)
        t += std::string(k ? "," : "") + R"({"name":"s)" + std::to_string(k) + R"(","bone":"root","attachment":"torso","blend":")" +
             modes[k] + "\"}";
    t += R"(],"skins":{"default":{)";
    for (int k = 0; k < 4; ++k)
        t += std::string(k ? "," : "") + R"("s)" + std::to_string(k) + R"(":{"torso":{"type":"region","x":)" +
             std::to_string(k * 4) + R"(,"width":8,"height":6}})";
    t += "}}}";
    SkeletonAsset* a = asset(t);
    ASSERT_TRUE(skeleton_asset_is_loaded(a));
    SkeletonSpriteState* s = skeleton_state_init(a);
    skeleton_pose(*s, 0, 32, 24, 1, 1, 0, nullptr, nullptr);
    const uint32_t set[4] = {5, 6, 2, 6};  // what the game set: alpha factors differ from colour's
    for (int k = 0; k < 4; ++k) g_render_states.set(k < 2 ? 6 + k : 32 + k, set[k]);
    for (bool slot_blend : {true, false}) {
        SCOPED_TRACE(slot_blend ? "slot blend on" : "slot blend off");
        g_skeleton_slot_blend = slot_blend;
        const std::vector<Captured> got = captured([&] { skeleton_draw(*a, s->skeleton, 0xFFFFFF, 1); });
        g_skeleton_slot_blend = false;
        const std::vector<std::vector<uint32_t>> want =
            slot_blend ? std::vector<std::vector<uint32_t>>{{5, 6, 5, 6}, {5, 2, 5, 2}, {9, 6, 9, 6}, {2, 4, 2, 4}}
                       : std::vector<std::vector<uint32_t>>{{5, 6, 2, 6}};
        ASSERT_EQ(got.size(), want.size());
        for (size_t b = 0; b < got.size(); ++b)
            EXPECT_EQ(std::vector<uint32_t>(got[b].blend, got[b].blend + 4), want[b]) << "batch " << b;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(g_render_states.get(k < 2 ? 6 + k : 32 + k), set[k]) << k;
    }
    g_render_states.reset_defaults();
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
}

// The bounds outline: shape lines without a shader; with one, textured line lists on the shape
// texture with coordinates (0, 0), the drawing colour and depth.
TEST_F(SkeletonClipTint, BoundsLinesFollowTheCurrentShader)
{
    Shader shader;
    shader.name = "lines";
    shader.sources[2] = TINT_VERTEX;
    shader.sources[3] = TINT_FRAGMENT;
    shader.attribute_names = {"in_position", "in_colour", "in_texcoord"};
    ASSERT_TRUE(shader_compile(shader)) << shader.compile_error;
    const std::string skeleton =
        R"({"bones":[{"name":"root"}],"slots":[{"name":"box","bone":"root","attachment":"box"}],)"
        R"("skins":{"default":{"box":{"box":{"type":"bounding_polygon","vertex_count":3,"vertices":[0,0,10,0,0,8]}}}}})";
    SkeletonAsset* a = asset(skeleton);
    ASSERT_TRUE(skeleton_asset_is_loaded(a));
    SkeletonSpriteState* s = skeleton_state_init(a);
    skeleton_pose(*s, 0, 20, 10, 1, 1, 0, nullptr, nullptr);
    ASSERT_EQ(s->hit->count, 1);
    const uint32_t saved_colour = g_draw_colour;
    const double saved_depth = g_draw_depth;
    g_draw_colour = 0xFF204080u;
    g_draw_depth = 3;
    for (bool with_shader : {false, true}) {
        SCOPED_TRACE(with_shader ? "shader" : "no shader");
        if (with_shader) {
            shader_set_pending(&shader);
            shader_apply();
        }
        const std::vector<Captured> got = captured([&] { skeleton_bounds_draw(s->hit); });
        size_t lines = 0;
        for (const Captured& b : got) {
            EXPECT_EQ(b.primitive, PRIM_LINE_LIST);
            if (with_shader) {
                EXPECT_EQ(b.format, VERTEX_FORMAT_TEXTURED);
                EXPECT_EQ(b.texture, g_shape_texture);
                for (const VertexTextured& v : b.textured) {
                    EXPECT_EQ(v.u, 0.0f);
                    EXPECT_EQ(v.v, 0.0f);
                    EXPECT_EQ(v.colour, g_draw_colour);
                    EXPECT_EQ(v.z, 3.0f);
                }
                lines += b.textured.size() / 2;
            } else {
                EXPECT_EQ(b.format, VERTEX_FORMAT_COLOUR);
                for (const VertexColour& v : b.plain) EXPECT_EQ(v.colour, g_draw_colour);
                lines += b.plain.size() / 2;
            }
        }
        // The box's four sides and the triangle's three.
        EXPECT_EQ(lines, 7u);
        if (with_shader) {
            // The first line runs down the box's left side from its top.
            ASSERT_FALSE(got.empty());
            const VertexTextured& v0 = got[0].textured[0];
            const VertexTextured& v1 = got[0].textured[1];
            EXPECT_EQ(v0.x, s->hit->min_x);
            EXPECT_EQ(v0.y, s->hit->min_y);
            EXPECT_EQ(v1.x, s->hit->min_x);
            EXPECT_EQ(v1.y, s->hit->max_y);
        }
    }
    shader_reset();
    g_draw_colour = saved_colour;
    g_draw_depth = saved_depth;
    skeleton_state_destroy(s);
    skeleton_asset_destroy(a);
    shader_programs_release();
}

}  // namespace
