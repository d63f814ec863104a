// gfx/image_downscale.h: halving 32-bit pictures by averaging 2 x 2 blocks.
#pragma once
#include <cstddef>
#include <cstdint>

/// Writes new_w x new_h pixels to `dst`, each the per-byte average (sum >> 2) of the 2 x 2 source block
/// at its 16.16 fixed-point source position. `dst` may be `src`. Needs old sides of at least 2 and new
/// sides of at most half of them.
void image_box_downscale(int new_w, int new_h, uint32_t* dst, int old_w, int old_h, const uint32_t* src);

/// Halves the picture in place while `scale` is 2 or more and both sides are at least 2, halving the
/// scale each time (2 halves once, 4 twice); `w` and `h` become the new size. Answers the number of
/// halvings made.
int image_halve_for_scale(uint32_t* image, int& w, int& h, int scale);
