// assets/surface_draw.cpp: drawing surfaces with the quad kernels.
#include "assets/surface_draw.h"

#include <cstdio>

#include "assets/quad_kernels.h"
#include "gfx/surface.h"
#include "runtime/error.h"

namespace {

// Draws surfaces by turning a surface id into the texture slot behind it and handing that slot to
// a quad kernel, whose answer is passed back. The id is looked up again on each call, so nothing
// is kept between draws. The rotating variants convert their angle to radians with this factor, so
// 90 becomes about 1.5708.
constexpr double SURFACE_DEG_TO_RAD = 3.14159265358979323846 / 180.0;

// Folds an unknown id and a negative slot into one null, so callers need a single test before
// using the slot.
const Surface* drawable(int32_t id)
{
    const Surface* s = surface_get(id);
    return s && s->slot >= 0 ? s : nullptr;
}

}  // namespace

bool surface_draw(int32_t id, double x, double y)
{
    const Surface* s = drawable(id);
    return s && draw_texture_simple(s->slot, x, y);
}

bool surface_draw_ext(int32_t id, double x, double y, double xscale, double yscale, double angle, uint32_t colour,
                      double alpha)
{
    const Surface* s = drawable(id);
    return s && draw_texture_ext(s->slot, 0, 0, x, y, xscale, yscale, angle * SURFACE_DEG_TO_RAD, colour, alpha);
}

bool surface_draw_stretched(int32_t id, double x, double y, double width, double height, uint32_t colour, double alpha)
{
    const Surface* s = drawable(id);
    // The surface sides are divisors below, so they must be above 0 before the scales are
    // computed.
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return false;
    // Target size over surface size gives the scale: 200 wide from a 50 wide surface is a scale of
    // 4.
    return draw_texture_ext(s->slot, 0, 0, x, y, width / s->width, height / s->height, 0, colour, alpha);
}

bool surface_draw_part_ext(int32_t id, double left, double top, double width, double height, double x, double y,
                           double xscale, double yscale, uint32_t colour, double alpha)
{
    // Looks the surface up directly instead of through drawable(), because only a missing id is
    // reported; a surface with a negative slot fails silently.
    const Surface* s = surface_get(id);
    if (!s) {
        char text[96];
        std::snprintf(text, sizeof text, "Trying to draw part of surface %d, which does not exist", int(id));
        runtime_error(text, false);
        return false;
    }
    if (s->slot < 0) return false;
    return draw_texture_part_ext(s->slot, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool surface_draw_general(int32_t id, double left, double top, double width, double height, double x, double y,
                          double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, double alpha)
{
    const Surface* s = drawable(id);
    return s && draw_texture_general(s->slot, left, top, width, height, x, y, xscale, yscale, angle * SURFACE_DEG_TO_RAD, c1,
                                     c2, c3, c4, alpha);
}

bool surface_draw_tiled(int32_t id, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                        double left, double top, double width, double height, uint32_t colour, double alpha)
{
    const Surface* s = drawable(id);
    return s && draw_texture_tiled(s->slot, 0, 0, x, y, xscale, yscale, htiled, vtiled, left, top, width, height,
                                   colour, alpha);
}
