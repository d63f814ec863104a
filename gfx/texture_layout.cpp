// gfx/texture_layout.cpp: Morton addressing, tiling and PVR texture sizing.
#include "gfx/texture_layout.h"

#include <cstdlib>
#include <cstring>

#include "data/data_image.h"

bool is_power_of_two(int64_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

namespace {

// Spreads the low 16 bits of x to the even bit positions.
uint32_t spread_bits(uint32_t x)
{
    x &= 0xFFFFu;
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

// Gathers the even bit positions of x into its low 16 bits.
uint32_t gather_bits(uint32_t x)
{
    x &= 0x55555555u;
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    x = (x | (x >> 8)) & 0x0000FFFFu;
    return x;
}

}  // namespace

void texture_twiddle(uint32_t* index, uint32_t u, uint32_t v)
{
    *index = (spread_bits(u) << 1) | spread_bits(v);
}

void texture_detwiddle(uint32_t* u, uint32_t* v, uint32_t index)
{
    *u = gather_bits(index >> 1);
    *v = gather_bits(index);
}

// Each destination element is looked up in the source by its coordinates modulo the source size.
bool texture_load_tiled(void* dst, int32_t dst_width, int32_t dst_height, const void* src, int32_t src_width,
                        int32_t src_height, int32_t element_size, bool twiddled)
{
    if (!dst || !src || dst_width <= 0 || dst_height <= 0 || src_width <= 0 || src_height <= 0 || element_size <= 0)
        return false;
    if (twiddled) {
        // Morton coordinates are 16-bit, and the index grows with each coordinate, so the last
        // element addresses the farthest read: a shape whose farthest read lies outside the source
        // (sides that are not powers of two, or a source wider than high) is refused. A square
        // source, or one twice as high as wide, reads inside.
        if (src_width > 65536 || src_height > 65536) return false;
        uint32_t farthest = 0;
        texture_twiddle(&farthest, uint32_t(src_width - 1), uint32_t(src_height - 1));
        if (uint64_t(farthest) >= uint64_t(src_width) * uint64_t(src_height)) return false;
    }
    // Morton indices are 32-bit: a twiddled destination past 2^32 elements cannot be addressed.
    const uint64_t count = uint64_t(dst_width) * uint64_t(dst_height);
    if (twiddled && count > (uint64_t(1) << 32)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    const size_t size = size_t(element_size);
    for (uint64_t n = 0; n < count; ++n) {
        uint64_t from;
        if (twiddled) {
            uint32_t x, y, index;
            texture_detwiddle(&x, &y, uint32_t(n));
            texture_twiddle(&index, x % uint32_t(src_width), y % uint32_t(src_height));
            from = index;
        } else {
            const uint64_t x = n % uint64_t(dst_width), y = n / uint64_t(dst_width);
            from = (y % uint64_t(src_height)) * uint64_t(src_width) + x % uint64_t(src_width);
        }
        std::memcpy(out + n * size, in + from * size, size);
    }
    return true;
}

uint64_t pvr_texture_texels(int64_t width, int64_t height, int64_t min_width, int64_t min_height, bool mipmaps)
{
    if (width <= 0 || height <= 0) return 0;
    uint64_t total = 0;
    for (;;) {
        const uint64_t w = uint64_t(width > min_width ? width : min_width);
        const uint64_t h = uint64_t(height > min_height ? height : min_height);
        if (w != 0 && h > UINT64_MAX / w) return 0;
        const uint64_t level = w * h;
        if (total > UINT64_MAX - level) return 0;
        total += level;
        if (!mipmaps || (width <= 1 && height <= 1)) break;
        width /= 2;
        height /= 2;
    }
    return total;
}

// The data size must fit the header's 32-bit field; the block is zeroed.
uint8_t* pvr_texture_create(int64_t width, int64_t height, int64_t min_width, int64_t min_height,
                            int32_t bits_per_pixel, bool mipmaps)
{
    if (bits_per_pixel <= 0 || width > UINT32_MAX || height > UINT32_MAX) return nullptr;
    const uint64_t texels = pvr_texture_texels(width, height, min_width, min_height, mipmaps);
    if (texels == 0 || texels > UINT64_MAX / uint64_t(bits_per_pixel)) return nullptr;
    const uint64_t data_size = texels * uint64_t(bits_per_pixel) / 8;
    if (data_size > UINT32_MAX || data_size > SIZE_MAX - PVR_HEADER_SIZE) return nullptr;
    auto* block = static_cast<uint8_t*>(std::calloc(1, size_t(data_size) + PVR_HEADER_SIZE));
    if (!block) return nullptr;
    const uint32_t fields[13] = {uint32_t(PVR_HEADER_SIZE), uint32_t(height), uint32_t(width), 0, 0,
                                 uint32_t(data_size), uint32_t(bits_per_pixel), 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 13; ++i) image_store_u32(block + 4 * i, fields[i]);
    return block;
}
