// gfx/bitmap.h: Bitmap, a plain array of 32-bit pixel words with the operations the sprite and
// background stores need, and its saved record.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "gfx/pixel_memory.h"

class Image;
struct BinaryStream;

/// Versions of the saved record: 540 is written and read, 800 only read.
constexpr int BITMAP_RECORD_VERSION = 540;
constexpr int BITMAP_RECORD_VERSION_RAW = 800;

/// The allocator of pixel words: large arrays come from pixel_memory (huge pages), and a word made
/// by growing the array is left as it is (not cleared), so arrays that are written whole right away
/// are not cleared first.
template <class T>
struct PixelWordAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = PixelWordAllocator<U>;
    };
    PixelWordAllocator() = default;
    template <class U>
    PixelWordAllocator(const PixelWordAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        void* p = n <= SIZE_MAX / sizeof(T) ? pixel_memory_alloc(n * sizeof(T), false) : nullptr;
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    // Called by the standard containers through the allocator interface.
    void deallocate(T* p, size_t) noexcept { pixel_memory_free(p); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};
using PixelWords = std::vector<uint32_t, PixelWordAllocator<uint32_t>>;

/// Whether width x height words fit a bitmap (at least 1 x 1, at most INT32_MAX bytes of pixels).
inline bool bitmap_size_fits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && uint64_t(width) * uint64_t(height) * 4 <= uint64_t(INT32_MAX);
}

/// Pixels row by row, top row first, without padding. A word keeps alpha in bits 24 to 31 and the
/// three colour bytes in the byte order of its source; alpha 0 is transparent.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    virtual ~Bitmap() = default;

    /// Sizes below 1 become 1; every pixel opaque `colour` (0x00BBGGRR: red in byte 0, the order of
    /// decoded pictures and textures).
    void init_filled(int width, int height, uint32_t colour);
    /// Kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 and 5 the two axes from the middle;
    /// the colours are kept as init_filled keeps them.
    void init_gradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
    /// From a 24-bit or 32-bit image, opaque; `key` makes the bottom-left colour transparent and
    /// `smooth` then softens the edges. Other formats give an invalid bitmap.
    void init_from_image(const Image& image, bool key, bool smooth);
    /// From a 32-bit image with its alpha kept; other formats give an invalid bitmap.
    void init_from_image_keyed(const Image& image, bool key, bool smooth);
    void init_from_image_opt(const Image& image, bool key, bool smooth, bool keep_alpha);
    /// Sizes the bitmap for a decoder to write every pixel word of (R, G, B, A bytes) straight into
    /// it: the words are not cleared first. Null, with an invalid bitmap, for a size that cannot be had.
    uint32_t* allocate_for_decode(int width, int height);
    /// Finishes the words a decoder wrote as init_from_image_opt finishes a 32-bit image: without
    /// `keep_alpha` every pixel becomes opaque; `key` and `smooth` as there.
    void finish_decode(bool key, bool smooth, bool keep_alpha);
    void init_copy(const Bitmap& other);
    void assign(const Bitmap& other);
    /// The rectangle of `other` at (x, y), width x height; invalid unless `other` is valid and the
    /// rectangle is not empty and lies inside it. `other` may be this bitmap (a crop).
    void init_sub(const Bitmap& other, int x, int y, int width, int height);
    /// Reads a saved record at the stream's position, which ends after it. Version 540: int32 540,
    /// int32 valid, then when valid int32 width, int32 height and a compressed block of the pixel
    /// bytes; version 800: int32 800, int32 width, int32 height, int32 length and that many pixel
    /// bytes. Any other version, valid 0, or a block that does not hold width x height x 4 bytes
    /// gives an invalid bitmap.
    void init_from_stream(BinaryStream& stream);
    /// Writes the version-540 record at the stream's position. False when the pixels cannot be
    /// stored: the record then says "invalid" (when even that fits), so what follows still reads.
    bool save_to_stream(BinaryStream& stream) const;

    void resize(int width, int height);
    void apply_alpha_mask(const Bitmap& other);
    /// Every pixel's alpha becomes `alpha`; the colour bytes stay.
    void set_alpha(uint8_t alpha);
    /// {left, top, right, bottom} of the opaque pixels; inverted when there are none, zeros when invalid.
    std::array<int, 4> opaque_bounds() const;
    /// A new 24-bit image of bytes 0, 1 and 2 of each word, or null when invalid.
    Image* to_image24() const;
    /// A new 32-bit image of the words' four bytes, or null when invalid.
    Image* to_image32() const;
    /// Writes an 8-bit RGBA PNG of the words' bytes in memory order to the plain path `path` (no
    /// save-folder mapping); the file is replaced only once written whole. False (logged) on failure.
    bool save_png(const char* path) const;
    void clear();

    bool valid() const { return m_valid; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t size() const { return m_pixels.size() * 4; }
    uint32_t* pixels() { return m_pixels.data(); }
    const uint32_t* pixels() const { return m_pixels.data(); }

private:
    bool allocate(int width, int height);
    void apply_key();
    void apply_smoothing();

    bool m_valid = false;
    int m_width = 0, m_height = 0;
    PixelWords m_pixels;
};
