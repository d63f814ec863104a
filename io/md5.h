// io/md5.h: the MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint64_t bit_count = 0;
    uint32_t state[4] = {};
    uint8_t block[64] = {};
    uint8_t digest[16] = {};
};

void md5_init(Md5Context& c);
void md5_update(Md5Context& c, const void* bytes, size_t count);
/// Pads, finishes and answers the 16-byte digest (also kept in `c.digest`).
const uint8_t* md5_final(Md5Context& c);
