// runtime/hash.h: the two 32-bit hash functions (a byte range and a zero-terminated text).
//
// Both are MurmurHash3 in its x86 32-bit form with seed 0, so hash_text32(t) equals
// hash_bytes32(t, strlen(t)). The reliable-datagram check hashes with hash_bytes32: both ends of a
// link must keep this function.
#pragma once
#include <cstddef>
#include <cstdint>

/// 32-bit hash of `count` bytes (null with count 0 is allowed).
uint32_t hash_bytes32(const void* bytes, size_t count);
/// 32-bit hash of the bytes of a zero-terminated text, without its zero; null hashes like the empty text.
uint32_t hash_text32(const char* text);
