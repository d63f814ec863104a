// assets/background_draw.cpp: drawing backgrounds with the quad kernels.
#include "assets/background_draw.h"

#include "assets/background.h"
#include "assets/quad_kernels.h"
#include "assets/texture_page.h"

namespace {

// Passes a background to one of two families of quad kernels: those taking a page entry when it
// has one, else those taking its texture slot. The entry is tested first because a run-time
// background can have both. The kernel's answer is returned unchanged, and nothing is kept between
// calls. Only the stretched form refuses sizes itself.
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;

}  // namespace

bool background_draw(Background& b, double x, double y)
{
    if (b.page_entry) return draw_tpage_simple(b.page_entry, x, y);
    return draw_texture_simple(b.texture_slot, x, y);
}

bool background_draw_ext(Background& b, double x, double y, double xscale, double yscale, double angle,
                         uint32_t colour, double alpha)
{
    // The kernels take radians: 90 degrees becomes about 1.5708.
    const double a = angle * DEG_TO_RAD;
    if (b.page_entry) return draw_tpage_ext(b.page_entry, 0, 0, x, y, xscale, yscale, a, colour, alpha);
    return draw_texture_ext(b.texture_slot, 0, 0, x, y, xscale, yscale, a, colour, alpha);
}

bool background_draw_stretched(Background& b, double x, double y, double width, double height, uint32_t colour,
                               double alpha)
{
    // The background's own sizes are divisors below, so a zero must be stopped here.
    if (width <= 0 || height <= 0 || b.width <= 0 || b.height <= 0) return false;
    // The size asked for becomes a scale: a background 64 wide stretched to 160 is drawn at 2.5.
    const double xs = width / b.width, ys = height / b.height;
    if (b.page_entry) return draw_tpage_ext(b.page_entry, 0, 0, x, y, xs, ys, 0, colour, alpha);
    return draw_texture_ext(b.texture_slot, 0, 0, x, y, xs, ys, 0, colour, alpha);
}

bool background_draw_part_ext(Background& b, double left, double top, double width, double height, double x, double y,
                              double xscale, double yscale, uint32_t colour, double alpha)
{
    // This form has no angle parameter, so both kernels are given 0.
    if (b.page_entry)
        return draw_tpage_part_ext(b.page_entry, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    return draw_texture_part_ext(b.texture_slot, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool background_draw_general(Background& b, double left, double top, double width, double height, double x,
                             double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2,
                             uint32_t c3, uint32_t c4, double alpha)
{
    const double a = angle * DEG_TO_RAD;
    // The four corner colours keep their order in both branches, so a gradient looks the same from
    // a page or from an own texture.
    if (b.page_entry)
        return draw_tpage_general(b.page_entry, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4,
                                  alpha);
    return draw_texture_general(b.texture_slot, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4,
                                alpha);
}

bool background_draw_tiled(Background& b, double x, double y, double xscale, double yscale, bool htiled, bool vtiled,
                           double left, double top, double width, double height, uint32_t colour, double alpha)
{
    // The two zeros are the origin; the tiling flags and the area go on unchanged.
    if (b.page_entry)
        return draw_tpage_tiled(b.page_entry, 0, 0, x, y, xscale, yscale, htiled, vtiled, left, top, width, height,
                                colour, alpha);
    return draw_texture_tiled(b.texture_slot, 0, 0, x, y, xscale, yscale, htiled, vtiled, left, top, width, height,
                              colour, alpha);
}
