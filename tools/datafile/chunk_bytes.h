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
    if (at + 4 > b.size()) b.resize(at + 4, 0);
    std::memcpy(b.data() + at, &v, 4);
}

inline void append_u32(std::vector<uint8_t>& b, uint32_t v) { put_u32(b, uint32_t(b.size()), v); }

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
