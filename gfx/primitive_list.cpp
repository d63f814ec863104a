// gfx/primitive_list.cpp: cached triangle, line and point lists of recorded models.
#include "gfx/primitive_list.h"

#include <cstdlib>
#include <cstring>

#include "gfx/device.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"

namespace {

// Head of a doubly linked list through every living batch, which lets
// prim_batches_release_all_buffers reach them all.
PrimBatch* g_all_batches = nullptr;

constexpr size_t VERTEX_BYTES = sizeof(Vertex3d);

}  // namespace

// The list holds the object's own address, so a batch must stay where it was constructed.
PrimBatch::PrimBatch()
{
    all_next = g_all_batches;
    if (g_all_batches) g_all_batches->all_previous = this;
    g_all_batches = this;
}

PrimBatch::~PrimBatch()
{
    prim_batch_free(*this);
    if (all_previous)
        all_previous->all_next = all_next;
    else
        g_all_batches = all_next;
    if (all_next) all_next->all_previous = all_previous;
}

// A positive n adds n vertices to the count and returns where to write them, still unset. The
// pointer holds only until the list grows again, as growing moves the block. An n of -1 trims the
// spare capacity and returns null, which there is no failure.
Vertex3d* prim_list_grow(PrimList& list, int n)
{
    if (n == 0) return nullptr;
    if (n == -1) {
        if (list.count == list.capacity) return nullptr;
        if (list.count == 0) {
            std::free(list.vertices);
            list.vertices = nullptr;
        } else if (auto* v = static_cast<Vertex3d*>(std::realloc(list.vertices, VERTEX_BYTES * size_t(list.count)))) {
            list.vertices = v;
        }
        // If realloc fails the old block stays and is larger than the capacity says, which only
        // makes the list grow sooner.
        list.capacity = list.count;
        return nullptr;
    }
    if (n < 0) return nullptr;
    // The sum is made in 64 bits, and the whole list must stay within INT32_MAX bytes.
    const int64_t need = int64_t(list.count) + n;
    if (need > INT32_MAX / int64_t(VERTEX_BYTES)) return nullptr;
    if (need > list.capacity) {
        // The first growth takes exactly n; later ones double. With 6 of 6 used and n = 9, need is
        // 15 and the capacity goes 6, 12, 24.
        int64_t k = list.capacity == 0 ? n : list.capacity;
        while (k < need) k *= 2;
        auto* grown = static_cast<Vertex3d*>(std::malloc(VERTEX_BYTES * size_t(k)));
        // The list is still unchanged here, so a failed allocation loses no vertices.
        if (!grown) return nullptr;
        if (list.count) std::memcpy(grown, list.vertices, VERTEX_BYTES * size_t(list.count));
        std::free(list.vertices);
        list.vertices = grown;
        list.capacity = int(k);
    }
    Vertex3d* out = list.vertices + list.count;
    list.count += n;
    return out;
}

// Strips and fans are unrolled into plain lists, so that everything of one kind can be drawn with
// a single call. When a list cannot grow, the primitive is left out and nothing is reported.
void prim_batch_add(PrimBatch& batch, int primitive, int n, const Vertex3d* v)
{
    if (n <= 0 || !v) return;
    switch (primitive) {
    case PRIM_LINE_LIST:
        if (Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_LINES], n)) std::memcpy(out, v, VERTEX_BYTES * size_t(n));
        return;
    case PRIM_LINE_STRIP: {
        if (n < 2) return;
        // Each inner point ends one line and starts the next: 4 points give 3 lines and 6
        // vertices.
        Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_LINES], 2 * (n - 1));
        if (!out) return;
        for (int i = 0; i + 1 < n; ++i) {
            *out++ = v[i];
            *out++ = v[i + 1];
        }
        return;
    }
    case PRIM_TRIANGLE_LIST:
        if (Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_TRIANGLES], n))
            std::memcpy(out, v, VERTEX_BYTES * size_t(n));
        return;
    case PRIM_TRIANGLE_STRIP: {
        if (n < 3) return;
        Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_TRIANGLES], 3 * (n - 2));
        if (!out) return;
        for (int k = 0; k + 2 < n; ++k) {
            // Every second triangle of a strip winds the other way, so its order is reversed to
            // keep one facing. Four vertices give (0, 1, 2) and (3, 2, 1).
            if (k % 2 == 0) {
                *out++ = v[k];
                *out++ = v[k + 1];
                *out++ = v[k + 2];
            } else {
                *out++ = v[k + 2];
                *out++ = v[k + 1];
                *out++ = v[k];
            }
        }
        return;
    }
    case PRIM_TRIANGLE_FAN: {
        if (n < 3) return;
        // Five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4), which is 9 vertices.
        Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_TRIANGLES], 3 * (n - 2));
        if (!out) return;
        for (int k = 0; k + 2 < n; ++k) {
            *out++ = v[0];
            *out++ = v[k + 1];
            *out++ = v[k + 2];
        }
        return;
    }
    // Any other primitive value is stored as points.
    default:
        if (Vertex3d* out = prim_list_grow(batch.lists[PRIM_LIST_POINTS], n)) std::memcpy(out, v, VERTEX_BYTES * size_t(n));
        return;
    }
}

// The lowest bit of colour_key is a switch: while it is set, nothing is recoloured. Otherwise the
// vertices that carry the key take the new colour, and that becomes the next key. With key
// 0xFFFFFFFE, a vertex of 0xFFFFFFFF does not match and keeps its colour.
void prim_batch_recolour(PrimBatch& batch, uint32_t colour)
{
    if (batch.colour_key & 1u) return;
    // The bit is cleared so that the new key leaves recolouring possible.
    const uint32_t c = colour & ~1u;
    for (PrimList& l : batch.lists)
        for (int i = 0; i < l.count; ++i)
            if (l.vertices[i].colour == batch.colour_key) l.vertices[i].colour = c;
    // The device buffers still hold the old colours; without them the next draw uploads the
    // vertices again.
    prim_batch_free_buffers(batch);
    batch.colour_key = c;
}

void prim_batch_draw_at(PrimBatch& batch, float x, float y, float z)
{
    if (!gfx_device_ready()) return;
    // Quads already queued must be drawn before the world matrix changes.
    gfx_batch_flush();
    Matrix4 world, moved, translation;
    gfx_get_matrix(MATRIX_WORLD, world.m);
    matrix_translation(translation, x, y, z);
    matrix_multiply(moved, translation, world);
    gfx_set_matrix(MATRIX_WORLD, moved.m);
    transforms_mark_dirty();
    // Texture repeat is on while the lists draw; without a texture sampling plays no part, so the
    // sampler states are left alone.
    const bool repeat = gpu_get_tex_repeat();
    if (batch.texture) gpu_set_tex_repeat(true);
    // Indexed by list slot, so the order must match the PRIM_LIST_ constants.
    static const int primitives[3] = {PRIM_TRIANGLE_LIST, PRIM_LINE_LIST, PRIM_POINT_LIST};
    for (int i = 0; i < 3; ++i) {
        PrimList& l = batch.lists[i];
        if (l.count == 0) continue;
        // The buffer is made at the first draw that needs it and reused for as long as `node` is
        // set.
        if (!l.node) {
            auto* node = new VertexBufferNode;
            if (!node->create_buffer(VERTEX_FORMAT_3D, l.count, 0) || !node->buffer) {
                // Left undrawn this time; the next draw tries again.
                node->release_buffer();
                delete node;
                continue;
            }
            node->upload(l.vertices, VERTEX_BYTES * size_t(l.count));
            l.node = node;
        }
        gfx_draw_buffer(primitives[i], l.count, 0, VERTEX_FORMAT_3D, batch.texture, l.node);
    }
    if (batch.texture) gpu_set_tex_repeat(repeat);
    gfx_set_matrix(MATRIX_WORLD, world.m);
    transforms_mark_dirty();
}

// The vertices in memory stay, so the next draw can build the buffers again.
void prim_batch_free_buffers(PrimBatch& batch)
{
    for (PrimList& l : batch.lists) {
        if (!l.node) continue;
        l.node->release_buffer();
        delete l.node;
        l.node = nullptr;
    }
}

// The buffers go first, because resetting a list to PrimList{} would lose its node. The batch is
// then empty and can be filled again.
void prim_batch_free(PrimBatch& batch)
{
    prim_batch_free_buffers(batch);
    for (PrimList& l : batch.lists) {
        std::free(l.vertices);
        l = PrimList{};
    }
}

void prim_batches_release_all_buffers()
{
    for (PrimBatch* b = g_all_batches; b; b = b->all_next) prim_batch_free_buffers(*b);
}
