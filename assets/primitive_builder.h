// assets/primitive_builder.h: the user primitive: begin with a kind and a texture value, add up to
// 1001 vertices, then draw them as one reservation.
#pragma once
#include <cstdint>

#include "gfx/vertex_batch.h"

struct TexturePageEntry;

inline constexpr int PRIM_BUILDER_MAX_VERTICES = 1001;

struct PrimitiveBuilder {
    int kind = PRIM_TRIANGLE_LIST;
    int count = 0;
    int32_t slot = -1;                       ///< texture slot, -1 none
    const TexturePageEntry* entry = nullptr;  ///< set when the texture value named a page entry
    float texture_width = 1, texture_height = 1;  ///< the entry's device texture size
    VertexTextured vertices[PRIM_BUILDER_MAX_VERTICES];
};
extern PrimitiveBuilder g_primitive;

/// Starts a primitive. `texture` is a texture value: a slot index, -1 for none, or a page-entry handle;
/// any other value raises a fatal runtime error (false then).
bool draw_primitive_begin_texture(int kind, int32_t texture);
void draw_vertex(double x, double y);
void draw_vertex_colour(double x, double y, uint32_t colour, double alpha);
void draw_vertex_texture(double x, double y, double u, double v);
void draw_vertex_texture_colour(double x, double y, double u, double v, uint32_t colour, double alpha);
/// Draws the vertices when they make at least one primitive; the list stays until the next begin.
void draw_primitive_end();
