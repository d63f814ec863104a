// io/sha1.h: the SHA-1 message digest (RFC 3174).
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t digest[5] = {};     ///< the five digest words once computed
    uint64_t length_bits = 0;    ///< message length so far
    uint32_t block_index = 0;    ///< bytes waiting in `block`
    uint8_t block[64] = {};
    bool computed = false;       ///< padded and finished: further input corrupts
    bool corrupted = false;      ///< input after the result, or a message of 2^64 bits or more
};

void sha1_reset(Sha1Context& c);
void sha1_input(Sha1Context& c, const void* bytes, size_t count);
/// Pads once and keeps the five words in `c.digest`; false when the context is corrupted.
bool sha1_result(Sha1Context& c);
/// The 20 digest bytes, each word most significant byte first (after `sha1_result`).
void sha1_digest_bytes(const Sha1Context& c, uint8_t out[20]);
