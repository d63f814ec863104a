// skeleton/colour.cpp: tints of the skeletal-animation runtime, every channel kept in 0..1.
#include "skeleton/colour.h"

#include "skeleton/runtime_hooks.h"

namespace {
// Sets, adds to and clamps four-channel tints in place, and creates and frees their records.
// Setting and adding both write the raw channels first and then share one clamping pass.
float clamp_unit(float v)
{
    // NaN stays as it is: neither comparison holds.
    if (v < 0)
        return 0;
    if (v > 1)
        return 1;
    return v;
}
} // namespace

void rgba_color_set(RgbaColor* colour, float r, float g, float b, float a)
{
    *colour = {r, g, b, a};
    rgba_color_clamp(colour);
}

void rgba_color_add(RgbaColor* colour, float dr, float dg, float db, float da)
{
    colour->r += dr;
    colour->g += dg;
    colour->b += db;
    colour->a += da;
    rgba_color_clamp(colour);
}

void rgba_color_add_color(RgbaColor* colour, const RgbaColor* other)
{
    // The channels go by value, so `other` may be `colour` itself.
    rgba_color_add(colour, other->r, other->g, other->b, other->a);
}

void rgba_color_clamp(RgbaColor* colour)
{
    colour->r = clamp_unit(colour->r);
    colour->g = clamp_unit(colour->g);
    colour->b = clamp_unit(colour->b);
    colour->a = clamp_unit(colour->a);
}

void rgba_color_copy(RgbaColor* colour, const RgbaColor* from) { *colour = *from; }

RgbaColor* rgba_color_create() { return static_cast<RgbaColor*>(RT_ALLOC(sizeof(RgbaColor))); }

void rgba_color_dispose(RgbaColor* colour) { runtime_free(colour); }
