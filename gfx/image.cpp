// gfx/image.cpp: Image and DibImage, and reading BMP files into an Image.
//
// Every size, offset and palette index taken from a BMP file is checked against the file before use:
// a file whose header, palette or rows do not fit is refused, and a pixel whose palette index lies past
// the palette reads as opaque black.
#include "gfx/image.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/gfx_log.h"

namespace {

// Holds pictures as one heap block laid out like a BMP file without its first two letters, so
// load_bmp takes 2 off the file's pixel offset. An Image gets its block from the first lock, from
// a copy, from attach32 or from load_bmp, and rows are then addressed by pixel offset and pitch,
// top row first. A DibImage keeps one 32-bit block made from the caller's pixels and gives out
// independent Images of it. Blocks are released with free, so they have to come from the malloc
// family.
uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Works byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters: 0x11223344 is stored as 44 33 22 11.
void write_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void write_u16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

int bits_of_format(int format)
{
    // Entry 0 is not read: a format outside 1 to 7 counts as 32 bits.
    static const int BITS[] = {32, 1, 4, 8, 16, 16, 24, 32};
    return format >= 1 && format <= 7 ? BITS[format] : 32;
}

int format_of_bits(int bits)
{
    switch (bits) {
    case 1: return IMAGE_1BIT;
    case 4: return IMAGE_4BIT;
    case 8: return IMAGE_8BIT;
    case 15: return IMAGE_15BIT;
    case 16: return IMAGE_16BIT;
    case 24: return IMAGE_24BIT;
    // An unlisted depth is treated as 32-bit, and load_bmp then measures the rows at 32 bits per
    // pixel, not at the depth the file names.
    default: return IMAGE_32BIT;
    }
}

// Offsets inside a block (the BMP file without "BM").
constexpr size_t OFF_FILE_SIZE = 0, OFF_PIXEL_OFFSET = 8, OFF_HEADER_SIZE = 12, OFF_WIDTH = 16, OFF_HEIGHT = 20,
                 OFF_PLANES = 24, OFF_BITS = 26, OFF_IMAGE_SIZE = 32, OFF_COLOURS_USED = 44;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;

}  // namespace

void image_write_header(uint8_t* block, size_t block_size, int width, int height, int bits)
{
    // The block must hold at least IMAGE_HEADER_BYTES. Fields not written below stay 0, and the
    // pixels after the header are not touched.
    std::memset(block, 0, IMAGE_HEADER_BYTES);
    // The file size also counts the two letters that the block leaves out.
    write_u32(block + OFF_FILE_SIZE, uint32_t(block_size + 2));
    write_u32(block + OFF_PIXEL_OFFSET, IMAGE_HEADER_BYTES);
    write_u32(block + OFF_HEADER_SIZE, INFO_HEADER_BYTES);
    write_u32(block + OFF_WIDTH, uint32_t(width));
    write_u32(block + OFF_HEIGHT, uint32_t(height));
    write_u16(block + OFF_PLANES, 1);
    write_u16(block + OFF_BITS, uint16_t(bits));
    write_u32(block + OFF_IMAGE_SIZE, uint32_t(block_size - IMAGE_HEADER_BYTES));
}

// ---- Image ----

Image::~Image() { std::free(m_block); }

Image* image_new() { return new Image; }

void Image::recompute_pitch()
{
    // Rows of images built in memory carry no padding.
    static const int NUM[] = {4, 1, 1, 1, 2, 2, 3, 4}, DEN[] = {1, 8, 2, 1, 1, 1, 1, 1};
    const int f = m_format >= 1 && m_format <= 7 ? m_format : 0;
    // Multiplies in 64 bits before dividing. A 24-bit row of 10 pixels gives 10 * 3 / 1 = 30
    // bytes, where load_bmp would use the file's padded 32.
    m_pitch = int(int64_t(m_width) * NUM[f] / DEN[f]);
}

// Sizes and format belong before the first lock: changing them alters the pitch or row count, but
// a block that already exists keeps its size.
void Image::set_width(int width)
{
    m_width = width < 0 ? 0 : width;
    recompute_pitch();
}

void Image::set_height(int height)
{
    m_height = height < 0 ? 0 : height;
}

void Image::set_format(int format)
{
    m_format = format;
    recompute_pitch();
}

// The first call allocates a zeroed block from the current size and format; later calls reuse
// whatever block is there, loaded and attached ones included. A row out of range gives null but
// still allocates and reports the pitch. If the allocation fails, the two outputs are left
// unwritten.
uint8_t* Image::lock(int row, uint8_t** out_row, int* out_pitch)
{
    if (!m_block) {
        const size_t bytes = size_t(m_pitch) * size_t(m_height) + IMAGE_HEADER_BYTES;
        m_block = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!m_block) return nullptr;
        m_block_size = bytes;
        m_pixel_offset = IMAGE_HEADER_BYTES;
        image_write_header(m_block, bytes, m_width, m_height, bits_of_format(m_format));
    }
    uint8_t* p = nullptr;
    if (row >= 0 && row < m_height) p = m_block + m_pixel_offset + size_t(row) * size_t(m_pitch);
    if (out_row) *out_row = p;
    if (out_pitch) *out_pitch = m_pitch;
    return p;
}

void Image::copy_from(const Image& other)
{
    // Without this test, clear would free the very block that is to be copied.
    if (&other == this) return;
    clear();
    m_format = other.m_format;
    m_width = other.m_width;
    m_height = other.m_height;
    m_pitch = other.m_pitch;
    if (other.m_block) {
        m_block = static_cast<uint8_t*>(std::malloc(other.m_block_size));
        // If this allocation fails, the sizes are kept without a block, and the next lock starts
        // with zeroed pixels.
        if (m_block) {
            std::memcpy(m_block, other.m_block, other.m_block_size);
            m_block_size = other.m_block_size;
            m_pixel_offset = other.m_pixel_offset;
        }
    }
}

// Size, format and pitch survive, so a later lock allocates a fresh block of the same shape.
void Image::clear()
{
    std::free(m_block);
    m_block = nullptr;
    m_block_size = 0;
    m_pixel_offset = 0;
}

// Takes ownership of the block, which must be a malloc block other than the current one, as clear
// frees that first. Nothing is checked here: the caller guarantees IMAGE_HEADER_BYTES plus width *
// height * 4 bytes, with the pixels directly after the header.
void Image::attach32(uint8_t* block, size_t block_size, int width, int height)
{
    clear();
    m_block = block;
    m_block_size = block_size;
    m_pixel_offset = IMAGE_HEADER_BYTES;
    m_format = IMAGE_32BIT;
    m_width = width;
    m_height = height;
    recompute_pitch();
}

bool Image::load_bmp(const uint8_t* data, size_t size)
{
    // The old picture goes before the new data is looked at, so a file refused by the checks below
    // leaves an empty 0 x 0 image.
    clear();
    m_width = m_height = 0;
    m_format = IMAGE_32BIT;
    recompute_pitch();
    if (!data || size < 2 || data[0] != 'B' || data[1] != 'M') return false;
    const uint8_t* b = data + 2;
    const size_t bsize = size - 2;
    auto refuse = [&](const char* why) {
        gfx_log_debug("BMP refused: %s", why);
        return false;
    };
    if (bsize < IMAGE_HEADER_BYTES) return refuse("the header does not fit");
    const uint32_t header_size = read_u32(b + OFF_HEADER_SIZE);
    const int32_t width = int32_t(read_u32(b + OFF_WIDTH));
    const int32_t height = int32_t(read_u32(b + OFF_HEIGHT));
    const int bits = read_u16(b + OFF_BITS);
    const uint32_t pixel_offset = read_u32(b + OFF_PIXEL_OFFSET);
    if (header_size < INFO_HEADER_BYTES || header_size > bsize - 12) return refuse("bad information header size");
    // BMP marks top-down rows with a negative height; those files are refused, as the row swap
    // below assumes bottom-up order.
    if (width < 1 || height < 1) return refuse("the sizes are not positive");
    const int format = format_of_bits(bits);
    // Rows in the file are padded to a multiple of 4 bytes.
    const uint64_t row_bytes = (uint64_t(width) * uint64_t(bits_of_format(format)) + 31) / 32 * 4;
    // Cannot wrap: even the largest width and height give (2^31 - 1)^2 * 4 bytes, just under 2^64.
    const uint64_t pixel_bytes = row_bytes * uint64_t(height);
    if (pixel_offset < 2 || pixel_offset - 2 < 12 + header_size) return refuse("the pixel data overlaps the header");
    // The order matters: pixel_bytes is known to be at most bsize before it is subtracted. The row
    // limit lets the pitch fit an int.
    if (row_bytes > uint64_t(INT32_MAX) || pixel_bytes > bsize || pixel_offset - 2 > bsize - pixel_bytes)
        return refuse("the rows do not fit the file");
    // The palette of an 8-bit image: the colours it says it uses, 256 when it says 0.
    const uint8_t* palette = nullptr;
    int colours = 0;
    if (format == IMAGE_8BIT) {
        const uint32_t used = read_u32(b + OFF_COLOURS_USED);
        // Indices are one byte, so a larger claimed count is cut to 256.
        colours = used == 0 || used > 256 ? 256 : int(used);
        const size_t start = 12 + size_t(header_size);
        if (start + size_t(colours) * 4 > bsize) return refuse("the palette does not fit the file");
        palette = b + start;
    }

    m_block = static_cast<uint8_t*>(std::malloc(bsize));
    if (!m_block) return refuse("out of memory");
    // The whole rest of the file is copied, header and palette included, so offsets checked
    // against b hold in the block too.
    std::memcpy(m_block, b, bsize);
    m_block_size = bsize;
    m_pixel_offset = pixel_offset - 2;
    m_width = width;
    m_height = height;
    m_format = format;
    m_pitch = int(row_bytes);
    // The file stores the bottom row first: swap the rows in place so the top row comes first.
    uint8_t* px = m_block + m_pixel_offset;
    // With an odd height the middle row stays: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = px + size_t(y) * row_bytes;
        uint8_t* c = px + size_t(height - 1 - y) * row_bytes;
        for (uint64_t i = 0; i < row_bytes; ++i) {
            const uint8_t t = a[i];
            a[i] = c[i];
            c[i] = t;
        }
    }
    if (format == IMAGE_8BIT) {
        // The palette now lies inside our own copy of the block.
        const size_t palette_at = size_t(palette - b);
        // On success this frees the block that the palette argument points into. Other depths skip
        // it and keep the file's depth and padded pitch.
        if (!expand_palette(m_block + palette_at, colours)) {
            clear();
            return refuse("out of memory");
        }
    }
    return true;
}

// Replaces an 8-bit block by a 32-bit one: every index becomes its palette entry, opaque.
bool Image::expand_palette(const uint8_t* palette, int colours)
{
    const size_t pixels = size_t(m_width) * size_t(m_height);
    const size_t bytes = IMAGE_HEADER_BYTES + pixels * 4;
    auto* out = static_cast<uint8_t*>(std::malloc(bytes));
    if (!out) return false;
    std::memcpy(out, m_block, IMAGE_HEADER_BYTES);
    write_u16(out + OFF_BITS, 32);
    write_u32(out + OFF_PIXEL_OFFSET, IMAGE_HEADER_BYTES);
    write_u32(out + OFF_FILE_SIZE, uint32_t(bytes + 2));
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + size_t(i) * 4;
        // Entries are stored blue, green, red and a fourth byte that is ignored: 10 20 30 00 (hex)
        // becomes 0xFF302010. Entries from colours on are not read, since they may lie past the
        // block.
        table[i] = i < colours ? OPAQUE_BLACK | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0] : OPAQUE_BLACK;
    }
    const uint8_t* src = m_block + m_pixel_offset;
    uint8_t* dst = out + IMAGE_HEADER_BYTES;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* row = src + size_t(y) * size_t(m_pitch);
        for (int x = 0; x < m_width; ++x) write_u32(dst + (size_t(y) * size_t(m_width) + size_t(x)) * 4, table[row[x]]);
    }
    // Freed only now, because src and palette both point into the old block.
    std::free(m_block);
    m_block = out;
    m_block_size = bytes;
    m_pixel_offset = IMAGE_HEADER_BYTES;
    m_format = IMAGE_32BIT;
    m_pitch = m_width * 4;
    return true;
}

// ---- DibImage ----

DibImage::DibImage(const uint32_t* pixels, int width, int height)
{
    // Each early return leaves the object without a picture, which dib_image_new recognises by a
    // count of 0; the count is therefore set last.
    if (!pixels || width < 1 || height < 1) return;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4 + IMAGE_HEADER_BYTES;
    // A 32768 x 16384 picture already needs 2^31 bytes for its pixels and is refused.
    if (bytes > uint64_t(INT32_MAX)) return;
    m_block = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!m_block) return;
    m_block_size = size_t(bytes);
    image_write_header(m_block, m_block_size, width, height, 32);
    std::memcpy(m_block + IMAGE_HEADER_BYTES, pixels, size_t(bytes) - IMAGE_HEADER_BYTES);
    m_width = width;
    m_height = height;
    m_count = 1;
}

DibImage::~DibImage() { std::free(m_block); }

DibImage* dib_image_new(const uint32_t* pixels, int width, int height)
{
    auto* d = new DibImage(pixels, width, height);
    if (d->count() == 0) {
        delete d;
        return nullptr;
    }
    return d;
}

Image* DibImage::to_image(int index) const
{
    if (index < 0 || index >= m_count || !m_block) return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(m_block_size));
    if (!copy) return nullptr;
    // Each Image gets its own copy, so it can be changed or outlive this object without either
    // affecting the other.
    std::memcpy(copy, m_block, m_block_size);
    Image* image = image_new();
    image->attach32(copy, m_block_size, m_width, m_height);
    return image;
}
