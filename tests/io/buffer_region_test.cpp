// tests/io/buffer_region_test.cpp: buffer regions against python3: digests, base64, copies, fills,
// partial loads and zlib compression.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "io/buffer.h"
#include "io/md5.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/io/buffer_folders.h"

namespace {

// Owns one ScriptValue for the length of a scope and clears it at the end, so a test can drop
// results without releasing them by hand.
struct V {
    ScriptValue v;
    // The value is put into the released state first; the constructor from a double delegates here
    // so that its setter starts from a defined value.
    V() { value_set_released(&v); }
    explicit V(double d) : V() { value_set_real(&v, d); }
    ~V() { value_clear(&v); }
    // Lets a temporary be passed as &V(7) where a const ScriptValue* is wanted. The temporary
    // lives to the end of the full expression, so the pointer must not be kept beyond the call.
    const ScriptValue* operator&() const { return &v; }
    ScriptValue* get() { return &v; }
    // A result that is no string shows up as "?" in a comparison, instead of being read as text it
    // does not hold.
    std::string text() const { return value_kind(&v) == VALUE_STRING ? value_get_text(&v)->text : "?"; }
};

// Collects what is printed on a log channel while it lives.
struct LogCapture : OutputChannel {
    // Refers to the global pointer itself, so the constructor can swap in this object and the
    // destructor can put the old channel back. Nested captures of one channel must therefore end
    // in reverse order.
    OutputChannel*& channel;
    OutputChannel* saved;
    std::string text;
    int lines = 0;
    explicit LogCapture(OutputChannel*& c) : channel(c), saved(c) { channel = this; }
    ~LogCapture() override { channel = saved; }
    void vprint(const char* format, va_list args) override
    {
        // Text beyond 1023 characters of one call is cut. The line count goes up once per vprint
        // call, whatever newlines the text holds.
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        text += line;
        ++lines;
    }
};

// Takes the generator by reference so that successive calls continue one sequence; with a fixed
// seed the bytes are the same in every run.
std::string random_bytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// Writes the bytes through write_bytes instead of copying them into data, so that they count as
// used; a region of an unwritten buffer is empty. Alignment is 1, which keeps the bytes free of
// padding.
std::unique_ptr<Buffer> filled(const std::string& bytes, int32_t type)
{
    std::unique_ptr<Buffer> b(buffer_construct(int32_t(bytes.size()), type, 1));
    b->write_bytes(bytes.data(), 1, int32_t(bytes.size()));
    return b;
}

// The region rule and python's slices: digests follow the buffer's wrapping, base64 clamps to the
// used size without wrapping.
TEST(BufferRegions, DigestsAndBase64AgreeWithHashlibOverRandomRegions)
{
    std::mt19937 rng(9128);
    const std::string bytes = random_bytes(rng, 300);
    // Edges on both sides of 0 and of the 300 bytes, plus one value beyond 32 bits. For offset
    // 5000000000 a fixed buffer clamps to 299, while a wrapping one reduces it to 5000000000 mod
    // 300 = 200.
    const int64_t picks[] = {-1000, -301, -300, -7, -1, 0, 1, 150, 299, 300, 301, 599, 1000, 5000000000LL};
    std::ostringstream regions;
    std::string got;
    for (int32_t type : {BUFFER_FIXED, BUFFER_WRAP}) {
        std::unique_ptr<Buffer> b = filled(bytes, type);
        for (int i = 0; i < 150; ++i) {
            // Half of the draws come from the edge list, the others from -200 to 499, so ordinary
            // regions and those hanging over either end both occur.
            const int64_t offset = rng() % 2 ? picks[rng() % std::size(picks)] : int64_t(rng() % 700) - 200;
            const int64_t size = rng() % 2 ? picks[rng() % std::size(picks)] : int64_t(rng() % 700) - 200;
            // Regions are recorded in the order their results are added to got; the script answers
            // line by line, so the two texts line up.
            regions << type << ' ' << offset << ' ' << size << '\n';
            V md5, sha1, base64;
            b->md5_region(md5.get(), offset, size);
            b->sha1_region(sha1.get(), offset, size);
            b->to_base64(base64.get(), offset, size);
            got += md5.text() + ' ' + sha1.text() + ' ' + base64.text() + '\n';
        }
    }
    // The reference model. A size below 0 or above n becomes n, and python's % gives -7 mod 300 =
    // 293. Doubling the data is enough for wrapping, since offset and size are then at most n-1
    // and n. A fixed buffer at offset 299 with size 300 yields one byte. The script knows a
    // wrapping buffer by its printed type number 2, so BUFFER_WRAP must keep that value.
    const std::string expected = python_peer::run(
        "import sys, hashlib, base64\n"
        "data = bytes.fromhex(sys.stdin.readline().strip())\n"
        "n = len(data)\n"
        "def region(off, size, wraps):\n"
        "    if size < 0 or size > n: size = n\n"
        "    if wraps:\n"
        "        off %= n\n"
        "        return (data + data)[off:off + size]\n"
        "    off = min(max(off, 0), n - 1)\n"
        "    return data[off:off + min(size, n - off)]\n"
        "for line in sys.stdin:\n"
        "    t, off, size = map(int, line.split())\n"
        "    r = region(off, size, t == 2)\n"
        "    print(hashlib.md5(r).hexdigest(), hashlib.sha1(r).hexdigest(), base64.b64encode(region(off, size, False)).decode())\n",
        [&] {
            // Standard input carries the data as one hex line, followed by one line per region,
            // which is the order the script reads them in.
            std::string hexed;
            static const char D[] = "0123456789abcdef";
            for (unsigned char c : bytes) {
                hexed += D[c >> 4];
                hexed += D[c & 15];
            }
            return hexed + "\n" + regions.str();
        }());
    EXPECT_EQ(got, expected);
    std::unique_ptr<Buffer> empty(buffer_construct(0, BUFFER_GROW, 1));
    // A digest over an empty buffer must leave the result argument alone, so the 5.0 put there
    // beforehand has to survive.
    V untouched(5.0);
    empty->md5_region(untouched.get(), 0, -1);
    EXPECT_EQ(value_as_real(&untouched.v), 5.0);
}

// Copies, fills and partial loads: each row names the expected destination as a python expression
// over the source `s` and the old destination `d`.
class BufferCopies : public BufferFolders {};

// Each row adds one hex line from the real buffers and one print statement to a single script.
// Python then runs once for the whole table, and the lines are compared pairwise.
TEST_F(BufferCopies, ClampingRulesEqualPythonSlices)
{
    struct Row {
        const char* name;
        char op;  // 'c' copy, 'l' load part of a file holding the source
        // The source is 16 bytes long in every row, so 15 is its last valid offset; the size given
        // here is the destination's.
        int32_t source_type, destination_type, destination_size;
        int64_t source_offset, size, destination_offset;
        const char* python;
    };
    // Some rows traced: a growing destination of 4 bytes takes 8 bytes at offset 6 and ends at
    // exactly 14, with bytes 4 and 5 zero. A wrapping destination of 20 takes 6 bytes at 17 as
    // three at the end and three at the start, and its offset 45 becomes 5. A wrapping source of
    // 16 turns offset -2 into 14.
    const Row rows[] = {
        {"plain", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 2, 5, 3, "d[:3] + s[2:7] + d[8:]"},
        {"negative size copies all", 'c', BUFFER_FIXED, BUFFER_FIXED, 40, 0, -1, 4, "d[:4] + s + d[20:]"},
        {"negative source offset clamps to 0", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, -5, 4, 0, "s[0:4] + d[4:]"},
        {"source offset past the end clamps to the last byte", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 99, 4, 0, "s[15:16] + d[1:]"},
        {"size cut to what remains", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 10, 50, 0, "s[10:16] + d[6:]"},
        {"destination clamps the size", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 0, 16, 17, "d[:17] + s[0:3]"},
        {"destination offset past the end copies nothing", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 0, 4, 20, "d"},
        {"negative destination offset counts as 0", 'c', BUFFER_FIXED, BUFFER_FIXED, 20, 0, 4, -3, "s[0:4] + d[4:]"},
        {"growing destination grows to fit", 'c', BUFFER_FIXED, BUFFER_GROW, 4, 0, 8, 6, "d[:4] + bytes(2) + s[0:8]"},
        {"wrapping source", 'c', BUFFER_WRAP, BUFFER_FIXED, 20, 14, 6, 0, "(s + s)[14:20] + d[6:]"},
        {"wrapping source offset reduced", 'c', BUFFER_WRAP, BUFFER_FIXED, 20, -2, 4, 0, "(s + s)[14:18] + d[4:]"},
        {"wrapping destination", 'c', BUFFER_FIXED, BUFFER_WRAP, 20, 0, 6, 17, "s[3:6] + d[3:17] + s[0:3]"},
        {"wrapping destination offset reduced", 'c', BUFFER_FIXED, BUFFER_WRAP, 20, 0, 2, 45, "d[:5] + s[0:2] + d[7:]"},
        {"load part", 'l', BUFFER_FIXED, BUFFER_FIXED, 20, 3, 4, 2, "d[:2] + s[3:7] + d[6:]"},
        {"load whole into a growing buffer", 'l', BUFFER_FIXED, BUFFER_GROW, 4, 0, -1, 2, "d[:2] + s"},
        {"load past the destination's end", 'l', BUFFER_FIXED, BUFFER_FIXED, 20, 0, -1, 30, "d"},
    };
    std::mt19937 rng(129);
    std::ostringstream script;
    script << "import sys\n";
    std::string got;
    const std::string source = random_bytes(rng, 16);
    // The load rows name this file without a folder, so it is put into the save folder that the
    // fixture prepared.
    python_peer::write_file(save + "/source.bin", source);
    script << "s = bytes.fromhex('";
    for (unsigned char c : source) script << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    script << "')\n";
    for (const Row& r : rows) {
        // Random old content makes a stray write visible, and also bytes that should have been
        // written but were not.
        const std::string old = random_bytes(rng, size_t(r.destination_size));
        std::unique_ptr<Buffer> src = filled(source, r.source_type);
        std::unique_ptr<Buffer> dst = filled(old, r.destination_type);
        if (r.op == 'c') {
            src->copy_to_buffer(r.source_offset, r.size, dst.get(), r.destination_offset);
        } else {
            // Success is expected even in the row whose destination offset lies past the end: the
            // file was read, though nothing fits and the old bytes stay.
            EXPECT_TRUE(dst->load_file_part("source.bin", r.source_offset, r.size, r.destination_offset)) << r.name;
        }
        script << "d = bytes.fromhex('";
        for (unsigned char c : old) script << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        script << "')\nprint((" << r.python << ").hex())\n";
        // Dumps the full size, not just the copied part, so a wrong growth shows up as a line of
        // the wrong length.
        for (int32_t i = 0; i < dst->size; ++i) got += "0123456789abcdef"[dst->data[i] >> 4], got += "0123456789abcdef"[dst->data[i] & 15];
        got += '\n';
    }
    std::string expected = python_peer::run(script.str());
    // Comparing line by line lets a failure name its row instead of printing the whole table.
    std::istringstream e(expected), g(got);
    std::string el, gl;
    for (const Row& r : rows) {
        std::getline(e, el);
        std::getline(g, gl);
        EXPECT_EQ(gl, el) << r.name;
    }
    std::unique_ptr<Buffer> b(buffer_construct(4, BUFFER_FIXED, 1));
    // Names with an http or https scheme are expected to give the same plain false as a file that
    // does not exist.
    EXPECT_FALSE(b->load_file_part("missing.bin", 0, -1, 0));
    EXPECT_FALSE(b->load_file_part("http://example.invalid/x.bin", 0, -1, 0));
    EXPECT_FALSE(b->load_file_part("https://example.invalid/x.bin", 0, -1, 0));
}

TEST_F(BufferCopies, FillsPadAndStopAtTheRegionsEnd)
{
    struct Row {
        const char* name;
        int32_t type, size, alignment;
        int64_t offset, region;
        int32_t data_type;
        double value;
        int32_t stride;
        const char* python;  // over d, the buffer's old bytes (all 0xAA)
    };
    // In the first row two 4-byte elements fit into 10 bytes and the last 2 become zero. With
    // alignment 4 and offset 1, bytes 1 to 3 are zeroed and elements start at 4 and 8. A stride of
    // 3 keeps three bytes of each element, so two of them use 6 of 8. The wrapping row writes at 4
    // and 5, then at 0 and 1, and leaves 2 and 3 as they were.
    const Row rows[] = {
        {"u32 over 10 bytes", BUFFER_FIXED, 10, 1, 0, 10, BUFFER_U32, 0x04030201, -1, "bytes([1,2,3,4]*2) + bytes(2)"},
        {"aligned elements with padding", BUFFER_FIXED, 12, 4, 1, 11, BUFFER_U16, 0x0201, -1, "d[:1] + bytes(3) + bytes([1,2,0,0,1,2,0,0])"},
        {"positive stride cuts the element", BUFFER_FIXED, 8, 1, 0, 8, BUFFER_U32, 0x04030201, 3, "bytes([1,2,3]*2) + bytes(2)"},
        {"negative size fills from the offset", BUFFER_FIXED, 6, 1, 2, -1, BUFFER_U8, 7, -1, "d[:2] + bytes([7]*4)"},
        {"offset outside does nothing", BUFFER_FIXED, 6, 1, 6, 2, BUFFER_U8, 7, -1, "d"},
        {"wrapping region", BUFFER_WRAP, 6, 1, 4, 4, BUFFER_U16, 0x0201, -1, "bytes([1,2]) + d[2:4] + bytes([1,2])"},
    };
    std::string got, script = "d = bytes([0xAA] * 64)\n";
    for (const Row& r : rows) {
        std::unique_ptr<Buffer> b = filled(std::string(size_t(r.size), '\xAA'), r.type);
        // The helper builds with alignment 1, so an aligned row needs a buffer of its own. Its old
        // bytes are set directly in data, without going through the write methods.
        if (r.alignment != 1) {
            b.reset(buffer_construct(r.size, r.type, r.alignment));
            std::memset(b->data, 0xAA, size_t(r.size));
        }
        // Filling works on the region it is given and must leave the read and write position where
        // it was.
        const int32_t position = b->position;
        b->fill(r.offset, r.region, r.data_type, &V(r.value), r.stride, true);
        EXPECT_EQ(b->position, position) << r.name;
        for (int32_t i = 0; i < b->size; ++i) got += "0123456789abcdef"[b->data[i] >> 4], got += "0123456789abcdef"[b->data[i] & 15];
        got += '\n';
        script += "d = bytes([0xAA] * " + std::to_string(r.size) + ")\nprint((" + r.python + ").hex())\n";
    }
    // Each row contributes one line on both sides, so a single comparison covers the table, and
    // the sizes must agree too.
    EXPECT_EQ(got, python_peer::run(script));
    // A never-written buffer saves as an empty file.
    std::unique_ptr<Buffer> fresh(buffer_construct(16, BUFFER_FIXED, 1));
    ASSERT_TRUE(fresh->save_region("empty.bin", 0, -1));
    EXPECT_EQ(saved("empty.bin"), "");
}

TEST(BufferCompression, CompressedRegionsInflateWithPythonAndCorruptStreamsFail)
{
    std::mt19937 rng(11);
    // The first half hardly compresses and the second half compresses very well; the region from
    // 100 to 9099 takes in 4900 bytes of one and 4100 of the other.
    std::string bytes = random_bytes(rng, 5000) + std::string(5000, 'z');
    std::unique_ptr<Buffer> b = filled(bytes, BUFFER_FIXED);
    int32_t size = 0;
    uint8_t* block = b->compress(100, 9000, size);
    ASSERT_NE(block, nullptr);
    // Inflating with python shows that the block is a complete zlib stream, which a round trip
    // through this class alone would not prove.
    const std::string inflated =
        python_peer::run("import sys, zlib\nsys.stdout.write(zlib.decompress(sys.stdin.buffer.read()).hex())\n",
                         std::string(reinterpret_cast<char*>(block), size_t(size)));
    std::unique_ptr<Buffer> packed(buffer_construct_external(block, size, BUFFER_FIXED, 1, true));
    // No write has run on this buffer, so its used size is set by hand; decompress would otherwise
    // have no marked bytes to work from.
    packed->used_size = size;
    std::string hexed;
    // The cast to an unsigned byte comes before the shift, because a negative char would give a
    // negative table index.
    for (size_t i = 100; i < 9100; ++i) hexed += "0123456789abcdef"[uint8_t(bytes[i]) >> 4], hexed += "0123456789abcdef"[bytes[i] & 15];
    EXPECT_EQ(inflated, hexed);
    int32_t out_size = 0;
    uint8_t* back = packed->decompress(out_size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size_t(out_size)), bytes.substr(100, 9000));
    // The caller releases the block that decompress returns, and with mem_free, not with delete or
    // free.
    mem_free(back);
    std::unique_ptr<Buffer> unused(buffer_construct(10, BUFFER_FIXED, 1));
    EXPECT_EQ(unused->compress(0, -1, out_size), nullptr);  // nothing written: an empty region
    EXPECT_EQ(unused->decompress(out_size), nullptr);

    for (const char* damage : {"flip", "truncate"}) {
        std::string stream(reinterpret_cast<char*>(packed->data), size_t(size));
        // A nonzero mask guarantees that the middle byte really changes. The damaged stream may
        // still decode, but then the Adler-32 checksum that ends a zlib stream is there to expose
        // it.
        if (std::strcmp(damage, "flip") == 0) {
            stream[size / 2] = char(stream[size / 2] ^ 0x5A);
        } else {
            // Half a stream has neither its end nor its checksum, so running out of input has to
            // count as an error too.
            stream.resize(stream.size() / 2);
        }
        std::unique_ptr<Buffer> corrupt = filled(stream, BUFFER_FIXED);
        // Made anew for each kind of damage, so the count starts at 0 and the check asks for one
        // message per failed call.
        LogCapture log(g_log_debug);
        EXPECT_EQ(corrupt->decompress(out_size), nullptr) << damage;
        EXPECT_EQ(log.lines, 1) << damage << ": " << log.text;
    }
}

// python3's zlib output at every level decompresses to the same bytes: 100 MB of random bytes,
// or 100 MB of zeros with the empty and one-byte inputs (one CTest entry per level and input keeps
// each short).
class BufferInflate : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    // Reads a whole file straight into a new buffer.
    static std::unique_ptr<Buffer> file_buffer(const std::string& path)
    {
        // Returns null when the file cannot be opened or is read short, which the caller turns
        // into a test failure.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return nullptr;
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        // The length has to fit an int32_t, which the streams of about 100 MB at most do with room
        // to spare.
        std::unique_ptr<Buffer> b(buffer_construct(int32_t(n), BUFFER_FIXED, 1));
        const size_t got = std::fread(b->data, 1, size_t(n), f);
        std::fclose(f);
        // The bytes went into data behind the buffer's back, so the used size is set to what fread
        // delivered.
        b->used_size = int32_t(got);
        return got == size_t(n) ? std::move(b) : nullptr;
    }
};

TEST_P(BufferInflate, PythonStreamsDecompressToTheSameBytes)
{
    const auto [level, random] = GetParam();
    const std::string dir = python_peer::scratch_folder();
    // 100 << 20 is 104857600 bytes. It is a multiple of 8, so the loop below can copy whole 64-bit
    // words without running past the end.
    constexpr size_t BIG = size_t(100) << 20;
    std::vector<uint8_t> big(BIG, 0);
    if (random) {
        // The level goes into the seed, so every level compresses different data that is still the
        // same on each run.
        std::mt19937_64 rng(uint64_t(level) + 1);
        for (size_t i = 0; i < BIG; i += 8) {
            const uint64_t w = rng();
            std::memcpy(big.data() + i, &w, 8);
        }
        FILE* f = std::fopen((dir + "/input.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(big.data(), 1, BIG, f), BIG);
        std::fclose(f);
    }
    // Holds just the small inputs. The big one stays in its own vector to avoid a second 100 MB
    // copy, which is why input i is found at i - 1 further down.
    std::vector<std::vector<uint8_t>> inputs;
    std::ostringstream script;
    script << "import zlib, sys\n";
    if (random) {
        script << "inputs = [open(sys.argv[1] + '/input.bin', 'rb').read()]\n";
    } else {
        // Zeros need no input file, since python can make them from the length alone. The order
        // here must match the order of the expected inputs.
        script << "inputs = [bytes(" << BIG << "), b'', b'\\x07']\n";
        inputs.emplace_back();
        inputs.push_back({7});
    }
    script << "for i, data in enumerate(inputs):\n"
           << "    open(sys.argv[1] + '/z%d.bin' % i, 'wb').write(zlib.compress(data, " << level << "))\n";
    std::string ignored;
    ASSERT_TRUE(python_run_code(script.str(), {dir}, ignored));
    for (size_t i = 0; i < (random ? 1u : 3u); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        std::unique_ptr<Buffer> b = file_buffer(dir + "/z" + std::to_string(i) + ".bin");
        ASSERT_NE(b, nullptr);
        // Starting at -1 means a size that decompress fails to set cannot pass for the empty
        // input's 0.
        int32_t out_size = -1;
        uint8_t* out = b->decompress(out_size);
        // Null stands for failure, so even the empty input must give a pointer.
        ASSERT_NE(out, nullptr);
        const std::vector<uint8_t>& expected = i == 0 ? big : inputs[i - 1];
        ASSERT_EQ(size_t(out_size), expected.size());
        // An empty vector may hand out a null pointer, which memcmp must not be given even for a
        // length of 0.
        if (!expected.empty()) { EXPECT_EQ(std::memcmp(out, expected.data(), expected.size()), 0); }
        mem_free(out);
    }
}

// Range leaves out its upper end, so this gives levels 0 to 9, each with random and with zero
// data: 20 cases.
INSTANTIATE_TEST_SUITE_P(Levels, BufferInflate, ::testing::Combine(::testing::Range(0, 10), ::testing::Bool()));

}  // namespace
