// gfx/colour_cube.cpp: the 3-3-2 cube.
#include "gfx/colour_cube.h"

uint8_t colour_cube_index(uint8_t red, uint8_t green, uint8_t blue)
{
    // Single-precision products, rounded down, as the recorded pictures have always been mapped.
    const int r = int(float(red) * 8.0f / 256.0f);
    const int g = int(float(green) * 8.0f / 256.0f);
    const int b = int(float(blue) * 4.0f / 256.0f);
    return uint8_t(r * 32 + g * 4 + b);
}

void colour_cube_colour(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    *red = uint8_t(int((double(index >> 5) + 0.5) * 255.0 / 8.0));
    *green = uint8_t(int((double((index >> 2) & 7) + 0.5) * 255.0 / 8.0));
    *blue = uint8_t(int((double(index & 3) + 0.5) * 255.0 / 4.0));
}
