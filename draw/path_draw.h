// draw/path_draw.h: drawing a path as one line strip in the vertex batch.
#pragma once
#include <cstdint>

struct Path;
struct Texture;

/// Where path_draw reserves its vertices: gfx_batch_begin, or a test's capture.
using PathBatchBegin = void* (*)(int primitive, Texture* texture, int format, int n);
extern PathBatchBegin g_path_batch_begin_test_seam;

/// Draws the path as a line strip of round(length / 4) vertices (one more when closed), vertex k
/// at the position k / n along it, in the draw colour at the draw depth, with the shape texture.
/// Without `absolute` the path is moved so that it starts at (x, y); with it, by (x, y).
void path_draw(const Path* path, float x, float y, bool absolute);
