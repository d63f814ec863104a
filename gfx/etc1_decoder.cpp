// gfx/etc1_decoder.cpp: ETC1 blocks. A block is 64 bits, big-endian: two base colours (4-bit
// each, or a 5-bit base with a 3-bit signed difference), two 3-bit modifier-table indices, the
// difference and flip bits, then 32 bits of 2-bit pixel indices numbered column by column.
#include "gfx/etc1_decoder.h"

#include <cstring>

namespace {

// Intensity modifiers: row = table index, column = pixel index (most significant bit, least).
const int MODIFIERS[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},       {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106},   {47, 183, -47, -183},
};

inline uint8_t clamp_byte(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int expand4(int v)
{
    return (v << 4) | v;
}

inline int expand5(int v)
{
    return (v << 3) | (v >> 2);
}

}  // namespace

uint64_t etc1_data_size(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    return ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4) * 8;
}

void etc1_decode_block(const uint8_t* block, uint8_t* pixels)
{
    const uint32_t high = (uint32_t(block[0]) << 24) | (uint32_t(block[1]) << 16) | (uint32_t(block[2]) << 8) | block[3];
    const uint32_t low = (uint32_t(block[4]) << 24) | (uint32_t(block[5]) << 16) | (uint32_t(block[6]) << 8) | block[7];
    int base[2][3];
    if (high & 2) {
        // Differential: the second base is the first plus a signed 3-bit difference, in 5 bits.
        for (int c = 0; c < 3; ++c) {
            const int shift = 27 - 8 * c;
            const int b5 = int((high >> shift) & 31);
            int d = int((high >> (shift - 3)) & 7);
            if (d >= 4) d -= 8;
            base[0][c] = expand5(b5);
            base[1][c] = expand5((b5 + d) & 31);
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = expand4(int((high >> (28 - 8 * c)) & 15));
            base[1][c] = expand4(int((high >> (24 - 8 * c)) & 15));
        }
    }
    const int table[2] = {int((high >> 5) & 7), int((high >> 2) & 7)};
    const bool flip = high & 1;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int bit = x * 4 + y;
            const int index = int(((low >> (bit + 16)) & 1) << 1 | ((low >> bit) & 1));
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int m = MODIFIERS[table[sub]][index];
            uint8_t* p = pixels + (y * 4 + x) * 4;
            p[0] = clamp_byte(base[sub][0] + m);
            p[1] = clamp_byte(base[sub][1] + m);
            p[2] = clamp_byte(base[sub][2] + m);
            p[3] = 255;
        }
    }
}

// Whole blocks are decoded, then only their pixels inside the image are copied out, so sizes that
// are not multiples of 4 never write past the output.
uint64_t etc1_decompress(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* out, int32_t mode)
{
    (void)mode;
    const uint64_t needed = etc1_data_size(width, height);
    if (needed == 0 || !data || !out || size < needed) return 0;
    const int32_t blocks_x = int32_t((int64_t(width) + 3) / 4), blocks_y = int32_t((int64_t(height) + 3) / 4);
    const size_t row_bytes = size_t(width) * 4;
    uint8_t pixels[64];
    const uint8_t* block = data;
    for (int32_t by = 0; by < blocks_y; ++by) {
        for (int32_t bx = 0; bx < blocks_x; ++bx, block += 8) {
            etc1_decode_block(block, pixels);
            // Only the block's pixels inside the image are written.
            const int32_t w = width - bx * 4 < 4 ? width - bx * 4 : 4;
            const int32_t h = height - by * 4 < 4 ? height - by * 4 : 4;
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(out + (size_t(by) * 4 + size_t(y)) * row_bytes + size_t(bx) * 16, pixels + y * 16,
                            size_t(w) * 4);
        }
    }
    return needed;
}
