// gfx/colour.h: colour operations shared by the drawing code: packing (in a word or in three bytes),
// alpha bytes, merging and HSV.
#pragma once
#include <cstdint>

/// 0x00BBGGRR from three channels (each masked to a byte).
inline uint32_t colour_make_rgb(int32_t r, int32_t g, int32_t b)
{
    return uint32_t(b & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(r & 255);
}
inline uint32_t colour_with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0xFFFFFFu) | alpha << 24; }
/// Alpha 0..1 as a byte: clamped, times 255, toward zero (NaN reads as 0).
uint32_t alpha_to_byte(double alpha);
/// Each channel c1 (1 - t) + c2 t rounded to nearest (halves away from zero), kept within 0..255
/// (an amount outside 0..1 may carry it past); alpha 0.
uint32_t colour_merge(uint32_t c1, uint32_t c2, double t);
inline uint32_t draw_colour_merge(uint32_t c1, uint32_t c2, double t) { return colour_merge(c1, c2, t); }
/// Hue, saturation and value in 0..255.
void colour_to_hsv(uint32_t colour, double& h, double& s, double& v);
uint32_t colour_from_hsv(double h, double s, double v);
/// Clamps three reals to 0..255 in place.
void colour_clamp_rgb(double& a, double& b, double& c);
/// Writes c, b, a into the three bytes, in that order; rgb_load_bytes reads them back as
/// byte0 << 16 | byte1 << 8 | byte2. Each value keeps its low byte.
void rgb_store_bytes(uint8_t* buffer, uint32_t a, uint32_t b, uint32_t c);
uint32_t rgb_load_bytes(const uint8_t* buffer);
