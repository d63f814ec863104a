// gfx/vertex_format.cpp: the registry of script vertex formats and the byte-order reversal of their
// vertices.
#include "gfx/vertex_format.h"

#include <utility>

#include "gfx/vertex_batch.h"

namespace {

// Vertex formats live in a hash table of linked lists, keyed by id, with the last lookup cached. A
// format is laid out through add_element, then vformat_register gives it an id, links it in and
// takes ownership. Other code keeps the id and looks it up again, so a deleted format is found as
// null. Whatever frees a record must also clear g_cache, or a later lookup could return freed
// memory.
constexpr int32_t BUCKETS = 128;
VertexFormat* g_buckets[BUCKETS] = {};
VertexFormat* g_cache = nullptr;
int32_t g_count = 0;

// The unsigned cast keeps the index within 0 to 127 whatever the sign of the id.
VertexFormat*& bucket_of(int32_t id) { return g_buckets[uint32_t(id) % BUCKETS]; }

void format_free(VertexFormat* f)
{
    gfx_input_layouts_forget(f->id);
    delete[] f->inputs;
    delete f;
}

}  // namespace

int32_t vertex_type_size(int32_t type)
{
    switch (type) {
    case VTYPE_FLOAT1: case VTYPE_COLOUR: case VTYPE_UBYTE4: return 4;
    case VTYPE_FLOAT2: return 8;
    case VTYPE_FLOAT3: return 12;
    case VTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

// Elements are packed without gaps in the order they are added. A float3, a colour and a float2
// get offsets 0, 12 and 16, and the stride ends at 24. Past the maximum, an element is silently
// ignored.
void VertexFormat::add_element(int32_t type, int32_t usage, uint32_t bit)
{
    if (element_count >= VFORMAT_MAX_ELEMENTS) return;
    const int32_t offset = element_count ? elements[element_count - 1].offset + vertex_type_size(elements[element_count - 1].type) : 0;
    elements[element_count++] = VertexElement{offset, type, usage, bit};
    bits |= bit;
    stride = offset + vertex_type_size(type);
    // A usage outside 0 to 31 is left out of the set, since shifting by it would be undefined.
    if (usage >= 0 && usage < 32) usages |= 1u << usage;
}

// A miss stores null in the cache, so the next call walks the bucket again.
VertexFormat* vformat_find(int32_t id)
{
    if (g_cache && g_cache->id == id) return g_cache;
    VertexFormat* f = bucket_of(id);
    while (f && f->id != id) f = f->next;
    g_cache = f;
    return f;
}

bool vformat_exists(int32_t id) { return vformat_find(id) != nullptr; }

int32_t vformat_register(VertexFormat* format)
{
    format->id = g_count++ | VFORMAT_ID_BIT;
    VertexFormat*& head = bucket_of(format->id);
    format->next = head;
    head = format;
    gfx_input_layout(*format);
    return format->id;
}

// Numbers the elements of one usage from 0, so two texture coordinates become 0 and 1. It replaces
// any earlier array and can be run again.
void gfx_input_layout(VertexFormat& format)
{
    delete[] format.inputs;
    format.inputs = new VertexInputElement[size_t(format.element_count > 0 ? format.element_count : 1)];
    int32_t per_usage[32] = {};
    for (int32_t i = 0; i < format.element_count; ++i) {
        const VertexElement& e = format.elements[i];
        const int32_t u = e.usage & 31;
        format.inputs[i] = VertexInputElement{e.type, e.offset, e.usage, per_usage[u]++};
    }
}

void vformat_delete(int32_t id)
{
    gfx_batch_flush();
    // Walking by the address of the link lets the head of the bucket be unlinked in the same way
    // as a later entry.
    for (VertexFormat** link = &bucket_of(id); *link; link = &(*link)->next) {
        VertexFormat* f = *link;
        if (f->id != id) continue;
        *link = f->next;
        if (g_cache == f) g_cache = nullptr;
        format_free(f);
        return;
    }
}

// Ids repeat from here on, so the table should be emptied first; otherwise an old and a new format
// could share an id.
void vformat_ids_reset() { g_count = 0; }

void vformat_free_all()
{
    gfx_batch_flush();
    vformat_builder_reset();
    for (VertexFormat*& head : g_buckets) {
        while (head) {
            VertexFormat* f = head;
            head = f->next;
            format_free(f);
        }
    }
    g_cache = nullptr;
}

void vformat_swap_endian(const VertexFormat* format, uint8_t* buffer, int64_t count, int64_t offset, int64_t size,
                         bool wrap)
{
    if (!format || !buffer || size <= 0 || count <= 0 || format->stride <= 0) return;
    const int64_t stride = format->stride;
    // The counts are cut by division, so a huge count cannot overflow the products below.
    if (wrap) {
        // In a wrapping buffer, the cut also keeps a vertex from being reached twice, which would
        // undo its reversal. With 100 bytes and a stride of 24, at most 4 vertices are swapped.
        if (count > size / stride) count = size / stride;
        offset %= size;
        if (offset < 0) offset += size;
    } else {
        if (offset < 0 || offset >= size) return;
        if (count > (size - offset) / stride) count = (size - offset) / stride;
    }
    for (int64_t v = 0; v < count; ++v) {
        for (int32_t i = 0; i < format->element_count; ++i) {
            const VertexElement& e = format->elements[i];
            const int32_t words = vertex_type_size(e.type) / 4;
            for (int32_t w = 0; w < words; ++w) {
                const int64_t at = offset + v * stride + e.offset + int64_t(w) * 4;
                uint8_t* b[4];
                // Each byte is wrapped separately, since a word may straddle the end: at position
                // 14 of 16 its bytes are 14, 15, 0 and 1.
                for (int k = 0; k < 4; ++k) b[k] = &buffer[wrap ? (at + k) % size : at + k];
                std::swap(*b[0], *b[3]);
                std::swap(*b[1], *b[2]);
            }
        }
    }
}
