// gfx/pvrtc_decoder.h: software decoding of PVRTC block-compressed textures (2 and 4 bits per
// pixel) to 32-bit pixels.
//
// Sub-modes of the 2-bit interpolated blocks (horizontal-only or vertical-only averaging) are not
// decoded: every interpolated pixel takes the mean of its four neighbours.
#pragma once
#include <cstddef>
#include <cstdint>

/// Bytes of PVRTC data for a width x height image: 8 bytes per block over a grid of at least 2 x 2
/// blocks (8 x 4 pixels each in 2-bit mode, 4 x 4 in 4-bit mode). 0 unless both sizes are powers
/// of two.
uint64_t pvrtc_data_size(int32_t width, int32_t height, bool two_bit);

/// Decodes width x height pixels (R, G, B, A bytes, row-major, no padding) with wrap-around
/// addressing; the blocks are stored in Morton order over the block grid. False, and nothing
/// written, unless both sizes are powers of two and `size` holds the whole block grid.
bool pvrtc_decompress(const uint8_t* data, size_t size, bool two_bit, int32_t width, int32_t height, uint8_t* out);
