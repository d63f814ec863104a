// gfx/bitmap.cpp: Bitmap operations: fills, gradients, conversion from images with colour keys and
// edge smoothing, copies, resizing, masks, bounds, images, saved records and PNG files.
#include "gfx/bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx/gfx_log.h"
#include "gfx/image.h"
#include "gfx/png_codec.h"
#include "io/binary_stream.h"
#include "io/file_open.h"
#include "io/stream_compression.h"

namespace {

// Keeps a picture as one tightly packed array of 32-bit words, red in the low byte and alpha in
// the high one, and converts it to and from images, stream records and PNG data. The ways of
// filling a bitmap first empty it or build the new words aside, and set the valid flag once the
// pixels have memory; a failed fill leaves an empty, invalid bitmap. Colour keying marks pixels
// transparent, and smoothing then thins the alpha around them, so that order matters. Decoders may
// write straight into the array between allocate_for_decode and finish_decode.
constexpr uint32_t ALPHA_MASK = 0xFF000000u;
constexpr uint32_t COLOUR_MASK = 0x00FFFFFFu;
// Alpha taken from a pixel for each transparent neighbour. From 255, one neighbour leaves 223 and
// seven leave 31; an eighth changes nothing because 31 is below the step, so an opaque pixel
// cannot reach 0.
constexpr uint32_t SMOOTH_STEP = 32;

// A colour 0x00BBGGRR as an opaque pixel word: red in byte 0, as the picture decoders and the
// textures keep it.
uint32_t opaque_word(uint32_t c) { return ALPHA_MASK | (c & COLOUR_MASK); }

// Each of the three low bytes mixed as c1 (1 - t) + c2 t, rounded to the nearest integer.
uint32_t lerp_colour(uint32_t c1, uint32_t c2, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = double((c1 >> shift) & 0xFF), b = double((c2 >> shift) & 0xFF);
        // In the default rounding mode halves go to the even number: 0 and 255 at t = 0.5 give
        // 127.5, stored as 128. The result's high byte stays 0.
        long v = std::lrint(a * (1.0 - t) + b * t);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= uint32_t(v) << shift;
    }
    return out;
}

// The next `length` bytes of the stream (fewer when it holds fewer; none for length <= 0), passed
// over. A compressed block of length 0 would name the whole stream, which never begins with the
// zlib stream of a record's pixels, so it reads as empty here.
struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
ByteSpan take_block(BinaryStream& s, int32_t length)
{
    ByteSpan span;
    const int64_t left = stream_bytes_left(s);
    // A length of 100 with 40 bytes left gives 40, and a negative length gives 0.
    const int64_t n = std::clamp<int64_t>(length, 0, left);
    // The span points into the stream's own bytes, so it must be used while they are still there.
    if (n > 0) span = {s.data + s.position, size_t(n)};
    s.position += n;
    return span;
}

// Inflates a zlib stream that must hold exactly `expected` bytes (a multiple of 4) into `out`;
// filler after the zlib stream is ignored. The words grow only as inflated data arrives, so a
// record that claims a huge picture costs no more memory than its data really holds.
bool inflate_exact(ByteSpan in, PixelWords& out, size_t expected)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data);
    z.avail_in = uInt(in.size);
    size_t filled = 0;
    uint8_t spare = 0;
    // The loop goes on while inflate reports Z_OK; a finished stream, damaged data or lack of
    // progress ends it.
    int r = Z_OK;
    try {
        while (r == Z_OK) {
            const bool full = filled == expected;
            if (full) {
                // One byte of room past the picture: output there shows a block that holds too much.
                z.next_out = &spare;
                z.avail_out = 1;
            } else {
                // Room starts at up to 16384 words (64 KiB) and doubles, capped at the picture: a
                // 10 x 10 picture expects 400 bytes and gets 100 words at once.
                if (filled == out.size() * 4)
                    out.resize(std::min(expected / 4, std::max<size_t>(16384, out.size() * 2)));
                z.next_out = reinterpret_cast<Bytef*>(out.data()) + filled;
                z.avail_out = uInt(out.size() * 4 - filled);
            }
            const uInt room = z.avail_out;
            r = inflate(&z, Z_NO_FLUSH);
            // A full picture still needs another call so that inflate can reach the stream's end;
            // a byte landing in `spare` during it means too much data.
            if (full && z.avail_out != room) r = Z_DATA_ERROR;
            if (!full) filled += room - z.avail_out;
        }
    } catch (const std::bad_alloc&) {
        // Caught here so that inflateEnd below still releases zlib's state.
        r = Z_MEM_ERROR;
    }
    inflateEnd(&z);
    // Z_BUF_ERROR ends the loop too: the data ended inside the zlib stream.
    return r == Z_STREAM_END && filled == expected;
}

// A new image of `format` and width x height whose rows `fill(row, words, width)` writes from the
// rows of `words`; null when a row cannot be had.
template <class FillRow>
Image* image_from_rows(const uint32_t* words, int width, int height, int format, FillRow fill)
{
    Image* image = image_new();
    image->set_format(format);
    image->set_width(width);
    image->set_height(height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->lock(y, nullptr, nullptr);
        if (!row) {
            delete image;
            return nullptr;
        }
        fill(row, words + size_t(y) * size_t(width), width);
    }
    return image;
}

}  // namespace

// Empties the bitmap before the size check, so a false return leaves no old picture behind. On
// success the words are all 0, black and fully transparent.
bool Bitmap::allocate(int width, int height)
{
    clear();
    if (!bitmap_size_fits(width, height)) return false;
    try {
        m_pixels.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_width = width;
    m_height = height;
    m_valid = true;
    return true;
}

void Bitmap::clear()
{
    m_valid = false;
    m_width = m_height = 0;
    // Swapping with an empty array gives the memory back; clearing the array would keep its
    // capacity.
    PixelWords().swap(m_pixels);
}

void Bitmap::init_filled(int width, int height, uint32_t colour)
{
    // Sizes below 1 become 1, so a filled bitmap has at least one pixel if memory allows.
    if (!allocate(width < 1 ? 1 : width, height < 1 ? 1 : height)) return;
    std::fill(m_pixels.begin(), m_pixels.end(), opaque_word(colour));
}

void Bitmap::init_gradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    const int W = width < 1 ? 1 : width, H = height < 1 ? 1 : height;
    // Drawn into a 24-bit image and converted like any image: each mixed colour's red goes to byte
    // 0, so the words hold the colours as a filled bitmap does.
    Image image;
    image.set_format(IMAGE_24BIT);
    image.set_width(W);
    image.set_height(H);
    // Row 0 is tried before drawing because `put` uses the row pointer without testing it.
    if (!image.lock(0, nullptr, nullptr)) {
        clear();
        return;
    }
    auto put = [&](int x, int y, uint32_t c) {
        uint8_t* row = image.lock(y, nullptr, nullptr);
        uint8_t* p = row + size_t(x) * 3;
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
    };
    const double m = (W < H ? W : H) * 0.5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double t;
            // t is 0 at colour1. Kind 0 runs left to right: width 4 gives 0, 0.25, 0.5, 0.75, so
            // colour2 itself is not reached. Kind 2 grows from the nearest edge inwards, and kinds
            // 4 and 5 do so from the sides or from top and bottom alone.
            switch (kind) {
            case 0: t = double(x) / W; break;
            case 1: t = double(y) / H; break;
            case 2: {
                const int dx = x < W - 1 - x ? x : W - 1 - x, dy = y < H - 1 - y ? y : H - 1 - y;
                t = (dx < dy ? dx : dy) / m;
                break;
            }
            case 3: t = 0.0; break;
            case 4: t = (x < W - 1 - x ? x : W - 1 - x) / (W * 0.5); break;
            case 5: t = (y < H - 1 - y ? y : H - 1 - y) / (H * 0.5); break;
            default: continue;  // other kinds leave the image as allocated
            }
            put(x, y, kind == 3 ? colour1 : lerp_colour(colour1, colour2, t));
        }
    // Kind 3 paints nested ellipses from the outside in, each over the last, on the colour1 ground
    // laid above. For 8 x 8, m is 4 and r runs 0 to 3 with radii 4, 3, 2, 1; since r stays below
    // m, neither radius reaches 0 and the divisions hold.
    if (kind == 3) {
        for (int r = 0; r < m; ++r) {
            const uint32_t c = lerp_colour(colour1, colour2, r / m);
            const double rx = (W - 2.0 * r) * 0.5, ry = (H - 2.0 * r) * 0.5;
            for (int y = r; y < H - r; ++y)
                for (int x = r; x < W - r; ++x) {
                    const double ex = (x - W * 0.5) / rx, ey = (y - H * 0.5) / ry;
                    if (ex * ex + ey * ey <= 1.0) put(x, y, c);
                }
        }
    }
    init_from_image(image, false, false);
}

// Takes 24-bit and 32-bit images and makes each pixel opaque, so the alpha of a 32-bit image is
// dropped here.
void Bitmap::init_from_image(const Image& image, bool key, bool smooth)
{
    const int f = image.format();
    if ((f != IMAGE_24BIT && f != IMAGE_32BIT) || !image.pixels() || !allocate(image.width(), image.height())) {
        clear();
        return;
    }
    const int bytes = f == IMAGE_24BIT ? 3 : 4;
    for (int y = 0; y < m_height; ++y) {
        // Image rows are stepped by the pitch, which may differ from width times pixel size; the
        // bitmap's own rows have no gaps.
        const uint8_t* row = image.pixels() + size_t(y) * size_t(image.pitch());
        uint32_t* out = m_pixels.data() + size_t(y) * size_t(m_width);
        for (int x = 0; x < m_width; ++x) {
            const uint8_t* p = row + size_t(x) * size_t(bytes);
            out[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | ALPHA_MASK;
        }
    }
    if (key) {
        apply_key();
        // Smoothing works around transparent pixels, so it is run only after a key has been
        // applied.
        if (smooth) apply_smoothing();
    }
}

// Keeps the image's own alpha by copying whole words, which is why a 24-bit image is refused and
// leaves the bitmap empty.
void Bitmap::init_from_image_keyed(const Image& image, bool key, bool smooth)
{
    if (image.format() != IMAGE_32BIT || !image.pixels() || !allocate(image.width(), image.height())) {
        clear();
        return;
    }
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_pixels.data() + size_t(y) * size_t(m_width), image.pixels() + size_t(y) * size_t(image.pitch()),
                    size_t(m_width) * 4);
    if (key) {
        apply_key();
        if (smooth) apply_smoothing();
    }
}

// Hands out the word array for a decoder to fill, or null on failure. The bitmap is already marked
// valid, so the decoder must write width * height words before calling finish_decode; clearing or
// reallocating the bitmap makes the pointer stale.
uint32_t* Bitmap::allocate_for_decode(int width, int height)
{
    clear();
    if (!bitmap_size_fits(width, height)) return nullptr;
    try {
        m_pixels.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_width = width;
    m_height = height;
    m_valid = true;
    return m_pixels.data();
}

void Bitmap::finish_decode(bool key, bool smooth, bool keep_alpha)
{
    if (!m_valid) return;
    // Alpha is forced before keying, since the other order would make the keyed pixels opaque
    // again.
    if (!keep_alpha)
        for (uint32_t& px : m_pixels) px |= ALPHA_MASK;
    if (key) {
        apply_key();
        if (smooth) apply_smoothing();
    }
}

void Bitmap::init_from_image_opt(const Image& image, bool key, bool smooth, bool keep_alpha)
{
    if (keep_alpha) init_from_image_keyed(image, key, smooth);
    else init_from_image(image, key, smooth);
}

// The bottom-left colour becomes transparent; transparent pixels then take the colour of their first
// opaque neighbour (left, right, above, below) so that filtered edges do not bleed the key colour.
void Bitmap::apply_key()
{
    const int W = m_width, H = m_height;
    uint32_t* p = m_pixels.data();
    // The key is compared without alpha, so pixels of the same colour match however transparent
    // they are.
    const uint32_t key = p[size_t(H - 1) * size_t(W)] & COLOUR_MASK;
    // This pass must finish before the next: a pixel looks at its right and lower neighbours,
    // which have to be marked by then.
    for (uint32_t& px : m_pixels)
        if ((px & COLOUR_MASK) == key) px &= COLOUR_MASK;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t& px = p[size_t(y) * size_t(W) + size_t(x)];
            if (px & ALPHA_MASK) continue;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int i = 0; i < 4; ++i) {
                if (nx[i] < 0 || nx[i] >= W || ny[i] < 0 || ny[i] >= H) continue;
                const uint32_t n = p[size_t(ny[i]) * size_t(W) + size_t(nx[i])];
                if (n & ALPHA_MASK) {
                    // Alpha stays 0, so the pixel does not count as an opaque neighbour and colour
                    // spreads by one pixel. In a row key, key, blue, the middle takes blue and the
                    // first keeps the key colour.
                    px = n & COLOUR_MASK;
                    break;
                }
            }
        }
}

void Bitmap::apply_smoothing()
{
    const int W = m_width, H = m_height;
    uint32_t* p = m_pixels.data();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (p[size_t(y) * size_t(W) + size_t(x)] & ALPHA_MASK) continue;
            // The 3 x 3 block includes the transparent pixel itself, whose alpha of 0 is below the
            // step and so stays.
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
                    uint32_t& n = p[size_t(ny) * size_t(W) + size_t(nx)];
                    const uint32_t a = n >> 24;
                    if (a >= SMOOTH_STEP) n = (n & COLOUR_MASK) | (a - SMOOTH_STEP) << 24;
                }
        }
}

void Bitmap::init_copy(const Bitmap& other)
{
    // Without this test, allocate would wipe the pixels about to be copied.
    if (&other == this) return;
    if (!other.m_valid || !allocate(other.m_width, other.m_height)) {
        clear();
        return;
    }
    // allocate has made room for the same number of words, so running out of memory was dealt with
    // there.
    m_pixels = other.m_pixels;
}

void Bitmap::assign(const Bitmap& other)
{
    if (&other == this) return;
    clear();
    init_copy(other);
}

// A rectangle reaching outside the source is refused, not clipped, and leaves this bitmap empty.
// The sums are 64-bit so that x = 2147483647 with width 1 cannot wrap round and pass.
void Bitmap::init_sub(const Bitmap& other, int x, int y, int width, int height)
{
    if (!other.m_valid || x < 0 || y < 0 || width < 1 || height < 1 || int64_t(x) + width > other.m_width ||
        int64_t(y) + height > other.m_height) {
        clear();
        return;
    }
    // Copied into new words first, so that `other` may be this bitmap.
    PixelWords out;
    try {
        out.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        clear();
        return;
    }
    for (int r = 0; r < height; ++r)
        std::memcpy(out.data() + size_t(r) * size_t(width),
                    other.m_pixels.data() + size_t(y + r) * size_t(other.m_width) + size_t(x), size_t(width) * 4);
    m_pixels.swap(out);
    m_width = width;
    m_height = height;
    m_valid = true;
}

void Bitmap::init_from_stream(BinaryStream& s)
{
    clear();
    const int32_t version = stream_read_int32(s);
    if (version == BITMAP_RECORD_VERSION) {
        // A 0 here marks a record without a picture; nothing follows it and the bitmap stays
        // empty.
        if (stream_read_int32(s) == 0) return;
        // Declarators are evaluated left to right, so width is read before height, as
        // save_to_stream writes them.
        const int32_t w = stream_read_int32(s), h = stream_read_int32(s);
        // The stream moves past the block before its content is checked, so bad pixels do not stop
        // the reader from going on after the record.
        const ByteSpan block = take_block(s, stream_read_int32(s));
        PixelWords pixels;
        if (!bitmap_size_fits(w, h) || !inflate_exact(block, pixels, size_t(w) * size_t(h) * 4)) {
            gfx_log_debug("bitmap record: the pixel block does not hold %d x %d pixels", w, h);
            return;
        }
        m_pixels.swap(pixels);
        m_width = w;
        m_height = h;
        m_valid = true;
    } else if (version == BITMAP_RECORD_VERSION_RAW) {
        const int32_t w = stream_read_int32(s), h = stream_read_int32(s), length = stream_read_int32(s);
        const ByteSpan block = take_block(s, length);
        // The length must match the size exactly: 10 x 10 needs 400. Comparing the block's size as
        // well catches a stream that ends early and a negative length, for which the block is
        // empty.
        if (!bitmap_size_fits(w, h) || uint64_t(w) * uint64_t(h) * 4 != uint64_t(uint32_t(length)) || block.size != size_t(length) ||
            !allocate(w, h)) {
            gfx_log_debug("bitmap record: the pixel block does not hold %d x %d pixels", w, h);
            clear();
            return;
        }
        std::memcpy(m_pixels.data(), block.data, block.size);
    } else {
        // Nothing after the version is read, as the layout is not known.
        gfx_log_debug("bitmap record: unknown version %d", version);
    }
}

bool Bitmap::save_to_stream(BinaryStream& s) const
{
    const int64_t start = s.position;
    stream_write_int32(s, BITMAP_RECORD_VERSION);
    stream_write_int32(s, m_valid ? 1 : 0);
    // The position shows whether both 4-byte numbers were stored; with width and height the sum
    // below is 16.
    if (!m_valid) return s.position == start + 8;
    stream_write_int32(s, m_width);
    stream_write_int32(s, m_height);
    // The words' bytes as they lie in memory: little-endian on every machine the player runs on.
    BinaryStream words;
    words.borrowed = true;
    words.data = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(m_pixels.data()));
    words.size = int64_t(size());
    if (s.position == start + 16 && stream_write_compressed(s, words)) return true;
    gfx_log_debug("bitmap record: cannot store %d x %d pixels", m_width, m_height);
    // Goes back and writes a record without a picture over the failed one, so a reader meets the 0
    // flag instead of a broken block.
    s.position = start;
    stream_write_int32(s, BITMAP_RECORD_VERSION);
    stream_write_int32(s, 0);
    return false;
}

// Picks the nearest source pixel without blending: width 4 to 2 takes columns 0 and 2, width 2 to
// 4 takes 0, 0, 1, 1. If the size does not fit or memory runs out, the old picture stays.
void Bitmap::resize(int width, int height)
{
    if (!m_valid || (width == m_width && height == m_height) || !bitmap_size_fits(width, height)) return;
    PixelWords out;
    try {
        out.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        // The product is 64-bit to avoid overflow, and because y is below height the result stays
        // below m_height.
        const size_t sy = size_t(int64_t(y) * m_height / height);
        for (int x = 0; x < width; ++x) {
            const size_t sx = size_t(int64_t(x) * m_width / width);
            out[size_t(y) * size_t(width) + size_t(x)] = m_pixels[sy * size_t(m_width) + sx];
        }
    }
    m_pixels.swap(out);
    m_width = width;
    m_height = height;
}

// Works on the overlap of the two bitmaps, aligned at the first pixel; pixels outside it keep
// their alpha.
void Bitmap::apply_alpha_mask(const Bitmap& other)
{
    if (!m_valid || !other.m_valid) return;
    const int w = m_width < other.m_width ? m_width : other.m_width;
    const int h = m_height < other.m_height ? m_height : other.m_height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& px = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
            const uint32_t o = other.m_pixels[size_t(y) * size_t(other.m_width) + size_t(x)];
            const uint32_t grey = ((o & 0xFF) + (o >> 8 & 0xFF) + (o >> 16 & 0xFF)) / 3;
            const uint32_t a = px >> 24;
            // The mask can lower alpha but not raise it. A pure red mask pixel has grey 255 / 3 =
            // 85, so alpha 255 becomes 85 while alpha 40 stays 40.
            px = (px & COLOUR_MASK) | (a < grey ? a : grey) << 24;
        }
}

void Bitmap::set_alpha(uint8_t alpha)
{
    if (!m_valid) return;
    for (uint32_t& px : m_pixels) px = (px & COLOUR_MASK) | uint32_t(alpha) << 24;
}

// Gives left, top, right and bottom, both ends included, of the pixels with alpha above 0.
std::array<int, 4> Bitmap::opaque_bounds() const
{
    if (!m_valid || m_pixels.empty()) return {0, 0, 0, 0};
    // Starts inside out so that the first visible pixel sets all four. With none, a 10 x 6 bitmap
    // answers {9, 5, 0, 0}, left beyond right, unlike the zeros of an invalid one.
    std::array<int, 4> b = {m_width - 1, m_height - 1, 0, 0};
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            if (!(m_pixels[size_t(y) * size_t(m_width) + size_t(x)] & ALPHA_MASK)) continue;
            if (x < b[0]) b[0] = x;
            if (y < b[1]) b[1] = y;
            if (x > b[2]) b[2] = x;
            if (y > b[3]) b[3] = y;
        }
    return b;
}

// Alpha is lost in this form. The caller owns the image; null means an invalid bitmap or a row
// that could not be locked.
Image* Bitmap::to_image24() const
{
    if (!m_valid) return nullptr;
    auto bytes_012 = [](uint8_t* row, const uint32_t* in, int w) {
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3] = uint8_t(in[x]);
            row[size_t(x) * 3 + 1] = uint8_t(in[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(in[x] >> 16);
        }
    };
    return image_from_rows(m_pixels.data(), m_width, m_height, IMAGE_24BIT, bytes_012);
}

// Keeps alpha, as the words are copied whole; ownership and null are as in to_image24.
Image* Bitmap::to_image32() const
{
    if (!m_valid) return nullptr;
    return image_from_rows(m_pixels.data(), m_width, m_height, IMAGE_32BIT,
                           [](uint8_t* row, const uint32_t* in, int w) { std::memcpy(row, in, size_t(w) * 4); });
}

bool Bitmap::save_png(const char* path) const
{
    if (!m_valid || !path || !*path) return false;
    std::vector<uint8_t> bytes;
    // The picture is encoded in memory first, so a failed encoding does not touch the file at
    // `path`.
    if (!png_encode_rgba(m_pixels.data(), m_width, m_height, bytes)) {
        gfx_log_debug("cannot encode a PNG picture for %s", path);
        return false;
    }
    if (!file_replace_all(path, bytes.data(), bytes.size())) {
        gfx_log_debug("cannot write %s", path);
        return false;
    }
    return true;
}
