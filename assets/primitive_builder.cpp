// assets/primitive_builder.cpp: the user primitive builder.
#include "assets/primitive_builder.h"

#include <cstdio>
#include <cstring>

#include "assets/texture_page.h"
#include "gfx/colour.h"
#include "gfx/draw_state.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "runtime/error.h"

// Collects the vertices of one scripted primitive and hands them to the draw batch in one go.
// draw_primitive_begin_texture sets kind and texture, the draw_vertex calls append through add,
// and draw_primitive_end copies the result into the batch. They share the single g_primitive, so
// begin must come first and two primitives cannot be built at once.
PrimitiveBuilder g_primitive;

bool draw_primitive_begin_texture(int kind, int32_t texture)
{
    PrimitiveBuilder& p = g_primitive;
    p.count = 0;
    p.kind = kind;
    p.slot = texture;
    p.entry = nullptr;
    // Direct slots are tried before page entries, with -1 for no texture. entry stays null then,
    // and entry_uv passes coordinates through unchanged.
    if (texture == -1 || texture_slot_get(texture)) return true;
    // Scripts hold page entries as checked handles, never as addresses.
    const TexturePageEntry* entry = texture_entry_from_value(texture);
    const TextureSlot* slot = entry ? texture_slot_get(entry->texture) : nullptr;
    if (!slot) {
        // Later vertices then draw without a texture if the script runs on.
        p.slot = -1;
        char text[120];
        std::snprintf(text, sizeof text, "draw_primitive_begin_texture: %d is not a texture", int(texture));
        runtime_error(text, true);
        return false;
    }
    p.entry = entry;
    p.slot = entry->texture;
    // The slot keeps the size of a texel, so 1/1024 turns back into 1024.
    p.texture_width = 1.0f / slot->texel_width;
    p.texture_height = 1.0f / slot->texel_height;
    return true;
}

namespace {

void add(double x, double y, double u, double v, uint32_t colour)
{
    PrimitiveBuilder& p = g_primitive;
    // Vertices beyond the limit are dropped without an error.
    if (p.count >= PRIM_BUILDER_MAX_VERTICES) return;
    p.vertices[p.count++] = {float(u), float(v), colour, float(x), float(y), float(g_draw_depth)};
}

/// (u, v) over the entry's placed rectangle in texture coordinates of its page.
void entry_uv(double& u, double& v)
{
    const PrimitiveBuilder& p = g_primitive;
    if (!p.entry) return;
    // With source_x 128, target_width 64 and a page 1024 wide, u 0.5 becomes 160 / 1024 = 0.15625.
    u = (p.entry->source_x + u * p.entry->target_width) / p.texture_width;
    v = (p.entry->source_y + v * p.entry->target_height) / p.texture_height;
}

}  // namespace

void draw_vertex(double x, double y) { add(x, y, 0, 0, g_draw_colour); }

void draw_vertex_colour(double x, double y, uint32_t colour, double alpha)
{
    add(x, y, 0, 0, colour_with_alpha(colour, alpha_to_byte(alpha)));
}

void draw_vertex_texture(double x, double y, double u, double v)
{
    entry_uv(u, v);
    add(x, y, u, v, g_draw_colour);
}

void draw_vertex_texture_colour(double x, double y, double u, double v, uint32_t colour, double alpha)
{
    entry_uv(u, v);
    add(x, y, u, v, colour_with_alpha(colour, alpha_to_byte(alpha)));
}

void draw_primitive_end()
{
    const PrimitiveBuilder& p = g_primitive;
    const int n = p.count;
    int primitives = 0;
    switch (p.kind) {
    case PRIM_POINT_LIST: primitives = n; break;
    case PRIM_LINE_LIST: primitives = n / 2; break;
    case PRIM_LINE_STRIP: primitives = n - 1; break;
    case PRIM_TRIANGLE_LIST: primitives = n / 3; break;
    case PRIM_TRIANGLE_STRIP:
    case PRIM_TRIANGLE_FAN: primitives = n - 2; break;
    default: return;
    }
    // Strips and fans come out at 0 or below with too few vertices, such as 1 - 2 = -1 for a fan
    // of one.
    if (primitives <= 0) return;
    void* out = gfx_batch_begin(p.kind, texture_get(p.slot), VERTEX_FORMAT_TEXTURED, n);
    std::memcpy(out, p.vertices, sizeof(VertexTextured) * size_t(n));
}
