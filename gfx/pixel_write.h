// gfx/pixel_write.h: writing blocks of pixels into device textures.
#pragma once
#include <cstdint>

struct Texture;

/// Writes w x h pixels (R, G, B, A bytes, top row first, no padding) into the texture's device
/// copy at (x, y), clipped to the texture; nothing when no part lies inside. The texture's CPU
/// copy is not touched.
void gfx_write_texture_region(const uint32_t* pixels, Texture* t, int x, int y, int w, int h);
/// Draws the rectangle (sx, sy, w, h) of `source` at (dx, dy) of the current render target, one
/// source pixel to one target pixel: the projection spans `target`'s size for the draw, and the
/// matrices and viewport are put back after it. Nothing for a missing texture or an empty size.
void gfx_copy_texture_region(Texture* target, int dx, int dy, Texture* source, int sx, int sy, int w, int h);
