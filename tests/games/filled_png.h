// tests/games/filled_png.h: the bytes of a PNG picture of one colour, for the sprite files of the
// whole-game tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/png_codec.h"

/// A `width` x `height` PNG of one colour (R, G, B, A bytes in memory order), for a `sprite`
/// statement's file.
inline std::string png_filled(int width, int height, uint32_t rgba_word)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), rgba_word);
    std::vector<uint8_t> out;
    png_encode_rgba(pixels.data(), width, height, out);
    return std::string(out.begin(), out.end());
}
