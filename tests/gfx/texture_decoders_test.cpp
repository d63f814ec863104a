// tests/gfx/texture_decoders_test.cpp: the ETC1 and PVRTC decoders against outside judges
// (Debian's etc1tool; a python3 model of the PVRTC steps), the Morton and tiling utilities
// against python3 and numpy, PVR texture sizing, and a mutation fuzz of both decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/etc1_decoder.h"
#include "gfx/pvrtc_decoder.h"
#include "gfx/texture_layout.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"

namespace {

// Checks the texture layout helpers and both block decoders by comparing their bytes with results
// computed elsewhere. The larger tests choose sizes or random blocks, run a Python script and read
// its results back in the order the cases were listed, so both sides must loop the same way.
// Images are mostly compared as hex text. Small fixed cases then cover refused sizes and short
// input, where a sentinel byte shows that the output was left alone. The last test feeds mutated
// random data to both decoders from a generator with a fixed seed, so a failing round can be
// repeated.
std::string fixture(const char* name)
{
    return source_path(std::string("tests/gfx/fixtures/") + name);
}

// Writes two lower-case digits per byte, high half first, so 0x0A becomes "0a". Python's
// bytes.hex() prints the same form, which lets whole images be compared as strings; upper case or
// separators here would break those comparisons.
std::string to_hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// ---- layout utilities --------------------------------------------------------------------

TEST(TextureLayout, PowerOfTwoAndTwiddleCases)
{
    // Zero and negative numbers must be refused. The 2^40 case shows that the argument is not cut
    // to 32 bits: its low 32 bits are all zero, so a truncated value would be refused.
    const struct {
        int64_t n;
        bool pow2;
    } pow2[] = {{0, false}, {6, false}, {1, true}, {64, true}, {-4, false}, {int64_t(1) << 40, true}, {65535, false}};
    for (const auto& c : pow2) EXPECT_EQ(is_power_of_two(c.n), c.pow2) << c.n;

    // Bits of u go to the odd positions of the index and bits of v to the even ones: u = 1 gives
    // 2, v = 1 gives 1, and u = v = 3 fills the low four bits, 15. Two 16-bit coordinates exactly
    // fill the 32-bit index.
    const struct {
        uint32_t u, v, index;
    } twiddles[] = {{1, 0, 2}, {0, 1, 1}, {3, 3, 15}, {0xFFFF, 0, 0xAAAAAAAAu}, {0, 0xFFFF, 0x55555555u}};
    for (const auto& c : twiddles) {
        uint32_t index = 0, u = 0, v = 0;
        texture_twiddle(&index, c.u, c.v);
        EXPECT_EQ(index, c.index) << c.u << "," << c.v;
        texture_detwiddle(&u, &v, c.index);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

TEST(TextureLayout, TwiddleEqualsPythonBitInterleaving)
{
    // Every (u, v) on a spread of 16-bit values: python3 interleaves bit by bit.
    std::vector<uint32_t> values;
    // A step of 257 (0x101) gives values whose two bytes are equal, 0x0000, 0x0101 and so on up to
    // 0xFFFF, so each of the 16 bit positions is seen both set and clear.
    for (uint32_t x = 0; x < 65536; x += 257) values.push_back(x);
    values.push_back(65535);
    std::ostringstream args;
    for (uint32_t x : values) args << x << " ";
    // The values arrive as one space-separated argument. The script prints one index per pair with
    // u in the outer loop and v in the inner one, and the reading loop below must keep that
    // nesting.
    const char* code = R"PY(
import sys
vals = [int(v) for v in sys.argv[1].split()]
out = []
for u in vals:
    for v in vals:
        idx = 0
        for i in range(16):
            idx |= ((u >> i) & 1) << (2 * i + 1)
            idx |= ((v >> i) & 1) << (2 * i)
        out.append(str(idx))
print(' '.join(out))
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(code, {args.str()}, text));
    std::istringstream in(text);
    int mismatches = 0;
    for (uint32_t u : values)
        for (uint32_t v : values) {
            // If the script prints too few numbers, the failed read leaves this at 0, which shows
            // up as a mismatch for a pair with a nonzero index.
            uint64_t expected = 0;
            in >> expected;
            uint32_t index = 0, bu = 0, bv = 0;
            texture_twiddle(&index, u, v);
            texture_detwiddle(&bu, &bv, index);
            // The count goes up on each mismatch, but only the first four are reported one by one,
            // so a broken formula does not flood the log.
            if ((index != expected || bu != u || bv != v) && ++mismatches < 5) ADD_FAILURE() << u << "," << v;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(TextureLayout, TiledEqualsNumpyTile)
{
    // Sources of 3-byte elements, square and twice as high as wide (the shapes Morton order
    // addresses inside the source, so twiddled works too), destinations of several shapes; python3
    // builds the expected image with numpy.tile and re-orders it into Morton order for the
    // twiddled case.
    const int es = 3;
    // Prints two hex lines per destination size, first the plain tiling and then the twiddled one.
    // The plain image repeats the source once more than the whole-number quotient and is then
    // cropped: 10 x 6 from a 4 x 4 source takes 3 x 2 copies, 12 x 8, cut down to 10 x 6. The 64 x
    // 64 tiling is large enough for the twiddled case, because the largest destination has 256
    // elements and unmorton of a number below 256 stays below 16 on both axes.
    const char* code = R"PY(
import sys, numpy as np
sw, sh, es = int(sys.argv[1]), int(sys.argv[2]), 3
src = (np.arange(sw * sh * es, dtype=np.int64) * 7 + 1).astype(np.uint8).reshape(sh, sw, es)
def morton(u, v):
    idx = 0
    for i in range(16):
        idx |= ((u >> i) & 1) << (2 * i + 1) | ((v >> i) & 1) << (2 * i)
    return idx
def unmorton(n):
    u = v = 0
    for i in range(16):
        u |= ((n >> (2 * i + 1)) & 1) << i
        v |= ((n >> (2 * i)) & 1) << i
    return u, v
tw_src = np.zeros_like(src.reshape(-1, es))
for y in range(sh):
    for x in range(sw):
        tw_src[morton(x, y)] = src[y, x]
for dims in sys.argv[3:]:
    dw, dh = (int(v) for v in dims.split('x'))
    plain = np.tile(src, (dh // sh + 1, dw // sw + 1, 1))[:dh, :dw]
    print(plain.tobytes().hex())
    # twiddled destination: element n holds the tiled image at unmorton(n)
    tiled = np.tile(src, (64 // sh, 64 // sw, 1))
    tw = bytearray()
    for n in range(dw * dh):
        x, y = unmorton(n)
        tw += tiled[y, x].tobytes()
    print(tw.hex())
)PY";
    // 10 x 6 is a multiple of neither source height, so the last copy is cut off there; the other
    // sizes hold whole copies of both sources.
    const struct {
        int w, h;
    } sizes[] = {{4, 4}, {8, 8}, {16, 16}, {10, 6}, {32, 8}};
    const struct {
        uint32_t w, h;
    } sources[] = {{4, 4}, {2, 4}};
    for (const auto& source : sources) {
        const uint32_t sw = source.w, sh = source.h;
        std::vector<uint8_t> src(sw * sh * es);
        // Must stay the same formula as the script's src array, with the same wrap at 256, or the
        // images differ before any tiling is done.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
        std::vector<std::string> args = {std::to_string(sw), std::to_string(sh)};
        for (const auto& s : sizes) args.push_back(std::to_string(s.w) + "x" + std::to_string(s.h));
        std::string text;
        ASSERT_TRUE(python_run_code(code, args, text));
        std::istringstream in(text);
        for (const auto& s : sizes) {
            std::string plain_hex, twiddled_hex;
            in >> plain_hex >> twiddled_hex;
            std::vector<uint8_t> dst(size_t(s.w) * s.h * es);
            // The twiddled source is the same picture stored in Morton order.
            std::vector<uint8_t> tw_src(src.size());
            for (uint32_t y = 0; y < sh; ++y)
                for (uint32_t x = 0; x < sw; ++x) {
                    uint32_t index;
                    // For the 2 x 4 source the largest index is that of (1, 3): 2 + 1 + 4 = 7, the
                    // last of its 8 elements, so Morton order fills the source without gaps.
                    texture_twiddle(&index, x, y);
                    std::memcpy(&tw_src[index * es], &src[(y * sw + x) * es], es);
                }
            const std::string where = std::to_string(sw) + "x" + std::to_string(sh) + " onto " +
                                      std::to_string(s.w) + "x" + std::to_string(s.h);
            ASSERT_TRUE(texture_load_tiled(dst.data(), s.w, s.h, src.data(), sw, sh, es, false));
            EXPECT_EQ(to_hex(dst), plain_hex) << where;
            // This reuses dst, which still holds the plain image, so the call has to write each
            // element again to match the twiddled text.
            ASSERT_TRUE(texture_load_tiled(dst.data(), s.w, s.h, tw_src.data(), sw, sh, es, true)) << where;
            EXPECT_EQ(to_hex(dst), twiddled_hex) << where << " twiddled";
        }
    }
}

TEST(TextureLayout, TiledRefusesWhatItCannotAddress)
{
    std::vector<uint8_t> dst(64, 0xEE), src(64, 1);
    // Without twiddling only empty or negative sides are refused here. With it, the shapes listed
    // have Morton indices that leave the source: in 4 x 2, texel (3, 1) has index 10 + 1 = 11 but
    // there are only 8 elements, and in 6 x 6, texel (5, 5) has index 51 out of 36.
    const struct {
        int sw, sh;
        bool twiddled;
    } refused[] = {{0, 4, false}, {4, 0, false}, {0, 0, true}, {4, 2, true}, {2, 8, true}, {6, 6, true}, {3, 4, true}, {-4, 4, false}};
    for (const auto& c : refused) {
        EXPECT_FALSE(texture_load_tiled(dst.data(), 4, 4, src.data(), c.sw, c.sh, 4, c.twiddled)) << c.sw << "x" << c.sh;
        EXPECT_EQ(dst[0], 0xEE);
    }
    // An empty destination is refused even though the source is usable.
    EXPECT_FALSE(texture_load_tiled(dst.data(), 0, 4, src.data(), 2, 2, 4, false));
    // A plain source need not have power-of-two sides; 3 x 5 texels of 4 bytes take 60 of the 64
    // source bytes.
    EXPECT_TRUE(texture_load_tiled(dst.data(), 4, 4, src.data(), 3, 5, 4, false));
}

TEST(TextureLayout, PvrTextureSizing)
{
    // With mipmaps the count sums the levels, each side halving but not going below 1: 4 x 4 gives
    // 16 + 4 + 1 = 21, and 8 x 2 gives 16 + 4 + 2 + 1 = 23. For 8 x 8 with a 4 x 4 minimum, the 2
    // x 2 and 1 x 1 levels are counted as 16 each, 112 in all.
    const struct {
        int64_t w, h, min_w, min_h;
        int32_t bpp;
        bool mipmaps;
        uint64_t texels;  // 0: refused
    } cases[] = {
        {4, 4, 1, 1, 32, true, 21},
        {4, 4, 1, 1, 32, false, 16},
        {8, 2, 1, 1, 16, true, 16 + 4 + 2 + 1},
        {8, 8, 4, 4, 4, true, 64 + 16 + 16 + 16},  // levels below the minimum count the minimum
        {0, 4, 1, 1, 32, true, 0},
        {4, 4, 1, 1, 0, true, 0},
        {int64_t(1) << 40, 4, 1, 1, 32, false, 0},  // beyond the header's 32-bit fields
        {65536, 65536, 1, 1, 32, false, 0},          // data size past 32 bits
    };
    for (const auto& c : cases) {
        // A refused size returns null, so there is nothing to free on that path.
        uint8_t* block = pvr_texture_create(c.w, c.h, c.min_w, c.min_h, c.bpp, c.mipmaps);
        if (c.texels == 0) {
            EXPECT_EQ(block, nullptr) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(pvr_texture_texels(c.w, c.h, c.min_w, c.min_h, c.mipmaps), c.texels);
        // The header is 13 fields of 4 bytes, 52 in all. They are put together byte by byte,
        // lowest first, so the check depends on neither the host's byte order nor the block's
        // alignment.
        uint32_t fields[13];
        for (int i = 0; i < 13; ++i)
            fields[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                        uint32_t(block[4 * i + 3]) << 24;
        // Height comes before width. Field 5 is the data size in bytes without the header: 112
        // texels at 4 bits give 56.
        const uint32_t expected[13] = {52, uint32_t(c.h), uint32_t(c.w), 0, 0, uint32_t(c.texels * c.bpp / 8),
                                       uint32_t(c.bpp), 0, 0, 0, 0, 0, 1};
        for (int i = 0; i < 13; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
        // The data area is all there (ASan checks the last byte).
        EXPECT_EQ(block[PVR_HEADER_SIZE + c.texels * c.bpp / 8 - 1], 0);
        // The caller owns the block and releases it with free, so it has to come from malloc or
        // calloc.
        std::free(block);
    }
    // The named case: 84 data bytes, a block of 136 bytes.
    EXPECT_EQ(pvr_texture_texels(4, 4, 1, 1, true) * 32 / 8 + PVR_HEADER_SIZE, 136u);
}

// ---- ETC1 ---------------------------------------------------------------------------------

TEST(Etc1, EqualsEtc1toolOnRandomBlocks)
{
    const std::string dir = make_temp_dir("etc1");
    // 2 x 2 and 6 x 6 do not fill their 4 x 4 blocks, which tests the cropping at the right and
    // bottom edges; 6 x 6 still needs 2 x 2 blocks, 32 bytes.
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {4, 4}, {6, 6}, {64, 32}};
    std::vector<std::string> args = {fixture("etc1_reference.py"), dir, "4711"};
    for (const auto& s : sizes) args.push_back(std::to_string(s.w) + "x" + std::to_string(s.h));
    std::string out, command = python_path();
    // Each argument is wrapped in single quotes for the shell, so no path used here may contain a
    // single quote.
    for (const auto& a : args) command += " '" + a + "'";
    ASSERT_TRUE(run_command(command, out)) << out;
    for (const auto& s : sizes) {
        const std::string name = dir + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
        // For each size the script leaves the encoded blocks in a .bin file and the expected
        // pixels, 3 bytes each, in a .rgb file.
        const std::vector<unsigned char> blocks = read_file_bytes(name + ".bin");
        const std::vector<unsigned char> rgb = read_file_bytes(name + ".rgb");
        ASSERT_EQ(blocks.size(), etc1_data_size(s.w, s.h));
        ASSERT_EQ(rgb.size(), size_t(s.w) * s.h * 3);
        std::vector<uint8_t> pixels(size_t(s.w) * s.h * 4);
        EXPECT_EQ(etc1_decompress(blocks.data(), blocks.size(), s.w, s.h, pixels.data()), blocks.size());
        int mismatches = 0;
        for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
            // The reference has no alpha, so the fourth byte is held to 255 instead.
            const bool same = pixels[i * 4] == rgb[i * 3] && pixels[i * 4 + 1] == rgb[i * 3 + 1] &&
                              pixels[i * 4 + 2] == rgb[i * 3 + 2] && pixels[i * 4 + 3] == 255;
            if (!same && ++mismatches < 5) ADD_FAILURE() << s.w << "x" << s.h << " pixel " << i;
        }
        EXPECT_EQ(mismatches, 0) << s.w << "x" << s.h;
    }
}

TEST(Etc1, SizesAndShortInput)
{
    // Individual mode, bases (0x8, 0x8, 0x8) and (0xF, 0, 0), table 0 for both, all indices 0:
    // every pixel is base + 2.
    const uint8_t block[8] = {0x8F, 0x80, 0x80, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> one(2 * 2 * 4, 0xEE);
    // A 2 x 2 image reads one block and outputs its top-left 2 x 2 pixels (left sub-block).
    EXPECT_EQ(etc1_decompress(block, 8, 2, 2, one.data()), 8u);
    // The 4-bit base 8 widens to 0x88, and the first modifier of table 0 adds 2, giving 0x8A. Red
    // has base 0xF in the right sub-block, so taking pixels from the wrong half would show.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(one[i * 4], 0x88 + 2);
        EXPECT_EQ(one[i * 4 + 3], 255);
    }
    // Input is all or nothing: one byte too few reads 0 and leaves the pixels alone, while enough
    // input returns the bytes used. 5 x 9 rounds up to 2 x 3 blocks, 48 bytes, out of 64 present
    // in the array.
    const struct {
        int w, h;
        size_t size;
        uint64_t read;
    } cases[] = {
        {2, 2, 7, 0},      // short
        {6, 6, 31, 0},     // 4 blocks needed
        {6, 6, 32, 32},
        {5, 9, 48, 48},    // 2 x 3 blocks
        {0, 4, 64, 0},
        {4, -1, 64, 0},
    };
    std::vector<uint8_t> data(64, 0x5A);
    for (const auto& c : cases) {
        // Zero and negative sides are raised to 1 for the allocation, so pixels[0] exists for the
        // sentinel check.
        std::vector<uint8_t> pixels(size_t(c.w > 0 ? c.w : 1) * size_t(c.h > 0 ? c.h : 1) * 4, 0xEE);
        EXPECT_EQ(etc1_decompress(data.data(), c.size, c.w, c.h, pixels.data()), c.read) << c.w << "x" << c.h;
        if (c.read == 0) {
            EXPECT_EQ(pixels[0], 0xEE);
        }
    }
}

// ---- PVRTC --------------------------------------------------------------------------------

struct PvrtcCase {
    const char* name;
    bool two_bit;
    int w, h;
    std::vector<uint8_t> data;
};

// Stores one 8-byte block, modulation word first and colour word second, both lowest byte first
// whatever the host's byte order. The data must already be large enough for the index.
void put_block(std::vector<uint8_t>& data, size_t index, uint32_t modulation, uint32_t colour)
{
    for (int i = 0; i < 4; ++i) {
        data[index * 8 + i] = uint8_t(modulation >> (8 * i));
        data[index * 8 + 4 + i] = uint8_t(colour >> (8 * i));
    }
}

// Builds the blocks from random words, where colour_and clears bits and colour_or then sets them.
// The size comes from pvrtc_data_size, so w and h must be sizes it accepts.
PvrtcCase make_case(const char* name, bool two_bit, int w, int h, std::mt19937& rng, uint32_t colour_and,
                    uint32_t colour_or, bool random_modulation, bool same_colour)
{
    PvrtcCase c{name, two_bit, w, h, std::vector<uint8_t>(pvrtc_data_size(w, h, two_bit))};
    // This draw is made even when same_colour is false. Moving it into the condition would shift
    // the random sequence for the blocks and cases that follow.
    const uint32_t fixed = (rng() & colour_and) | colour_or;
    for (size_t i = 0; i < c.data.size() / 8; ++i) {
        const uint32_t colour = same_colour ? fixed : (rng() & colour_and) | colour_or;
        put_block(c.data, i, random_modulation ? uint32_t(rng()) : 0u, colour);
    }
    return c;
}

TEST(Pvrtc, EqualsPythonModel)
{
    std::mt19937 rng(2024);
    // Bits 15 and 31 mark the two colours of a block as opaque. A mask of ~1u clears bit 0, the
    // mode flag, and a colour_or of 1 sets it.
    const uint32_t opaque = 0x80008000u, any = 0xFFFFFFFFu;
    // The entries of a braced list are evaluated left to right, so the shared generator gives each
    // case the same data on every run. A case added in the middle changes those after it.
    std::vector<PvrtcCase> cases = {
        // one opaque colour everywhere, modulation 0
        make_case("solid", false, 8, 8, rng, ~1u, opaque, false, true),
        // opaque A and B, the same in every block, random modulation
        make_case("two-colour", false, 16, 8, rng, ~1u, opaque, true, true),
        // both colours translucent (bit 15 clear), varying per block
        make_case("translucent", false, 8, 16, rng, 0x7FFE7FFEu, 0, true, false),
        // four-bit punch-through: mode flag set
        make_case("punch-through", false, 16, 16, rng, any, 1, true, false),
        // two-bit, flag set: interpolated pixels
        make_case("interpolated", true, 32, 16, rng, any, 1, true, false),
        make_case("two-bit plain", true, 16, 8, rng, ~1u, 0, true, false),
        make_case("random 4", false, 32, 32, rng, any, 0, true, false),
        make_case("random 2", true, 64, 32, rng, any, 0, true, false),
        make_case("small 4", false, 4, 4, rng, any, 0, true, false),
        make_case("small 2", true, 8, 2, rng, any, 0, true, false),
        make_case("tall", false, 4, 64, rng, any, 0, true, false),
    };
    const std::string dir = make_temp_dir("pvrtc");
    // One line per case: path, 1 for two-bit or 0 for four-bit, width and height. The model
    // answers with one hex string per case in this order.
    std::string jobs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir + "/" + std::to_string(i) + ".bin";
        ASSERT_TRUE(write_file_bytes(path, cases[i].data.data(), cases[i].data.size()));
        jobs += path + " " + (cases[i].two_bit ? "1" : "0") + " " + std::to_string(cases[i].w) + " " +
                std::to_string(cases[i].h) + "\n";
    }
    ASSERT_TRUE(write_file_bytes(dir + "/jobs", jobs.data(), jobs.size()));
    std::string text;
    ASSERT_TRUE(python_run(fixture("pvrtc_model.py"), {dir + "/jobs"}, text));
    std::istringstream in(text);
    for (const auto& c : cases) {
        // Stays empty if the model prints too few results, and then the comparison fails.
        std::string expected;
        in >> expected;
        std::vector<uint8_t> pixels(size_t(c.w) * c.h * 4);
        ASSERT_TRUE(pvrtc_decompress(c.data.data(), c.data.size(), c.two_bit, c.w, c.h, pixels.data())) << c.name;
        EXPECT_EQ(to_hex(pixels), expected) << c.name;
    }
}

TEST(Pvrtc, NamedCases)
{
    // A 4 x 4 four-bit image still uses a 2 x 2 block grid: 32 bytes.
    EXPECT_EQ(pvrtc_data_size(4, 4, false), 32u);
    // In two-bit mode a block covers 8 x 4 pixels, so 8 x 4 is a single block, raised to the 2 x 2
    // minimum; 64 x 32 is 8 x 8 blocks of 8 bytes.
    EXPECT_EQ(pvrtc_data_size(8, 4, true), 32u);
    EXPECT_EQ(pvrtc_data_size(64, 32, true), 8u * 8 * 8);
    // Solid opaque white with modulation 0 decodes to white.
    std::vector<uint8_t> data(32);
    // All bits but bit 0 are set, so both colours are opaque white and the mode flag is clear.
    for (size_t i = 0; i < 4; ++i) put_block(data, i, 0, 0xFFFFFFFEu);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    ASSERT_TRUE(pvrtc_decompress(data.data(), data.size(), false, 4, 4, pixels.data()));
    for (uint8_t b : pixels) EXPECT_EQ(b, 255);

    // The first four have plenty of input and fail on their sides: not a power of two, zero or
    // negative. The last three are one byte short of 32, 32 and 2048 bytes.
    const struct {
        int w, h;
        bool two_bit;
        size_t size;
    } refused[] = {
        {6, 8, false, 4096}, {8, 12, false, 4096}, {0, 8, false, 4096}, {-8, 8, false, 4096},
        {4, 4, false, 31},   {8, 8, true, 31},     {64, 64, false, 2047},
    };
    for (const auto& c : refused) {
        std::vector<uint8_t> in(4096, 0x33), out(64 * 64 * 4, 0xEE);
        EXPECT_FALSE(pvrtc_decompress(in.data(), c.size, c.two_bit, c.w, c.h, out.data())) << c.w << "x" << c.h;
        EXPECT_EQ(out[0], 0xEE);
    }
}

// ---- fuzz ---------------------------------------------------------------------------------

TEST(TextureDecoders, MutationFuzzShortInputsAndOddSizes)
{
    std::mt19937 rng(99);
    std::vector<uint8_t> seed(8 * 1024);
    for (auto& b : seed) b = uint8_t(rng());
    for (int round = 0; round < 1500; ++round) {
        // Sides run from -2 to 67, so negative, zero and uneven sizes all occur.
        const int w = int(rng() % 70) - 2, h = int(rng() % 70) - 2;
        std::vector<uint8_t> data = seed;
        for (int m = int(rng() % 16); m > 0; --m) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
        // Lengths around what the image needs, short ones included; the input lies at the end of
        // its allocation so any read past it is caught.
        const uint64_t etc = etc1_data_size(w, h);
        // Odd rounds use two-bit mode and even rounds four-bit.
        const uint64_t pvr = pvrtc_data_size(w, h, round & 1);
        // Multiples of three are both even and odd, so lengths are fitted to PVRTC in both of its
        // modes.
        const uint64_t need = round % 3 == 0 ? pvr : etc;
        // The length lies between 11 bytes under and 4 over the need. If the sum falls below zero
        // it wraps to a huge unsigned value, and the minimum then cuts it to the full 8192 bytes.
        const size_t len = size_t(std::min<uint64_t>(data.size(), need + (rng() % 5) - (rng() % 12)));
        std::vector<uint8_t> input(data.begin(), data.begin() + std::min(len, data.size()));
        // The output is exactly as large as the image, so a write past its last pixel leaves the
        // allocation; an empty image still gets one byte.
        const size_t out_size = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 4;
        std::vector<uint8_t> out(out_size ? out_size : 1);
        const uint64_t read = etc1_decompress(input.data(), input.size(), w, h, out.data());
        // Either nothing was read or exactly the computed size was, and that size must fit in the
        // input.
        EXPECT_TRUE(read == 0 || (read == etc && etc <= input.size()));
        const bool ok = pvrtc_decompress(input.data(), input.size(), round & 1, w, h, out.data());
        // Success is allowed only for a size that pvrtc_data_size accepts and that the input
        // covers. A refusal is not checked further.
        EXPECT_TRUE(!ok || (pvr != 0 && pvr <= input.size()));
    }
}

}  // namespace
