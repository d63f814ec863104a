// runtime/hash.cpp: MurmurHash3 (x86, 32-bit, seed 0) over byte ranges and zero-terminated texts.
#include "runtime/hash.h"

#include <cstring>

namespace {

// r must lie between 1 and 31, as a shift by 32 bits is undefined; the callers pass 13 and 15.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

uint32_t hash_bytes32(const void* bytes, size_t count)
{
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    // A count of 11 gives two blocks and a tail of three bytes starting at offset 8.
    const size_t blocks = count / 4;
    constexpr uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
    uint32_t h = 0;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, data + i * 4, 4);  // little-endian host: the published block order
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // The cases fall through to gather the tail in little-endian order: bytes 1, 2, 3 give
    // 0x030201. With no tail, h is left alone.
    switch (count & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
    }
    // Mixing in the length separates inputs the steps above cannot: one zero byte and two zero
    // bytes both leave h at 0 until here.
    h ^= uint32_t(count);
    return fmix32(h);
}

uint32_t hash_text32(const char* text)
{
    if (!text) return hash_bytes32(nullptr, 0);
    return hash_bytes32(text, std::strlen(text));
}
