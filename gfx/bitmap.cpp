// gfx/bitmap.cpp: Bitmap operations: fills, gradients, conversion from images with colour keys and
// edge smoothing, copies, resizing, masks, bounds, images and PNG files.
#include "gfx/bitmap.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx/gfx_log.h"
#include "gfx/image.h"
#include "gfx/png_codec.h"
#include "io/file_open.h"

namespace {

constexpr uint32_t ALPHA_MASK = 0xFF000000u;
constexpr uint32_t COLOUR_MASK = 0x00FFFFFFu;
constexpr uint32_t SMOOTH_STEP = 32;

// 0x00BBGGRR with red moved to bits 16 to 23 and blue to bits 0 to 7, opaque.
uint32_t swap_red_blue_opaque(uint32_t c)
{
    return ALPHA_MASK | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Each of the three low bytes mixed as c1 (1 - t) + c2 t, rounded to the nearest integer.
uint32_t lerp_colour(uint32_t c1, uint32_t c2, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = double((c1 >> shift) & 0xFF), b = double((c2 >> shift) & 0xFF);
        long v = std::lrint(a * (1.0 - t) + b * t);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= uint32_t(v) << shift;
    }
    return out;
}

}  // namespace

bool Bitmap::allocate(int width, int height)
{
    clear();
    if (width < 1 || height < 1 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT32_MAX)) return false;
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
    PixelWords().swap(m_pixels);
}

void Bitmap::init_filled(int width, int height, uint32_t colour)
{
    if (!allocate(width < 1 ? 1 : width, height < 1 ? 1 : height)) return;
    std::fill(m_pixels.begin(), m_pixels.end(), swap_red_blue_opaque(colour));
}

void Bitmap::init_gradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    const int W = width < 1 ? 1 : width, H = height < 1 ? 1 : height;
    // Drawn into a 24-bit image and converted like any image: mixed colours keep red in bits 16 to 23.
    Image image;
    image.set_format(IMAGE_24BIT);
    image.set_width(W);
    image.set_height(H);
    if (!image.lock(0, nullptr, nullptr)) {
        clear();
        return;
    }
    auto put = [&](int x, int y, uint32_t c) {
        uint8_t* row = image.lock(y, nullptr, nullptr);
        uint8_t* p = row + size_t(x) * 3;
        p[0] = uint8_t(c >> 16);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c);
    };
    const double m = (W < H ? W : H) * 0.5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double t;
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

void Bitmap::init_from_image(const Image& image, bool key, bool smooth)
{
    const int f = image.format();
    if ((f != IMAGE_24BIT && f != IMAGE_32BIT) || !image.pixels() || !allocate(image.width(), image.height())) {
        clear();
        return;
    }
    const int bytes = f == IMAGE_24BIT ? 3 : 4;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* row = image.pixels() + size_t(y) * size_t(image.pitch());
        uint32_t* out = m_pixels.data() + size_t(y) * size_t(m_width);
        for (int x = 0; x < m_width; ++x) {
            const uint8_t* p = row + size_t(x) * size_t(bytes);
            out[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | ALPHA_MASK;
        }
    }
    if (key) {
        apply_key();
        if (smooth) apply_smoothing();
    }
}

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

uint32_t* Bitmap::allocate_for_decode(int width, int height)
{
    clear();
    if (width < 1 || height < 1 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT32_MAX)) return nullptr;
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
    const uint32_t key = p[size_t(H - 1) * size_t(W)] & COLOUR_MASK;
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
    if (&other == this) return;
    if (!other.m_valid || !allocate(other.m_width, other.m_height)) {
        clear();
        return;
    }
    m_pixels = other.m_pixels;
}

void Bitmap::assign(const Bitmap& other)
{
    if (&other == this) return;
    clear();
    init_copy(other);
}

void Bitmap::resize(int width, int height)
{
    if (!m_valid || (width == m_width && height == m_height) || width < 1 || height < 1) return;
    if (uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT32_MAX)) return;
    PixelWords out;
    try {
        out.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int y = 0; y < height; ++y) {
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
            px = (px & COLOUR_MASK) | (a < grey ? a : grey) << 24;
        }
}

std::array<int, 4> Bitmap::opaque_bounds() const
{
    if (!m_valid || m_pixels.empty()) return {0, 0, 0, 0};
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

Image* Bitmap::to_image32() const
{
    if (!m_valid) return nullptr;
    Image* image = image_new();
    image->set_format(IMAGE_32BIT);
    image->set_width(m_width);
    image->set_height(m_height);
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = image->lock(y, nullptr, nullptr);
        if (!row) {
            delete image;
            return nullptr;
        }
        std::memcpy(row, m_pixels.data() + size_t(y) * size_t(m_width), size_t(m_width) * 4);
    }
    return image;
}

