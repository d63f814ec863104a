// gfx/texture_layout.h: power-of-two tests, Morton-order (twiddled) texel addressing, repeating a
// texture into a larger one, and sizing a texture with its mipmap chain behind a legacy PVR header.
// Memory in, memory out: nothing here touches the device.
#pragma once
#include <cstddef>
#include <cstdint>

/// True for n > 0 with a single bit set.
bool is_power_of_two(int64_t n);

/// Morton index of (u, v): bit i of u goes to bit 2i + 1, bit i of v to bit 2i (16-bit coordinates).
void texture_twiddle(uint32_t* index, uint32_t u, uint32_t v);
/// The inverse of texture_twiddle.
void texture_detwiddle(uint32_t* u, uint32_t* v, uint32_t index);

/// Fills the destination (dst_width x dst_height elements of `element_size` bytes) by repeating
/// the source. Twiddled: both images are in Morton order, and a twiddled source whose Morton
/// addressing would read outside it (any shape but a square or one twice as high as wide, each
/// with power-of-two sides; sides above 65536) is refused. An empty source or destination tiles
/// nothing. Answers false when nothing was written for one of those reasons.
bool texture_load_tiled(void* dst, int32_t dst_width, int32_t dst_height, const void* src, int32_t src_width,
                        int32_t src_height, int32_t element_size, bool twiddled);

/// Size of the header that pvr_texture_create writes before the texel data.
constexpr size_t PVR_HEADER_SIZE = 52;

/// Texels of the texture with its mipmap chain: each level counts max(level width, min width) x
/// max(level height, min height); without mipmaps only the full-size level counts, with them the
/// sizes halve until both are 1 or less. 0 for non-positive sizes or when the count overflows.
uint64_t pvr_texture_texels(int64_t width, int64_t height, int64_t min_width, int64_t min_height, bool mipmaps);

/// A new malloc'd block: the 52-byte legacy PVR header (little-endian 32-bit fields: header size,
/// height, width, mipmap count 0, flags 0, data size, bits per pixel, four masks 0, tag 0, surface
/// count 1) followed by zeroed room for the data. Null for non-positive sizes or bit counts, or when
/// a size does not fit the header's 32-bit fields.
uint8_t* pvr_texture_create(int64_t width, int64_t height, int64_t min_width, int64_t min_height,
                            int32_t bits_per_pixel, bool mipmaps);
