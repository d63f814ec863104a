// data/data_image.h: bounds-checked reads and writes of the loaded data-file image.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the data file is little-endian and read in place");

// A region of the image: every reader gets one and checks each field
// against it before touching the bytes.
struct ImageRegion {
    uint8_t* image = nullptr;     // image start: every stored offset is relative to it
    uint32_t image_size = 0;
    uint32_t offset = 0;          // region start inside the image
    uint32_t length = 0;          // region length

    uint8_t* data() const { return image + offset; }
    // True when [at, at + size) lies inside the region (at is region-relative).
    bool has(uint64_t at, uint64_t size) const { return at <= length && size <= length - at; }
};

// True when [offset, offset + size) lies inside an image of image_size bytes.
inline bool image_has(uint32_t image_size, uint64_t offset, uint64_t size)
{
    return offset <= image_size && size <= image_size - offset;
}

inline uint32_t image_load_u32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int32_t image_load_i32(const uint8_t* p) { return static_cast<int32_t>(image_load_u32(p)); }

inline void image_store_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Reads the 32-bit word at region-relative offset at; false when it does not fit.
inline bool region_u32(const ImageRegion& r, uint64_t at, uint32_t& out)
{
    if (!r.has(at, 4)) return false;
    out = image_load_u32(r.data() + at);
    return true;
}

inline bool region_i32(const ImageRegion& r, uint64_t at, int32_t& out)
{
    uint32_t v;
    if (!region_u32(r, at, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The NUL-terminated text stored at image offset `offset`. Offset 0 gives a
// null text (true). False when the offset is outside the image or the text
// runs to the end of the image without its terminating zero.
inline bool image_text(const uint8_t* image, uint32_t image_size, uint32_t offset, const char*& out)
{
    out = nullptr;
    if (offset == 0) return true;
    if (offset >= image_size) return false;
    const void* nul = std::memchr(image + offset, 0, image_size - offset);
    if (!nul) return false;
    out = reinterpret_cast<const char*>(image + offset);
    return true;
}

inline bool region_text(const ImageRegion& r, uint32_t offset, const char*& out)
{
    return image_text(r.image, r.image_size, offset, out);
}

// The four letters of a chunk tag in reading order ("GEN8" -> 0x384E4547).
constexpr uint32_t chunk_tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Writes the tag's four letters and a terminating zero into out (5 bytes),
// replacing anything not printable by '?'.
inline void chunk_tag_text(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    out[4] = 0;
}
