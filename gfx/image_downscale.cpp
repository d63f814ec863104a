// gfx/image_downscale.cpp: halving 32-bit pictures.
#include "gfx/image_downscale.h"

// Shrinks 32-bit pictures by averaging four neighbouring pixels into one, each byte channel on its
// own; the halving loop repeats this in place, each pass reading the previous result.
void image_box_downscale(int new_w, int new_h, uint32_t* dst, int old_w, int old_h, const uint32_t* src)
{
    if (new_w < 1 || new_h < 1 || old_w < 2 || old_h < 2 || new_w > old_w / 2 || new_h > old_h / 2) return;
    // For 5 columns cut to 2 the step is 2.5, so x = 1 reads columns 2 and 3 and column 4 is
    // dropped.
    const uint64_t step_x = (uint64_t(old_w) << 16) / uint64_t(new_w);
    const uint64_t step_y = (uint64_t(old_h) << 16) / uint64_t(new_h);
    for (int y = 0; y < new_h; ++y) {
        const size_t sy = size_t((uint64_t(y) * step_y) >> 16);
        const uint32_t* r0 = src + sy * size_t(old_w);
        const uint32_t* r1 = r0 + old_w;
        for (int x = 0; x < new_w; ++x) {
            const size_t sx = size_t((uint64_t(x) * step_x) >> 16);
            const uint32_t a = r0[sx], b = r0[sx + 1], c = r1[sx], d = r1[sx + 1];
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
                out |= (sum >> 2) << shift;
            }
            // When dst is src, this index never passes a pixel still to be read, since source
            // positions advance at least twice as fast.
            dst[size_t(y) * size_t(new_w) + size_t(x)] = out;
        }
    }
}

int image_halve_for_scale(uint32_t* image, int& w, int& h, int scale)
{
    int halvings = 0;
    for (int s = scale; s >= 2 && w >= 2 && h >= 2; s /= 2) {
        image_box_downscale(w / 2, h / 2, image, w, h, image);
        w /= 2;
        h /= 2;
        ++halvings;
    }
    return halvings;
}
