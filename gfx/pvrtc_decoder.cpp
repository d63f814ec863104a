// gfx/pvrtc_decoder.cpp: PVRTC. Each pixel blends two colours, A and B, each interpolated
// bilinearly from the four blocks whose centres surround the pixel, by a per-pixel modulation
// weight in eighths. A block is two little-endian words: modulation data, then colour data (bit 0
// the modulation-mode flag, bits 1..15 colour A, bits 16..31 colour B).
#include "gfx/pvrtc_decoder.h"

#include "data/data_image.h"
#include "gfx/texture_layout.h"

namespace {

struct BlockColour {
    int r, g, b, a;
};

// The neighbourhood of four blocks around a pixel: 8 rows x 16 columns of modulation values and
// the mode flag of the block each came from, plus the blocks' two colours.
struct Neighbourhood {
    int modulation[8][16];
    bool mode[8][16];
    BlockColour a[2][2], b[2][2];  // [row][column]
};

// Block address in the rectangular Morton order of an x_blocks x y_blocks grid: the low bits of by
// (even positions) and bx (odd positions) interleave up to the smaller side; the rest of the
// larger coordinate follows above them.
uint32_t block_address(uint32_t x_blocks, uint32_t y_blocks, uint32_t bx, uint32_t by)
{
    const uint32_t min_side = y_blocks < x_blocks ? y_blocks : x_blocks;
    uint32_t high = y_blocks < x_blocks ? bx : by;
    uint32_t address = 0, bit = 1, out = 1, shift = 0;
    while (bit < min_side) {
        if (by & bit) address |= out;
        if (bx & bit) address |= out << 1;
        bit <<= 1;
        out <<= 2;
        ++shift;
    }
    high >>= shift;
    return address | (high << (2 * shift));
}

BlockColour colour_a(uint32_t word)
{
    const uint32_t c = word & 0xFFFEu;
    if (c & 0x8000u) {
        const int blue = int(c & 0x1E);
        return {int((c >> 10) & 31), int((c >> 5) & 31), blue | (blue >> 4), 15};
    }
    int blue = int((c & 0xE) << 1);
    blue |= blue >> 3;
    return {int(((c >> 8) & 15) << 1 | ((c >> 11) & 1)), int(((c >> 4) & 15) << 1 | ((c >> 7) & 1)), blue,
            int(((c >> 12) & 7) << 1)};
}

BlockColour colour_b(uint32_t word)
{
    const uint32_t c = word >> 16;
    if (c & 0x8000u) return {int((c >> 10) & 31), int((c >> 5) & 31), int(c & 31), 15};
    int blue = int((c & 15) << 1);
    blue |= blue >> 4;
    return {int(((c >> 8) & 15) << 1 | ((c >> 11) & 1)), int(((c >> 4) & 15) << 1 | ((c >> 7) & 1)), blue,
            int(((c >> 12) & 7) << 1)};
}

// Unpacks a block's modulation values into the neighbourhood at (row, column).
void unpack_modulation(Neighbourhood& n, uint32_t modulation, bool flag, bool two_bit, int row, int column)
{
    const int width = two_bit ? 8 : 4;
    int stored = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < width; ++i) {
            int value;
            if (!two_bit) {
                value = int((modulation >> (2 * (4 * j + i))) & 3);
            } else if (!flag) {
                value = (modulation >> (8 * j + i)) & 1 ? 3 : 0;
            } else if (((i + j) & 1) == 0) {
                value = int((modulation >> (2 * stored)) & 3);
                ++stored;
            } else {
                value = 0;  // interpolated from the neighbours when read
            }
            n.modulation[row + j][column + i] = value;
            n.mode[row + j][column + i] = flag;
        }
    }
}

const int WEIGHTS[4] = {0, 3, 5, 8};
const int PUNCH_WEIGHTS[4] = {0, 4, 4, 8};

// Modulation weight in eighths of the cell at (row, column); `punch` is set for a punch-through
// pixel, which is made fully transparent.
int modulation_weight(const Neighbourhood& n, bool two_bit, int row, int column, bool& punch)
{
    punch = false;
    const int value = n.modulation[row][column];
    if (!n.mode[row][column]) return WEIGHTS[value];
    if (!two_bit) {
        punch = value == 2;
        return PUNCH_WEIGHTS[value];
    }
    if (((row + column) & 1) == 0) return WEIGHTS[value];
    const int sum = WEIGHTS[n.modulation[row - 1][column]] + WEIGHTS[n.modulation[row + 1][column]] +
                    WEIGHTS[n.modulation[row][column - 1]] + WEIGHTS[n.modulation[row][column + 1]];
    return (sum + 2) / 4;
}

// Bilinear interpolation of one channel from the four blocks, scaled back to 8 bits.
int interpolate(int p_, int q_, int r_, int s_, int u, int v, int w, int shift, int top_shift)
{
    const int p = p_ * w + u * (q_ - p_);
    const int q = r_ * w + u * (s_ - r_);
    int result = (p * 4 + v * (q - p)) >> shift;
    result += result >> top_shift;
    return result;
}

BlockColour interpolate_colour(const BlockColour (&c)[2][2], int u, int v, bool two_bit)
{
    const int w = two_bit ? 8 : 4;
    const int rgb_shift = two_bit ? 2 : 1, alpha_shift = two_bit ? 1 : 0;
    BlockColour out;
    out.r = interpolate(c[0][0].r, c[0][1].r, c[1][0].r, c[1][1].r, u, v, w, rgb_shift, 5);
    out.g = interpolate(c[0][0].g, c[0][1].g, c[1][0].g, c[1][1].g, u, v, w, rgb_shift, 5);
    out.b = interpolate(c[0][0].b, c[0][1].b, c[1][0].b, c[1][1].b, u, v, w, rgb_shift, 5);
    out.a = interpolate(c[0][0].a, c[0][1].a, c[1][0].a, c[1][1].a, u, v, w, alpha_shift, 4);
    return out;
}

}  // namespace

uint64_t pvrtc_data_size(int32_t width, int32_t height, bool two_bit)
{
    if (!is_power_of_two(width) || !is_power_of_two(height)) return 0;
    const uint64_t block_width = two_bit ? 8 : 4;
    const uint64_t x_blocks = uint64_t(width) / block_width < 2 ? 2 : uint64_t(width) / block_width;
    const uint64_t y_blocks = uint64_t(height) / 4 < 2 ? 2 : uint64_t(height) / 4;
    return x_blocks * y_blocks * 8;
}

// The four blocks around a pixel change only every few pixels: their colours and modulation are
// unpacked again only when one of them does.
bool pvrtc_decompress(const uint8_t* data, size_t size, bool two_bit, int32_t width, int32_t height, uint8_t* out)
{
    const uint64_t needed = pvrtc_data_size(width, height, two_bit);
    if (needed == 0 || !data || !out || size < needed) return false;
    const int w = two_bit ? 8 : 4;
    const uint32_t x_blocks = uint32_t(width / w < 2 ? 2 : width / w);
    const uint32_t y_blocks = uint32_t(height / 4 < 2 ? 2 : height / 4);
    const uint32_t wmask = uint32_t(width) - 1, hmask = uint32_t(height) - 1;
    Neighbourhood n;
    uint32_t current[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t bx = ((uint32_t(x) - uint32_t(w / 2)) & wmask) / uint32_t(w);
            const uint32_t by = ((uint32_t(y) - 2u) & hmask) / 4u;
            const uint32_t bx1 = (bx + 1) & (x_blocks - 1), by1 = (by + 1) & (y_blocks - 1);
            const uint32_t blocks[4] = {block_address(x_blocks, y_blocks, bx, by),
                                        block_address(x_blocks, y_blocks, bx1, by),
                                        block_address(x_blocks, y_blocks, bx, by1),
                                        block_address(x_blocks, y_blocks, bx1, by1)};
            if (blocks[0] != current[0] || blocks[1] != current[1] || blocks[2] != current[2] ||
                blocks[3] != current[3]) {
                for (int k = 0; k < 4; ++k) {
                    current[k] = blocks[k];
                    const uint8_t* block = data + uint64_t(blocks[k]) * 8;
                    const uint32_t modulation = image_load_u32(block), colour = image_load_u32(block + 4);
                    const int row = k / 2, column = k % 2;
                    n.a[row][column] = colour_a(colour);
                    n.b[row][column] = colour_b(colour);
                    unpack_modulation(n, modulation, colour & 1, two_bit, row * 4, column * w);
                }
            }
            const int u = int((uint32_t(x) - uint32_t(w / 2)) & uint32_t(w - 1));
            const int v = int((uint32_t(y) - 2u) & 3u);
            const BlockColour a = interpolate_colour(n.a, u, v, two_bit);
            const BlockColour b = interpolate_colour(n.b, u, v, two_bit);
            bool punch;
            const int weight = modulation_weight(n, two_bit, v + 2, u + w / 2, punch);
            uint8_t* p = out + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = uint8_t((a.r * 8 + weight * (b.r - a.r)) >> 3);
            p[1] = uint8_t((a.g * 8 + weight * (b.g - a.g)) >> 3);
            p[2] = uint8_t((a.b * 8 + weight * (b.b - a.b)) >> 3);
            p[3] = punch ? 0 : uint8_t((a.a * 8 + weight * (b.a - a.a)) >> 3);
        }
    }
    return true;
}
