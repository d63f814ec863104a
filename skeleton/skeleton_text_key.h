// skeleton/skeleton_text_key.h: the running-key byte transform that scrambles the skeleton and atlas
// texts of a sprite record's skeleton block.
//
// A 32-bit key steps as key = key x 1664525 + 1013904223 before each byte, and the byte is XORed with
// the key's top byte. Applying the transform twice gives the text back, so the data-file writer and
// the loader share this one function.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SKELETON_TEXT_KEY = 0x2D9A3C71u;

inline void skeleton_text_transform(uint8_t* bytes, size_t length)
{
    uint32_t key = SKELETON_TEXT_KEY;
    for (size_t i = 0; i < length; ++i) {
        key = key * 1664525u + 1013904223u;
        bytes[i] = uint8_t(bytes[i] ^ (key >> 24));
    }
}
