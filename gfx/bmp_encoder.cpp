// gfx/bmp_encoder.cpp: 24-bit BMP files in memory.
#include "gfx/bmp_encoder.h"

#include <cstdlib>
#include <cstring>

#include "data/data_image.h"

namespace {
// Builds a complete 24-bit BMP in one heap block: sizes are checked first, then the header is
// filled in, then the rows are copied from last to first. The 54 bytes are a 14-byte file header
// and a 40-byte info header, with the pixels right behind them.
constexpr size_t BMP_HEADER_BYTES = 54;
}  // namespace

// Rows go bottom-up, as the format stores them; the header names 24 bits and no compression.
uint8_t* bmp_encode_rgb24(const uint8_t* pixels, int width, int height, size_t* out_size, int pixel_step)
{
    if (out_size) *out_size = 0;
    if (!pixels || width < 1 || height < 1 || pixel_step < 3) return nullptr;
    // Rounds a row up to a multiple of 4 bytes: width 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives
    // 16.
    const uint64_t row = (uint64_t(width) * 3 + 3) / 4 * 4;
    const uint64_t total = BMP_HEADER_BYTES + row * uint64_t(height);
    if (total > uint64_t(INT32_MAX)) return nullptr;
    // Zeroed memory supplies the row padding and the header fields not set below, such as
    // compression 0.
    auto* out = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!out) return nullptr;
    out[0] = 'B';
    out[1] = 'M';
    image_store_u32(out + 2, uint32_t(total));
    image_store_u32(out + 10, uint32_t(BMP_HEADER_BYTES));
    image_store_u32(out + 14, 40);
    image_store_u32(out + 18, uint32_t(width));
    image_store_u32(out + 22, uint32_t(height));
    out[26] = 1;
    out[28] = 24;
    image_store_u32(out + 34, uint32_t(row * uint64_t(height)));
    const size_t source_row = size_t(width) * size_t(pixel_step);
    for (int y = 0; y < height; ++y) {
        // The last source row is written first.
        const uint8_t* src = pixels + size_t(height - 1 - y) * source_row;
        uint8_t* dst = out + BMP_HEADER_BYTES + size_t(y) * size_t(row);
        for (int x = 0; x < width; ++x, src += pixel_step, dst += 3) std::memcpy(dst, src, 3);
    }
    if (out_size) *out_size = size_t(total);
    return out;
}
