// io/sha1.cpp: the SHA-1 message digest (RFC 3174).
//
// The 80 rounds are written out over a 16-word circular schedule, so a block needs no 80-word
// expansion; whole blocks are read from the input in place.
#include "io/sha1.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One round: `e` takes the new value and `b` its rotation; the callers rotate the roles of the
// five words instead of moving them, so every round stays in registers.
#define SHA1_ROUND(f, k, a, b, c, d, e, x)                 \
    do {                                                   \
        (e) += rotl((a), 5) + (f) + (k) + (x);             \
        (b) = rotl((b), 30);                               \
    } while (0)
// The message schedule over a circular window of 16 words.
#define SHA1_W(t) (w[(t) & 15] = rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Five rounds with the roles rotated back to where they started.
#define SHA1_FIVE(F, k, t, X)                                  \
    SHA1_ROUND(F(b, c, d), k, a, b, c, d, e, X(t));            \
    SHA1_ROUND(F(a, b, c), k, e, a, b, c, d, X((t) + 1));      \
    SHA1_ROUND(F(e, a, b), k, d, e, a, b, c, X((t) + 2));      \
    SHA1_ROUND(F(d, e, a), k, c, d, e, a, b, X((t) + 3));      \
    SHA1_ROUND(F(c, d, e), k, b, c, d, e, a, X((t) + 4))
#define SHA1_LOADED(t) w[(t)]

void transform(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 0, SHA1_LOADED);
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 5, SHA1_LOADED);
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 10, SHA1_LOADED);
    SHA1_ROUND(SHA1_CH(b, c, d), 0x5A827999u, a, b, c, d, e, w[15]);
    // Round 16 on: the roles continue from where round 15 left them (e, a, b, c, d).
    SHA1_ROUND(SHA1_CH(a, b, c), 0x5A827999u, e, a, b, c, d, SHA1_W(16));
    SHA1_ROUND(SHA1_CH(e, a, b), 0x5A827999u, d, e, a, b, c, SHA1_W(17));
    SHA1_ROUND(SHA1_CH(d, e, a), 0x5A827999u, c, d, e, a, b, SHA1_W(18));
    SHA1_ROUND(SHA1_CH(c, d, e), 0x5A827999u, b, c, d, e, a, SHA1_W(19));
    // Written out, so every schedule index is a constant and the window stays in registers.
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 20, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 25, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 30, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 35, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 40, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 45, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 50, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 55, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 60, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 65, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 70, SHA1_W);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 75, SHA1_W);
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#undef SHA1_ROUND
#undef SHA1_W
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
#undef SHA1_FIVE
#undef SHA1_LOADED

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
