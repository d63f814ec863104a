#pragma once
// Batch-capture helpers for tests: vertices a batch held, as the triangles the device draws.
#include <vector>

#include "gfx/vertex_batch.h"

/// Appends `count` captured vertices of a batch drawn as `primitive`; a quad list (four vertices a
/// quad) is written as the six-vertex triangle list the device draws for it, 0 1 2, 2 3 0.
inline void batch_capture_append(std::vector<VertexTextured>& out, int primitive, const void* data, int count)
{
    const auto* v = static_cast<const VertexTextured*>(data);
    if (primitive != PRIM_QUAD_LIST) {
        out.insert(out.end(), v, v + count);
        return;
    }
    for (int q = 0; q + 3 < count; q += 4)
        for (int k : {0, 1, 2, 2, 3, 0}) out.push_back(v[q + k]);
}
