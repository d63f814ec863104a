// tests/draw/primitive_builder_3d_test.cpp: the 3D primitive builder and the solid shapes: vertices
// through the batch-capture hook against the block's face table and numpy's round shapes, early
// flushes against unbroken primitives, texture values, colour marks, and real pixels (a long strip
// and fan filling a rectangle, a six-coloured block under perspective, depth test and culling).
#include "tests/gfx/gfx_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/primitive_builder.h"
#include "assets/texture_page.h"
#include "draw/primitive_builder_3d.h"
#include "draw/solid_shapes.h"
#include "gfx/draw_state.h"
#include "gfx/pipeline_state.h"
#include "gfx/primitive_list.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "tests/support/python_run.h"

namespace {

// One draw seen by the hook. The vertices are a copy that outlives the call; the texture is a
// borrowed pointer, used here only to compare identity.
struct Captured {
    int primitive;
    const Texture* texture;
    std::vector<Vertex3d> vertices;
};
std::vector<Captured> g_captured;

// Batch hook: appends each draw to g_captured in the order it arrives. Draws in other vertex
// formats are dropped, because their data can't be read as Vertex3d.
void capture(int primitive, const Texture* texture, int format, const void* vertices, int count)
{
    if (format != VERTEX_FORMAT_3D) return;
    const auto* v = static_cast<const Vertex3d*>(vertices);
    g_captured.push_back({primitive, texture, std::vector<Vertex3d>(v, v + count)});
}

/// Every captured vertex, in order.
std::vector<Vertex3d> captured_vertices()
{
    std::vector<Vertex3d> all;
    for (const Captured& c : g_captured) all.insert(all.end(), c.vertices.begin(), c.vertices.end());
    return all;
}

// Opens a cleared frame with default draw state for each test and installs the capture hook. Tests
// that look at real pixels take the hook out again themselves.
class Builder3d : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so without this
        // check the set-up would go on with a fixture that isn't ready.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(gpu_begin_frame());
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
        draw_reset_defaults();
        g_captured.clear();
        g_batch_capture_test_seam = capture;
    }
    void TearDown() override
    {
        // Flushes first, so that vertices still pending are dealt with under the state and hook
        // the test used and don't leak into the next one.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        // A failed ASSERT can leave a test while the target still points to a PrimBatch on its
        // stack, so the pointer is cleared here as well.
        g_draw3d.target = nullptr;
        g_render_states.reset_defaults();
        draw_reset_defaults();
        // Ends the frame that SetUp began, before the base class takes the fixture down.
        gpu_present(true);
        GfxFixture::TearDown();
    }
};

TEST_F(Builder3d, BlockWritesTheFaceTable)
{
    // The six bounds all differ, and so do h and v, so a swapped axis, corner or texture
    // coordinate can't give the right number by chance.
    const float x1 = 1, y1 = 2, z1 = 3, x2 = 4, y2 = 6, z2 = 8, h = 2, v = 3;
    draw_set_colour(0x00FF00);
    draw3d_block(x1, y1, z1, x2, y2, z2, -1, h, v);
    // Read without a flush: the test relies on the block having reached the hook by the time
    // draw3d_block returns.
    const std::vector<Vertex3d> got = captured_vertices();
    ASSERT_EQ(got.size(), 36u);
    EXPECT_EQ(g_captured[0].primitive, PRIM_TRIANGLE_LIST);
    // Per face: the plane's fixed coordinate, the normal, then six (a, b, u, v) corners.
    struct Face {
        char axis;  // the coordinate the face fixes
        float at;
        std::array<float, 3> normal;
        float corners[6][4];
    };
    // Each face is two triangles sharing a diagonal: corner 3 repeats corner 2 and corner 5
    // repeats corner 0. In all six the cross product of the first two edges points along the
    // listed normal, so the order of the corners also fixes the winding.
    const Face faces[6] = {
        {'z', z1, {0, 0, -1}, {{x1, y1, 0, 0}, {x1, y2, 0, v}, {x2, y2, h, v}, {x2, y2, h, v}, {x2, y1, h, 0}, {x1, y1, 0, 0}}},
        {'z', z2, {0, 0, 1}, {{x1, y1, 0, 0}, {x2, y1, h, 0}, {x2, y2, h, v}, {x2, y2, h, v}, {x1, y2, 0, v}, {x1, y1, 0, 0}}},
        {'y', y2, {0, 1, 0}, {{x1, z1, 0, 0}, {x1, z2, 0, v}, {x2, z2, h, v}, {x2, z2, h, v}, {x2, z1, h, 0}, {x1, z1, 0, 0}}},
        {'x', x2, {1, 0, 0}, {{y2, z1, 0, 0}, {y2, z2, 0, v}, {y1, z2, h, v}, {y1, z2, h, v}, {y1, z1, h, 0}, {y2, z1, 0, 0}}},
        {'y', y1, {0, -1, 0}, {{x2, z1, 0, 0}, {x2, z2, 0, v}, {x1, z2, h, v}, {x1, z2, h, v}, {x1, z1, h, 0}, {x2, z1, 0, 0}}},
        {'x', x1, {-1, 0, 0}, {{y1, z1, 0, 0}, {y1, z2, 0, v}, {y2, z2, h, v}, {y2, z2, h, v}, {y2, z1, h, 0}, {y1, z1, 0, 0}}},
    };
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "face " << f + 1 << " vertex " << k);
            const Vertex3d& g = got[size_t(f * 6 + k)];
            const float* c = faces[f].corners[k];
            // Puts the fixed coordinate back between the two free ones. The third face fixes y at
            // 6, and its first corner (1, 3) holds x and z, so the position is (1, 6, 3).
            const std::array<float, 3> pos = faces[f].axis == 'z'   ? std::array<float, 3>{c[0], c[1], faces[f].at}
                                             : faces[f].axis == 'y' ? std::array<float, 3>{c[0], faces[f].at, c[1]}
                                                                    : std::array<float, 3>{faces[f].at, c[0], c[1]};
            EXPECT_EQ((std::array<float, 3>{g.x, g.y, g.z}), pos);
            EXPECT_EQ((std::array<float, 3>{g.nx, g.ny, g.nz}), faces[f].normal);
            EXPECT_EQ(g.u, c[2]);
            EXPECT_EQ(g.v, c[3]);
            // The draw colour gets alpha 255 on top. Bit 0 of this green is already clear, so
            // clearing that bit, as the white case further down shows, changes nothing here.
            EXPECT_EQ(g.colour, 0xFF00FF00u);
        }
}

// numpy's round shapes: one line per shape and step count, the vertices' nine numbers in order.
const char* const ROUND_SHAPES = R"PY(
import numpy as np
f = np.float32
x1, y1, z1, x2, y2, z2, h, v = map(f, (-3, 2, -1, 5, 10, 7, 2, 3))
def rim(steps):
    s = min(max(steps, 3), 128)
    j = np.arange(s + 1, dtype=np.float32)
    theta = f(2 * np.pi) * j / f(s)
    c = np.cos(theta.astype(np.float64)).astype(np.float32)
    sn = np.sin(theta.astype(np.float64)).astype(np.float32)
    cx, cy = (x1 + x2) * f(0.5), (y1 + y2) * f(0.5)
    rx, ry = (x2 - x1) * f(0.5), (y2 - y1) * f(0.5)
    return s, c, sn, cx + rx * c, cy + ry * sn, h * j / f(s), cx, cy
def bottom(r, out):
    s, c, sn, px, py, u, cx, cy = r
    out.append((cx, cy, z1, 0, 0, -1, 0, 0))
    for k in range(s, -1, -1): out.append((px[k], py[k], z1, 0, 0, -1, 0, 0))
for steps in (0, 2, 3, 64, 500):
    r = rim(steps); s, c, sn, px, py, u, cx, cy = r
    cyl = [(cx, cy, z2, 0, 0, 1, 0, v)] + [(px[k], py[k], z2, 0, 0, 1, 0, v) for k in range(s + 1)]
    for k in range(s + 1):
        cyl += [(px[k], py[k], z2, c[k], sn[k], 0, u[k], v), (px[k], py[k], z1, c[k], sn[k], 0, u[k], 0)]
    bottom(r, cyl)
    cone = []
    for k in range(s + 1):
        cone += [(cx, cy, z2, 0, 0, 1, u[k], v), (px[k], py[k], z1, c[k], sn[k], 0, u[k], 0)]
    bottom(r, cone)
    ell = []
    rings = (s + 1) // 2
    rx, ry, rz, cz = (x2 - x1) * f(0.5), (y2 - y1) * f(0.5), (z2 - z1) * f(0.5), (z1 + z2) * f(0.5)
    for i in range(rings):
        for k in range(s + 1):
            for t, vv in ((np.pi * i / rings, v * i / rings), (np.pi * (i + 1) / rings, v * (i + 1) / rings)):
                st, ct = np.sin(t), np.cos(t)
                ell.append((cx + rx * st * c[k], cy + ry * st * sn[k], cz + rz * ct, st * c[k], st * sn[k], ct, u[k], vv))
    for name, verts in (("cylinder", cyl), ("cone", cone), ("ellipsoid", ell)):
        print(name, steps, " ".join(repr(float(x)) for vert in verts for x in vert))
)PY";

// The script prints one row per shape and step count; each row names the draw call to make, and
// its numbers are compared in order with what the hook caught. Vertex order therefore counts, not
// just the shape.
TEST_F(Builder3d, RoundShapesEqualNumpy)
{
    std::string text;
    ASSERT_TRUE(python_run_code(ROUND_SHAPES, {}, text)) << text;
    std::istringstream lines(text);
    std::string row;
    int shapes = 0;
    while (std::getline(lines, row)) {
        std::istringstream words(row);
        std::string name;
        int steps = 0;
        words >> name >> steps;
        std::vector<double> expected;
        double d;
        while (words >> d) expected.push_back(d);
        SCOPED_TRACE(testing::Message() << name << " steps " << steps);
        // Drops the vertices of the row before, which would otherwise be counted with this one.
        g_captured.clear();
        // The box, h and v must equal the constants at the top of the script. They give a centre
        // of (1, 6) and a radius of 4 on both axes.
        if (name == "cylinder") draw3d_cylinder(-3, 2, -1, 5, 10, 7, -1, 2, 3, true, steps);
        if (name == "cone") draw3d_cone(-3, 2, -1, 5, 10, 7, -1, 2, 3, true, steps);
        if (name == "ellipsoid") draw3d_ellipsoid(-3, 2, -1, 5, 10, 7, -1, 2, 3, steps);
        const std::vector<Vertex3d> got = captured_vertices();
        // Eight numbers a vertex: position, normal, u and v, without the colour. For a closed
        // cylinder with steps 0, raised to 3, the top fan has 5 vertices, the side 8 and the
        // bottom fan 5: 18 vertices, 144 numbers.
        ASSERT_EQ(got.size() * 8, expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Must list the values in the order of the script's tuples. The tolerance is absolute
            // up to a magnitude of 1 and relative beyond it, so a coordinate of 10 may be off by
            // 0.0002.
            const float g[8] = {got[i].x, got[i].y, got[i].z, got[i].nx, got[i].ny, got[i].nz, got[i].u, got[i].v};
            for (int k = 0; k < 8; ++k)
                ASSERT_NEAR(g[k], expected[i * 8 + size_t(k)], 2e-5 * std::max(1.0, std::fabs(expected[i * 8 + size_t(k)])))
                    << "vertex " << i << " value " << k;
        }
        ++shapes;
    }
    // Five step counts times three shapes. Without this, a script that printed too few rows would
    // pass, as the loop would simply have less to compare.
    EXPECT_EQ(shapes, 15);
}

using Triangle = std::array<std::array<float, 3>, 3>;

/// A triangle's corners rotated so that the smallest comes first (same winding), or nothing for a
/// degenerate triangle.
bool canonical(Triangle& t)
{
    // Exact comparison is enough, since a repeated vertex is a bit-for-bit copy. A thin triangle
    // whose three corners differ, even on one line, is kept.
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return false;
    const auto smallest = std::min_element(t.begin(), t.end()) - t.begin();
    // Rotation keeps the cyclic order: (B, C, A) becomes (A, B, C), while the reversed (A, C, B)
    // stays as it is. A triangle with flipped winding therefore doesn't match.
    std::rotate(t.begin(), t.begin() + smallest, t.end());
    return true;
}

// Reads a triangle list as a set that ignores order but counts duplicates, so a triangle drawn
// twice shows up. One or two vertices left over at the end are ignored.
std::multiset<Triangle> triangles_of(const std::vector<Vertex3d>& list)
{
    std::multiset<Triangle> out;
    for (size_t i = 0; i + 3 <= list.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) t[size_t(k)] = {list[i + size_t(k)].x, list[i + size_t(k)].y, list[i + size_t(k)].z};
        if (canonical(t)) out.insert(t);
    }
    return out;
}

// Feeds the same vertices once one by one through the builder and once in a single prim_batch_add
// call, then compares the triangles. The sizes include odd and even counts, which matters for
// strips because their winding alternates.
TEST_F(Builder3d, EarlyFlushesKeepTheUnbrokenPrimitive)
{
    // Recorded into a batch, which turns strips and fans into triangle lists we can compare.
    for (int n : {1000, 1001, 1002, 2500, 3001}) {
        SCOPED_TRACE(n);
        std::vector<Vertex3d> strip, fan;
        for (int i = 0; i < n; ++i) {
            // A zigzag in which x and y alone identify the vertex: i = 5 gives (2, 1, 5). The fan
            // uses z = i for the same purpose, so a triangle built from the wrong vertices can't
            // equal the right one.
            strip.push_back({float(i / 2), float(i % 2), float(i % 7), 0, 0, 0, 0, 0, 0});
            fan.push_back({float(std::cos(i * 0.001)), float(std::sin(i * 0.001)), float(i), 0, 0, 0, 0, 0, 0});
        }
        for (int kind : {PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN}) {
            const std::vector<Vertex3d>& src = kind == PRIM_TRIANGLE_STRIP ? strip : fan;
            PrimBatch recorded, whole;
            // While the target is set, the builder's output goes into this batch. It has to be
            // cleared again before the batch goes out of scope.
            g_draw3d.target = &recorded;
            draw3d_primitive_begin(kind, -1);
            for (const Vertex3d& v : src) draw3d_vertex(v.x, v.y, v.z);
            draw3d_primitive_end();
            g_draw3d.target = nullptr;
            prim_batch_add(whole, kind, n, src.data());
            const PrimList& a = recorded.lists[PRIM_LIST_TRIANGLES];
            const PrimList& b = whole.lists[PRIM_LIST_TRIANGLES];
            EXPECT_EQ(triangles_of({a.vertices, a.vertices + a.count}), triangles_of({b.vertices, b.vertices + b.count}))
                << (kind == PRIM_TRIANGLE_STRIP ? "strip" : "fan");
        }
        // Lists are split only at the capacity, which keeps whole primitives: the same sequence.
        for (int kind : {PRIM_LINE_LIST, PRIM_TRIANGLE_LIST, PRIM_POINT_LIST, PRIM_LINE_STRIP}) {
            PrimBatch recorded, whole;
            g_draw3d.target = &recorded;
            draw3d_primitive_begin(kind, -1);
            for (const Vertex3d& v : strip) draw3d_vertex(v.x, v.y, v.z);
            draw3d_primitive_end();
            g_draw3d.target = nullptr;
            prim_batch_add(whole, kind, n, strip.data());
            // All three lists are compared, so vertices that landed in the list of another kind
            // show up as a wrong count.
            for (int l = 0; l < 3; ++l) {
                const PrimList& a = recorded.lists[l];
                const PrimList& b = whole.lists[l];
                ASSERT_EQ(a.count, b.count) << "kind " << kind;
                // Here the order must match too. x = i / 2 is shared by two neighbours, but their
                // z = i % 7 differs, so the two values together identify each vertex.
                for (int i = 0; i < a.count; ++i)
                    ASSERT_TRUE(a.vertices[i].x == b.vertices[i].x && a.vertices[i].z == b.vertices[i].z)
                        << "kind " << kind << " vertex " << i;
            }
        }
    }
}

// A table of draw and check pairs. The lambdas hold references to slot, handle and the page sizes,
// so they must run while these locals are alive.
TEST_F(Builder3d, TexturesColoursAndEdgeCases)
{
    std::vector<uint8_t> pixels(128 * 64 * 4, 255);
    const int32_t slot = texture_create(128, 64, pixels.data(), pixels.size());
    ASSERT_GE(slot, 0);
    TexturePageEntry entry;
    entry.source_x = 32;
    entry.source_y = 16;
    entry.target_width = 48;
    entry.target_height = 24;
    entry.texture = int16_t(slot);
    const int32_t handle = texture_entry_value(&entry);
    // texel_width and texel_height are the size of one texel in texture coordinates, so their
    // inverses give the page size in texels.
    const float page_w = 1.0f / texture_slot_get(slot)->texel_width, page_h = 1.0f / texture_slot_get(slot)->texel_height;

    struct Case {
        const char* what;
        std::function<void()> draw;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a page entry maps u = v = 1 to its source corner plus its target size",
         [&] { draw3d_primitive_begin(PRIM_POINT_LIST, handle); draw3d_vertex_texture(0, 0, 0, 1, 1); draw3d_primitive_end(); },
         [&] {
             ASSERT_EQ(g_captured.size(), 1u);
             // On a page of 128 x 64 this is 80 / 128 = 0.625, and the v below is 40 / 64, also
             // 0.625.
             EXPECT_FLOAT_EQ(g_captured[0].vertices[0].u, (32 + 48) / page_w);
             EXPECT_FLOAT_EQ(g_captured[0].vertices[0].v, (16 + 24) / page_h);
             EXPECT_EQ(g_captured[0].texture, texture_get(slot));
         }},
        {"a slot index draws its texture with coordinates unchanged",
         [&] { draw3d_primitive_begin(PRIM_POINT_LIST, slot); draw3d_vertex_texture(0, 0, 0, 0.25f, 0.5f); draw3d_primitive_end(); },
         [&] {
             ASSERT_EQ(g_captured.size(), 1u);
             EXPECT_EQ(g_captured[0].vertices[0].u, 0.25f);
             EXPECT_EQ(g_captured[0].texture, texture_get(slot));
         }},
        {"numbers naming no texture draw untextured",
         [&] {
             // Covers numbers beyond the slots in use, one next to a valid handle, and a negative
             // one other than the -1 used for untextured drawing.
             for (int32_t bad : {slot + 1000, 16385, 1 << 30, handle + 1, -2}) {
                 draw3d_primitive_begin(PRIM_POINT_LIST, bad);
                 draw3d_vertex_texture(0, 0, 0, 0.5f, 0.5f);
                 draw3d_primitive_end();
             }
         },
         [&] {
             // The five draws may arrive together or apart, so each captured entry is checked. The
             // check for emptiness afterwards keeps the loop from passing with nothing to look at.
             for (const Captured& c : g_captured) {
                 EXPECT_EQ(c.texture, nullptr);
                 EXPECT_EQ(c.vertices[0].u, 0.5f);
             }
             EXPECT_FALSE(g_captured.empty());
         }},
        {"an explicit even red gets bit 0 and alpha 255; an opaque white draw colour loses it",
         [&] {
             draw_set_colour(0xFFFFFF);
             draw3d_primitive_begin(PRIM_POINT_LIST, -1);
             // Red is the low byte, so 0x10 becomes 0x11 with bit 0 set, while the draw colour's
             // 0xFF becomes 0xFE. Alpha 0.5 gives 127.5, cut down to 127, or 0x7F.
             draw3d_vertex_colour(0, 0, 0, 0x302010, 1.0f);
             draw3d_vertex(0, 0, 0);
             draw3d_vertex_normal_colour(0, 0, 0, 0, 0, 1, 0x302010, 0.5f);
             draw3d_primitive_end();
         },
         [&] {
             ASSERT_EQ(g_captured.size(), 1u);
             EXPECT_EQ(g_captured[0].vertices[0].colour, 0xFF302011u);
             EXPECT_EQ(g_captured[0].vertices[1].colour, 0xFFFFFFFEu);
             EXPECT_EQ(g_captured[0].vertices[2].colour, 0x7F302011u);
         }},
        {"types outside 1..6 store nothing, however many vertices come",
         [&] {
             for (int type : {0, 7, 8, 100, -5}) {
                 draw3d_primitive_begin(type, -1);
                 for (int i = 0; i < 3000; ++i) draw3d_vertex(0, 0, 0);
                 // Looked at before the end call, so that it shows the count the vertices
                 // themselves left behind.
                 EXPECT_EQ(g_draw3d.count, 0) << type;
                 draw3d_primitive_end();
             }
         },
         [&] { EXPECT_TRUE(g_captured.empty()); }},
        {"steps 0, 1 and 2 make three sections, 500 make 128",
         [&] {
             // The side strip has two vertices at each of steps + 1 columns, as the first is
             // repeated to close the ring: 2 * 4 for three sections and 2 * 129 for 128.
             draw3d_cylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, false, 1);
             draw3d_cylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, false, 500);
         },
         [&] { EXPECT_EQ(captured_vertices().size(), size_t(2 * 4 + 2 * 129)); }},
        {"an open cylinder is only its side strip; a closed cone its strip and bottom fan",
         [&] {
             draw3d_cylinder(0, 0, 0, 1, 1, 1, -1, 1, 1, false, 8);
             // Ends the cylinder's batch, which keeps its strip apart from the cone's in the
             // capture.
             gfx_batch_flush();
             draw3d_cone(0, 0, 0, 1, 1, 1, -1, 1, 1, true, 8);
         },
         [&] {
             std::vector<int> kinds;
             for (const Captured& c : g_captured) kinds.push_back(c.primitive);
             EXPECT_EQ(kinds, (std::vector<int>{PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_STRIP, PRIM_TRIANGLE_FAN}));
         }},
        {"a degenerate floor and wall draw nothing and keep texture repeat off",
         [&] {
             // The floor has equal x bounds and the wall equal end points, so both lack an extent.
             // Repeat is set by hand before each part: off must survive these two calls, and on
             // must survive the real floor, which alone supplies the four vertices.
             gpu_set_tex_repeat(false);
             draw3d_floor(5, 0, 2, 5, 9, 2, -1, 1, 1);
             draw3d_wall(3, 3, 0, 3, 3, 9, -1, 1, 1);
             EXPECT_FALSE(gpu_get_tex_repeat());
             gpu_set_tex_repeat(true);
             draw3d_floor(5, 0, 2, 6, 9, 2, -1, 1, 1);
             EXPECT_TRUE(gpu_get_tex_repeat());
         },
         [&] { EXPECT_EQ(captured_vertices().size(), 4u); }},
        {"a second end draws the same vertices again",
         [&] {
             // The end call leaves the stored vertices in place, so three vertices and two ends
             // give six; the count starts afresh with the next begin.
             draw3d_primitive_begin(PRIM_TRIANGLE_LIST, -1);
             for (int i = 0; i < 3; ++i) draw3d_vertex(float(i), 0, 0);
             draw3d_primitive_end();
             draw3d_primitive_end();
         },
         [&] { EXPECT_EQ(captured_vertices().size(), 6u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Flushing before the clear pushes anything left from the case before into g_captured,
        // where it is thrown away. The flush after the draw makes sure the check sees everything.
        gfx_batch_flush();
        g_captured.clear();
        c.draw();
        gfx_batch_flush();
        c.check();
    }
    // The entry is a local whose handle was given out above, so it is withdrawn before the entry
    // goes out of scope.
    texture_entry_forget(&entry);
    texture_slots_free_all();
}

// ---- Pixels ----

constexpr Rgba RED{255, 0, 0, 255};

/// numpy's mask of pixel centres inside the rectangle [x0, x1) x [y0, y1), rows top-down.
std::string rectangle_mask(double x0, double y0, double x1, double y1, int w, int h)
{
    std::string out;
    const std::string code = R"PY(
import numpy as np, sys
x0, y0, x1, y1, w, h = map(float, sys.argv[1:])
ys, xs = np.mgrid[0:int(h), 0:int(w)] + 0.5
mask = (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
print("".join("1" if m else "0" for m in mask.ravel()))
)PY";
    EXPECT_TRUE(python_run_code(code, {std::to_string(x0), std::to_string(y0), std::to_string(x1), std::to_string(y1),
                                       std::to_string(w), std::to_string(h)},
                                out));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

::testing::AssertionResult matches_mask(const std::vector<Rgba>& px, const std::string& mask, Rgba on, Rgba off)
{
    // Comes before the loop because the mask is indexed by pixel; a failed script or a stray line
    // ending would make the lengths differ.
    if (mask.size() != px.size()) return ::testing::AssertionFailure() << "mask of " << mask.size();
    for (size_t i = 0; i < px.size(); ++i) {
        const Rgba want = mask[i] == '1' ? on : off;
        if (!(px[i] == want))
            return ::testing::AssertionFailure() << "pixel (" << i % 64 << ", " << i / 64 << ") is " << px[i] << ", expected " << want;
    }
    return ::testing::AssertionSuccess();
}

// Red must cover the rectangle and black the rest, so both a gap at an early flush and a triangle
// reaching outside it fail.
TEST_F(Builder3d, LongStripAndFanFillExactlyTheirRectangle)
{
    g_batch_capture_test_seam = nullptr;
    // The bounds are half open and tested at pixel centres: column 8 (centre 8.5) is in, 47 is in
    // and 48 is out, which leaves 40 x 34 red pixels.
    const std::string mask = rectangle_mask(8, 6, 48, 40, W, H);
    // A 3,001-vertex strip: 1,500 thin columns from x = 8 to 48 (its last column half drawn, thinner
    // than any pixel centre).
    draw3d_primitive_begin(PRIM_TRIANGLE_STRIP, -1);
    // The integer division gives each pair of vertices one x, the even one at y = 6 and the odd
    // one at 40. The last, i = 3000, lands on x = 48. Red is the low byte of the colour.
    for (int i = 0; i < 3001; ++i) draw3d_vertex_colour(8.0f + float(i / 2) * 40.0f / 1500.0f, i % 2 ? 40.0f : 6.0f, 0, 0x0000FF, 1);
    draw3d_primitive_end();
    EXPECT_TRUE(matches_mask(read(0, 0, W, H), mask, RED, Rgba{0, 0, 0, 255}));

    // Without this clear the strip's red would still be there and hide any hole in the fan.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    // A fan from the centre around the rectangle's outline, 3,000 points on it and back to the start.
    std::vector<std::array<float, 2>> outline;
    const float corners[5][2] = {{8, 6}, {48, 6}, {48, 40}, {8, 40}, {8, 6}};
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 750; ++k) {
            // t stays below 1, so a corner is added once, as the start of its own side. Halfway
            // along the first side, k = 375 gives (28, 6).
            const float t = float(k) / 750.0f;
            outline.push_back({corners[side][0] + (corners[side + 1][0] - corners[side][0]) * t,
                               corners[side][1] + (corners[side + 1][1] - corners[side][1]) * t});
        }
    // Closes the outline, without which the last thin triangle would be missing. With the centre
    // the fan has 3,002 vertices.
    outline.push_back({8, 6});
    draw3d_primitive_begin(PRIM_TRIANGLE_FAN, -1);
    // Every triangle of the fan uses this first vertex, so the builder has to carry it over each
    // early flush.
    draw3d_vertex_colour(28, 23, 0, 0x0000FF, 1);
    for (const auto& p : outline) draw3d_vertex_colour(p[0], p[1], 0, 0x0000FF, 1);
    draw3d_primitive_end();
    EXPECT_TRUE(matches_mask(read(0, 0, W, H), mask, RED, Rgba{0, 0, 0, 255}));
}

// numpy's picture of the cube [-1, 1]^3 seen from (3, 4, -5): for every pixel the face whose
// projected outline holds its centre at least a pixel inside ('0'..'5' in face-table order, '.'
// elsewhere), and which faces face the eye.
const char* const CUBE = R"PY(
import numpy as np, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
eye, at, up = np.array([3.0, 4.0, -5.0]), np.zeros(3), np.array([0.0, 1.0, 0.0])
z = (at - eye) / np.linalg.norm(at - eye); x = np.cross(up, z); x /= np.linalg.norm(x); y = np.cross(z, x)
view = np.identity(4); view[:3, 0], view[:3, 1], view[:3, 2] = x, y, z; view[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
ys = 1 / np.tan(np.radians(45) / 2); n, f = 1.0, 100.0
proj = np.zeros((4, 4)); proj[0, 0] = ys / (w / h); proj[1, 1] = ys; proj[2, 2] = f / (f - n); proj[2, 3] = 1; proj[3, 2] = n * f / (n - f)
m = view @ proj
faces = [  # corners in drawing order and the outward normal, in face-table order
    ([(-1, -1, -1), (-1, 1, -1), (1, 1, -1), (1, -1, -1)], (0, 0, -1)),
    ([(-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)], (0, 0, 1)),
    ([(-1, 1, -1), (-1, 1, 1), (1, 1, 1), (1, 1, -1)], (0, 1, 0)),
    ([(1, 1, -1), (1, 1, 1), (1, -1, 1), (1, -1, -1)], (1, 0, 0)),
    ([(1, -1, -1), (1, -1, 1), (-1, -1, 1), (-1, -1, -1)], (0, -1, 0)),
    ([(-1, -1, -1), (-1, -1, 1), (-1, 1, 1), (-1, 1, -1)], (-1, 0, 0)),
]
grid = np.full((h, w), ".")
py, px = np.mgrid[0:h, 0:w] + 0.5
facing = ""
for i, (corners, normal) in enumerate(faces):
    centre = np.mean(corners, axis=0)
    visible = np.dot(eye - centre, normal) > 0
    facing += "1" if visible else "0"
    if not visible: continue
    c = np.array([list(p) + [1.0] for p in corners]) @ m
    sx = (c[:, 0] / c[:, 3] + 1) / 2 * w; sy = (1 - c[:, 1] / c[:, 3]) / 2 * h
    inside = np.ones((h, w), bool)
    for k in range(4):
        ax, ay, bx, by = sx[k], sy[k], sx[(k + 1) % 4], sy[(k + 1) % 4]
        d = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / np.hypot(bx - ax, by - ay)
        inside &= d >= 1.0
    if not inside.any():
        inside = np.ones((h, w), bool)
        for k in range(4):
            ax, ay, bx, by = sx[k], sy[k], sx[(k + 1) % 4], sy[(k + 1) % 4]
            d = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / np.hypot(bx - ax, by - ay)
            inside &= d <= -1.0
    grid[inside] = str(i)
print(facing)
print("".join(grid.ravel()))
)PY";

// Draws the cube with the script's camera and compares it with the script's grid, which checks the
// winding, the face order and the depth together.
TEST_F(Builder3d, SixColouredBlockShowsItsFacingFaces)
{
    g_batch_capture_test_seam = nullptr;
    std::string text;
    ASSERT_TRUE(python_run_code(CUBE, {std::to_string(W), std::to_string(H)}, text)) << text;
    std::istringstream lines(text);
    std::string facing, grid;
    std::getline(lines, facing);
    std::getline(lines, grid);
    ASSERT_EQ(facing, "101100");  // near z, top y and right x face the eye
    ASSERT_EQ(grid.size(), size_t(W * H));

    Matrix4 view, projection, world;
    // Eye, field of view (45 degrees), aspect, near and far planes repeat the script's values; a
    // change on one side needs the same change on the other.
    const float eye[3] = {3, 4, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    matrix_look_at(view, eye, at, up);
    matrix_perspective_fov(projection, float(M_PI / 4), float(W) / float(H), 1, 100);
    matrix_identity(world);
    gfx_set_matrix(MATRIX_VIEW, view.m);
    gfx_set_matrix(MATRIX_PROJECTION, projection.m);
    gfx_set_matrix(MATRIX_WORLD, world.m);
    // The hidden faces 1, 4 and 5 come after visible ones in the list, so drawn in plain order
    // they could paint over them. Depth was cleared to 1 in SetUp.
    g_render_states.set(RS_DEPTH_TEST, 1);
    g_render_states.set(RS_CULL_MODE, 2);

    // In face-table order. The colours all differ and none is the black of the background, so a
    // pixel tells which face it came from.
    const Rgba colours[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    PrimBatch block;
    // draw3d_block gives the whole block one colour, so it is recorded first and its vertices
    // recoloured before drawing.
    g_draw3d.target = &block;
    draw3d_block(-1, -1, -1, 1, 1, 1, -1, 1, 1);
    g_draw3d.target = nullptr;
    PrimList& tris = block.lists[PRIM_LIST_TRIANGLES];
    ASSERT_EQ(tris.count, 36);
    // Six vertices belong to each face, so vertex 13 falls in face 2 and turns blue.
    for (int i = 0; i < 36; ++i) tris.vertices[i].colour = rgba_word(colours[i / 6]);
    block.colour_key = 1;
    prim_batch_draw_at(block, 0, 0, 0);

    const std::vector<Rgba> px = read(0, 0, W, H);
    int checked = 0;
    for (int i = 0; i < W * H; ++i) {
        for (int f = 0; f < 6; ++f) {
            // This runs for pixels marked '.' too, so a hidden face may not show even along the
            // edges.
            if (facing[size_t(f)] == '0') {
                ASSERT_FALSE(px[size_t(i)] == colours[f]) << "hidden face " << f << " at " << i;
            }
        }
        // A '.' is background or lies within a pixel of a face's outline, where rounding may give
        // the pixel to either side.
        if (grid[size_t(i)] == '.') continue;
        ASSERT_EQ(px[size_t(i)], colours[grid[size_t(i)] - '0']) << "pixel (" << i % W << ", " << i / W << ")";
        ++checked;
    }
    // Makes sure that enough pixels were really compared and the grid wasn't nearly all dots.
    EXPECT_GT(checked, 300);
}

}  // namespace
