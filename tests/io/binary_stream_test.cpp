// tests/io/binary_stream_test.cpp: BinaryStream growth, reads, texts, blocks, hexadecimal text, files, compression and a reader fuzz.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/binary_stream.h"
#include "gfx/image.h"
#include "io/stream_compression.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "tests/io/python_peer.h"

namespace {

// Moves what `records` wrote into a stream whose storage is exactly those bytes.
void exact_copy(BinaryStream& out, const BinaryStream& records)
{
    // The old storage is released first because a write into an empty stream makes it exactly as
    // large as the bytes written. Writing into leftover storage could keep or double its size, and
    // the reads that depend on where the storage ends would then find spare zero bytes.
    stream_free(out);
    out.position = 0;
    // The count is `records.position`, not its size: growth by doubling can leave zero bytes after
    // the last one written, and those must not be copied.
    stream_write_bytes(out, records.data, records.position);
    out.position = 0;
}

// The length is passed explicitly, so zero bytes are kept instead of ending the string. `from`
// must not exceed the size, since a negative difference would turn into a huge `size_t`.
std::string contents(const BinaryStream& s, int64_t from = 0) { return std::string(reinterpret_cast<char*>(s.data) + from, size_t(s.size - from)); }

std::string to_hex(const BinaryStream& s)
{
    // The text stays null when no byte lies before the stream's position, and "(null)" then stands
    // for it in comparisons. The caller owns the text, so it is copied into `out` before it is
    // freed.
    char* text = nullptr;
    stream_to_hex(s, &text);
    std::string out = text ? text : "(null)";
    mem_free(text);
    return out;
}

// Bytes that deflate a little: runs of a few letters among random bytes.
std::string sample_bytes(size_t n, unsigned seed)
{
    // The fixed seed makes a failure repeatable within a build. About one pass in four adds a
    // random byte, the others a run of 1 to 12 equal letters.
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < n) {
        if (rng() % 4 == 0) out += char(rng());
        else out.append(1 + rng() % 12, "abcdefgh"[rng() % 8]);
    }
    // The last run can overshoot by up to 11 letters, so the string is cut to exactly `n`. With
    // `n` = 0 the loop never runs and the result is empty.
    out.resize(n);
    return out;
}

}  // namespace

TEST(BinaryStream, GrowsByDoublingAndZeroesEveryGap)
{
    BinaryStream s;
    stream_write_int32(s, 7);
    EXPECT_EQ(s.size, 4);
    EXPECT_EQ(s.position, 4);
    stream_write_int32(s, 8);
    EXPECT_EQ(s.size, 8);
    // The ninth byte does not fit into 8, so the storage doubles to 16 while the position stops at
    // 9. That leaves bytes 9 to 15, seven in all, which must read as zero.
    uint8_t one = 1;
    stream_write_bytes(s, &one, 1);
    EXPECT_EQ(s.size, 16);
    EXPECT_EQ(s.position, 9);
    EXPECT_EQ(contents(s, 9), std::string(7, '\0')) << "growth bytes read as zero";

    // A seek far past the end, then a write: the gap is zero, and the size is exactly the end.
    BinaryStream gap;
    // Seeking alone allocates nothing. The write then needs 101 bytes, more than doubling an empty
    // stream can give, so the size becomes the end of the write.
    stream_seek(gap, 100, 0);
    stream_write_bytes(gap, "x", 1);
    EXPECT_EQ(gap.size, 101);
    EXPECT_EQ(contents(gap), std::string(100, '\0') + "x");

    // Writes at a negative position, or beyond the stream's limit, write nothing.
    BinaryStream neg(8);
    // Origin 1 counts from the current position, here 0, so the stream stands at -4.
    stream_seek(neg, -4, 1);
    EXPECT_EQ(stream_write_bytes(neg, "abc", 3), 0);
    // Eight bytes from -4 would cover the first four bytes of the storage. The value -1 is all
    // 0xFF, so even a partial write would show among the zeros checked below.
    stream_write_int64(neg, -1);
    EXPECT_EQ(neg.position, -4);
    EXPECT_EQ(contents(neg), std::string(8, '\0'));
    // Moving the position to the limit leaves the size at 8. One more byte would end past the
    // limit, so both the write and the reservation must answer 0.
    stream_set_position(neg, STREAM_SIZE_MAX);
    EXPECT_EQ(stream_write_bytes(neg, "a", 1), 0);
    EXPECT_EQ(stream_reserve(neg, 1), 0);
    EXPECT_EQ(neg.size, 8);

    // A borrowed view is never grown.
    uint8_t outside[4] = {1, 2, 3, 4};
    BinaryStream view;
    stream_attach(view, outside, 4);
    view.borrowed = true;
    stream_seek(view, 2, 0);
    // Three bytes from position 2 would need 5 of the 4 available, and the write is refused as a
    // whole instead of being cut to what fits. Two bytes end exactly at the storage's end and go
    // straight into `outside`.
    EXPECT_EQ(stream_write_bytes(view, "xyz", 3), 0);
    EXPECT_EQ(stream_write_bytes(view, "xy", 2), 2) << "within the view it writes in place";
    EXPECT_EQ(outside[3], 'y');
}

TEST(BinaryStream, ReadsYieldZeroOutsideTheStorage)
{
    BinaryStream empty;
    EXPECT_EQ(stream_read_int32(empty), 0);
    EXPECT_EQ(empty.position, 0);

    BinaryStream s;
    stream_write_int32(s, 0x11223344);
    stream_write_double(s, 2.5);
    stream_write_bool(s, 1);
    stream_write_bool(s, 2);  // only 1 counts as true
    stream_write_int64(s, -5);
    stream_write_bytes(s, "\x01\x02", 2);
    // Values carry no type marks, so the reads below must follow the order of the writes above.
    stream_set_position(s, 0);
    EXPECT_EQ(stream_read_int32(s), 0x11223344);
    EXPECT_EQ(stream_read_double(s), 2.5);
    EXPECT_TRUE(stream_read_bool(s));
    EXPECT_FALSE(stream_read_bool(s));
    EXPECT_EQ(stream_read_int64(s), -5);
    // A value that starts before the end reads its missing bytes as zero and advances fully.
    BinaryStream tail;
    stream_write_bytes(tail, "\x01\x02", 2);
    tail.position = 0;
    // The two stored bytes are completed with two zeros: 01 02 00 00 is 0x0201 in little-endian
    // order. The position moves by the full 4, past the size of 2, so the next read starts beyond
    // the end and neither yields data nor moves.
    EXPECT_EQ(stream_read_int32(tail), 0x0201);
    EXPECT_EQ(tail.position, 4);
    EXPECT_EQ(stream_read_int32(tail), 0) << "past the end";
    EXPECT_EQ(tail.position, 4);

    // Negative positions read nothing: never the bytes before the storage.
    struct Case { int32_t seek; };
    // The three offsets differ in how an int32 meets the storage: from -1 it would overlap the
    // first three bytes, from -4 it would end just before them, and -100000 is far away. The
    // 8-byte reads from -4 overlap too.
    for (const Case c : {Case{-1}, Case{-4}, Case{-100000}}) {
        SCOPED_TRACE(c.seek);
        BinaryStream b(16);
        // A fill without zero bytes makes a leaked byte visible, since a value built partly from
        // the storage could not come out as 0.
        std::memset(b.data, 0x5A, 16);
        stream_seek(b, c.seek, 1);
        EXPECT_EQ(stream_read_int32(b), 0);
        EXPECT_EQ(stream_read_int64(b), 0);
        EXPECT_EQ(stream_read_double(b), 0.0);
        char buffer[8];
        EXPECT_EQ(stream_read_bytes(b, buffer, 8), 0);
        char* text = nullptr;
        EXPECT_EQ(stream_read_string(b, &text), 0);
        EXPECT_EQ(text, nullptr);
        // None of the reads moved the position, so each of them was tried at the same negative
        // place.
        EXPECT_EQ(b.position, c.seek);
    }
}

TEST(BinaryStream, SeeksByOrigin)
{
    BinaryStream s(20);
    struct Case { int64_t from; int32_t offset; int origin; int64_t want; };
    // Origin 1 adds to the current position (10 - 4 = 6) and origin 2 to the size (20 - 25 = -5,
    // so a negative result is allowed). An unknown origin such as 7 leaves the position at 10.
    // Origin 0 takes the offset as unsigned, which turns -1 into 4294967295.
    const Case cases[] = {
        {10, -4, 1, 6}, {10, 0, 2, 20}, {10, -25, 2, -5}, {10, 3, 7, 10}, {10, -1, 0, 4294967295LL}, {10, 5, 0, 5},
    };
    for (const Case& c : cases) {
        stream_set_position(s, c.from);
        EXPECT_EQ(stream_seek(s, c.offset, c.origin), c.want) << c.offset << " from origin " << c.origin;
        EXPECT_EQ(s.position, c.want);
    }
}

TEST(BinaryStream, TextsAndBlocksTrustNoStoredLength)
{
    BinaryStream records, s;
    stream_write_string(records, "hello");
    stream_write_string(records, nullptr);
    stream_write_int32(records, 0x7FFFFFFF);  // a length far beyond what follows
    stream_write_bytes(records, "tail", 4);
    // The storage has to end right after "tail". Spare zero bytes from doubling would count as
    // remaining input, and the oversized length would then be cut to more than 4 bytes.
    exact_copy(s, records);
    char* text = nullptr;
    EXPECT_EQ(stream_read_string(s, &text), 5);
    EXPECT_STREQ(text, "hello");
    // Each text read belongs to the caller and must be freed before the pointer is used for the
    // next one.
    mem_free(text);
    EXPECT_EQ(stream_read_text(s), nullptr) << "a stored length of 0 gives no text";
    EXPECT_EQ(stream_read_string(s, &text), 4);
    EXPECT_STREQ(text, "tail");
    // The stored length 0x7FFFFFFF is cut to the 4 bytes left, so the block holds 4 characters and
    // a terminator.
    EXPECT_EQ(mem_block_size(text), 5u) << "only what remains is allocated";
    mem_free(text);

    // A block of stored length 0 is a copy of the whole stream; the position goes to its end.
    BinaryStream whole;
    stream_write_int32(whole, 0);
    stream_write_bytes(whole, "abcd", 4);
    whole.position = 0;
    std::unique_ptr<BinaryStream> copy = stream_read_block(whole);
    EXPECT_EQ(contents(*copy), std::string("\0\0\0\0abcd", 8));
    EXPECT_EQ(copy->position, 0);
    EXPECT_EQ(whole.position, whole.size);

    BinaryStream block_records, blocks;
    // The records lie at these offsets: length 3 at 0, "xyz" at 4, "rest" at 7 and length 1000 at
    // 11. Skipping the first block therefore lands on 4 + 3 = 7, and reading at 11 finds a length
    // with no bytes after it.
    stream_write_int32(block_records, 3);
    stream_write_bytes(block_records, "xyzrest", 7);
    stream_write_int32(block_records, 1000);
    exact_copy(blocks, block_records);
    EXPECT_EQ(contents(*stream_read_block(blocks)), "xyz");
    stream_seek(blocks, 0, 0);
    stream_skip_block(blocks);
    EXPECT_EQ(blocks.position, 7);
    blocks.position = 11;
    EXPECT_EQ(stream_read_block(blocks)->size, 0) << "clamped to what remains";
}

TEST(BinaryStream, HexTextMatchesTheTableAndPython)
{
    BinaryStream s;
    stream_write_bytes(s, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(to_hex(s), "01020304");
    BinaryStream one;
    // The int32 is stored with its low byte first, so the digit 1 appears in the first pair.
    stream_write_int32(one, 1);
    EXPECT_EQ(to_hex(one), "01000000");
    // The stream has four bytes of storage but stands at position 0, and the conversion takes only
    // what lies before the position.
    EXPECT_EQ(to_hex(BinaryStream(4)), "(null)") << "nothing before the position";

    struct Case { const char* text; std::string bytes; int64_t count; };
    // Decoding goes pair by pair and stops at the first pair that is not two hexadecimal digits:
    // "0A0G" keeps one byte and "G0" none. The odd last digit of "ABC" is dropped, and both letter
    // cases are accepted.
    const Case cases[] = {
        {"0A0b", "\x0A\x0B", 2}, {"0A0G", "\x0A", 1}, {"ABC", "\xAB", 1}, {"G0", "", 0}, {"ff00Ff", std::string("\xFF\0\xFF", 3), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BinaryStream h;
        // Old content is put in first to show that decoding replaces it: the size must equal the
        // new count even when that is 0, as for "G0".
        stream_write_int32(h, 99);
        EXPECT_EQ(stream_from_hex(h, c.text), c.count);
        EXPECT_EQ(h.position, 0);
        EXPECT_EQ(h.size, c.count);
        if (c.count > 0) {
            EXPECT_EQ(contents(h), c.bytes);
        }
    }
    BinaryStream untouched;
    stream_write_int32(untouched, 99);
    EXPECT_EQ(stream_from_hex(untouched, ""), 0);
    EXPECT_EQ(untouched.size, 4);

    // Random data against bytes.hex and bytes.fromhex.
    const std::string data = sample_bytes(5000, 11) + std::string("\0\x7F\x80\xFF", 4);
    BinaryStream r;
    stream_write_bytes(r, data.data(), int64_t(data.size()));
    // The position stands at the end after the write, so all 5004 bytes are converted.
    const std::string hex = to_hex(r);
    const std::string python = python_peer::run(
        "import sys\n"
        "data = sys.stdin.buffer.read()\n"
        "print(data.hex())\n"
        "print(data.hex().upper())\n",
        data);
    // Python prints the lower-case text, a newline and then the upper-case text. The first line is
    // compared with the stream's own output; the second is decoded, which covers upper-case digits
    // on a large input.
    const size_t newline = python.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(hex, python.substr(0, newline));
    BinaryStream back;
    // Taking `hex.size()` characters leaves out the newline that ends Python's second line.
    EXPECT_EQ(stream_from_hex(back, python.substr(newline + 1, hex.size()).c_str()), int64_t(data.size()));
    EXPECT_EQ(contents(back), data);
    const std::string roundtrip = python_peer::run("import sys\nsys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))\n", hex);
    EXPECT_EQ(roundtrip, data);
}

TEST(BinaryStream, CopiesAndViewsOfOtherStreams)
{
    BinaryStream source;
    stream_write_bytes(source, "0123456789", 10);
    // A position inside the data shows that copying starts there and advances the source: three
    // bytes from 2 give "234" and leave it at 5.
    source.position = 2;

    BinaryStream copy;
    EXPECT_EQ(stream_copy_from(copy, source, 3), 3);
    EXPECT_EQ(source.position, 5);
    EXPECT_EQ(contents(copy), "234");

    BinaryStream view;
    // The request for 100 is cut to the five bytes left. The view points into the source's storage
    // instead of copying it, so it is valid only while that storage stays in place.
    EXPECT_EQ(stream_init_from(view, source, 100, true), 5) << "clamped to what remains";
    EXPECT_TRUE(view.borrowed);
    EXPECT_EQ(view.data, source.data + 5);
    EXPECT_EQ(view.position, 5);
    EXPECT_EQ(source.position, 10);

    // n = 0 copies the whole source, owned even when a view was asked for.
    EXPECT_EQ(stream_init_from(view, source, 0, true), 10);
    EXPECT_FALSE(view.borrowed);
    EXPECT_NE(view.data, source.data);
    // All ten bytes arrive although the source stands at its end, so a count of 0 ignores the
    // position and leaves it alone.
    EXPECT_EQ(contents(view), "0123456789");
    EXPECT_EQ(source.position, 10);
}

TEST(BinaryStream, ScramblingIsUndone)
{
    const std::string data = sample_bytes(1000, 5);
    BinaryStream s;
    stream_write_bytes(s, data.data(), 1000);
    // The range covers bytes 10 to 509. The checks on both sides show that byte 9 and byte 510 are
    // left alone.
    stream_scramble(s, 10, 500);
    EXPECT_EQ(contents(s).substr(0, 10), data.substr(0, 10));
    EXPECT_EQ(contents(s).substr(510), data.substr(510));
    EXPECT_NE(contents(s).substr(10, 500), data.substr(10, 500));
    stream_unscramble(s, 10, 500);
    EXPECT_EQ(contents(s), data);
    stream_scramble(s, 0, 0);  // to the end
    // Lengths of 0 and -1 both mean the rest of the stream. The pair restores the data only if
    // both calls cover the same range.
    stream_unscramble(s, 0, -1);
    EXPECT_EQ(contents(s), data);
    // The range from -5 to 4 would reach the first bytes, yet it is ignored as a whole and not cut
    // to the part inside. The next one starts at 1000, the first offset past the end.
    stream_scramble(s, -5, 10);
    stream_scramble(s, 1000, 10);
    EXPECT_EQ(contents(s), data) << "ranges outside the storage change nothing";
}

TEST(BinaryStream, SaveFileReportsFailures)
{
    const std::string dir = python_peer::scratch_folder();
    // The stream owns 64 bytes but only 5 get written, which makes the saved file show whether the
    // size or the position decides its length.
    BinaryStream s(64);
    stream_write_bytes(s, "saved", 5);
    ASSERT_TRUE(stream_save_file(s, (dir + "/saved.bin").c_str()));
    EXPECT_EQ(python_peer::read_file(dir + "/saved.bin"), "saved") << "only the bytes before the position";
    EXPECT_FALSE(stream_save_file(s, (dir + "/no-such-folder/x.bin").c_str()));
    // On Linux this device can be opened but refuses data with a "no space" error. With buffered
    // output the error may come only at the flush or close, so success cannot be judged from
    // opening the file alone.
    EXPECT_FALSE(stream_save_file(s, "/dev/full")) << "a short write is a failure";
    // A stream with nothing before its position counts as a failed save, not as an empty file.
    EXPECT_FALSE(stream_save_file(BinaryStream(), (dir + "/empty.bin").c_str()));
}

TEST(StreamCompression, BlocksInflateWithPythonZlib)
{
    const std::string source = sample_bytes(100000, 3);
    BinaryStream src;
    stream_write_bytes(src, source.data(), int64_t(source.size()));
    // A position in the middle shows that the whole source is compressed wherever it stands:
    // Python must get back all 100000 bytes.
    src.position = 1234;
    BinaryStream s;
    // The leading word moves the block away from offset 0, so its length lies at 4 and its zlib
    // data starts at 8, the offsets the Python code uses.
    stream_write_int32(s, 77);
    ASSERT_TRUE(stream_write_compressed(s, src));
    EXPECT_EQ(src.position, 1234) << "the source's position is kept";
    // The end is taken from the position because the storage may be longer. Python's last check,
    // that the block ends with its input, holds only when the spare bytes are cut off.
    const int64_t end = s.position;

    // Python finds a zlib stream that fills the block exactly and inflates to the source.
    const std::string verdict = python_peer::run(
        "import sys, struct, zlib\n"
        "data = sys.stdin.buffer.read()\n"
        "(length,) = struct.unpack_from('<i', data, 4)\n"
        "block = data[8:8 + length]\n"
        "d = zlib.decompressobj()\n"
        "out = d.decompress(block)\n"
        "print(len(out), d.eof, len(d.unused_data), 8 + length == len(data))\n"
        "sys.stdout.flush()\n"
        "open(sys.argv[0] + '.out', 'wb').write(out)\n",
        contents(s).substr(0, size_t(end)));
    // The fields say that 100000 bytes came out, that the zlib stream was complete, that no byte
    // was left over and that the stored length fits the block.
    EXPECT_EQ(verdict, "100000 True 0 True\n");
    EXPECT_EQ(python_peer::read_file(python_peer::scratch_folder() + "/script.py.out"), source);

    // Position 4 skips the word 77 and puts the reader on the block's length.
    s.position = 4;
    std::unique_ptr<BinaryStream> back = stream_read_compressed(s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size, 100000) << "the inflated bytes and nothing after them";
    EXPECT_EQ(back->position, 0);
    EXPECT_EQ(contents(*back), source);
    EXPECT_EQ(s.position, end);
}

TEST(StreamCompression, ReadsBlocksMadeByPythonWithAndWithoutFiller)
{
    const std::string source = sample_bytes(40000, 9);
    // Each block is followed by the int32 4242, which must be read next.
    const std::string made = python_peer::run(
        "import sys, struct, zlib\n"
        "src = sys.stdin.buffer.read()\n"
        "out = b''\n"
        "for filler in (b'', bytes(range(200)) * 3):\n"
        "    body = zlib.compress(src) + filler\n"
        "    out += struct.pack('<i', len(body)) + body + struct.pack('<i', 4242)\n"
        "sys.stdout.buffer.write(out)\n",
        source);
    BinaryStream s;
    stream_write_bytes(s, made.data(), int64_t(made.size()));
    s.position = 0;
    // Both rounds must give the same source. In the second, 600 filler bytes follow the zlib data
    // inside the stored length, so reading 4242 next shows that the position advances by that
    // length and not by where inflation stopped.
    for (const char* which : {"plain", "with filler"}) {
        SCOPED_TRACE(which);
        std::unique_ptr<BinaryStream> block = stream_read_compressed(s);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(contents(*block), source);
        EXPECT_EQ(stream_read_int32(s), 4242);
    }
    // A block of length 0 is the whole holding stream: here a bare zlib stream.
    BinaryStream bare;
    stream_write_bytes(bare, made.data() + 4, int64_t(made.size()) - 4);
    BinaryStream holder;
    stream_write_int32(holder, 0);
    holder.position = 0;
    EXPECT_EQ(stream_read_compressed(holder), nullptr) << "the length word itself is no zlib stream";

    // Damaged and cut blocks fail cleanly.
    std::string cut = made.substr(0, 4 + 100);
    // The length word still promises the full block while only 100 of its bytes follow. The block
    // is cut to those, and the incomplete zlib data must give null instead of a partial result.
    BinaryStream c;
    stream_write_bytes(c, cut.data(), int64_t(cut.size()));
    c.position = 0;
    EXPECT_EQ(stream_read_compressed(c), nullptr);
    BinaryStream empty;
    // The input is the first argument, here the stream without any data; `c` serves only as the
    // output.
    EXPECT_EQ(stream_inflate(empty, c), -3) << "input that ends before the zlib stream";
}

TEST(StreamCompression, DeflateAndInflateRoundTripAcrossWindows)
{
    // The lengths lie one below, on and one above 16384, and 70000 is more than four times that,
    // so data ending on or crossing such a boundary is covered along with the empty input.
    for (size_t n : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(70000)}) {
        SCOPED_TRACE(n);
        const std::string data = sample_bytes(n, unsigned(n));
        BinaryStream src, packed, unpacked;
        stream_write_bytes(src, data.data(), int64_t(n));
        src.position = 0;
        ASSERT_EQ(stream_deflate(src, packed, -1), 0);
        packed.position = 0;
        ASSERT_EQ(stream_inflate(packed, unpacked), 0);
        // The output's position gives the number of inflated bytes. Its storage may be larger, so
        // the comparison below takes just the first `n`.
        EXPECT_EQ(unpacked.position, int64_t(n));
        if (n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked.data), n), data);
        }
    }
    // Image reading consumes the block; the image start-up installs reads a BMP file from it, and
    // a block that is no BMP file gives an empty image, not none.
    BinaryStream s, src, bmp;
    stream_write_bytes(src, "pixels", 6);
    // A 2 x 1 BMP of 32-bit pixels: file header, information header, two pixels.
    const uint32_t pixels[2] = {0xFF102030u, 0x80405060u};
    uint8_t file[14 + 40 + 8] = {'B', 'M'};
    // BMP fields are little-endian, so the low byte goes first. The file size 14 + 40 + 8 = 62 is
    // written at offset 2 as 3E 00 00 00.
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(2, sizeof file, 4);
    // The pixels start right after both headers, at 14 + 40 = 54. Fields that are not set stay
    // zero, which for the compression field means plain pixels.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 1, 4);
    put(26, 1, 2);
    put(28, 32, 2);
    std::memcpy(file + 54, pixels, sizeof pixels);
    stream_write_bytes(bmp, file, sizeof file);
    // Each image record is a presence word followed, if it is not 0, by a compressed block. The 55
    // between the first two records shows that the failed image still consumed its whole block;
    // without that, the second record could not be found.
    stream_write_int32(s, 1);
    stream_write_compressed(s, src);
    stream_write_int32(s, 55);
    stream_write_int32(s, 1);
    stream_write_compressed(s, bmp);
    stream_write_int32(s, 0);
    s.position = 0;
    // The reader hands over ownership of the image, hence the `unique_ptr`.
    std::unique_ptr<Image> plain(stream_read_image(s));
    ASSERT_NE(plain, nullptr) << "an empty image";
    EXPECT_EQ(plain->width(), 0);
    EXPECT_EQ(stream_read_int32(s), 55);
    std::unique_ptr<Image> picture(stream_read_image(s));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 2);
    EXPECT_EQ(picture->height(), 1);
    ASSERT_NE(picture->pixels(), nullptr);
    // A row of two 32-bit pixels is 8 bytes and needs no padding, so the pixels can be compared as
    // one piece. Both alpha values, 0xFF and 0x80, must come through unchanged.
    EXPECT_EQ(std::memcmp(picture->pixels(), pixels, sizeof pixels), 0);
    EXPECT_EQ(stream_read_image(s), nullptr) << "presence word 0";
}

// Mutated streams of every kind of record: the readers stay inside their storage and never
// allocate more than the input holds (inflated blocks excepted, which deflate bounds).
TEST(StreamFuzz, ReadersSurviveMutatedInput)
{
    BinaryStream base;
    stream_write_int32(base, 12);
    stream_write_string(base, "a text of some length");
    stream_write_double(base, 1.25);
    BinaryStream inner;
    stream_write_bytes(inner, "inner block bytes", 17);
    // A block is a length word followed by its bytes, so it can be written by hand; 17 is the
    // length of the text.
    stream_write_int32(base, 17);
    stream_write_bytes(base, "inner block bytes", 17);
    stream_write_compressed(base, inner);
    stream_write_int64(base, 1 << 20);
    // Only the bytes up to the position are kept, since the spare zeros from doubling are not part
    // of any record.
    const std::string original = contents(base).substr(0, size_t(base.position));

    // Each compressed read logs two lines; thousands of them would only slow the run.
    g_log_console_off = true;
    const unsigned seed = 777;
    std::mt19937 rng(seed);
    // These values go over stored words, where they can act as lengths, and also serve as seek
    // offsets. They include both int32 limits and large values of either sign, which challenge any
    // sum of position and length.
    const int32_t hostile[] = {0, -1, 1, INT32_MAX, INT32_MIN, 0x40000000, -0x40000000, 3};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = original;
        const int mutations = 1 + int(rng() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (rng() % 4) {
            case 0: bytes[rng() % bytes.size()] = char(rng()); break;
            // The new length is at most one less than the old, so this case always shortens the
            // input and can empty it.
            case 1: bytes.resize(rng() % bytes.size()); break;
            case 2: {
                const int32_t v = hostile[rng() % 8];
                // The last possible offset is the size minus 4, which keeps the four-byte
                // overwrite inside the string. Shorter inputs are left unchanged.
                const size_t at = bytes.size() >= 4 ? rng() % (bytes.size() - 3) : 0;
                if (bytes.size() >= 4) std::memcpy(&bytes[at], &v, 4);
                break;
            }
            default: bytes.insert(rng() % (bytes.size() + 1), 1, char(rng())); break;
            }
            // The next mutation takes a remainder by the size, which would divide by zero for an
            // empty string.
            if (bytes.empty()) bytes = "x";
        }
        const int64_t input = int64_t(bytes.size());
        // The stream's storage is exactly the input, so ASan sees any read outside it.
        BinaryStream s;
        stream_write_bytes(s, bytes.data(), input);
        s.position = 0;
        // The steps share one stream, so each reader starts wherever the previous one left the
        // position, which may be negative or past the end.
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " step " << step);
            switch (rng() % 9) {
            case 0: stream_read_int32(s); break;
            case 1: stream_read_double(s); break;
            case 2: {
                char* text = nullptr;
                const int32_t n = stream_read_string(s, &text);
                ASSERT_LE(n, input);
                if (text) {
                    // One byte beyond the input length is allowed for the terminator.
                    ASSERT_LE(int64_t(mem_block_size(text)), input + 1);
                }
                mem_free(text);
                break;
            }
            case 3: ASSERT_LE(stream_read_block(s)->size, input); break;
            case 4: stream_skip_block(s); break;
            case 5: {
                std::unique_ptr<BinaryStream> r = stream_read_compressed(s);
                if (r) {
                    // Deflate can expand data at most about 1032 times, and 64 bytes are added as
                    // slack. An input of 100 bytes may therefore give up to 103264.
                    ASSERT_LE(r->size, input * 1032 + 64);
                }
                break;
            }
            // The divisor is cast to int32 so the division stays signed. With the generator's
            // unsigned type, negative offsets would turn into large positive ones.
            case 6: stream_seek(s, hostile[rng() % 8] / int32_t(1 + rng() % 3), int(rng() % 3)); break;
            case 7: {
                char buffer[80];
                // The count is at most 79, so it always fits the 80-byte buffer.
                ASSERT_LE(stream_read_bytes(s, buffer, int64_t(rng() % 80)), 80);
                break;
            }
            default: {
                BinaryStream view;
                // The count can be 0, which asks for an owned copy of the whole stream. The view
                // ends with this case, before the stream it may point into.
                ASSERT_LE(stream_init_from(view, s, int64_t(rng() % 64), rng() % 2 == 0), input);
                break;
            }
            }
        }
    }
    g_log_console_off = false;
}
