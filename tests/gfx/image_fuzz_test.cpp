// tests/gfx/image_fuzz_test.cpp: deterministic mutations of real pictures and records fed to every decoder,
// the BMP reader and the bitmap record reader. Under the sanitizers nothing may read out of bounds, leak
// or end the process; each decoder must answer a picture or null.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/gif_decoder.h"
#include "gfx/image.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/png_codec.h"
#include "io/binary_stream.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string corpus_dir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = make_temp_dir("fuzz_corpus");
        std::string out;
        EXPECT_TRUE(python_run(source_path("tests/gfx/fixtures/image_corpus.py"), {dir}, out)) << out;
    }
    return dir;
}

Bytes seed(const char* name)
{
    const std::vector<unsigned char> b = read_file_bytes(corpus_dir() + "/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return Bytes(b.begin(), b.end());
}

// Rewrites the CRC of every whole chunk, so mutations inside chunks reach the decoder.
void fix_png_crcs(Bytes& b)
{
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const uint32_t len = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        if (len > b.size() - at - 12) break;
        const uLong crc = crc32(0, b.data() + at + 4, uInt(len + 4));
        for (int i = 0; i < 4; ++i) b[at + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + len;
    }
}

// One to three of: a bit flip, a byte set to 0, 0xFF or a random value, a 32-bit word set to a large
// value, a cut at a random length, a run of bytes duplicated.
Bytes mutate(const Bytes& in, std::mt19937& rng)
{
    Bytes b = in;
    const int ops = 1 + int(rng() % 3);
    for (int k = 0; k < ops && !b.empty(); ++k) {
        const size_t at = rng() % b.size();
        switch (rng() % 6) {
        case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: b[at] = (rng() & 1) ? 0 : 0xFF; break;
        case 2: b[at] = uint8_t(rng()); break;
        case 3:
            if (at + 4 <= b.size()) {
                const uint32_t v = (rng() & 1) ? 0x7FFFFFF0u : 0x00010000u + rng() % 0x10000u;
                std::memcpy(&b[at], &v, 4);
            }
            break;
        case 4: b.resize(at); break;
        default: {
            const size_t n = 1 + rng() % 16;
            if (at + n <= b.size()) b.insert(b.begin() + long(at), b.begin() + long(at), b.begin() + long(at + n));
            break;
        }
        }
    }
    return b;
}

// Each input is run from its own heap block of exactly its size, so any read past it is caught.
template <typename Decode>
void fuzz(const std::vector<Bytes>& seeds, int rounds, uint32_t rng_seed, Decode decode, bool png = false)
{
    std::mt19937 rng(rng_seed);
    int decoded = 0;
    for (int r = 0; r < rounds; ++r) {
        Bytes m = mutate(seeds[size_t(r) % seeds.size()], rng);
        if (png && (rng() & 1)) fix_png_crcs(m);
        auto* block = static_cast<uint8_t*>(std::malloc(m.size() ? m.size() : 1));
        std::memcpy(block, m.data(), m.size());
        decoded += decode(block, m.size()) ? 1 : 0;
        std::free(block);
    }
    // The mutations must leave some inputs decodable and break others.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, rounds);
}

TEST(ImageFuzz, Png)
{
    const std::vector<Bytes> seeds = {seed("icon_rgb.png"), seed("palette_trns.png"), seed("deep16.png"),
                                      seed("interlaced.png"), seed("grey_alpha.png"), seed("bilevel.png")};
    fuzz(seeds, 3000, 1, [](const uint8_t* d, size_t n) {
        int w, h;
        const bool ok = png_decode_rgba(d, n, &w, &h, true) != nullptr;
        if (ok) { EXPECT_GT(w, 0); }
        png_decoder_free();
        std::vector<uint8_t> room(48 * 48 * 4);
        png_decode_into(d, n, &w, &h, room.data(), room.size(), false);
        png_read_size(d, n, &w, &h);
        return ok;
    }, true);
}

TEST(ImageFuzz, Jpeg)
{
    const std::vector<Bytes> seeds = {seed("subsampled.jpg"), seed("small_progressive.jpg"), seed("small_grey.jpg")};
    fuzz(seeds, 1500, 2, [](const uint8_t* d, size_t n) {
        int w, h;
        uint32_t* px = jpeg_decode_rgba(d, n, &w, &h);
        std::free(px);
        return px != nullptr;
    });
}

TEST(ImageFuzz, Gif)
{
    const std::vector<Bytes> seeds = {seed("logo.gif"), seed("transparent.gif"), seed("offset_frame.gif")};
    fuzz(seeds, 1500, 3, [](const uint8_t* d, size_t n) {
        int w, h;
        uint32_t* px = gif_decode_rgba(d, n, &w, &h);
        std::free(px);
        return px != nullptr;
    });
}

TEST(ImageFuzz, BmpReader)
{
    const std::vector<Bytes> seeds = {seed("palette.bmp"), seed("rgb_w3.bmp"), seed("rgb_w7.bmp"), seed("rgba.bmp")};
    fuzz(seeds, 4000, 4, [](const uint8_t* d, size_t n) {
        Image image;
        if (!image.load_bmp(d, n)) return false;
        Bitmap b;
        b.init_from_image(image, true, true);
        Bitmap k;
        k.init_from_image_keyed(image, true, false);
        return true;
    });
}

TEST(ImageFuzz, BitmapRecords)
{
    Bitmap source;
    source.init_gradient(9, 7, 0x102030, 0xF0E0D0, 3);
    BinaryStream packed;
    ASSERT_TRUE(source.save_to_stream(packed));
    const Bytes v540(packed.data, packed.data + packed.position);
    Bytes v800(16 + 9 * 7 * 4);
    const int32_t head[4] = {800, 9, 7, 9 * 7 * 4};
    std::memcpy(v800.data(), head, 16);
    std::memcpy(v800.data() + 16, source.pixels(), 9 * 7 * 4);
    fuzz({v540, v800}, 4000, 5, [](const uint8_t* d, size_t n) {
        BinaryStream in;
        in.borrowed = true;
        in.data = const_cast<uint8_t*>(d);
        in.size = int64_t(n);
        Bitmap b;
        b.init_from_stream(in);
        if (b.valid()) { EXPECT_EQ(b.size(), size_t(b.width()) * size_t(b.height()) * 4); }
        return b.valid();
    });
}

}  // namespace
