// gfx/jpeg_decoder.h: JPEG decoding from memory to 32-bit RGBA through libjpeg.
#pragma once
#include <cstddef>
#include <cstdint>

/// A new array of width x height pixels (R, G, B, A bytes; the caller frees it with free), or null for
/// data libjpeg cannot decode. Never ends the process.
uint32_t* jpeg_decode_rgba(const uint8_t* data, size_t size, int* width, int* height);
