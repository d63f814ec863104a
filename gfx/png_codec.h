// gfx/png_codec.h: PNG decoding to 32-bit RGBA through libpng, and PNG encoding of 32-bit pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

/// Largest picture any decoder makes, in pixels (1 GiB of RGBA): larger headers are refused.
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t(1) << 28;

/// Decodes into the shared decoder, which keeps the picture until png_decoder_free; a second call with
/// the same bytes returns that picture again without decoding. Pixels are R, G, B, A bytes, top row
/// first. Null, with both sizes -1, on malformed data. With `allow_downscale` the picture is halved
/// while the texture scale allows (g_texture_scale).
const uint32_t* png_decode_rgba(const uint8_t* data, size_t size, int* width, int* height, bool allow_downscale);
/// The same decode into `buffer` of `capacity` bytes; false when it fails or the picture does not fit.
bool png_decode_into(const uint8_t* data, size_t size, int* width, int* height, uint8_t* buffer, size_t capacity,
                     bool allow_downscale);
/// Reads only the header; frees the shared decoder.
bool png_read_size(const uint8_t* data, size_t size, int* width, int* height);
void png_decoder_free();

/// An 8-bit RGBA, non-interlaced PNG whose rows are the pixel words' bytes in memory order.
bool png_encode_rgba(const uint32_t* pixels, int width, int height, std::vector<uint8_t>& out);
/// Encodes and writes `name` inside the save folder, creating missing folders; false (logged) on failure.
bool png_save_file(const char* name, const uint32_t* pixels, int width, int height);
