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
/// The size of the window's frame in pixels (0 x 0 before there is one).
void screen_frame_size(int& w, int& h);
/// A new buffer (as gfx_read_texture_region gives it) holding the screen's rectangle (x, y, w, h) in
/// window pixels, as the window shows it once the frame is drawn. While the room draw draws into the
/// application surface, the window's frame still holds the frame before: the rectangle is then read
/// from the surface, as the pixels of the surface whose middles it covers where the window shows the
/// surface (app_surface_rect), cut to the surface; `w` and `h` become their count, and nothing (null)
/// is read when the rectangle covers none. Otherwise the frame texture is read as by
/// gfx_read_backbuffer.
uint32_t* screen_read_rect(int x, int y, int& w, int& h);
/// A new 32-bit Image of the screen's rectangle, first cut to the frame's size (a negative x or y
/// is taken as 0), read by screen_read_rect; null when the cut rectangle is empty.
Image* screen_grab_to_image(int x, int y, int w, int h);
