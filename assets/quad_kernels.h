// assets/quad_kernels.h: the textured quad kernels: whole texture slots and texture-page entries drawn
// into the vertex batch with origin, scale, rotation, corner colours and alpha.
//
// Built so far: corner colours, the whole-slot and whole-entry kernels, the slot part kernel, simple and
// stretched. Not yet here: the entry part kernels, the general kernels, four free corners and the two
// tiled kernels.
#pragma once
#include <cstdint>

struct TexturePageEntry;

/// Angles (radians) below this draw axis-aligned, with no trigonometric rounding (ext and part kernels).
inline constexpr double QUAD_ANGLE_THRESHOLD = 1e-6;
/// The white corner colours are rebuilt when the alpha moves by more than this.
inline constexpr double QUAD_WHITE_CACHE_THRESHOLD = 1.0 / 1024.0;

/// Set by a drawing built-in: corner colours carry the corner's number in bit 0 and bit 16.
extern bool g_quad_corner_marks;

/// (colour & 0xFFFFFF) under the truncating alpha byte (alpha x 255 toward zero, clamped to 0..255).
uint32_t colour_set_alpha_float(uint32_t colour, double alpha);
/// Four vertex colours: top-left, top-right, bottom-right, bottom-left; valid until the next call.
const uint32_t* quad_corner_colours(uint32_t colour, double alpha);

bool draw_texture_ext(int32_t slot, double xorigin, double yorigin, double x, double y, double xscale, double yscale,
                      double angle, uint32_t colour, double alpha);
bool draw_tpage_ext(TexturePageEntry* entry, double xorigin, double yorigin, double x, double y, double xscale,
                    double yscale, double angle, uint32_t colour, double alpha);
bool draw_texture_part_ext(int32_t slot, double left, double top, double width, double height, double x, double y,
                           double xscale, double yscale, double angle, uint32_t colour, double alpha);
bool draw_texture_simple(int32_t slot, double x, double y);
bool draw_tpage_simple(TexturePageEntry* entry, double x, double y);
bool draw_texture_stretched(int32_t slot, double x, double y, double width, double height, uint32_t colour,
                            double alpha);
