// gfx/pixel_write.h: writing blocks of pixels into device textures.
#pragma once
#include <cstdint>

struct Texture;

/// Writes w x h pixels (R, G, B, A bytes, top row first, no padding) into the texture's device
/// copy at (x, y), clipped to the texture; nothing when no part lies inside. The texture's CPU
/// copy is not touched.
void gfx_write_texture_region(const uint32_t* pixels, Texture* t, int x, int y, int w, int h);
