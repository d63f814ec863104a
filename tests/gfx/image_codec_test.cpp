// tests/gfx/image_codec_test.cpp: PNG, JPEG, GIF and BMP decoding against PIL and djpeg on real pictures
// from Debian packages and variants made at test time; the image, bitmap and codec edge cases; bitmap
// records against python's zlib; PNG and BMP output read back by pngcheck and PIL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "gfx/bitmap.h"
#include "io/sandbox.h"
#include "gfx/bmp_encoder.h"
#include "gfx/gif_decoder.h"
#include "gfx/image.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"
#include "io/binary_stream.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One line of the corpus script's output. The fields are read with >>, which splits at whitespace,
// so a picture's name must not contain a space.
struct CorpusEntry {
    std::string kind, name;
    int width = 0, height = 0;
};

// Folder holding the generated pictures. It stays empty until corpus() has run, so call that
// before building a path from it.
std::string g_corpus_dir;

// Runs the corpus script on the first call and keeps its list for later ones. A failed run is only
// recorded here, because a function returning a value cannot use ASSERT; the caller has to check
// how many entries came back. An empty list is not kept as a result, so the next call would run
// the script again.
std::vector<CorpusEntry> corpus()
{
    static std::vector<CorpusEntry> entries;
    if (!entries.empty()) return entries;
    g_corpus_dir = make_temp_dir("image_corpus");
    std::string out;
    EXPECT_TRUE(python_run(source_path("tests/gfx/fixtures/image_corpus.py"), {g_corpus_dir}, out)) << out;
    std::istringstream in(out);
    // One entry is reused for reading and copied into the list. The loop stops at the end of the
    // output or at the first line whose width or height is not a number.
    CorpusEntry e;
    while (in >> e.kind >> e.name >> e.width >> e.height) entries.push_back(e);
    return entries;
}

// First differing pixel, or success.
testing::AssertionResult same_pixels(const uint8_t* got, const Bytes& want, int w, int h)
{
    // This check keeps the loop inside want. The length of got cannot be checked through a bare
    // pointer, so the caller must pass at least w * h * 4 bytes.
    if (want.size() != size_t(w) * size_t(h) * 4) return testing::AssertionFailure() << "reference has " << want.size() << " bytes";
    // i counts bytes, so i / 4 is the pixel's number, and its remainder and quotient by w are the
    // column and row. With w = 5, i = 28 is pixel 7, reported as 2,1.
    for (size_t i = 0; i < want.size(); i += 4)
        if (std::memcmp(got + i, want.data() + i, 4) != 0)
            return testing::AssertionFailure() << "pixel " << i / 4 % size_t(w) << "," << i / 4 / size_t(w) << " is ("
                                               << int(got[i]) << "," << int(got[i + 1]) << "," << int(got[i + 2]) << ","
                                               << int(got[i + 3]) << "), expected (" << int(want[i]) << "," << int(want[i + 1])
                                               << "," << int(want[i + 2]) << "," << int(want[i + 3]) << ")";
    return testing::AssertionSuccess();
}

// Decodes the script's pictures, compares size and pixels with the .rgba file beside each one, and
// then checks that enough of each format went through.
TEST(ImageCodec, CorpusDecodesLikePilAndDjpeg)
{
    const std::vector<CorpusEntry> entries = corpus();
    // Stops the test when the script failed, since corpus() itself only records that failure and
    // the loop below would then have little or nothing to compare.
    ASSERT_GE(entries.size(), 20u) << "the corpus script made too few pictures";
    // Counters for PNG, JPEG, GIF and BMP in that order. A picture is counted after its
    // comparisons, so one that fails to decode is not included. Any kind other than the three
    // named ones is treated as BMP.
    int kinds[4] = {};
    for (const CorpusEntry& e : entries) {
        SCOPED_TRACE(e.name);
        const Bytes file = read_file_bytes(g_corpus_dir + "/" + e.name);
        const Bytes want = read_file_bytes(g_corpus_dir + "/" + e.name + ".rgba");
        ASSERT_FALSE(file.empty());
        int w = -1, h = -1;
        if (e.kind == "png") {
            // The last argument turns texture scaling off, so the size must equal the file's own.
            // The pixels stay with the decoder and are released by png_decoder_free, which is why
            // the comparison comes before that call.
            const uint32_t* px = png_decode_rgba(file.data(), file.size(), &w, &h, false);
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(w, e.width);
            EXPECT_EQ(h, e.height);
            EXPECT_TRUE(same_pixels(reinterpret_cast<const uint8_t*>(px), want, w, h));
            png_decoder_free();
            ++kinds[0];
        } else if (e.kind == "jpeg" || e.kind == "gif") {
            // Unlike the PNG decoder, these two hand over a buffer that the caller releases with
            // std::free.
            uint32_t* px = e.kind == "jpeg" ? jpeg_decode_rgba(file.data(), file.size(), &w, &h)
                                            : gif_decode_rgba(file.data(), file.size(), &w, &h);
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(w, e.width);
            EXPECT_EQ(h, e.height);
            EXPECT_TRUE(same_pixels(reinterpret_cast<const uint8_t*>(px), want, w, h));
            std::free(px);
            ++kinds[e.kind == "jpeg" ? 1 : 2];
        } else {
            // BMP through the image reader and the opaque bitmap conversion: words keep the file's
            // byte order (blue, green, red), PIL's are red, green, blue.
            Image image;
            ASSERT_TRUE(image.load_bmp(file.data(), file.size()));
            Bitmap b;
            // The two flags are the colour key and the smoothing. With both off the pixels come
            // through unchanged and opaque, which a comparison with plain decoded pixels needs.
            b.init_from_image(image, false, false);
            ASSERT_TRUE(b.valid());
            EXPECT_EQ(b.width(), e.width);
            EXPECT_EQ(b.height(), e.height);
            Bytes swapped(want);
            // Exchanges bytes 0 and 2 of each pixel in a copy of the expected data. Green and
            // alpha are in the same place in both orders.
            for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
            EXPECT_TRUE(same_pixels(reinterpret_cast<const uint8_t*>(b.pixels()), swapped, b.width(), b.height()));
            ++kinds[3];
        }
    }
    // Minimums per format, so a corpus that lost one format cannot pass on the strength of the
    // others. They add up to 23, which is stricter than the total checked at the start.
    EXPECT_GE(kinds[0], 8);
    EXPECT_GE(kinds[1], 3);
    EXPECT_GE(kinds[2], 3);
    EXPECT_GE(kinds[3], 9);
}

// ---- Small fixtures ----

void put32(Bytes& b, size_t at, uint32_t v)
{
    // Writes the low byte first, as BMP headers and bitmap records store numbers: 0x7777 becomes
    // 77 77 00 00. The four bytes must already exist, because b is not grown here.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

/// A BMP file: 40-byte header, `palette` entries, rows padded to 4 bytes, bottom row first.
Bytes make_bmp(int w, int h, int bits, const std::vector<uint32_t>& palette, const std::function<uint8_t(int, int, int)>& byte)
{
    // Rounds the row's bits up to whole 32-bit units. Three pixels of 24 bits are 72 bits; 72 + 31
    // = 103, 103 / 32 = 3, and 3 * 4 = 12 bytes.
    const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    // The file header of 14 bytes and the 40-byte info header make 54; the palette follows at 4
    // bytes an entry, and the pixels start after it.
    const size_t offset = 54 + palette.size() * 4;
    Bytes b(offset + row * size_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, uint32_t(offset));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    // A positive height is what declares the rows as stored bottom first, matching the order in
    // which the loop below writes them.
    put32(b, 22, uint32_t(h));
    b[26] = 1;
    b[28] = uint8_t(bits);
    // Number of palette entries in use. The compression field at offset 30 keeps its zero from the
    // initial fill, which means plain uncompressed rows.
    put32(b, 46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) put32(b, 54 + i * 4, palette[i]);
    // The callback gets y counted from the top of the picture and i as a byte index in the row,
    // padding included. Its third argument is 0 in this function. With h = 2, the top row y = 0
    // lands in the second stored row.
    for (int y = 0; y < h; ++y)
        for (size_t i = 0; i < row; ++i) b[offset + size_t(h - 1 - y) * row + i] = byte(y, int(i), 0);
    return b;
}

// Encodes words whose low byte is red, so 0xFF0000FF is opaque red. A failed encode is recorded as
// a test failure and whatever is in the buffer is returned.
Bytes encode_png(const std::vector<uint32_t>& px, int w, int h)
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(png_encode_rgba(px.data(), w, h, out));
    return Bytes(out.begin(), out.end());
}

// A PNG made by PIL from a python expression for the image.
Bytes pil_png(const std::string& make_image)
{
    std::string out;
    // The expression is pasted after "im = ", so it may carry further statements separated by
    // semicolons, as the palette cases do. The picture goes out through stdout.buffer because the
    // text layer could alter its bytes.
    const std::string code = "import sys, io\nfrom PIL import Image\nim = " + make_image +
                             "\nb = io.BytesIO(); im.save(b, 'PNG'); sys.stdout.buffer.write(b.getvalue())\n";
    EXPECT_TRUE(python_run_code(code, {}, out));
    return Bytes(out.begin(), out.end());
}

// A stream that reads `b` in place (so reads past its end are caught) from position 0.
void view_bytes(BinaryStream& s, Bytes& b)
{
    s.borrowed = true;
    // The stream points into the vector, so the vector must outlive the stream and must not be
    // resized while the stream is in use.
    s.data = b.data();
    s.size = int64_t(b.size());
    s.position = 0;
}

// A version-800 record of w x h whose block holds `pixels`, then the int32 0x7777 after it.
Bytes raw_record(int32_t w, int32_t h, const std::vector<uint32_t>& pixels, int32_t length)
{
    // Four int32 fields take 16 bytes, then come the pixels and the 4-byte marker. The length
    // field is written as given and may contradict the number of pixels, which is how the bad
    // records are made.
    Bytes r(16 + pixels.size() * 4 + 4, 0);
    put32(r, 0, 800);
    put32(r, 4, uint32_t(w));
    put32(r, 8, uint32_t(h));
    put32(r, 12, uint32_t(length));
    for (size_t i = 0; i < pixels.size(); ++i) put32(r, 16 + i * 4, pixels[i]);
    put32(r, r.size() - 4, 0x7777);
    return r;
}

// One row of the table below: the name goes into the failure trace, and the function holds the
// checks.
struct EdgeCase {
    const char* name;
    std::function<void()> check;
};

// Runs a table of separate cases. They share the PNG decoder's kept picture and the global texture
// scale, so a case that touches either one cleans up at its end.
TEST(ImageCodec, EdgeCases)
{
    const EdgeCase cases[] = {
        {"filled bitmap of width 0 is 1 wide",
         [] {
             Bitmap b;
             b.init_filled(0, 5, 0x112233);
             // The width is raised from 0 to 1, so there are five pixels and index 4 is the bottom
             // one. The colour argument 0x112233 has red in its low byte, 0x33.
             EXPECT_EQ(b.width(), 1);
             EXPECT_EQ(b.height(), 5);
             EXPECT_EQ(b.pixels()[4], 0xFF112233u) << "red in byte 0, as decoded pictures keep it";
         }},
        {"colour key: the key pixel takes its right neighbour's colour",
         [] {
             Image image;
             image.set_format(IMAGE_24BIT);
             image.set_width(2);
             image.set_height(1);
             uint8_t* row = image.lock(0, nullptr, nullptr);
             // The picture has one row, so its left pixel is also the bottom-left one that
             // supplies the key. It ends with alpha 0 but takes over 1, 2, 3, the word 0x030201,
             // from the right.
             const uint8_t px[6] = {9, 9, 9, 1, 2, 3};  // left equals the bottom-left key
             std::memcpy(row, px, 6);
             Bitmap b;
             b.init_from_image(image, true, false);
             EXPECT_EQ(b.pixels()[0], 0x00030201u) << "transparent, right neighbour's colour";
             EXPECT_EQ(b.pixels()[1], 0xFF030201u);
         }},
        {"smoothing lowers every pixel round a transparent one by 32 per transparent neighbour",
         [] {
             // Smoothing follows the colour key, which always takes the bottom-left pixel: key the centre's
             // colour, so the centre and the bottom-left corner are the transparent ones.
             Image centre_key;
             centre_key.set_format(IMAGE_32BIT);
             centre_key.set_width(3);
             centre_key.set_height(3);
             for (int y = 0; y < 3; ++y) {
                 uint8_t* row = centre_key.lock(y, nullptr, nullptr);
                 for (int x = 0; x < 3; ++x) {
                     // Black goes to the centre and the bottom-left corner, opaque red to the
                     // other seven. Both black pixels match the key.
                     const uint32_t v = (x == 1 && y == 1) || (x == 0 && y == 2) ? 0xFF000000u : 0xFF0000FFu;
                     std::memcpy(row + x * 4, &v, 4);
                 }
             }
             Bitmap k;
             k.init_from_image_keyed(centre_key, true, true);
             // Centre and bottom-left are keyed out; the others lose 32 per transparent neighbour.
             const int lost[9] = {1, 1, 1, 2, 0, 1, 0, 2, 1};
             // Diagonal neighbours count too. Pixel 0 touches only the centre, by a corner, and
             // drops to 223; pixels 3 and 7 touch both transparent ones and drop to 191. The two
             // transparent pixels are skipped because the count does not set their alpha.
             for (int i = 0; i < 9; ++i) {
                 if (i == 4 || i == 6) continue;
                 EXPECT_EQ(int(k.pixels()[i] >> 24), 255 - 32 * lost[i]) << "pixel " << i;
             }
         }},
        {"24-bit BMP 3 wide has 12-byte rows",
         [] {
             // A byte's value gives its place: the top row holds 0, 1, 2 and so on, the second 16,
             // 17, 18. The third pixel of the top row is therefore bytes 6, 7, 8. A reader
             // stepping 9 bytes per row instead of 12 would take padding for pixels.
             const Bytes f = make_bmp(3, 2, 24, {}, [](int y, int i, int) { return uint8_t(y * 16 + i); });
             Image image;
             ASSERT_TRUE(image.load_bmp(f.data(), f.size()));
             EXPECT_EQ(image.pitch(), 12);
             Bitmap b;
             b.init_from_image(image, false, false);
             EXPECT_EQ(b.pixels()[2], 0xFF080706u) << "third pixel of the top row";
             EXPECT_EQ(b.pixels()[3], 0xFF121110u) << "first pixel of the second row, not sheared";
         }},
        {"8-bit BMP palette entry 200 gives bytes 1, 2, 3, 255",
         [] {
             // The other entries are zero, so a wrong index or a wrong palette start shows up as
             // black. The entry's fourth byte is 0 in the file, yet the decoded alpha must be 255.
             std::vector<uint32_t> pal(256, 0);
             pal[200] = 0x00030201u;  // blue 1, green 2, red 3
             const Bytes f = make_bmp(2, 1, 8, pal, [](int, int i, int) { return uint8_t(i == 0 ? 200 : 0); });
             Image image;
             ASSERT_TRUE(image.load_bmp(f.data(), f.size()));
             EXPECT_EQ(image.format(), IMAGE_32BIT);
             const uint8_t want[4] = {1, 2, 3, 255};
             EXPECT_EQ(std::memcmp(image.pixels(), want, 4), 0);
         }},
        {"8-bit BMP index past a short palette reads opaque black",
         [] {
             // The palette has two white entries. Index 1 is the last valid one and reads white;
             // 250 has no entry and must not read on into the pixel data behind the palette.
             const Bytes f = make_bmp(2, 1, 8, {0x00FFFFFFu, 0x00FFFFFFu}, [](int, int i, int) { return uint8_t(i == 0 ? 1 : 250); });
             Image image;
             ASSERT_TRUE(image.load_bmp(f.data(), f.size()));
             uint32_t px[2];
             std::memcpy(px, image.pixels(), 8);
             EXPECT_EQ(px[0], 0xFFFFFFFFu);
             EXPECT_EQ(px[1], 0xFF000000u);
         }},
        {"BMP whose rows or palette run past the file is refused",
         [] {
             Bytes f = make_bmp(4, 4, 24, {}, [](int, int, int) { return uint8_t(7); });
             // The file needs 54 + 4 * 12 = 102 bytes and now has 101, so a single missing byte in
             // the last stored row is enough for refusal.
             f.resize(f.size() - 1);
             Image image;
             EXPECT_FALSE(image.load_bmp(f.data(), f.size()));
             Bytes g = make_bmp(2, 1, 8, std::vector<uint32_t>(16, 0), [](int, int, int) { return uint8_t(0); });
             // For 8-bit pictures a count of 0 stands for the full 256 entries, which would need
             // 54 + 1024 = 1078 bytes. This file has 54 + 64 + 4 = 122.
             put32(g, 46, 0);  // says 256 colours; the file holds 16
             // Keeps the pixel offset at 118, inside the file, so the palette is the only thing
             // that does not fit.
             put32(g, 10, 54 + 16 * 4);
             EXPECT_FALSE(image.load_bmp(g.data(), g.size()));
             Bytes h = make_bmp(2, 2, 24, {}, [](int, int, int) { return uint8_t(0); });
             // The rows take 2 * 8 = 16 bytes, and 0xFFFFFFF0 + 16 wraps to 0 in 32 bits. A bounds
             // check done at that width would accept the file.
             put32(h, 10, 0xFFFFFFF0u);  // pixel offset far past the end
             EXPECT_FALSE(image.load_bmp(h.data(), h.size()));
         }},
        {"gradient kind 0 never reaches colour 2 in the last column",
         [] {
             Bitmap b;
             b.init_gradient(4, 1, 0x000000, 0x0000FF, 0);
             EXPECT_EQ(b.pixels()[3] & 0xFFFFFFu, 0x000000BFu) << "255 * 3 / 4 rounded, red in byte 0";
         }},
        {"resizing 4 x 4 to 2 x 2 keeps pixels (0,0), (2,0), (0,2), (2,2)",
         [] {
             Bitmap b;
             b.init_filled(4, 4, 0);
             // Each pixel holds its own index, y * 4 + x, so the result shows which source pixels
             // were taken: (2,2) is 10. Averaging neighbours would give other numbers.
             for (int i = 0; i < 16; ++i) b.pixels()[i] = uint32_t(i);
             b.resize(2, 2);
             EXPECT_EQ(b.pixels()[0], 0u);
             EXPECT_EQ(b.pixels()[1], 2u);
             EXPECT_EQ(b.pixels()[2], 8u);
             EXPECT_EQ(b.pixels()[3], 10u);
         }},
        {"a sub-rectangle copies its rows, from another bitmap or from itself; one outside, empty or of an invalid source is invalid",
         [] {
             Bitmap src;
             src.init_filled(4, 3, 0);
             for (int i = 0; i < 12; ++i) src.pixels()[i] = uint32_t(i);
             Bitmap b;
             // The arguments are x, y, width and height. The crop starts at 1 * 4 + 1 = 5, and its
             // second row is a full source row later, at 9.
             b.init_sub(src, 1, 1, 2, 2);
             ASSERT_TRUE(b.valid());
             EXPECT_EQ(b.width(), 2);
             EXPECT_EQ(std::vector<uint32_t>(b.pixels(), b.pixels() + 4), (std::vector<uint32_t>{5, 6, 9, 10}));
             b.init_sub(src, 0, 0, 4, 3);
             EXPECT_EQ(std::memcmp(b.pixels(), src.pixels(), 48), 0) << "the whole bitmap";
             // Source and target are the same object, so its old pixels have to be read before
             // they are replaced. Column 3 of rows 1 and 2 holds 7 and 11.
             b.init_sub(b, 3, 1, 1, 2);
             ASSERT_TRUE(b.valid()) << "a crop of itself";
             EXPECT_EQ(b.pixels()[0], 7u);
             EXPECT_EQ(b.pixels()[1], 11u);
             // Measured against a source 4 wide and 3 high. 3 + 2 passes the right edge and 2 + 2
             // the bottom one. In the last two entries x + width does not fit in an int, so the
             // limits have to be tested without that sum overflowing.
             const int refused[][4] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {3, 0, 2, 1}, {0, 2, 1, 2}, {0, 0, 0, 1},
                                       {0, 0, 1, 0}, {0x7FFFFFFF, 0, 1, 1}, {1, 0, 0x7FFFFFFF, 1}};
             for (const auto& r : refused) {
                 // Makes b valid again before each attempt; otherwise the result of the previous
                 // refusal would satisfy the check.
                 b.init_filled(1, 1, 0);
                 b.init_sub(src, r[0], r[1], r[2], r[3]);
                 EXPECT_FALSE(b.valid()) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
             }
             Bitmap invalid;
             b.init_filled(1, 1, 0);
             b.init_sub(invalid, 0, 0, 1, 1);
             EXPECT_FALSE(b.valid());
         }},
        {"set_alpha replaces every alpha and keeps the colour bytes; an invalid bitmap stays invalid",
         [] {
             Bitmap b;
             b.init_gradient(3, 2, 0x102030, 0xA0B0C0, 0);
             // A copy is needed because set_alpha changes the words in place.
             std::vector<uint32_t> before(b.pixels(), b.pixels() + 6);
             b.set_alpha(0x40);
             for (int i = 0; i < 6; ++i) EXPECT_EQ(b.pixels()[i], (before[size_t(i)] & 0xFFFFFFu) | 0x40000000u) << i;
             Bitmap invalid;
             invalid.set_alpha(9);
             EXPECT_FALSE(invalid.valid());
         }},
        {"to_image24 keeps bytes 0, 1, 2 of each word in unpadded rows and converts back to the same colours; null when invalid",
         [] {
             Bitmap b;
             b.init_filled(3, 2, 0);
             // Gives pixel i the alpha i * 40 and the bytes i + 1, 2(i + 1), 3(i + 1). The first
             // pixel of the second row, i = 3, has 4, 8, 12. The largest value, alpha 200, still
             // fits, so no byte carries into the next.
             for (int i = 0; i < 6; ++i) b.pixels()[i] = 0x01000000u * uint32_t(i * 40) + 0x00030201u * uint32_t(i + 1);
             // The image is allocated for the caller, who deletes it.
             Image* image = b.to_image24();
             ASSERT_NE(image, nullptr);
             EXPECT_EQ(image->format(), IMAGE_24BIT);
             EXPECT_EQ(image->width(), 3);
             // Three pixels of 3 bytes with no padding, whereas a loaded BMP of the same width has
             // a pitch of 12. Code that walks an Image must step by pitch() and not assume a
             // padding rule.
             EXPECT_EQ(image->pitch(), 9);
             const uint8_t* second_row = image->pixels() + 9;
             EXPECT_EQ(second_row[0], 4);
             EXPECT_EQ(second_row[1], 8);
             EXPECT_EQ(second_row[2], 12);
             Bitmap back;
             back.init_from_image(*image, false, false);
             // The 24-bit image has dropped the alpha, so the words come back opaque whatever they
             // held before.
             for (int i = 0; i < 6; ++i) EXPECT_EQ(back.pixels()[i], b.pixels()[i] | 0xFF000000u) << i;
             delete image;
             Bitmap invalid;
             EXPECT_EQ(invalid.to_image24(), nullptr);
         }},
        {"record version 800 loads without a valid flag; 540 round-trips; an invalid bitmap's record is 8 bytes",
         [] {
             // The block length of 8 matches 2 * 1 * 4, so this is a well-formed record of the
             // older layout.
             Bytes r = raw_record(2, 1, {0x11223344u, 0x55667788u}, 8);
             BinaryStream in;
             view_bytes(in, r);
             Bitmap b;
             b.init_from_stream(in);
             ASSERT_TRUE(b.valid());
             EXPECT_EQ(b.pixels()[1], 0x55667788u);
             EXPECT_EQ(stream_read_int32(in), 0x7777) << "the position ends after the record";
             BinaryStream saved;
             EXPECT_TRUE(b.save_to_stream(saved));
             stream_write_int32(saved, 0x7777);
             // Reading and writing share one position, so the stream must be rewound before the
             // record can be read back.
             saved.position = 0;
             Bitmap c;
             c.init_from_stream(saved);
             ASSERT_TRUE(c.valid());
             EXPECT_EQ(c.width(), 2);
             EXPECT_EQ(std::memcmp(c.pixels(), b.pixels(), 8), 0);
             EXPECT_EQ(stream_read_int32(saved), 0x7777);
             BinaryStream none;
             EXPECT_TRUE(Bitmap().save_to_stream(none));
             // Such a record is just the version and a valid flag of 0, two int32 values. The
             // reader must stop there and not look for a size or a block.
             EXPECT_EQ(none.position, 8);
             none.position = 0;
             c.init_from_stream(none);
             EXPECT_FALSE(c.valid());
             EXPECT_EQ(none.position, 8);
         }},
        {"records whose block does not hold width x height x 4 bytes, or of another version, are invalid and are passed over",
         [] {
             Bitmap two;
             two.init_filled(2, 2, 0x123456);
             BinaryStream packed;
             ASSERT_TRUE(two.save_to_stream(packed));
             // After saving, position is the number of bytes written, so it marks the end of the
             // record.
             const Bytes v540(packed.data, packed.data + packed.position);
             // Each bad record is followed by the int32 0x7777, read after it whenever its block is whole.
             auto with_marker = [](Bytes b) {
                 b.resize(b.size() + 4);
                 put32(b, b.size() - 4, 0x7777);
                 return b;
             };
             // Changes one int32 of a good 2 x 2 record. The fields sit at 0 version, 4 valid, 8
             // width, 12 height and 16 block length, with the zlib block from 20. Width 0x40000000
             // gives 0x40000000 * 2 * 4, which is 2 to the 33rd and becomes 0 in 32 bits.
             auto patched = [&](size_t at, uint32_t v) {
                 Bytes b = v540;
                 put32(b, at, v);
                 return with_marker(b);
             };
             const struct {
                 const char* what;
                 Bytes record;
                 // True where the reader can tell the record's end even though its contents are
                 // bad. It is false where the block runs past the stream or the version is
                 // unknown, as there is then no end to skip to.
                 bool marker_follows;
             } cases[] = {
                 {"800: 3 x 1 needs 12 bytes, the block has 8", raw_record(3, 1, {1, 2}, 8), true},
                 {"800: the block claims more than the stream holds", raw_record(2, 1, {1, 2}, 16), false},
                 {"800: overflowing size", raw_record(0x40000000, 2, {1, 2}, 8), true},
                 {"540 claims 2 x 3: too little", patched(12, 3), true},
                 {"540 claims 1 x 2: too much", patched(8, 1), true},
                 {"540 overflowing size", patched(8, 0x40000000), true},
                 {"540 negative size", patched(8, 0xFFFFFFFE), true},
                 {"540 with valid 0", with_marker(Bytes{0x1C, 0x02, 0, 0, 0, 0, 0, 0}), true},
                 {"540 cut inside its block", Bytes(v540.begin(), v540.end() - 3), false},
                 {"540 whose block is not zlib", patched(20, 0xDEADBEEF), true},
                 {"version 541", patched(0, 541), false},
             };
             for (const auto& c : cases) {
                 SCOPED_TRACE(c.what);
                 // view_bytes needs a buffer it may point into for writing, and the table is
                 // const, so each record is copied.
                 Bytes r = c.record;
                 BinaryStream in;
                 view_bytes(in, r);
                 Bitmap b;
                 // Starts from a valid bitmap, so being invalid afterwards must come from the
                 // rejected record.
                 b.init_filled(1, 1, 0);
                 b.init_from_stream(in);
                 EXPECT_FALSE(b.valid());
                 // Even a block length larger than the remaining data must not push the position
                 // past the end.
                 EXPECT_LE(in.position, in.size);
                 if (c.marker_follows) { EXPECT_EQ(stream_read_int32(in), 0x7777); }
             }
         }},
        {"a record that cannot be stored whole says invalid, and the failure is reported",
         [] {
             Bitmap b;
             b.init_gradient(16, 16, 0x000000, 0xFFFFFF, 2);
             // The five int32 values before the block take 20 bytes, leaving 4 for the compressed
             // pixels.
             Bytes room(24, 0xEE);  // a fixed stream with room for the header but not the pixels
             BinaryStream out;
             view_bytes(out, room);
             EXPECT_FALSE(b.save_to_stream(out));
             // Only the version and a valid flag of 0 count as written, the same 8 bytes as an
             // invalid bitmap's record. A reader therefore gets past it instead of meeting a
             // header whose block is cut off.
             EXPECT_EQ(out.position, 8);
             out.position = 0;
             Bitmap c;
             c.init_from_stream(out);
             EXPECT_FALSE(c.valid());
         }},
        {"second PNG decode of the same bytes returns the kept picture; other bytes decode anew",
         [] {
             const Bytes a = encode_png({0xFF0000FFu, 0xFF00FF00u}, 2, 1);
             const Bytes b = encode_png({0xFFFF0000u}, 1, 1);
             int w, h;
             const uint32_t* first = png_decode_rgba(a.data(), a.size(), &w, &h, false);
             // Nothing is freed between the two calls. The check compares the pointers themselves,
             // not the pixels.
             const uint32_t* again = png_decode_rgba(a.data(), a.size(), &w, &h, false);
             EXPECT_EQ(first, again);
             const uint32_t* other = png_decode_rgba(b.data(), b.size(), &w, &h, false);
             ASSERT_NE(other, nullptr);
             EXPECT_EQ(w, 1);
             EXPECT_EQ(other[0], 0xFFFF0000u);
             png_decoder_free();
         }},
        {"palette PNG keeps its transparency chunk's alpha; without one alpha is 255",
         [] {
             const Bytes t = pil_png("Image.new('P', (2, 1)); im.putpalette([10, 20, 30, 40, 50, 60]); im.putpixel((1, 0), 1); im.info['transparency'] = bytes([255, 7])");
             const Bytes o = pil_png("Image.new('P', (2, 1)); im.putpalette([10, 20, 30, 40, 50, 60]); im.putpixel((1, 0), 1)");
             int w, h;
             const uint32_t* px = png_decode_rgba(t.data(), t.size(), &w, &h, false);
             ASSERT_NE(px, nullptr);
             // Entry 1 is 40, 50, 60, or 0x28, 0x32, 0x3C, and its alpha is 7. With red in the low
             // byte that makes 0x073C3228.
             EXPECT_EQ(px[1], 0x073C3228u);
             png_decoder_free();
             px = png_decode_rgba(o.data(), o.size(), &w, &h, false);
             ASSERT_NE(px, nullptr);
             EXPECT_EQ(px[1], 0xFF3C3228u);
             png_decoder_free();
         }},
        {"16-bit PNG decodes into room for 4 bytes per pixel",
         [] {
             const Bytes p = pil_png("Image.new('I;16', (3, 2), 0x8000)");
             // The picture needs 3 * 2 * 4 = 24 bytes, and 8 more act as a guard. Samples kept at
             // 16 bits in four channels would take 48 and overwrite the guard. The call is told
             // 24, not the real size of the vector.
             std::vector<uint8_t> room(3 * 2 * 4 + 8, 0xEE);
             int w, h;
             ASSERT_TRUE(png_decode_into(p.data(), p.size(), &w, &h, room.data(), 24, false));
             EXPECT_EQ(room[24], 0xEE) << "nothing written past the picture";
             EXPECT_FALSE(png_decode_into(p.data(), p.size(), &w, &h, room.data(), 23, false)) << "too small a buffer";
         }},
        {"texture scale 4 halves a 5 x 5 PNG twice; a 1 x 8 PNG is not scaled",
         [] {
             // A scale of 4 asks for two halvings, rounded down: 5 becomes 2, then 1. The 1 x 8
             // picture keeps its height as well, since its width of 1 cannot be halved and both
             // sides are scaled together or not at all.
             g_texture_scale = 4;
             const Bytes five = encode_png(std::vector<uint32_t>(25, 0xFF808080u), 5, 5);
             const Bytes tall = encode_png(std::vector<uint32_t>(8, 0xFF808080u), 1, 8);
             int w, h;
             ASSERT_NE(png_decode_rgba(five.data(), five.size(), &w, &h, true), nullptr);
             EXPECT_EQ(w, 1);
             EXPECT_EQ(h, 1);
             png_decoder_free();
             ASSERT_NE(png_decode_rgba(tall.data(), tall.size(), &w, &h, true), nullptr);
             EXPECT_EQ(w, 1);
             EXPECT_EQ(h, 8);
             png_decoder_free();
             // The scale is global, so it goes back to 1 before later decodes that have scaling
             // turned on.
             g_texture_scale = 1;
         }},
        {"grey JPEG pixel 0x40 gives 0x40, 0x40, 0x40, 0xFF",
         [] {
             std::string out;
             ASSERT_TRUE(python_run_code("import sys, io\nfrom PIL import Image\nb = io.BytesIO()\n"
                                         "Image.new('L', (8, 8), 0x40).save(b, 'JPEG', quality=100)\n"
                                         "sys.stdout.buffer.write(b.getvalue())\n",
                                         {}, out));
             int w, h;
             uint32_t* px = jpeg_decode_rgba(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &w, &h);
             ASSERT_NE(px, nullptr);
             // Index 27 is row 3, column 3 of the 8 x 8 picture. One grey fills the whole block,
             // so JPEG's loss does not disturb the exact comparison.
             EXPECT_EQ(px[27], 0xFF404040u);
             std::free(px);
         }},
        {"corrupt JPEG gives null instead of ending the process",
         [] {
             // A start marker, then a frame header whose length of 3 counts its own two bytes and
             // so leaves one byte of content, then the end marker. The header is too short to give
             // a size.
             const uint8_t bad[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x00, 0xFF, 0xD9};
             int w, h;
             EXPECT_EQ(jpeg_decode_rgba(bad, sizeof bad, &w, &h), nullptr);
         }},
        {"GIF transparent index 7 gives alpha 0 exactly for index 7",
         [] {
             std::string out;
             ASSERT_TRUE(python_run_code("import sys, io\nfrom PIL import Image\nim = Image.new('P', (10, 1))\n"
                                         "im.putpalette(list(range(48)))\n"
                                         "[im.putpixel((i, 0), i) for i in range(10)]\nb = io.BytesIO()\n"
                                         "im.save(b, 'GIF', transparency=7)\nsys.stdout.buffer.write(b.getvalue())\n",
                                         {}, out));
             int w, h;
             uint32_t* px = gif_decode_rgba(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &w, &h);
             ASSERT_NE(px, nullptr);
             // Fatal, because the loop below reads ten pixels.
             ASSERT_EQ(w, 10);
             // Pixel i was given index i, so the picture covers indices 0 to 9. Both neighbours of
             // 7 must stay opaque, which would expose a lookup that is off by one.
             for (int i = 0; i < 10; ++i) EXPECT_EQ(px[i] >> 24, i == 7 ? 0u : 255u) << "index " << i;
             std::free(px);
         }},
        {"bmp_encode_rgb24 of 3 x 2 is 78 bytes; sizes below 1 and steps below 3 give none",
         [] {
             const uint32_t px[6] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718};
             const auto* bytes = reinterpret_cast<const uint8_t*>(px);
             size_t size = 0;
             uint8_t* bmp = bmp_encode_rgb24(bytes, 3, 2, &size, 4);
             ASSERT_NE(bmp, nullptr);
             // A row of 9 bytes is padded to 12, so two rows and the 54 header bytes make 78.
             EXPECT_EQ(size, 78u);
             std::free(bmp);
             // Each entry breaks one argument: no pixels, width 0, height -1, and a step too small
             // to hold three colour bytes.
             const struct {
                 const uint8_t* pixels;
                 int w, h, step;
             } refused[] = {{nullptr, 3, 2, 4}, {bytes, 0, 2, 4}, {bytes, 3, -1, 4}, {bytes, 3, 2, 2}};
             for (const auto& r : refused) {
                 // A value other than 0 beforehand shows that a refusal sets the size itself.
                 size = 99;
                 EXPECT_EQ(bmp_encode_rgb24(r.pixels, r.w, r.h, &size, r.step), nullptr) << r.w << "x" << r.h;
                 EXPECT_EQ(size, 0u);
             }
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside a case returns from that case's function only, so the remaining cases
        // still run.
        c.check();
    }
}

// PIL reads the encoder's files: 4-byte words (bytes 0, 1, 2 kept; the row of 9 bytes padded to 12)
// and packed 3-byte pixels (a row of 15 bytes padded to 16). The file keeps each pixel's bytes in
// blue, green, red order, so PIL's red is the pixel's byte 2.
TEST(ImageCodec, BmpOutputReadsBackInPil)
{
    const std::string dir = make_temp_dir("bmp_out");
    const struct {
        // The two step sizes, with widths whose rows need different amounts of padding: 3 bytes
        // and 1 byte.
        int w, h, step;
    } cases[] = {{3, 2, 4}, {5, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " step " + std::to_string(c.step));
        std::vector<uint8_t> pixels(size_t(c.w) * size_t(c.h) * size_t(c.step));
        // Neighbouring bytes differ, so exchanged channels, a wrong step or a shifted row change
        // the result. The first pixel is 7, 36, 65.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + 7);
        size_t size = 0;
        uint8_t* bmp = bmp_encode_rgb24(pixels.data(), c.w, c.h, &size, c.step);
        ASSERT_NE(bmp, nullptr);
        ASSERT_TRUE(write_file_bytes(dir + "/out.bmp", bmp, size));
        std::free(bmp);
        std::string out;
        ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                    "print(im.mode, im.size[0], im.size[1], im.tobytes().hex())\n",
                                    {dir + "/out.bmp"}, out));
        std::string want;
        char hex[8];
        for (int i = 0; i < c.w * c.h; ++i) {
            const uint8_t* p = &pixels[size_t(i) * size_t(c.step)];
            // Written as red, green, blue to match PIL's order: the first pixel's 7, 36, 65
            // becomes 412407. With a step of 4 the fourth byte is left out, since the file does
            // not carry it.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", p[2], p[1], p[0]);
            want += hex;
        }
        EXPECT_EQ(out, "RGB " + std::to_string(c.w) + " " + std::to_string(c.h) + " " + want + "\n");
    }
}

// python's zlib judges the saved record both ways: it unpacks the block this writer stored (exactly
// the deflated bytes, then what follows), and builds records with filler after the zlib stream
// that the reader takes.
TEST(ImageCodec, BitmapRecordsAgreeWithPythonZlib)
{
    const std::string dir = make_temp_dir("bitmap_record");
    Bitmap b;
    b.init_gradient(7, 5, 0x102030, 0xF0E0D0, 3);
    b.set_alpha(0x9A);
    // A word that is zero throughout, among pixels with alpha 0x9A, checks that a fully
    // transparent pixel is stored like any other.
    b.pixels()[3] = 0x00000000u;
    BinaryStream out;
    ASSERT_TRUE(b.save_to_stream(out));
    // Follows the record directly, so python finds it at 20 + n only if the stored block length is
    // exact.
    stream_write_int32(out, 0x7777);
    ASSERT_TRUE(write_file_bytes(dir + "/saved.bin", out.data, size_t(out.position)));
    // Also read by the second script below, which builds its records from the same pixels. size()
    // counts bytes here, 7 * 5 * 4 = 140.
    ASSERT_TRUE(write_file_bytes(dir + "/pixels.bin", b.pixels(), b.size()));
    std::string got;
    ASSERT_TRUE(python_run_code(R"(
import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
version, valid, w, h, n = struct.unpack_from('<5i', data, 0)
d = zlib.decompressobj()
pixels = d.decompress(data[20:20 + n])
print(version, valid, w, h, d.eof, len(d.unused_data), pixels == open(sys.argv[2], 'rb').read(),
      struct.unpack_from('<i', data, 20 + n)[0], len(data) == 24 + n)
)",
                                {dir + "/saved.bin", dir + "/pixels.bin"}, got));
    // True 0 says the zlib stream is complete and that no byte of the block is left over. 30583 is
    // 0x7777, and the file is 20 header bytes, the block and the 4-byte marker.
    EXPECT_EQ(got, "540 1 7 5 True 0 True 30583 True\n");

    // The three zero bytes are counted in the block length. The reader must therefore move on by
    // that length and not by where the zlib stream ends. The second record uses version 800, which
    // has no valid flag and stores its pixels uncompressed.
    ASSERT_TRUE(python_run_code(R"(
import sys, struct, zlib
pixels = open(sys.argv[2], 'rb').read()
block = zlib.compress(pixels, 9) + b'\0\0\0'
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<5i', 540, 1, 7, 5, len(block)) + block)
    f.write(struct.pack('<4i', 800, 7, 5, len(pixels)) + pixels)
    f.write(struct.pack('<i', 0x7777))
)",
                                {dir + "/made.bin", dir + "/pixels.bin"}, got));
    Bytes made = read_file_bytes(dir + "/made.bin");
    BinaryStream in;
    view_bytes(in, made);
    // Both records are read from one stream in turn, so the second loads only if the first left
    // the position just past its filler.
    for (const char* which : {"540 with filler", "800"}) {
        SCOPED_TRACE(which);
        Bitmap c;
        c.init_from_stream(in);
        ASSERT_TRUE(c.valid());
        EXPECT_EQ(c.width(), 7);
        EXPECT_EQ(c.height(), 5);
        EXPECT_EQ(std::memcmp(c.pixels(), b.pixels(), b.size()), 0);
    }
    EXPECT_EQ(stream_read_int32(in), 0x7777);
}

// The PNG file at `path` passes pngcheck, and PIL reads it as an RGBA picture of width x height
// whose bytes are the words' bytes in memory order.
void expect_png_holds_words(const std::string& path, const uint32_t* words, int width, int height)
{
    std::string out;
    // The path goes between single quotes for the shell, so it must not contain one. Error output
    // is merged into out so that a failure shows what pngcheck said.
    EXPECT_TRUE(run_command("pngcheck -q '" + path + "' 2>&1", out)) << out;
    // A failure here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(python_run_code("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                "print(im.mode, im.size[0], im.size[1], im.tobytes().hex())\n",
                                {path}, out));
    std::string want = "RGBA " + std::to_string(width) + " " + std::to_string(height) + " ";
    char hex[12];
    for (int i = 0; i < width * height; ++i) {
        const uint32_t p = words[i];
        // Takes the bytes from the low end up, giving red, green, blue, alpha: 0x073C3228 becomes
        // 28323c07.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
        want += hex;
    }
    EXPECT_EQ(out, want + "\n");
}

// PIL reads the saved bitmap's words' bytes in memory order as RGBA; a file already there is
// replaced whole; an invalid bitmap or a path that cannot be written gives false and leaves
// the file there as it was.
TEST(ImageCodec, BitmapSavePngReadsBackInPil)
{
    const std::string dir = make_temp_dir("bitmap_png");
    const std::string path = dir + "/bitmap.png";
    Bitmap b;
    b.init_gradient(6, 4, 0x0000FF, 0x00FF00, 1);
    // Masks the alpha of pixels 0, 5, 10, 15 and 20 and keeps their colours, so the file holds
    // more than one alpha value.
    for (int i = 0; i < 24; i += 5) b.pixels()[i] &= 0x30FFFFFFu;
    Bitmap small;
    small.init_filled(2, 1, 0x405060);
    // Puts a smaller picture at the path first. The next save must replace it entirely, with no
    // bytes of the old file remaining.
    ASSERT_TRUE(small.save_png(path.c_str()));
    ASSERT_TRUE(b.save_png(path.c_str()));
    expect_png_holds_words(path, b.pixels(), 6, 4);
    const Bytes saved = read_file_bytes(path);
    // This refusal names the path of the good file, so it is the one that could damage it. The
    // next three have a missing folder, an empty path and a null path. save_png does not create
    // folders, unlike png_save_file in the next test.
    EXPECT_FALSE(Bitmap().save_png(path.c_str()));
    EXPECT_FALSE(b.save_png((dir + "/no/such/folder/x.png").c_str()));
    EXPECT_FALSE(b.save_png(""));
    EXPECT_FALSE(b.save_png(nullptr));
    EXPECT_TRUE(read_file_bytes(path) == saved);
}

// Saves through the sandbox and checks the file on disk, including that missing folders are
// created and that a name climbing out of the save folder is refused.
TEST(ImageCodec, PngSaveFilePassesPngcheckAndReadsBackExactly)
{
    const std::string home = make_temp_dir("png_save");
    // Moves the user data folder into the temporary one, so the save lands under home/codec_game
    // and not among the user's real files.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    sandbox_set_game("codec_game", false, false);
    std::vector<uint32_t> px(7 * 5);
    // The factor's four bytes differ, so a swapped channel is noticed. Pixel 1 is 0x81030507.
    // Every third pixel goes without the top bit and has an alpha below 0x80; pixel 0 is zero
    // throughout.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 0x01030507u) | (i % 3 == 0 ? 0 : 0x80000000u);
    EXPECT_TRUE(png_save_file("shots/new/picture.png", px.data(), 7, 5));
    expect_png_holds_words(home + "/codec_game/shots/new/picture.png", px.data(), 7, 5);
    EXPECT_FALSE(png_save_file("../outside.png", px.data(), 7, 5)) << "names leave the save folder only through the sandbox";
    // The sandbox and the environment belong to the whole process, so both are put back for the
    // tests that run afterwards.
    sandbox_reset();
    unsetenv("XDG_DATA_HOME");
}

}  // namespace

// A picture whose data cannot hold its rows is refused before its buffer is made, and the bound
// (deflate's 1032 to 1) keeps the most compressed good pictures: python's zlib at level 9 packs
// blank rows of three sizes about a thousand to one, and each decodes whole.
TEST(ImageCodec, PngDataTooShortForItsSizeIsRefusedAndDenseGoodOnesDecode)
{
    const std::string dir = make_temp_dir("png_dense");
    std::string out;
    // raw has w + 1 bytes a row because a PNG row starts with a filter byte. The printed ratio
    // compares these bytes with the size of the whole file. For 4096 x 1024 that is 4195328 bytes
    // packed into roughly 4 thousand.
    ASSERT_TRUE(python_run_code(R"(
import sys, struct, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
def png(w, h, depth, colour, data):
    head = struct.pack('>IIBBBBB', w, h, depth, colour, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', data) + chunk(b'IEND', b'')
for w, h in [(4096, 1024), (1024, 4096), (2048, 2048)]:
    raw = bytes(h * (w + 1))
    packed = zlib.compress(raw, 9)
    open('%s/dense_%d_%d.png' % (sys.argv[1], w, h), 'wb').write(png(w, h, 8, 0, packed))
    print(w, h, len(raw) / len(png(w, h, 8, 0, packed)))
# A 16384 x 16384 picture of 16-bit grey and alpha (a gigabyte decoded) in a few hundred bytes.
open(sys.argv[1] + '/huge.png', 'wb').write(png(16384, 16384, 16, 4, zlib.compress(bytes(400), 9)))
)",
                                {dir}, out))
        << out;
    std::istringstream ratios(out);
    int w = 0, h = 0;
    double ratio = 0;
    int dense = 0;
    while (ratios >> w >> h >> ratio) {
        ++dense;
        // Guards the test's own data: a weakly compressed picture would decode under a much
        // stricter limit and would say nothing about the bound.
        EXPECT_GT(ratio, 900) << w << " x " << h << ": the fixture is not as dense as meant";
        const std::vector<unsigned char> file = read_file_bytes(dir + "/dense_" + std::to_string(w) + "_" + std::to_string(h) + ".png");
        int dw = 0, dh = 0;
        const uint32_t* px = png_decode_rgba(file.data(), file.size(), &dw, &dh, false);
        ASSERT_NE(px, nullptr) << w << " x " << h;
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        // Grey 0 without an alpha channel becomes opaque black. Looking at the last pixel shows
        // that decoding reached the end of the picture.
        EXPECT_EQ(px[size_t(w) * size_t(h) - 1], 0xFF000000u) << "the last pixel is opaque black";
        png_decoder_free();
    }
    // The loop ends quietly at output it cannot parse, so the count confirms that the three
    // pictures were all tested.
    EXPECT_EQ(dense, 3) << out;
    const std::vector<unsigned char> huge = read_file_bytes(dir + "/huge.png");
    int hw = 0, hh = 0;
    EXPECT_EQ(png_decode_rgba(huge.data(), huge.size(), &hw, &hh, false), nullptr);
    // hw was 0 before the call, so the decoder itself sets it to -1 on refusal.
    EXPECT_EQ(hw, -1);
    std::vector<uint8_t> room(64);
    EXPECT_FALSE(png_decode_into(huge.data(), huge.size(), &hw, &hh, room.data(), room.size(), false));
    // Its header alone still reads: the size is what the file says.
    EXPECT_TRUE(png_read_size(huge.data(), huge.size(), &hw, &hh));
    // The refused decode had put -1 in hw, so 16384 comes from reading the header.
    EXPECT_EQ(hw, 16384);
}
