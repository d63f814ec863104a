// draw/primitive_builder_3d.h: the 3D primitive builder: vertices of position, normal, colour and
// texture coordinate collected in a fixed store and handed to the vertex batch (or, while a model
// is recorded, to its cached primitive lists) when the primitive ends or the store fills up.
#pragma once
#include <cstdint>

#include "gfx/vertex_batch.h"

struct PrimBatch;

inline constexpr int DRAW3D_STORE_VERTICES = 1001;

struct Draw3dBuilder {
    int type = 0;             ///< 1..6 as the vertex batch numbers them; other types store nothing
    int count = 0;
    int capacity = 0;
    int32_t slot = -1;        ///< texture slot, -1 for none
    PrimBatch* target = nullptr;  ///< while a model is recorded: where ended primitives go
    Vertex3d store[DRAW3D_STORE_VERTICES];
};
extern Draw3dBuilder g_draw3d;

/// Vertices a primitive of `type` holds before an early flush: 0 for types outside 1..6. List
/// capacities keep whole primitives; strips and fans keep room for their restart.
int draw3d_capacity(int type);
/// Starts a primitive. `texture`: -1 none, a used slot index, or a checked texture-page entry
/// handle (its coordinates are mapped into the entry's page); anything else draws untextured.
void draw3d_primitive_begin(int type, int32_t texture);
void draw3d_primitive_end();
void draw3d_flush_full();

void draw3d_vertex(float x, float y, float z);
void draw3d_vertex_colour(float x, float y, float z, uint32_t colour, float alpha);
void draw3d_vertex_texture(float x, float y, float z, float u, float v);
void draw3d_vertex_texture_colour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void draw3d_vertex_normal(float x, float y, float z, float nx, float ny, float nz);
void draw3d_vertex_normal_colour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void draw3d_vertex_normal_texture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void draw3d_vertex_normal_texture_colour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         uint32_t colour, float alpha);
/// The unchecked writer of the block: draw colour, coordinates mapped as for any vertex.
void draw3d_put_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);
/// The vertex colour word of an explicit colour: low 24 bits with bit 0 set, the alpha byte made
/// from `alpha` (0..1); the mark tells recorded models which colours to leave alone.
uint32_t draw3d_explicit_colour(uint32_t colour, float alpha);
