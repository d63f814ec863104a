// draw/path_draw.cpp: drawing a path as one line strip in the vertex batch.
#include "draw/path_draw.h"

#include <cmath>

#include "data/path.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

PathBatchBegin g_path_batch_begin_test_seam = gfx_batch_begin;

void path_draw(const Path* path, float x, float y, bool absolute)
{
    const PathPosition s = path_position_at(path, 0.0f);
    const float ox = absolute ? x : x - s.x, oy = absolute ? y : y - s.y;
    // Reals become whole counts by rounding half to even, as the script conversions do.
    double count = std::nearbyint(double(path_length(path)) * 0.25);
    if (!(count >= 1.0)) return;
    // One batch holds at most BATCH_MAX_VERTICES: a longer path is drawn with fewer, longer legs.
    if (count > double(BATCH_MAX_VERTICES - 1)) count = double(BATCH_MAX_VERTICES - 1);
    int n = int(count);
    if (path_closed(path)) ++n;
    auto* v = static_cast<VertexColour*>(g_path_batch_begin_test_seam(PRIM_LINE_STRIP, g_shape_texture, VERTEX_FORMAT_COLOUR, n));
    if (!v) return;
    const float z = float(g_draw_depth);
    for (int k = 0; k < n; ++k) {
        const PathPosition q = path_position_at(path, float(k) / float(n));
        v[k] = VertexColour{q.x + ox, q.y + oy, z, g_draw_colour};
    }
}
