// gfx/gif_decoder.h: decoding the first frame of a GIF from memory to 32-bit RGBA through giflib.
#pragma once
#include <cstddef>
#include <cstdint>

/// A new array of the logical screen's width x height pixels (R, G, B, A bytes; the caller frees it
/// with free) holding the first frame at its offset, its transparent index with alpha 0; null on
/// malformed data.
uint32_t* gif_decode_rgba(const uint8_t* data, size_t size, int* width, int* height);
