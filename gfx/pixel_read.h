// gfx/pixel_read.h: reading rectangles of textures and of the frame back into memory.
#pragma once
#include <cstdint>

class Image;
struct Texture;

/// A new w x h buffer (R, G, B, A bytes, top row first; free it with free) holding the rectangle at
/// (x, y) of the texture; parts outside the texture are 0. Null when no part lies inside it.
uint32_t* gfx_read_texture_region(Texture* t, int x, int y, int w, int h);
inline uint32_t* gfx_texture_get_pixels(Texture* t, int x, int y, int w, int h) { return gfx_read_texture_region(t, x, y, w, h); }
/// The same for the frame texture, after flushing the batch; the size comes from `w` and `h`.
uint32_t* gfx_read_backbuffer(int view_width, int view_height, int x, int y, int& w, int& h);
/// The frame's pixel at (x, y), 0 when it cannot be read.
uint32_t screen_get_pixel(int x, int y);
/// The pixel at (x, y) of the texture being drawn into (colour target 0: a surface set as the target,
/// the frame texture when none is), after flushing the batch; 0 when it cannot be read.
uint32_t target_get_pixel(int x, int y);
/// A new 32-bit Image of the frame's rectangle, cut to the current view's size; null when empty.
Image* screen_grab_to_image(int x, int y, int w, int h);
