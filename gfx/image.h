// gfx/image.h: typed pixel buffers laid out like a BMP file (Image), the holder of one decoded 32-bit
// picture (DibImage), and the BMP reader.
#pragma once
#include <cstddef>
#include <cstdint>

enum ImageFormat : int {
    IMAGE_1BIT = 1, IMAGE_4BIT = 2, IMAGE_8BIT = 3, IMAGE_15BIT = 4, IMAGE_16BIT = 5, IMAGE_24BIT = 6, IMAGE_32BIT = 7,
};

/// Size of the header kept at the start of every block: the BMP file header without "BM" and a
/// 40-byte information header. Blocks built in memory store their pixels right after it.
constexpr int IMAGE_HEADER_BYTES = 52;

class ImageBase {
public:
    virtual ~ImageBase() = default;
};

/// A picture in one of seven formats. The block is a BMP file without its first two bytes; rows are
/// stored top row first. Images built in memory have unpadded rows; images read from BMP files keep
/// the file's rows, padded to a multiple of 4 bytes.
class Image : public ImageBase {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() override;

    virtual void set_width(int width);
    virtual int width() const { return m_width; }
    virtual void set_height(int height);
    virtual int height() const { return m_height; }
    virtual void set_format(int format);
    virtual int format() const { return m_format; }
    /// Row `row` of the pixels (allocating an unpadded block when there is none yet); `out_row` and
    /// `out_pitch` receive the row pointer and the row length. Null for a row outside the picture.
    virtual uint8_t* lock(int row, uint8_t** out_row, int* out_pitch);
    virtual void unlock() {}
    virtual void copy_from(const Image& other);
    /// Frees the block.
    virtual void clear();
    /// Takes a block built in memory (52-byte header, 32-bit pixels right after it).
    virtual void attach32(uint8_t* block, size_t block_size, int width, int height);
    /// Reads a BMP file from memory: false (and an empty image) when it is not one or does not fit.
    virtual bool load_bmp(const uint8_t* data, size_t size);

    const uint8_t* block() const { return m_block; }
    size_t block_size() const { return m_block_size; }
    uint8_t* pixels() const { return m_block ? m_block + m_pixel_offset : nullptr; }
    int pitch() const { return m_pitch; }

private:
    void recompute_pitch();
    bool expand_palette(const uint8_t* palette, int colours);

    uint8_t* m_block = nullptr;
    size_t m_block_size = 0;
    size_t m_pixel_offset = 0;
    int m_format = IMAGE_32BIT;
    int m_width = 0, m_height = 0;
    int m_pitch = 0;
};

class DibImageBase {
public:
    virtual ~DibImageBase() = default;
};

/// One 32-bit picture built from decoded pixels.
class DibImage : public DibImageBase {
public:
    DibImage(const uint32_t* pixels, int width, int height);
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;
    ~DibImage() override;
    /// A new 32-bit Image holding a copy of picture `index`; null for an index past the pictures.
    Image* to_image(int index) const;
    int count() const { return m_count; }

private:
    uint8_t* m_block = nullptr;
    size_t m_block_size = 0;
    int m_width = 0, m_height = 0;
    int m_count = 0;
};

Image* image_new();
/// Null when the sizes are below 1 or the picture would not fit in memory.
DibImage* dib_image_new(const uint32_t* pixels, int width, int height);
/// Writes the 52-byte header of a block built in memory.
void image_write_header(uint8_t* block, size_t block_size, int width, int height, int bits);
