// draw/primitive_builder_3d.cpp: the 3D primitive builder.
#include "draw/primitive_builder_3d.h"

#include <cstring>

#include "assets/primitive_builder.h"
#include "assets/texture_page.h"
#include "gfx/colour.h"
#include "gfx/draw_state.h"
#include "gfx/primitive_list.h"
#include "gfx/texture_slots.h"

// Collects the vertices of one primitive at a time in a global store and hands them over in one
// piece, to the vertex batch or to the lists of a model being recorded. Begin sets the type,
// capacity and texture, and leaves in g_primitive the page entry that the textured calls map their
// coordinates with. Apart from draw3d_put_vertex, the vertex calls go through add, which flushes a
// full store and carries on with the vertices a strip or fan still needs.
Draw3dBuilder g_draw3d;

namespace {

/// Texture coordinates into the page of the texture-page entry (fields shared with the 2D builder).
void map_uv(float& u, float& v)
{
    // With a target 64 wide at source_x 128 on a page 256 wide, u = 0.5 becomes (64 * 0.5 + 128) /
    // 256 = 0.625. Without an entry the coordinates stay as given.
    const TexturePageEntry* e = g_primitive.entry;
    if (!e) return;
    u = (float(e->target_width) * u + float(e->source_x)) / g_primitive.texture_width;
    v = (float(e->target_height) * v + float(e->source_y)) / g_primitive.texture_height;
}

void add(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    Draw3dBuilder& b = g_draw3d;
    if (b.capacity <= 0) return;  // a type nobody draws stores nothing
    // The flush lowers count to between 0 and 3, so the new vertex lands right behind the
    // carried-over ones.
    if (b.count >= b.capacity) draw3d_flush_full();
    if (b.count >= DRAW3D_STORE_VERTICES) return;
    b.store[b.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// Bit 0 is cleared here and set by draw3d_explicit_colour, which is how the two kinds of colour
// are told apart later.
uint32_t draw_colour() { return g_draw_colour & ~1u; }

}  // namespace

// Lines need a multiple of 2 (1000) and triangles a multiple of 3 (999), so a flush cannot split
// one.
int draw3d_capacity(int type)
{
    switch (type) {
    case PRIM_POINT_LIST: return 1001;
    case PRIM_LINE_LIST: return 1000;
    case PRIM_LINE_STRIP: return 1001;
    case PRIM_TRIANGLE_LIST: return 999;
    case PRIM_TRIANGLE_STRIP: return 1001;
    case PRIM_TRIANGLE_FAN: return 1001;
    default: return 0;
    }
}

uint32_t draw3d_explicit_colour(uint32_t colour, float alpha)
{
    return colour_with_alpha(colour | 1u, alpha_to_byte(alpha));
}

void draw3d_primitive_begin(int type, int32_t texture)
{
    Draw3dBuilder& b = g_draw3d;
    b.count = 0;
    b.type = type;
    b.slot = -1;
    b.capacity = draw3d_capacity(type);
    // The entry is shared with the 2D builder; one left over would remap the coordinates of an
    // untextured or whole-slot primitive.
    g_primitive.entry = nullptr;
    if (texture == -1) return;
    if (texture_exists(texture)) {
        b.slot = texture;
        return;
    }
    // Page entries are named by checked handles only; a number naming nothing draws untextured.
    const TexturePageEntry* entry = texture_entry_from_value(texture);
    const TextureSlot* slot = entry ? texture_slot_get(entry->texture) : nullptr;
    if (!slot || !slot->used) return;
    g_primitive.entry = entry;
    // The slot holds the size of one texel, so the inverse is the page size in pixels: 1/1024
    // gives 1024.
    g_primitive.texture_width = 1.0f / slot->texel_width;
    g_primitive.texture_height = 1.0f / slot->texel_height;
    b.slot = entry->texture;
}

void draw3d_primitive_end()
{
    Draw3dBuilder& b = g_draw3d;
    // The count is left as it stands; the next begin, or draw3d_flush_full, sets it.
    if (b.type < PRIM_POINT_LIST || b.type > PRIM_TRIANGLE_FAN || b.count <= 0) return;
    if (b.target) {
        prim_batch_add(*b.target, b.type, b.count, b.store);
        return;
    }
    void* out = gfx_batch_begin(b.type, texture_get(b.slot), VERTEX_FORMAT_3D, b.count);
    // When the batch gives no room the primitive is dropped.
    if (out) std::memcpy(out, b.store, sizeof(Vertex3d) * size_t(b.count));
}

void draw3d_flush_full()
{
    Draw3dBuilder& b = g_draw3d;
    const int n = b.count;
    // The vertices to carry over are saved before the front of the store is overwritten. Lists
    // carry none.
    Vertex3d keep[3];
    int kept = 0;
    if (b.type == PRIM_LINE_STRIP && n >= 1) {
        keep[kept++] = b.store[n - 1];
    } else if (b.type == PRIM_TRIANGLE_STRIP && n >= 2) {
        // An odd count repeats v(n-2) so that the next strip keeps the winding order.
        keep[kept++] = b.store[n - 2];
        // With 1001 vertices the store restarts as 999, 999, 1000: the first triangle has no area,
        // and the next one starts at an odd place, as it would in the unbroken strip.
        if (n % 2 == 1) keep[kept++] = b.store[n - 2];
        keep[kept++] = b.store[n - 1];
    } else if (b.type == PRIM_TRIANGLE_FAN && n >= 2) {
        keep[kept++] = b.store[0];
        keep[kept++] = b.store[n - 1];
    }
    draw3d_primitive_end();
    std::memcpy(b.store, keep, sizeof(Vertex3d) * size_t(kept));
    b.count = kept;
}

void draw3d_vertex(float x, float y, float z) { add(x, y, z, 0, 0, 0, draw_colour(), 0, 0); }

void draw3d_vertex_colour(float x, float y, float z, uint32_t colour, float alpha)
{
    add(x, y, z, 0, 0, 0, draw3d_explicit_colour(colour, alpha), 0, 0);
}

void draw3d_vertex_texture(float x, float y, float z, float u, float v)
{
    map_uv(u, v);
    add(x, y, z, 0, 0, 0, draw_colour(), u, v);
}

void draw3d_vertex_texture_colour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    map_uv(u, v);
    add(x, y, z, 0, 0, 0, draw3d_explicit_colour(colour, alpha), u, v);
}

void draw3d_vertex_normal(float x, float y, float z, float nx, float ny, float nz)
{
    add(x, y, z, nx, ny, nz, draw_colour(), 0, 0);
}

void draw3d_vertex_normal_colour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha)
{
    add(x, y, z, nx, ny, nz, draw3d_explicit_colour(colour, alpha), 0, 0);
}

void draw3d_vertex_normal_texture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    map_uv(u, v);
    add(x, y, z, nx, ny, nz, draw_colour(), u, v);
}

void draw3d_vertex_normal_texture_colour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         uint32_t colour, float alpha)
{
    map_uv(u, v);
    add(x, y, z, nx, ny, nz, draw3d_explicit_colour(colour, alpha), u, v);
}

void draw3d_put_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Draw3dBuilder& b = g_draw3d;
    // Looks at the store's size and not at capacity, so it does not flush: vertices past the end
    // are dropped.
    if (b.count >= DRAW3D_STORE_VERTICES) return;
    map_uv(u, v);
    b.store[b.count++] = {x, y, z, nx, ny, nz, draw_colour(), u, v};
}
