// assets/vector_sprite_draw.cpp: the vector sprite renderer. Points are transformed once per mesh part
// into four global buffers; vertices go straight into the batch in chunks it can take.
#include "assets/vector_sprite_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/quad_kernels.h"
#include "assets/shader_store.h"
#include "assets/sprite.h"
#include "assets/texture_page.h"
#include "assets/vector_sprite.h"
#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

// Draws vector sprites as batched triangles, either as a whole timeline frame (once or tiled) or
// as single characters. A draw builds a world matrix and colour groups in a Context, and
// vector_shape_draw walks the shape's meshes and hands fills and strokes to draw_part, which
// transforms the points and fills the batch. Masks count up in the stencil buffer, and what they
// cover is drawn where the count equals the number of open masks. A frame draw keeps its masks in
// a local list, while character draws share globals between calls, so they must run between a call
// with id -1 and one with id -2.
bool g_vector_sprite_aa = VECTOR_SPRITE_AA_INITIAL;
// Multiplies the width that fringe_width finds for one pixel, so 1 gives a fringe of about one
// pixel and 2 one of about two.
float g_vector_sprite_aa_amount = VECTOR_SPRITE_AA_AMOUNT_INITIAL;

namespace {

// Render states saved and set around masks, in the order they are saved.
constexpr int MASK_STATES[6] = {RS_STENCIL_REF, RS_STENCIL_TEST, RS_STENCIL_FUNC, RS_STENCIL_PASS, RS_COLOUR_WRITE,
                                RS_DEPTH_WRITE};
constexpr uint32_t CMP_EQUAL = 3, CMP_ALWAYS = 8, OP_KEEP = 1, OP_INCR = 7, OP_DECR = 8;

/// The colour groups of a draw: inner and fringe multipliers, then the entry's multiplier, add and
/// fringe-add groups (red, green, blue, alpha).
struct Groups {
    // inner and fringe come from the caller's colour and alpha; mul, add and fadd come from the
    // frame entry, or from the add colour for a single character. The fringe pair ends in alpha 0,
    // so a fringe fades from the shape's colour to transparent.
    int32_t inner[4], fringe[4], mul[4], add[4], fadd[4];
};

// Everything a shape needs to be drawn again later. Masks rely on that: a character mask stores
// its Context by value and is redrawn from it when it closes, after the caller's position and
// scale are gone.
struct Context {
    Matrix4 world;
    float fringe_width = 1;
    bool aa = false;
    bool textured = false;  ///< solid colours through the white texel (a shader is current)
    Texture* white = nullptr;
    float white_u = 0, white_v = 0;
    Groups g{};
};

// Scratch points of a drawn part, sized for the largest part when the first vector shape is drawn (2 MB
// that a game without vector sprites never needs).
std::vector<float> g_fill_points, g_fill_fringe, g_line_points, g_line_fringe;

// The four buffers are sized together and never shrunk here, so testing the first one is enough.
// vector_shape_draw calls this before it takes pointers into them.
void scratch_reserve()
{
    if (!g_fill_points.empty()) return;
    for (std::vector<float>* v : {&g_fill_points, &g_fill_fringe, &g_line_points, &g_line_fringe})
        v->resize(size_t(VECTOR_DRAW_POINTS_MAX) * 2);
}

// A character mask that is still open. The shape is looked up again by id when the mask is undone,
// so the calls up to then must pass a sprite that has the same shape under that id.
struct MaskRecord {
    int32_t id = 0, depth = 0, clip_depth = 0;
    Context ctx;
};
// Entries 0 to g_mask_count - 1 are the open masks, oldest first. The count is also the stencil
// value that marks a pixel lying inside all of them.
MaskRecord g_masks[VECTOR_MASKS_MAX];
int32_t g_mask_count = 0;
// Filled by the id -1 call in the order of MASK_STATES, and read while masks open and close and at
// the id -2 call. Without that first call, colour and depth writes would come back as 0 after a
// mask.
uint32_t g_saved_states[6] = {};
bool g_masks_refused_noted = false;

// Byte 0 is the lowest, so k runs red, green, blue, alpha: for 0x80FF4020, k = 0 gives 0x20 and k
// = 3 gives 0x80.
uint32_t byte_of(uint32_t c, int k) { return (c >> (8 * k)) & 255u; }

// Takes 64 bits so that a large or negative add value is still exact when it is clamped.
int32_t clamp_byte(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, 255)); }

/// A solid colour (0xAABBGGRR) through the multipliers and the entry's groups.
uint32_t solid_colour(uint32_t c, const int32_t mult[4], const int32_t mul[4], const int32_t add[4])
{
    // Both products are shifted by 8, so 256 is the neutral factor and 255 loses a little. A byte
    // of 200 with mult 255 gives 199, then mul 256 keeps 199, and add 100 makes 299, which is
    // clamped to 255.
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t v = (byte_of(c, k) * uint32_t(mult[k])) >> 8;
        out |= uint32_t(clamp_byte(int64_t((v * uint32_t(mul[k])) >> 8) + add[k])) << (8 * k);
    }
    return out;
}

/// The colour of a textured fill's vertices (no colour of its own).
uint32_t texture_colour(const int32_t mult[4], const int32_t mul[4], const int32_t add[4])
{
    // The same sum as solid_colour without the first product, since the texture supplies the base
    // colour: mult 255 and mul 256 with add 0 give 255.
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
        out |= uint32_t(clamp_byte(int64_t((uint32_t(mult[k]) * uint32_t(mul[k])) >> 8) + add[k])) << (8 * k);
    return out;
}

// Splits the draw colour into bytes for the two groups. The fringe takes red, green and blue from
// the same colour but alpha 0, so the outer edge of a fringe vanishes whatever alpha the draw has.
void multipliers(uint32_t colour, double alpha, Groups& g)
{
    const uint32_t c = colour_set_alpha_float(colour, alpha);
    for (int k = 0; k < 4; ++k) g.inner[k] = int32_t(byte_of(c, k));
    for (int k = 0; k < 3; ++k) g.fringe[k] = int32_t(byte_of(colour, k));
    g.fringe[3] = 0;
}

// Applies the 2D part of the matrix to row vectors, with the translation in m[12] and m[13]. `out`
// must have room for 2 * n floats, which is why callers limit n to VECTOR_DRAW_POINTS_MAX.
void transform_points(const Matrix4& w, const float* in, uint32_t n, float* out)
{
    const float* m = w.m;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = in[2 * i], y = in[2 * i + 1];
        out[2 * i] = m[0] * x + m[4] * y + m[12];
        out[2 * i + 1] = m[1] * x + m[5] * y + m[13];
    }
}

// Finds the outer fringe points from the already transformed inner ones. The offsets are
// directions, so they go through the rotation and scale part alone; the translation is already in
// `inner` and must not be added twice.
void fringe_points(const Matrix4& w, const float* inner, const float* offsets, uint32_t n, float f, float* out)
{
    const float* m = w.m;
    for (uint32_t i = 0; i < n; ++i) {
        const float ox = offsets[2 * i] * f, oy = offsets[2 * i + 1] * f;
        out[2 * i] = inner[2 * i] + m[0] * ox + m[4] * oy;
        out[2 * i + 1] = inner[2 * i + 1] + m[1] * ox + m[5] * oy;
    }
}

/// How a part's vertices are coloured and textured.
struct Paint {
    // When false, u and v are not derived from the points: the vertices take the white texel or
    // have no texture coordinates at all.
    bool texture_fill = false;  ///< gradient or bitmap: u, v from the matrix applied to shape points
    Texture* texture = nullptr;
    Matrix4 uv{};
    uint32_t inner = 0, fringe = 0;
};

/// One mesh part: fringe (when on and present), then triangles.
struct Part {
    // The pointers are borrowed for the length of draw_part. The triangle and edge indices must be
    // below `count`, because they index the points, the offsets and both output buffers without a
    // check.
    const float* points;  ///< shape space
    uint32_t count;
    const uint16_t* triangles;
    uint32_t triangle_count;
    const uint16_t* edges;
    uint32_t edge_count;
    const float* offsets;  ///< one per point, or null
    float* inner_out;
    float* fringe_out;
};

// Writes one vertex and moves the cursor past it. The choice of vertex type here must match the
// format draw_part gave to gfx_batch_begin, or the cursor would advance by the wrong size. sx, sy
// are shape-space coordinates for the texture matrix; px, py are the transformed position.
void put(const Context& c, const Paint& p, void*& cursor, float sx, float sy, float px, float py, bool fringe)
{
    const float z = float(g_draw_depth);
    const uint32_t colour = fringe ? p.fringe : p.inner;
    if (p.texture_fill) {
        const float* x = p.uv.m;
        auto* v = static_cast<VertexTextured*>(cursor);
        *v = VertexTextured{x[0] * sx + x[4] * sy + x[12], x[1] * sx + x[5] * sy + x[13], colour, px, py, z};
        cursor = v + 1;
    } else if (c.textured) {
        auto* v = static_cast<VertexTextured*>(cursor);
        *v = VertexTextured{c.white_u, c.white_v, colour, px, py, z};
        cursor = v + 1;
    } else {
        auto* v = static_cast<VertexColour*>(cursor);
        *v = VertexColour{px, py, z, colour};
        cursor = v + 1;
    }
}

// Returns the number of triangles written, two for a fringe edge. Points are transformed once and
// then shared by index, and the lists are split into pieces that fit the batch. If the batch
// refuses a piece, the rest of the part is dropped and the count so far is returned.
int32_t draw_part(const Context& c, const Paint& p, const Part& part)
{
    const bool textured = p.texture_fill || c.textured;
    Texture* texture = p.texture_fill ? p.texture : c.textured ? c.white : nullptr;
    const int format = textured ? VERTEX_FORMAT_TEXTURED : VERTEX_FORMAT_COLOUR;
    const int32_t m = gfx_batch_max_vertices();
    transform_points(c.world, part.points, part.count, part.inner_out);
    int32_t drawn = 0;
    const float f = c.fringe_width;
    if (c.aa && part.offsets && part.edge_count > 0) {
        fringe_points(c.world, part.inner_out, part.offsets, part.count, f, part.fringe_out);
        for (uint32_t first = 0; first < part.edge_count;) {
            // An edge takes six vertices, so a batch limit of 1000 would allow 166 edges in one
            // piece, and 400 edges would go out as 166, 166 and 68.
            const uint32_t n = std::min<uint32_t>(uint32_t(m / 6), part.edge_count - first);
            void* cursor = gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, format, int(n * 6));
            if (!cursor) return drawn;
            for (uint32_t e = first; e < first + n; ++e) {
                const uint16_t a = part.edges[2 * e], b = part.edges[2 * e + 1];
                const float *ia = &part.inner_out[2 * a], *ib = &part.inner_out[2 * b];
                const float *fa = &part.fringe_out[2 * a], *fb = &part.fringe_out[2 * b];
                const float *sa = &part.points[2 * a], *sb = &part.points[2 * b];
                // The offset position in shape space, matching the transformed fringe point, so a
                // gradient or bitmap carries on across the fringe instead of smearing its edge
                // value.
                const float fax = sa[0] + part.offsets[2 * a] * f, fay = sa[1] + part.offsets[2 * a + 1] * f;
                const float fbx = sb[0] + part.offsets[2 * b] * f, fby = sb[1] + part.offsets[2 * b + 1] * f;
                // The edge becomes a quad of two triangles: inner a, inner b, outer a, then outer
                // a, inner b, outer b. Inner corners take the full colour and outer ones the
                // transparent fringe colour.
                put(c, p, cursor, sa[0], sa[1], ia[0], ia[1], false);
                put(c, p, cursor, sb[0], sb[1], ib[0], ib[1], false);
                put(c, p, cursor, fax, fay, fa[0], fa[1], true);
                put(c, p, cursor, fax, fay, fa[0], fa[1], true);
                put(c, p, cursor, sb[0], sb[1], ib[0], ib[1], false);
                put(c, p, cursor, fbx, fby, fb[0], fb[1], true);
            }
            drawn += int32_t(n * 2);
            first += n;
        }
    }
    for (uint32_t first = 0; first < part.triangle_count;) {
        const uint32_t n = std::min<uint32_t>(uint32_t(m / 3), part.triangle_count - first);
        void* cursor = gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, format, int(n * 3));
        if (!cursor) return drawn;
        for (uint32_t t = first * 3; t < (first + n) * 3; ++t) {
            const uint16_t i = part.triangles[t];
            put(c, p, cursor, part.points[2 * i], part.points[2 * i + 1], part.inner_out[2 * i],
                part.inner_out[2 * i + 1], false);
        }
        drawn += int32_t(n);
        first += n;
    }
    return drawn;
}

// Maps gradient space to texture space: -16384 goes to -0.5 + 0.5 = 0, the centre 0 to 0.5, and
// 16384 to 1.
Matrix4 normalisation()
{
    Matrix4 n;
    matrix_identity(n);
    n.m[0] = n.m[5] = 1.0f / 32768.0f;
    n.m[12] = n.m[13] = 0.5f;
    return n;
}

// The left matrix is applied first, since points are row vectors. Chains of mul therefore read
// from left to right in the order the steps happen to a point.
Matrix4 mul(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    matrix_multiply(out, a, b);
    return out;
}

Matrix4 scaling(float x, float y)
{
    Matrix4 s;
    matrix_scaling(s, x, y, 1);
    return s;
}

Matrix4 translation(float x, float y)
{
    Matrix4 t;
    matrix_translation(t, x, y, 0);
    return t;
}

// Gives null for a negative or too large index, so an index of -1, meaning no entry, needs no test
// of its own at the callers.
TexturePageEntry* sprite_entry(const Sprite& s, int32_t index)
{
    return index >= 0 && size_t(index) < s.page_entries.size() ? s.page_entries[size_t(index)] : nullptr;
}

// skip_fill leaves out this fill but still lets the mesh's stroke be drawn. stop_subshape also
// drops that stroke and the remaining meshes of the subshape, and is returned when a page entry
// exists but its texture cannot be used.
enum class FillPaint { ok, skip_fill, stop_subshape };

/// Sets up a gradient or bitmap fill's texture, matrix and addressing.
FillPaint textured_fill(const Sprite& s, const VectorSprite& v, const VectorFillStyle& fill, Paint& p)
{
    p.texture_fill = true;
    if (fill.type == VECTOR_FILL_GRADIENT) {
        const Matrix4 base = mul(fill.matrix, normalisation());
        // From version 8 a gradient may have its ramp on a texture page. If the entry is missing,
        // the fill falls back to its own ramp texture.
        if (TexturePageEntry* e = v.version >= 8 ? sprite_entry(s, fill.gradient_extra) : nullptr) {
            Texture* t = texture_exists(e->texture) ? texture_get(e->texture) : nullptr;
            if (!t || t->width <= 0 || t->height <= 0) return FillPaint::stop_subshape;
            const float tw = float(t->width), th = float(t->height);
            // Squeezes the 0 to 1 ramp range into the entry's rectangle on the page. The size less
            // 1 keeps the far end within the entry: for a 256-wide entry at x 512, u runs from 512
            // to 767 texels before the division by the page width.
            p.uv = mul(mul(base, scaling(float(e->source_width - 1) / tw, float(e->source_height - 1) / th)),
                       translation(float(e->source_x) / tw, float(e->source_y) / th));
            p.texture = t;
        } else {
            if (!fill.ramp_texture) return FillPaint::skip_fill;
            p.uv = base;
            p.texture = fill.ramp_texture;
        }
        // Sampler changes stay in force after this function; vector_sprite_draw and the character
        // path put back the values they read at their start.
        g_render_states.set_sampler(0, SS_ADDRESS_U, 1);
        g_render_states.set_sampler(0, SS_ADDRESS_V, 1);
        return FillPaint::ok;
    }
    if (fill.bitmap_item < 0 || size_t(fill.bitmap_item) >= v.items.size()) return FillPaint::skip_fill;
    const VectorItem& item = v.items[size_t(fill.bitmap_item)];
    if (TexturePageEntry* e = sprite_entry(s, item.entry_index)) {
        Texture* t = texture_exists(e->texture) ? texture_get(e->texture) : nullptr;
        if (!t || t->width <= 0 || t->height <= 0) return FillPaint::stop_subshape;
        const float tw = float(t->width), th = float(t->height);
        // An entry may be stored smaller than the bitmap it stands for. With a bounding width of
        // 200 and a source width of 100, sx is 0.5, and bitmap x 50 lands on page texel source_x +
        // 25. A bounding size of 0 counts as unscaled.
        const float sx = e->bounding_width ? float(e->source_width) / float(e->bounding_width) : 1.0f;
        const float sy = e->bounding_height ? float(e->source_height) / float(e->bounding_height) : 1.0f;
        // The translation is divided by the scale because the scaling comes after it and
        // multiplies it back, leaving (x * sx + source_x) / tw.
        p.uv = mul(fill.matrix, mul(translation(float(e->source_x) / sx, float(e->source_y) / sy),
                                    scaling(sx / tw, sy / th)));
        p.texture = t;
    } else {
        Texture* t = item.texture;
        if (!t || t->width <= 0 || t->height <= 0) return FillPaint::skip_fill;
        p.uv = mul(fill.matrix, scaling(1.0f / float(t->width), 1.0f / float(t->height)));
        p.texture = t;
    }
    const uint32_t address = fill.bitmap_kind == 0 || fill.bitmap_kind == 2 ? 0 : 1;
    g_render_states.set_sampler(0, SS_ADDRESS_U, address);
    g_render_states.set_sampler(0, SS_ADDRESS_V, address);
    return FillPaint::ok;
}

void debug_skip(const char* what, size_t n)
{
    gfx_log_debug("Vector sprite: a mesh with %zu %s is not drawn (at most %u)", n, what, VECTOR_DRAW_POINTS_MAX);
}

// Draws the fill and then the stroke of each mesh in turn, so later meshes cover earlier ones.
// Returns the number of triangles, or 0 for an item that is not a shape. World matrix, colours and
// the fringe switch must already be set in the context.
int32_t vector_shape_draw(const Sprite& s, const VectorItem& item, const Context& c)
{
    if (item.type != VECTOR_ITEM_SHAPE || !s.vector) return 0;
    const VectorSprite& v = *s.vector;
    scratch_reserve();
    int32_t drawn = 0;
    for (const VectorSubshape& sub : item.subshapes) {
        for (const VectorMesh& mesh : sub.meshes) {
            // Fill part.
            if (mesh.fill_style >= 0 && mesh.triangle_count() > 0) {
                const uint32_t n = mesh.vertex_count();
                const bool offsets = c.aa && !mesh.list_d.empty();
                if (n > VECTOR_DRAW_POINTS_MAX) {
                    debug_skip("points", n);
                    // Goes on to the next mesh, so a mesh refused for its size loses its stroke as
                    // well as its fill.
                    continue;
                }
                if (offsets && mesh.list_d.size() / 2 > VECTOR_DRAW_POINTS_MAX) {
                    debug_skip("fringe offsets", mesh.list_d.size() / 2);
                    continue;
                }
                if (size_t(mesh.fill_style) < sub.fills.size()) {
                    const VectorFillStyle& fill = sub.fills[size_t(mesh.fill_style)];
                    Paint p;
                    FillPaint state = FillPaint::skip_fill;
                    if (fill.type == VECTOR_FILL_SOLID) {
                        p.inner = solid_colour(fill.colour, c.g.inner, c.g.mul, c.g.add);
                        p.fringe = solid_colour(fill.colour, c.g.fringe, c.g.mul, c.g.fadd);
                        state = FillPaint::ok;
                    } else if (fill.type == VECTOR_FILL_GRADIENT || fill.type == VECTOR_FILL_BITMAP) {
                        state = textured_fill(s, v, fill, p);
                        p.inner = texture_colour(c.g.inner, c.g.mul, c.g.add);
                        p.fringe = texture_colour(c.g.fringe, c.g.mul, c.g.fadd);
                    }
                    // Leaves the mesh loop; drawing resumes with the next subshape.
                    if (state == FillPaint::stop_subshape) break;
                    // Offsets are one per point: fewer than the points leave the fringe out.
                    const bool fringe = offsets && mesh.list_d.size() / 2 >= n;
                    if (state == FillPaint::ok)
                        drawn += draw_part(c, p,
                                           Part{mesh.vertices.data(), n, mesh.triangles.data(), mesh.triangle_count(),
                                                mesh.list_b.data(), uint32_t(mesh.list_b.size() / 2),
                                                fringe ? mesh.list_d.data() : nullptr, g_fill_points.data(),
                                                g_fill_fringe.data()});
                }
            }
            // Line part: the line colour by the mesh's line-style index (out of range: no stroke).
            const int32_t line = int32_t(mesh.word2);
            const uint32_t line_triangles = uint32_t(mesh.list_e.size() / 3);
            if (line >= 0 && line_triangles > 0 && size_t(line) < sub.lines.size()) {
                // From version 5 strokes have points of their own in list G; before that they
                // share the fill's vertices. The stroke indices refer to whichever list is chosen
                // here.
                const std::vector<float>& pts = v.version >= 5 ? mesh.list_g : mesh.vertices;
                const uint32_t all = uint32_t(pts.size() / 2);
                const uint32_t n = std::min<uint32_t>(all, VECTOR_DRAW_POINTS_MAX);
                const bool offsets = c.aa && mesh.list_i.size() / 2 >= n && n > 0;
                // The reader checked every index against the line points; only a cut list needs the
                // triangles and edges that reach past the cut left out (a copy, made only then).
                const uint16_t* tris = mesh.list_e.data();
                uint32_t tri_count = line_triangles;
                const uint16_t* edges = mesh.list_f.data();
                uint32_t edge_count = offsets ? uint32_t(mesh.list_f.size() / 2) : 0;
                // Declared outside the block below because tris and edges may point into them
                // until draw_part returns.
                std::vector<uint16_t> cut_tris, cut_edges;
                if (all > n) {
                    for (size_t t = 0; t + 2 < mesh.list_e.size(); t += 3)
                        if (mesh.list_e[t] < n && mesh.list_e[t + 1] < n && mesh.list_e[t + 2] < n)
                            cut_tris.insert(cut_tris.end(), {mesh.list_e[t], mesh.list_e[t + 1], mesh.list_e[t + 2]});
                    for (size_t e = 0; offsets && e + 1 < mesh.list_f.size(); e += 2)
                        if (mesh.list_f[e] < n && mesh.list_f[e + 1] < n)
                            cut_edges.insert(cut_edges.end(), {mesh.list_f[e], mesh.list_f[e + 1]});
                    tris = cut_tris.data(), tri_count = uint32_t(cut_tris.size() / 3);
                    edges = cut_edges.data(), edge_count = uint32_t(cut_edges.size() / 2);
                }
                Paint p;
                p.inner = solid_colour(sub.lines[size_t(line)], c.g.inner, c.g.mul, c.g.add);
                p.fringe = solid_colour(sub.lines[size_t(line)], c.g.fringe, c.g.mul, c.g.fadd);
                drawn += draw_part(c, p,
                                   Part{pts.data(), n, tris, tri_count, edges, edge_count,
                                        offsets ? mesh.list_i.data() : nullptr, g_line_points.data(),
                                        g_line_fringe.data()});
            }
        }
    }
    return drawn;
}

/// The fringe width in data units for a world matrix: about `amount` pixels whatever the scale.
float fringe_width(const Matrix4& w)
{
    float world[16], view[16], proj[16];
    gfx_get_matrix(2, world);
    gfx_get_matrix(0, view);
    gfx_get_matrix(1, proj);
    Matrix4 a, b, c, P;
    std::copy(world, world + 16, a.m);
    std::copy(view, view + 16, b.m);
    std::copy(proj, proj + 16, c.m);
    // The same order a vertex goes through: sprite to world, then the device's own world, view and
    // projection matrices.
    P = mul(mul(mul(w, a), b), c);
    const float z = float(g_draw_depth);
    auto project = [&](float x, float y, float& ox, float& oy) {
        const float* m = P.m;
        const float px = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float py = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float pw = x * m[3] + y * m[7] + z * m[11] + m[15];
        // A w of 0 would divide by zero, so the point is then left undivided.
        const float inv = pw != 0 ? 1.0f / pw : 1.0f;
        ox = px * inv * float(g_gfx.viewport[2]);
        oy = py * inv * float(g_gfx.viewport[3]);
    };
    float x0, y0, x1, y1, x2, y2;
    project(0, 0, x0, y0);
    project(1, 0, x1, y1);
    project(0, 1, x2, y2);
    const float l = std::max(std::hypot(x1 - x0, y1 - y0), std::hypot(x2 - x0, y2 - y0));
    // Projected coordinates span 2 across the viewport, so half the length is the number of pixels
    // per unit. At the plain scale of 0.05 pixels per unit, f is 20 units for one pixel. A length
    // of 0 gives 1.
    const float f = 0.5f * l > 0 ? 1.0f / (0.5f * l) : 1.0f;
    return f * g_vector_sprite_aa_amount;
}

/// The white texel of solid fills: the sprite's first page entry.
void white_texel(const Sprite& s, Context& c)
{
    c.white = nullptr;
    c.white_u = c.white_v = 0;
    TexturePageEntry* e = sprite_entry(s, 0);
    if (e && texture_exists(e->texture)) {
        Texture* t = texture_get(e->texture);
        if (t && t->width > 0 && t->height > 0) {
            c.white = t;
            c.white_u = float(e->source_x) / float(t->width);
            c.white_v = float(e->source_y) / float(t->height);
        }
    }
    c.textured = g_shader_current != nullptr && c.white != nullptr;
}

const VectorItem* entry_item(const VectorSprite& v, const VectorPlacement& p)
{
    const int32_t index = int32_t(p.kept[1]);
    return index >= 0 && size_t(index) < v.items.size() ? &v.items[size_t(index)] : nullptr;
}

/// A mask drawn again with the decrement takes its pixels back out of the stencil.
void mask_undo_states()
{
    g_render_states.set(RS_STENCIL_FUNC, CMP_ALWAYS);
    g_render_states.set(RS_STENCIL_PASS, OP_DECR);
    g_render_states.set(RS_COLOUR_WRITE, 0);
    g_render_states.set(RS_DEPTH_WRITE, 0);
}
// Sets the test for content under `open` masks. Each mask added 1 to its pixels, so with two open
// a pixel inside both holds 2 and passes, while one inside a single mask holds 1 and is rejected.
// Colour and depth writes go back to the saved values.
void mask_clip_states(int32_t open, const uint32_t saved[6])
{
    g_render_states.set(RS_STENCIL_REF, uint32_t(open));
    g_render_states.set(RS_STENCIL_FUNC, CMP_EQUAL);
    g_render_states.set(RS_STENCIL_PASS, OP_KEEP);
    g_render_states.set(RS_COLOUR_WRITE, saved[4]);
    g_render_states.set(RS_DEPTH_WRITE, saved[5]);
}

// `entry` points into the sprite's frame, which outlives the draw, so the mask can be redrawn with
// the same matrix when it closes.
struct OpenMask {
    const VectorPlacement* entry;
    int32_t clip_depth;
};

// Places one frame entry and draws its shape. It overwrites the matrix, fringe and colour groups
// in `c` but keeps the white texel found once for the whole sprite, so one context serves all
// entries. An entry whose first word is 0 is not shown.
void draw_entry(const Sprite& s, const VectorPlacement& e, const Matrix4& sprite_matrix, const Groups& base, bool aa,
                Context& c)
{
    if (e.kept[0] == 0) return;
    const VectorItem* item = entry_item(*s.vector, e);
    if (!item) return;  // an index outside the character table draws nothing
    c.world = mul(e.matrix, sprite_matrix);
    c.aa = aa;
    c.fringe_width = aa ? fringe_width(c.world) : 1.0f;
    c.g = base;
    for (int k = 0; k < 4; ++k) {
        c.g.mul[k] = e.multiply[k];
        c.g.add[k] = e.add[k];
        c.g.fadd[k] = e.add[k];
    }
    // The entry's alpha add must not reach the fringe, or its outer edge would no longer be
    // transparent.
    c.g.fadd[3] = 0;
    vector_shape_draw(s, *item, c);
}

}  // namespace

// Inspection for tests; drawing reads the count itself.
int32_t vector_mask_count() { return g_mask_count; }

// Walks the frame's entries in order, opening, closing and testing masks as it goes, then restores
// the states it changed. False means there is no vector data to draw; true is returned even if no
// triangle came out.
bool vector_sprite_draw(const Sprite& s, int32_t frame, double origin_x, double origin_y, double x, double y,
                        double xscale, double yscale, double angle, uint32_t colour, double alpha)
{
    if (!s.vector || s.vector->items.empty() || s.vector->timeline.frames.empty()) return false;
    const VectorSprite& v = *s.vector;
    const uint32_t sampler_u = g_render_states.get_sampler(0, SS_ADDRESS_U);
    const uint32_t sampler_v = g_render_states.get_sampler(0, SS_ADDRESS_V);
    uint32_t saved[6];
    // Read before the first mask changes anything, because these values are needed both between
    // masks and at the end.
    for (int k = 0; k < 6; ++k) saved[k] = g_render_states.get(MASK_STATES[k]);
    const int32_t count = int32_t(v.timeline.frames.size());
    // Frames wrap in both directions: with 5 frames, 7 shows frame 2, and -1 gives -1 % 5 = -1,
    // then 4.
    int32_t f = frame % count;
    if (f < 0) f += count;
    Groups base{};
    multipliers(colour, alpha, base);
    const float scale = VECTOR_SCALE;
    Matrix4 rot;
    matrix_rotation_z(rot, float(angle));
    // The origin is in pixels but is subtracted before scaling, so it is first turned into data
    // units: an origin of 10 is 200 units, and the point at 200 units then lands exactly on x.
    // Rotation comes after scaling and so turns about the origin.
    const Matrix4 sprite_matrix =
        mul(mul(mul(translation(float(-origin_x / scale), float(-origin_y / scale)),
                    scaling(float(scale * xscale), float(scale * yscale))),
                rot),
            translation(float(x), float(y)));
    Context c;
    white_texel(s, c);
    std::vector<OpenMask> open;
    bool flag = true;
    for (const VectorPlacement& e : v.timeline.frames[size_t(f)].placements) {
        const int32_t depth = int32_t(e.kept[2]), clip = int32_t(e.kept[3]);
        // Closes the masks whose range ends before this entry's depth: a mask with clip depth 5
        // still covers depth 5 and is undone at 6. k stays put after an erase, since the next mask
        // has moved into its place.
        for (size_t k = 0; k < open.size();) {
            if (open[k].clip_depth >= depth) {
                ++k;
                continue;
            }
            mask_undo_states();
            // Redrawn without a fringe, as it was when opened, so that the same pixels are counted
            // down as were counted up.
            draw_entry(s, *open[k].entry, sprite_matrix, base, false, c);
            mask_clip_states(int32_t(open.size()) - 1, saved);
            open.erase(open.begin() + std::ptrdiff_t(k));
            flag = true;
        }
        const bool mask = clip > 0;
        if (mask) {
            open.push_back({&e, clip});
            // The new mask is counted everywhere, not just inside the masks already open. The
            // equal test used afterwards is what limits drawing to the area they share.
            g_render_states.set(RS_STENCIL_TEST, 1);
            g_render_states.set(RS_STENCIL_FUNC, CMP_ALWAYS);
            g_render_states.set(RS_STENCIL_PASS, OP_INCR);
            g_render_states.set(RS_COLOUR_WRITE, 0);
            g_render_states.set(RS_DEPTH_WRITE, 0);
            flag = false;
        }
        // With no mask open the stencil is not consulted, even if the caller had the test on; the
        // caller's setting returns at the end of the draw.
        if (open.empty()) {
            g_render_states.set(RS_STENCIL_TEST, 0);
            flag = true;
        }
        draw_entry(s, e, sprite_matrix, base, flag && g_vector_sprite_aa, c);
        if (mask) {
            mask_clip_states(int32_t(open.size()), saved);
            flag = true;
        }
    }
    // Masks that reach past the last entry are still in the stencil and would clip later draws.
    // One set of states serves for all of them, as nothing is drawn in between.
    if (!open.empty()) {
        mask_undo_states();
        for (const OpenMask& m : open) draw_entry(s, *m.entry, sprite_matrix, base, false, c);
    }
    g_render_states.set_sampler(0, SS_ADDRESS_U, sampler_u);
    g_render_states.set_sampler(0, SS_ADDRESS_V, sampler_v);
    for (int k = 0; k < 6; ++k) g_render_states.set(MASK_STATES[k], saved[k]);
    return true;
}

// Repeats the sprite along the tiled axes, stepping by its scaled size, with no rotation. A zero
// scale is refused, as it would give tiles of no size.
bool vector_sprite_draw_tiled(const Sprite& s, int32_t frame, double x, double y, double xscale, double yscale,
                              bool htiled, bool vtiled, double left, double top, double width, double height,
                              uint32_t colour, double alpha)
{
    if (!s.vector || s.vector->items.empty() || s.vector->timeline.frames.empty()) return false;
    if (xscale == 0 || yscale == 0) return false;
    const double A = std::fabs(xscale) * s.width, B = std::fabs(yscale) * s.height;
    double ox = s.origin_x * xscale, oy = s.origin_y * yscale;
    // For a mirrored sprite, ox becomes the distance from x to its left edge. Width 32, origin 8
    // and scale -1 give -8 + 32 = 24, and the sprite does reach 24 pixels to the left of x.
    if (xscale < 0) ox += A;
    if (yscale < 0) oy += B;
    auto axis = [](bool tiled, double pos, double area_start, double o, double size, double extent, double& first,
                   int64_t& count) {
        if (!tiled || size <= 0) {
            first = pos;
            count = 1;
            return;
        }
        double d = pos - area_start - o;
        // Brings the offset into 0 to size, then starts one tile earlier unless it is 0, so the
        // area's start is covered. With pos 10, area start 0, o 0 and size 32 the first tile is at
        // -22; an extent of 100 gives 4 + 1 = 5 tiles, reaching 138.
        d -= std::floor(d / size) * size;
        first = o + area_start + (d > 0 ? d - size : d);
        count = int64_t(std::ceil(extent / size)) + 1;
    };
    double x0, y0;
    int64_t columns, rows;
    axis(htiled, x, left, ox, A, width, x0, columns);
    axis(vtiled, y, top, oy, B, height, y0, rows);
    // A bound on copies keeps a tiny scale over a large area from drawing without end.
    if (columns * rows > 100000) return false;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t k = 0; k < columns; ++k)
            vector_sprite_draw(s, frame, s.origin_x, s.origin_y, x0 + double(k) * A, y0 + double(r) * B, xscale,
                               yscale, 0, colour, alpha);
    return true;
}

// Draws one shape by id with masks that last across calls. Id -1 saves the states and starts a
// run; id -2 undoes the masks still open and restores the states; other ids draw. Depths should
// rise through a run, because a mask is closed by the first call whose depth is beyond its clip
// depth.
void vector_character_draw(const Sprite& s, int32_t id, int32_t depth, int32_t clip_depth, double x, double y,
                           double xscale, double yscale, double angle, uint32_t colour, uint32_t add_colour,
                           double alpha)
{
    if (!s.vector || s.vector->items.empty() || s.vector->timeline.frames.empty()) return;
    if (id == -1) {
        for (int k = 0; k < 6; ++k) g_saved_states[k] = g_render_states.get(MASK_STATES[k]);
        return;
    }
    if (id == -2) {
        if (g_mask_count > 0) {
            mask_undo_states();
            for (int32_t k = 0; k < g_mask_count; ++k) {
                const VectorItem* item = sprite_find_item_by_id(s, g_masks[k].id);
                Context c = g_masks[k].ctx;
                c.aa = false;
                if (item) vector_shape_draw(s, *item, c);
            }
        }
        g_mask_count = 0;
        for (int k = 0; k < 6; ++k) g_render_states.set(MASK_STATES[k], g_saved_states[k]);
        return;
    }
    const uint32_t sampler_u = g_render_states.get_sampler(0, SS_ADDRESS_U);
    const uint32_t sampler_v = g_render_states.get_sampler(0, SS_ADDRESS_V);
    Context c;
    multipliers(colour, alpha, c.g);
    const uint32_t add = colour_set_alpha_float(add_colour, alpha);
    for (int k = 0; k < 4; ++k) {
        c.g.mul[k] = 255;
        c.g.add[k] = int32_t(byte_of(add, k));
        // Alpha gets no add on the fringe, so its outer edge stays transparent here too.
        c.g.fadd[k] = k < 3 ? int32_t(byte_of(add, k)) : 0;
    }
    // The offset is divided by the scale because it is applied before scaling, which turns it back
    // into pixels times the caller's scale.
    const float scale = VECTOR_SCALE, k_off = VECTOR_CHARACTER_OFFSET / scale;
    Matrix4 rot;
    matrix_rotation_z(rot, float(angle));
    c.world = mul(mul(mul(translation(k_off, k_off), scaling(float(scale * xscale), float(scale * yscale))), rot),
                  translation(float(x), float(y)));
    white_texel(s, c);
    // Masks that end below this depth are taken back out of the stencil.
    for (int32_t k = 0; k < g_mask_count;) {
        if (g_masks[k].clip_depth >= depth) {
            ++k;
            continue;
        }
        mask_undo_states();
        const VectorItem* item = sprite_find_item_by_id(s, g_masks[k].id);
        Context mc = g_masks[k].ctx;
        mc.aa = false;
        if (item) vector_shape_draw(s, *item, mc);
        mask_clip_states(g_mask_count - 1, g_saved_states);
        // Moves the later masks down by one to keep the list packed and in order, so k already
        // names the next mask to check.
        for (int32_t j = k; j + 1 < g_mask_count; ++j) g_masks[j] = g_masks[j + 1];
        --g_mask_count;
    }
    bool mask = clip_depth >= 1;
    // The list is full, so this mask is neither recorded nor drawn. The message is logged once,
    // and the samplers are put back before the early return.
    if (mask && g_mask_count >= VECTOR_MASKS_MAX) {
        if (!g_masks_refused_noted) gfx_log_debug("Vector sprite: more than %d masks: further masks are not drawn", VECTOR_MASKS_MAX);
        g_masks_refused_noted = true;
        g_render_states.set_sampler(0, SS_ADDRESS_U, sampler_u);
        g_render_states.set_sampler(0, SS_ADDRESS_V, sampler_v);
        return;
    }
    bool aa = g_vector_sprite_aa;
    if (mask) {
        // Recorded before drawing, so the count already includes this mask when the clip states
        // are set below.
        g_masks[g_mask_count++] = MaskRecord{id, depth, clip_depth, c};
        g_render_states.set(RS_STENCIL_TEST, 1);
        g_render_states.set(RS_STENCIL_FUNC, CMP_ALWAYS);
        g_render_states.set(RS_STENCIL_PASS, OP_INCR);
        g_render_states.set(RS_COLOUR_WRITE, 0);
        g_render_states.set(RS_DEPTH_WRITE, 0);
        aa = false;
    }
    // A mask just added makes the count non-zero, so this does not switch off the test it needs.
    if (g_mask_count == 0) g_render_states.set(RS_STENCIL_TEST, 0);
    const VectorItem* item = sprite_find_item_by_id(s, id);  // an unknown id draws nothing
    if (item) {
        c.aa = aa;
        c.fringe_width = aa ? fringe_width(c.world) : 1.0f;
        vector_shape_draw(s, *item, c);
        if (mask) g_masks[g_mask_count - 1].ctx = c;
    }
    if (mask) mask_clip_states(g_mask_count, g_saved_states);
    g_render_states.set_sampler(0, SS_ADDRESS_U, sampler_u);
    g_render_states.set_sampler(0, SS_ADDRESS_V, sampler_v);
}

void vector_sprite_draw_text(const Sprite&, double, double, double, double, double, double, double, double, double,
                             double)
{
}
