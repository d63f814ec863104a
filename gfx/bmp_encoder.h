// gfx/bmp_encoder.h: a 24-bit BMP file built in memory from 32-bit pixels.
#pragma once
#include <cstddef>
#include <cstdint>

/// A new BMP file (free it with free): rows bottom-up, padded to 4 bytes, each pixel bytes 0, 1 and 2 of
/// its source word. The source advances by `pixel_step` bytes per pixel and width x step per row.
/// Null when the sizes are below 1, the step below 3 or the file would exceed 2 GiB.
uint8_t* bmp_encode_rgb24(const uint8_t* pixels, int width, int height, size_t* out_size, int pixel_step);
