// gfx/etc1_decoder.h: software decoding of ETC1 block-compressed textures to 32-bit pixels.
#pragma once
#include <cstddef>
#include <cstdint>

/// Bytes of ETC1 data for a width x height image: one 8-byte block per 4 x 4 pixels, the image
/// padded up to whole blocks. 0 for non-positive sizes.
uint64_t etc1_data_size(int32_t width, int32_t height);

/// Decodes width x height pixels (R, G, B, A bytes, row-major, no padding) from ETC1 blocks stored
/// row-major. Blocks that reach past the image are decoded whole and only their visible pixels
/// written. Answers the number of compressed bytes read; 0 (nothing written) for non-positive
/// sizes or when `size` holds fewer bytes than the image needs. `mode` is not used: ETC1 has one
/// way of storing its blocks.
uint64_t etc1_decompress(const uint8_t* data, size_t size, int32_t width, int32_t height, uint8_t* out,
                         int32_t mode = 0);

/// Decodes one 8-byte block to 16 pixels (R, G, B, A bytes, row-major 4 x 4).
void etc1_decode_block(const uint8_t* block, uint8_t* pixels);
