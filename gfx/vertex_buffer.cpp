// gfx/vertex_buffer.cpp: the table of script vertex buffers, their data blocks and device buffers, and
// drawing them.
#include "gfx/vertex_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_format.h"

// Scripts name a vertex buffer by its index in g_vbuffers, whose slots own their records and may
// be null. A record's vertices sit in a heap block; freezing copies them into a device buffer and
// leaves the block in place. Drawing then hands the device buffer to gfx_draw_buffer or copies the
// block into the batch. After the device buffers have been released, they are rebuilt from the
// kept blocks through vbuffer_freeze.
Texture* (*g_vbuffer_texture_hook)(int32_t value) = nullptr;

namespace {

std::vector<VertexBuffer*> g_vbuffers;

void destroy(VertexBuffer* b)
{
    if (!b) return;
    std::free(b->data);
    if (b->node) {
        b->node->release_buffer();
        delete b->node;
    }
    delete b;
}

// Vertices per primitive of the kinds that may be split across reservations; 0 for the others.
int split_unit(int32_t kind)
{
    switch (kind) {
    case PRIM_POINT_LIST: return 1;
    case PRIM_LINE_LIST: return 2;
    case PRIM_TRIANGLE_LIST: return 3;
    default: return 0;
    }
}

}  // namespace

int32_t vbuffer_create(int64_t capacity)
{
    if (capacity < 0 || capacity > VBUFFER_SIZE_LIMIT) return -1;
    auto* b = new VertexBuffer;
    // A capacity of 0 still asks for one byte, because calloc may return null for zero bytes and
    // that would look like a failed allocation.
    b->data = static_cast<uint8_t*>(std::calloc(size_t(capacity > 0 ? capacity : 1), 1));
    if (!b->data) {
        delete b;
        return -1;
    }
    b->capacity = capacity;
    size_t i = 0;
    while (i < g_vbuffers.size() && g_vbuffers[i]) ++i;
    // With no free slot, i equals the old size and so is the first new slot after the table grows:
    // 32 slots at first, then double.
    if (i == g_vbuffers.size()) g_vbuffers.resize(g_vbuffers.empty() ? 32 : g_vbuffers.size() * 2, nullptr);
    g_vbuffers[i] = b;
    return int32_t(i);
}

VertexBuffer* vbuffer_get(int32_t index)
{
    return index >= 0 && size_t(index) < g_vbuffers.size() ? g_vbuffers[size_t(index)] : nullptr;
}

void vbuffer_delete(int32_t index)
{
    VertexBuffer* b = vbuffer_get(index);
    if (!b) return;
    gfx_batch_flush();
    destroy(b);
    g_vbuffers[size_t(index)] = nullptr;
}

bool vbuffer_reserve(VertexBuffer& b, int64_t extra)
{
    if (b.capacity >= b.length + extra) return true;
    // With capacity 256, length 250 and extra 12, the block grows to 256 + 128 + 12 = 396 bytes.
    // The block may move, so a pointer into data must not be kept across this call.
    const int64_t want = b.capacity + b.capacity / 2 + extra;
    if (want > VBUFFER_SIZE_LIMIT || want < b.length + extra) return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(b.data, size_t(want)));
    if (!grown) return false;
    std::memset(grown + b.capacity, 0, size_t(want - b.capacity));
    b.data = grown;
    b.capacity = want;
    return true;
}

bool vbuffer_freeze(VertexBuffer& b)
{
    const VertexFormat* f = vformat_find(b.content_format);
    if (!f || b.vertex_count <= 0 || !gfx_device_ready()) return false;
    // The new node is created and filled before the old one goes, so a failure leaves the record
    // as it was.
    auto* node = new VertexBufferNode;
    if (!node->create_buffer(b.content_format, b.vertex_count, 0)) {
        node->release_buffer();
        delete node;
        return false;
    }
    node->upload(b.data, size_t(b.length));
    if (b.node) {
        b.node->release_buffer();
        delete b.node;
    }
    b.node = node;
    b.frozen = true;
    return true;
}

void vbuffer_draw(VertexBuffer& b, int32_t kind, Texture* texture)
{
    if (b.frozen && kind != PRIM_TRIANGLE_FAN) {
        // A frozen buffer whose device buffer is gone is rebuilt here on demand; if that fails,
        // this draw is skipped and the next one tries again.
        if ((!b.node || !b.node->buffer) && !vbuffer_freeze(b)) return;
        gfx_draw_buffer(kind, b.vertex_count, 0, b.content_format, texture, b.node);
        return;
    }
    const VertexFormat* f = vformat_find(b.content_format);
    if (!f || f->stride <= 0 || b.vertex_count <= 0) return;
    const int64_t stride = f->stride;
    // Only whole written vertices are drawn.
    const int64_t count = std::min<int64_t>(b.vertex_count, b.length / stride);
    const int64_t max_vertices = std::min<int64_t>(gfx_batch_max_vertices(), gfx_batch_max_bytes() / stride);
    if (count <= 0) return;
    if (count * stride < gfx_batch_max_bytes() && count < gfx_batch_max_vertices()) {
        void* at = gfx_batch_begin(kind, texture, b.content_format, int(count));
        std::memcpy(at, b.data, size_t(count * stride));
        return;
    }
    const int unit = split_unit(kind);
    if (!unit) return;  // longer strips and fans are not drawn
    // Chunks hold whole primitives. With triangles, a limit of 1000 vertices gives chunks of 999;
    // 2500 vertices then go out as 999, 999 and 501, and the one left over is dropped.
    const int64_t chunk = max_vertices / unit * unit;
    if (chunk <= 0) return;
    for (int64_t done = 0; done + unit <= count; done += chunk) {
        const int64_t n = std::min(count - done, chunk) / unit * unit;
        void* at = gfx_batch_begin(kind, texture, b.content_format, int(n));
        std::memcpy(at, b.data + done * stride, size_t(n * stride));
    }
}

void vbuffers_free_all()
{
    gfx_batch_flush();
    for (VertexBuffer*& b : g_vbuffers) {
        destroy(b);
        b = nullptr;
    }
    g_vbuffers.clear();
}

void vbuffer_release_device_buffers()
{
    for (VertexBuffer* b : g_vbuffers)
        if (b && b->node) b->node->release_buffer();
}

void vbuffer_restore_device_buffers()
{
    for (VertexBuffer* b : g_vbuffers)
        if (b && b->frozen && b->node && !b->node->buffer) {
            VertexBufferNode* old = b->node;
            // The node is detached first, or vbuffer_freeze would release and delete it a second
            // time. If the rebuild fails, the record stays frozen without a node and vbuffer_draw
            // retries.
            b->node = nullptr;
            delete old;
            if (!vbuffer_freeze(*b)) gfx_log_error("a frozen vertex buffer could not be rebuilt");
        }
}
