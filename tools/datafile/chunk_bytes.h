// tools/datafile/chunk_bytes.h: little-endian words and texts appended to or written into a chunk
// the writer is building.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace datafile {

/// Writes a 32-bit word at `at`, growing the chunk (with zeros) when it is shorter.
inline void put_u32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    if (at + 4 > b.size()) b.resize(at + 4);  // new bytes are zeros
    std::memcpy(b.data() + at, &v, 4);
}

/// Appends `n` bytes. (Growing by resize and copying in keeps GCC 12's optimiser from warning
/// about a copy into a vector it takes to be empty.)
inline void append_bytes(std::vector<uint8_t>& b, const void* bytes, size_t n)
{
    if (n == 0) return;
    const size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, bytes, n);
}

inline void append_u32(std::vector<uint8_t>& b, uint32_t v) { append_bytes(b, &v, 4); }

inline void append_f32(std::vector<uint8_t>& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    append_u32(b, v);
}

/// The text, its terminating zero, then zeros up to the next 4-byte boundary.
inline void append_text(std::vector<uint8_t>& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
}

}  // namespace datafile
