// assets/surface_draw.h: drawing surfaces with the quad kernels.
//
// Each answers false, drawing nothing, for an unknown surface or one whose texture was released;
// otherwise what the kernel answers. Angles are in degrees.
#pragma once
#include <cstdint>

bool surface_draw(int32_t id, double x, double y);
bool surface_draw_ext(int32_t id, double x, double y, double xscale, double yscale, double angle, uint32_t colour,
                      double alpha);
/// Nothing (false) when either size or either surface side is 0 or less.
bool surface_draw_stretched(int32_t id, double x, double y, double width, double height, uint32_t colour, double alpha);
/// An unknown id is also reported as a (non-fatal) runtime error.
bool surface_draw_part_ext(int32_t id, double left, double top, double width, double height, double x, double y,
                           double xscale, double yscale, uint32_t colour, double alpha);
bool surface_draw_general(int32_t id, double left, double top, double width, double height, double x, double y,
                          double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, double alpha);
bool surface_draw_tiled(int32_t id, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                        double left, double top, double width, double height, uint32_t colour, double alpha);
