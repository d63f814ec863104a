// gfx/colour.cpp: colour operations.
#include "gfx/colour.h"

#include <algorithm>
#include <cmath>

#include "runtime/convert.h"

uint32_t alpha_to_byte(double alpha)
{
    // Written as a negated test so that NaN, which fails every comparison, returns here instead of
    // reaching the integer cast.
    if (!(alpha > 0.0)) return 0;
    if (alpha > 1.0) alpha = 1.0;
    // Truncation means 0.5 gives 127, and 255 needs a full 1.0.
    return uint32_t(alpha * 255.0);
}

uint32_t colour_merge(uint32_t c1, uint32_t c2, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (c1 >> shift) & 255, b = (c2 >> shift) & 255;
        // An amount outside 0..1 carries a channel past a byte's range: it stops at the end of the
        // range rather than wrapping round into another colour.
        const int32_t channel = std::clamp(real_to_int32_trunc(std::round(a * (1.0 - t) + b * t)), 0, 255);
        out |= uint32_t(channel) << shift;
    }
    return out;
}

void colour_to_hsv(uint32_t colour, double& h, double& s, double& v)
{
    const double r = (colour & 255) / 255.0, g = ((colour >> 8) & 255) / 255.0, b = ((colour >> 16) & 255) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    v = hi;
    s = hi > 0.0 ? (hi - lo) / hi : 0.0;
    h = 0.0;
    // Greys and black keep hue 0, which also keeps the divisions by d away from zero.
    if (s > 0.0) {
        const double d = hi - lo;
        if (r == hi)
            h = (g - b) / d * 60.0;
        else if (g == hi)
            h = (2.0 + (b - r) / d) * 60.0;
        else
            h = (4.0 + (r - g) / d) * 60.0;
        // Red 255, green 0, blue 128 gives about -30 degrees from the first branch, wrapped here
        // to about 330.
        if (h < 0.0) h += 360.0;
    }
    h = std::clamp(h * 255.0 / 360.0, 0.0, 255.0);
    s = std::clamp(s * 255.0, 0.0, 255.0);
    v = std::clamp(v * 255.0, 0.0, 255.0);
}

uint32_t colour_from_hsv(double h, double s, double v)
{
    double hue = h * 360.0 / 255.0;
    // Hue 255 is the same red as hue 0. Left at 360 it would make sector 6 with f = 0, and the
    // default case would return magenta at full saturation.
    if (hue == 360.0) hue = 0.0;
    const double sat = s / 255.0, val = v / 255.0;
    double r = val, g = val, b = val;
    if (sat != 0.0) {
        const double x = hue / 60.0;
        // Hue 85 is 120 degrees: sector 2 with f = 0, so t equals p and full saturation gives pure
        // green.
        const int sector = real_to_int32_trunc(x);
        const double f = x - sector;
        const double p = val * (1.0 - sat), q = val * (1.0 - sat * f), t = val * (1.0 - sat * (1.0 - f));
        switch (sector) {
        case 0: r = val; g = t; b = p; break;
        case 1: r = q; g = val; b = p; break;
        case 2: r = p; g = val; b = t; break;
        case 3: r = p; g = q; b = val; break;
        case 4: r = t; g = p; b = val; break;
        default: r = val; g = p; b = q; break;
        }
    }
    // Adding 0.5 before truncating rounds to nearest, and the clamp bounds channels from
    // out-of-range inputs.
    auto byte = [](double c) { return uint32_t(std::clamp(real_to_int32_trunc(c * 255.0 + 0.5), 0, 255)); };
    return byte(r) | byte(g) << 8 | byte(b) << 16;
}

void colour_clamp_rgb(double& a, double& b, double& c)
{
    a = std::clamp(a, 0.0, 255.0);
    b = std::clamp(b, 0.0, 255.0);
    c = std::clamp(c, 0.0, 255.0);
}

void rgb_store_bytes(uint8_t* buffer, uint32_t a, uint32_t b, uint32_t c)
{
    // Storing 0x11, 0x22, 0x33 loads back as 0x332211, so a red passed as a returns to the low
    // byte, as colour_make_rgb packs it.
    buffer[0] = uint8_t(c);
    buffer[1] = uint8_t(b);
    buffer[2] = uint8_t(a);
}

uint32_t rgb_load_bytes(const uint8_t* buffer)
{
    return uint32_t(buffer[0]) << 16 | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]);
}
