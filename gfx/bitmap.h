// gfx/bitmap.h: Bitmap, a plain array of 32-bit pixel words with the operations the sprite and
// background stores need.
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

/// Pixels row by row, top row first, without padding. A word keeps alpha in bits 24 to 31 and the
/// three colour bytes in the byte order of its source; alpha 0 is transparent.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    virtual ~Bitmap() = default;

    /// Sizes below 1 become 1; every pixel opaque `colour` (0x00BBGGRR, stored with red in bits 16 to 23).
    void init_filled(int width, int height, uint32_t colour);
    /// Kinds 0 horizontal, 1 vertical, 2 rectangle, 3 ellipse, 4 and 5 the two axes from the middle.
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

    void resize(int width, int height);
    void apply_alpha_mask(const Bitmap& other);
    /// {left, top, right, bottom} of the opaque pixels; inverted when there are none, zeros when invalid.
    std::array<int, 4> opaque_bounds() const;
    Image* to_image32() const;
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
