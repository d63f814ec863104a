// gfx/jpeg_decoder.h: JPEG decoding from memory to 32-bit RGBA through libjpeg.
#pragma once
#include <cstddef>
#include <cstdint>

/// A new array of width x height pixels (R, G, B, A bytes; the caller frees it with free), or null for
/// data libjpeg cannot decode. Never ends the process.
uint32_t* jpeg_decode_rgba(const uint8_t* data, size_t size, int* width, int* height);
/// The picture's size from its header alone; false for data that is not a JPEG libjpeg can read.
bool jpeg_read_size(const uint8_t* data, size_t size, int* width, int* height);
/// Decodes into `buffer` of `capacity` bytes (width x height x 4 R, G, B, A bytes, rows unpadded);
/// false when the data cannot be decoded or the picture does not fit.
bool jpeg_decode_into(const uint8_t* data, size_t size, int* width, int* height, uint8_t* buffer, size_t capacity);
