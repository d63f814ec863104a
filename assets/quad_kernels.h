// assets/quad_kernels.h: the textured quad kernels: whole texture slots and texture-page entries drawn
// into the vertex batch with origin, scale, rotation, corner colours and alpha.
//
// Kernels keep no state apart from the corner-colour buffers and set no render states; every vertex
// goes straight into the open batch (24-byte textured layout, z = g_draw_depth).
#pragma once
#include <cstdint>

struct Texture;
struct TexturePageEntry;

/// Angles (radians) below this draw axis-aligned, with no trigonometric rounding (ext and part kernels).
inline constexpr double QUAD_ANGLE_THRESHOLD = 1e-6;
/// Angles (radians) below this count as zero in the general kernels; scales below it stop the tiled
/// entry kernel.
inline constexpr double QUAD_GENERAL_THRESHOLD = 1e-4;
/// Whole tiles the tiled entry kernel adds beyond the visible rectangle (covers it from the start column).
inline constexpr int QUAD_TILE_MARGIN = 2;
/// The white corner colours are rebuilt when the alpha moves by more than this.
inline constexpr double QUAD_WHITE_CACHE_THRESHOLD = 1.0 / 1024.0;

/// Set by a drawing built-in: corner colours carry the corner's number in bit 0 and bit 16.
extern bool g_quad_corner_marks;
/// Corner marks off, as every game starts (each pass of the restart loop).
inline void quad_corner_marks_reset() { g_quad_corner_marks = false; }

/// (colour & 0xFFFFFF) under the truncating alpha byte (alpha x 255 toward zero, clamped to 0..255).
uint32_t colour_set_alpha_float(uint32_t colour, double alpha);
/// (colour & 0xFFFFFF) under the rounding alpha byte (alpha x 255 clamped to 0..255, then rounded).
uint32_t colour_set_alpha_rounded(uint32_t colour, double alpha);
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
/// The whole slot spanning (x, y, width, height), one colour under the truncating alpha byte on all
/// six vertices, no corner marks.
bool draw_texture_stretched(int32_t slot, double x, double y, double width, double height, uint32_t colour,
                            double alpha);
bool draw_tpage_part_ext(TexturePageEntry* entry, double left, double top, double width, double height, double x,
                         double y, double xscale, double yscale, double angle, uint32_t colour, double alpha);
/// c1..c4: top-left, top-right, bottom-right, bottom-left.
bool draw_texture_general(int32_t slot, double left, double top, double width, double height, double x, double y,
                          double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, double alpha);
bool draw_tpage_general(TexturePageEntry* entry, double left, double top, double width, double height, double x,
                        double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, double alpha);
/// The quad emitter under the general entry kernel, for callers with their own texture coordinates:
/// six vertices with `texture` (null: untextured), triangles P1 P2 P3 and P3 P4 P1, texture corners
/// (left, top), (right, top), (right, bottom), (left, bottom) and colours c1..c4 in that order, at
/// the current draw depth. Always true.
bool quad_emit_raw(Texture* texture, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4, double left_u, double top_v, double right_u, double bottom_v, uint32_t c1, uint32_t c2,
                   uint32_t c3, uint32_t c4);
/// Corners top-left, top-right, bottom-right, bottom-left, as they stand.
bool draw_tpage_pos(TexturePageEntry* entry, double x1, double y1, double x2, double y2, double x3, double y3,
                    double x4, double y4, uint32_t colour, double alpha);
bool draw_texture_tiled(int32_t slot, double xorigin, double yorigin, double x, double y, double xscale,
                        double yscale, bool htiled, bool vtiled, double region_left, double region_top,
                        double region_width, double region_height, uint32_t colour, double alpha);
/// Tiles across the visible rectangle; the region arguments are not used.
bool draw_tpage_tiled(TexturePageEntry* entry, double xorigin, double yorigin, double x, double y, double xscale,
                      double yscale, bool htiled, bool vtiled, double region_left, double region_top,
                      double region_width, double region_height, uint32_t colour, double alpha);
