// io/sha1.cpp: the SHA-1 message digest (RFC 3174).
//
// The 80 rounds run over a 16-word circular schedule, so a block needs no 80-word expansion;
// whole blocks are read from the input in place.
#include "io/sha1.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    auto schedule = [&w](int t) {
        uint32_t v = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = v;
        return v;
    };
    auto round = [&](uint32_t f, uint32_t k, uint32_t x) {
        const uint32_t t = rotl(a, 5) + f + e + k + x;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    };
    for (int t = 0; t < 16; ++t) round((b & c) | (~b & d), 0x5A827999, w[t]);
    for (int t = 16; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999, schedule(t));
    for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
    for (int t = 40; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, schedule(t));
    for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6, schedule(t));
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void sha1_reset(Sha1Context& c)
{
    c = Sha1Context{};
    c.digest[0] = 0x67452301;
    c.digest[1] = 0xEFCDAB89;
    c.digest[2] = 0x98BADCFE;
    c.digest[3] = 0x10325476;
    c.digest[4] = 0xC3D2E1F0;
}

void sha1_input(Sha1Context& c, const void* bytes, size_t count)
{
    if (count == 0) return;
    if (c.computed || c.corrupted || count > (UINT64_MAX - c.length_bits) / 8) {
        c.corrupted = true;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    c.length_bits += uint64_t(count) * 8;
    if (c.block_index > 0) {
        const size_t fill = 64 - c.block_index;
        if (count < fill) {
            std::memcpy(c.block + c.block_index, in, count);
            c.block_index += uint32_t(count);
            return;
        }
        std::memcpy(c.block + c.block_index, in, fill);
        transform(c.digest, c.block);
        in += fill;
        count -= fill;
        c.block_index = 0;
    }
    for (; count >= 64; in += 64, count -= 64) transform(c.digest, in);
    std::memcpy(c.block, in, count);
    c.block_index = uint32_t(count);
}

bool sha1_result(Sha1Context& c)
{
    if (c.corrupted) return false;
    if (c.computed) return true;
    // 0x80, zeros up to 56 bytes into a block, then the length in bits, most significant first.
    c.block[c.block_index++] = 0x80;
    if (c.block_index > 56) {
        std::memset(c.block + c.block_index, 0, 64 - c.block_index);
        transform(c.digest, c.block);
        c.block_index = 0;
    }
    std::memset(c.block + c.block_index, 0, 56 - c.block_index);
    for (int i = 0; i < 8; ++i) c.block[56 + i] = uint8_t(c.length_bits >> (56 - 8 * i));
    transform(c.digest, c.block);
    // The message is no longer kept once the digest is made.
    std::memset(c.block, 0, sizeof c.block);
    c.block_index = 0;
    c.computed = true;
    return true;
}

void sha1_digest_bytes(const Sha1Context& c, uint8_t out[20])
{
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(c.digest[i] >> (24 - 8 * k));
}
