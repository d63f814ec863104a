// assets/background_draw.h: drawing backgrounds with the quad kernels.
//
// Each method uses the texture-page kernel when the background has a page entry, else the
// whole-texture kernel of its slot, with origin (0, 0). Angles are in degrees, colours 0xBBGGRR.
#pragma once
#include <cstdint>

struct Background;

bool background_draw(Background& b, double x, double y);
bool background_draw_ext(Background& b, double x, double y, double xscale, double yscale, double angle,
                         uint32_t colour, double alpha);
/// Nothing when either size is 0 or less or the background has no size.
bool background_draw_stretched(Background& b, double x, double y, double width, double height, uint32_t colour,
                               double alpha);
bool background_draw_part_ext(Background& b, double left, double top, double width, double height, double x, double y,
                              double xscale, double yscale, uint32_t colour, double alpha);
/// c1..c4: top-left, top-right, bottom-right, bottom-left.
bool background_draw_general(Background& b, double left, double top, double width, double height, double x,
                             double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2,
                             uint32_t c3, uint32_t c4, double alpha);
bool background_draw_tiled(Background& b, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                           double left, double top, double width, double height, uint32_t colour, double alpha);
