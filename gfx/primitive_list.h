// gfx/primitive_list.h: PrimBatch, the cached geometry of a recorded model for one texture: strips
// and fans turned into plain triangle, line and point lists of 36-byte vertices, each with a static
// vertex buffer made on its first draw and kept until the colours change or the context goes.
#pragma once
#include <cstdint>

#include "gfx/vertex_batch.h"

struct Texture;

struct PrimList {
    Vertex3d* vertices = nullptr;
    VertexBufferNode* node = nullptr;  ///< static buffer, made on the first draw
    int count = 0;
    int capacity = 0;
};

enum PrimListIndex : int { PRIM_LIST_TRIANGLES = 0, PRIM_LIST_LINES = 1, PRIM_LIST_POINTS = 2 };

struct PrimBatch {
    PrimBatch* next = nullptr;      ///< the owner's list of batches
    PrimBatch* previous = nullptr;
    /// Colour baked into the vertices that follow the draw colour (bit 0 clear); 1 when every
    /// vertex colour is fixed.
    uint32_t colour_key = 1;
    int32_t texture_handle = -1;    ///< the texture value the batch was built for
    Texture* texture = nullptr;     ///< the device texture drawn with
    PrimList lists[3];              ///< triangles, lines, points

    PrimBatch();
    ~PrimBatch();
    PrimBatch(const PrimBatch&) = delete;
    PrimBatch& operator=(const PrimBatch&) = delete;

    // Every live batch, so that a lost context can take their static buffers with it.
    PrimBatch* all_next = nullptr;
    PrimBatch* all_previous = nullptr;
};

/// Appends n vertices of a primitive type (1..6; other types go to the points), strips and fans
/// converted to lists. A strip or fan of fewer than 3 vertices (a line strip of fewer than 2) adds
/// nothing; so does a negative n.
void prim_batch_add(PrimBatch& batch, int primitive, int n, const Vertex3d* vertices);
/// Re-bakes the draw colour: vertices carrying the old key take `colour` (bit 0 cleared), the static
/// buffers are released to be rebuilt and the key becomes that colour. Nothing for a fixed batch.
void prim_batch_recolour(PrimBatch& batch, uint32_t colour);
/// Draws the three lists translated by (x, y, z), making missing static buffers first.
void prim_batch_draw_at(PrimBatch& batch, float x, float y, float z);
void prim_batch_free_buffers(PrimBatch& batch);
/// Releases the buffers and frees the vertex arrays (the record itself belongs to its owner).
void prim_batch_free(PrimBatch& batch);
/// Releases the static buffers of every live batch (context loss, shutdown); the lists stay, so
/// the next draw rebuilds the buffers.
void prim_batches_release_all_buffers();
/// Grows (or with n = -1 shrinks to fit) a list's vertex array as the batch does; answers the
/// first of the n new vertices, or null.
Vertex3d* prim_list_grow(PrimList& list, int n);
