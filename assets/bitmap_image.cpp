// assets/bitmap_image.cpp: a bitmap's colours as a 24-bit Image.
#include "assets/bitmap_image.h"

#include <cstddef>
#include <cstdint>

#include "gfx/bitmap.h"
#include "gfx/image.h"

// Copies a bitmap row by row into a new 24-bit image, leaving out the top byte of each word.
Image* bitmap_to_image24(const Bitmap& bitmap)
{
    if (!bitmap.valid()) return nullptr;
    const int w = bitmap.width(), h = bitmap.height();
    Image* image = image_new();
    image->set_format(IMAGE_24BIT);
    image->set_width(w);
    image->set_height(h);
    const uint32_t* px = bitmap.pixels();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image->lock(y, nullptr, nullptr);
        // Nobody else holds the unfinished image yet, so a failed lock must delete it here.
        if (!row) {
            delete image;
            return nullptr;
        }
        const uint32_t* in = px + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            // The lowest byte goes first: 0xFF336699 is stored as 0x99, 0x66, 0x33.
            row[3 * x] = uint8_t(in[x]);
            row[3 * x + 1] = uint8_t(in[x] >> 8);
            row[3 * x + 2] = uint8_t(in[x] >> 16);
        }
    }
    return image;
}
