// tests/vm/text_helpers_test.cpp: checked parsers, text buffers, C-text helpers, the byte writer,
// the typed writer and the byte stores.
#include <gtest/gtest.h>

#include <vector>

#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "vm/text_helpers.h"

namespace {

// Checks small helpers at their edges: Python judges the radix texts and the packed bytes, and the
// other tests compare with values written out here. The buffers, writers and stores are structs
// whose fields the tests read directly, so counters such as length, cursor and position are part
// of the checked behaviour. The parsers report failure through an argument and, when asked,
// through the global error state, which this fixture resets so that one test's error or trapping
// does not reach the next.
class CheckedParsers : public ::testing::Test {
protected:
    void SetUp() override { g_error_happened = 0; }
    void TearDown() override
    {
        g_errors_trapped = 0;
        g_error_happened = 0;
    }
};

TEST_F(CheckedParsers, ParseOrFail)
{
    // Starts as true so that the first success has to write false; successful calls must set the
    // flag too, not only failing ones.
    bool failed = true;
    EXPECT_EQ(text_to_real_checked(" 2.5xyz", false, failed), 2.5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(text_to_real_checked("", false, failed), 0.0);
    EXPECT_TRUE(failed);
    // The magnitude 9223372036854775808 does not fit an int64_t, so the sign has to count while
    // parsing; this is a valid value, not an overflow.
    EXPECT_EQ(text_to_int_checked("-9223372036854775808", false, failed), INT64_MIN);
    EXPECT_FALSE(failed);
    EXPECT_EQ(text_to_int_checked("abc", false, failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(text_to_bool_checked("0.51", false, failed));
    EXPECT_FALSE(failed);
    // The bound is exclusive: 0.51 is true and exactly 0.5 is false.
    EXPECT_FALSE(text_to_bool_checked("0.5", false, failed));
    EXPECT_TRUE(text_to_bool_checked("TRUE", false, failed));
    EXPECT_FALSE(text_to_bool_checked("maybe", false, failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(g_error_happened, 0);  // nothing reported unless asked
}

TEST_F(CheckedParsers, ReportingFailureRaisesAnError)
{
    g_errors_trapped = 1;
    bool failed = false;
    text_to_real_checked("nope", true, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(g_error_happened, 1);
}

// A locale with a decimal comma would print 1,50 and stop parsing 3.75 after the 3.
TEST(LocaleFree, FormattingAndParsingUseTheCLocale)
{
    char text[64];
    text_format(text, sizeof text, "%.2f|%g", 1.5, 2.25);
    EXPECT_STREQ(text, "1.50|2.25");
    char* end = nullptr;
    EXPECT_EQ(text_strtod("3.75rest", &end), 3.75);
    EXPECT_STREQ(end, "rest");
}

TEST(TextBuffer, InitCapacityCountsTheTerminator)
{
    TextBufferChannel buffer;
    text_buffer_init_capacity(buffer, 40);
    EXPECT_EQ(buffer.capacity, 40u);
    // The terminator counts here, so an empty buffer has length 1. A buffer from text_builder_init
    // leaves it out, as the next test shows.
    EXPECT_EQ(buffer.length, 1u);
    EXPECT_EQ(buffer.text[0], '\0');
}

TEST(TextBuffer, GrowsByTheAppendedLengthPlus1024)
{
    TextBufferChannel buffer;
    text_builder_init(buffer);
    // Leaves ten bytes free of N, the initial size. Ten more need (N - 10) + 10 + 2 = N + 2, so
    // the buffer grows by 10 + 1024, and the length ends at N with the terminator at text[N].
    const std::string big(TEXT_BUILDER_INITIAL - 10, 'q');
    text_buffer_append(buffer, big.data(), big.size());
    EXPECT_EQ(buffer.capacity, TEXT_BUILDER_INITIAL);
    text_buffer_appendf(buffer, "%s", "0123456789");  // length + 10 + 2 reaches the capacity
    EXPECT_EQ(buffer.capacity, TEXT_BUILDER_INITIAL + 10 + 1024);
    EXPECT_EQ(buffer.length, TEXT_BUILDER_INITIAL);
    EXPECT_EQ(buffer.text[buffer.length], '\0');
}

TEST(CText, ConcatAndLength)
{
    // Only two nulls give null; a single null counts as an empty text, and two empty texts give an
    // allocated empty one that the caller frees with mem_free.
    EXPECT_EQ(cstring_concat(nullptr, nullptr), nullptr);
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {{"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {"", "", ""}};
    for (const auto& c : cases) {
        char* joined = cstring_concat(c.a, c.b);
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, c.joined);
        mem_free(joined);
    }
    // The count stops at the zero byte or at the limit, whichever comes first.
    const char bytes[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(text_length_max(bytes, 4), 2u);
    EXPECT_EQ(text_length_max(bytes, 1), 1u);
    EXPECT_EQ(text_length_max("abcdef", 3), 3u);
    EXPECT_EQ(text_length_max(nullptr, 3), 0u);
}

TEST(CText, IntToTextEdges)
{
    char buffer[40];
    // Outside radix 10, -255 is taken as 2^32 - 255 = 4294967041, which is ffffff01. A radix
    // outside 2 to 36 gives an empty text.
    const struct {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {-255, 10, "-255"},
        {-255, 16, "ffffff01"},  // only radix 10 has a sign
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MIN, 2, "10000000000000000000000000000000"},
        {5, 1, ""},
        {5, 37, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(int_to_text(c.value, buffer, c.radix), c.text) << c.value << " radix " << c.radix;
}

// Every radix on values over the whole 32-bit range, judged by numpy's base_repr (a negative value
// outside radix 10 as its unsigned 32-bit form).
TEST(CText, IntToTextAgreesWithNumpy)
{
    // The fixed seed gives the same values on every run: 35 radixes with 12 values each, 420
    // cases.
    std::mt19937 rng(111);
    std::ostringstream cases;
    std::vector<std::string> ours;
    char buffer[40];
    for (int radix = 2; radix <= 36; ++radix) {
        for (int k = 0; k < 12; ++k) {
            // The shift by 0 to 30 bits spreads the values over short and long digit strings;
            // unshifted draws would nearly all be large. Both extremes and -1 come first for each
            // radix.
            const int32_t value = k == 0 ? INT32_MAX : k == 1 ? INT32_MIN : k == 2 ? -1 : int32_t(rng()) >> (rng() % 31);
            ours.emplace_back(int_to_text(value, buffer, radix));
            cases << value << ' ' << radix << '\n';
        }
    }
    const std::string dir = make_temp_dir("int_to_text");
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", cases.str().data(), cases.str().size()));
    const char* code = R"(import sys, numpy
for line in open(sys.argv[1]):
    value, radix = map(int, line.split())
    if radix == 10 or value >= 0:
        print(numpy.base_repr(value, radix).lower())
    else:
        print(numpy.base_repr(value & 0xFFFFFFFF, radix).lower())
)";
    std::string out;
    ASSERT_TRUE(python_run_code(code, {dir + "/cases.txt"}, out)) << out;
    std::istringstream judged(out);
    for (const std::string& mine : ours) {
        std::string expected;
        // Answers are read in the order in which the cases were written, so output that ends early
        // is a failure too.
        ASSERT_TRUE(judged >> expected);
        EXPECT_EQ(mine, expected);
    }
}

TEST(ByteWriter, WordsAreLittleEndianAndTheCapacityDoubles)
{
    ByteWriter writer;
    byte_writer_init(writer, 4);
    EXPECT_EQ(writer.capacity, 4u);
    EXPECT_EQ(writer.cursor, 0u);
    const uint32_t first[] = {0xFFFFFFFEu};
    byte_writer_put_words(writer, 1, first);
    EXPECT_EQ(writer.capacity, 4u);  // it fitted
    const uint32_t more[] = {1, 0x01020304u, 7, 0x7F};
    byte_writer_put_words(writer, 4, more);  // 20 bytes: 4 doubles to 32
    ASSERT_EQ(writer.cursor, 20u);
    EXPECT_EQ(writer.capacity, 32u);
    const uint8_t expected[] = {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0, 0x7F, 0, 0, 0};
    EXPECT_EQ(memcmp(writer.data, expected, sizeof expected), 0);

    // Reserving what already fits keeps the block; an empty writer starts from 16 bytes.
    byte_writer_reserve(writer, 12);
    // 20 bytes written plus 12 make exactly 32, which still fits.
    EXPECT_EQ(writer.capacity, 32u);
    byte_writer_init(writer, 0);
    EXPECT_EQ(writer.data, nullptr);
    byte_writer_reserve(writer, 40);
    EXPECT_EQ(writer.capacity, 64u);
}

// The typed appends, judged by python's struct packing of the same values (little-endian int32,
// a float widened to a double, a bool as an int32).
TEST(ByteWriter, TypedAppendsMatchPythonStruct)
{
    ByteWriter writer;
    byte_writer_init(writer, 4);
    byte_writer_put_int32(writer, -2);
    byte_writer_put_bool(writer, true);
    byte_writer_put_bool(writer, false);
    byte_writer_put_int32_pair(writer, 0x01020304, INT32_MIN);
    byte_writer_put_float(writer, 0.1f);  // widened: 0.100000001490116..., not 0.1
    byte_writer_put_float(writer, -3.0e38f);
    const int32_t pair[2] = {-1, 0x7F};
    byte_writer_put_int32_pair(writer, pair);
    // Seven int32 values and two doubles: 7 * 4 + 2 * 8 = 44, with no padding although the first
    // double starts at offset 20.
    ASSERT_EQ(writer.cursor, 44u);
    EXPECT_EQ(writer.capacity, 64u);  // doubled from 4
    std::string ours;
    char hex[3];
    for (size_t i = 0; i < writer.cursor; ++i) {
        snprintf(hex, sizeof hex, "%02x", writer.data[i]);
        ours += hex;
    }
    // The < prefix turns off alignment padding and fixes the sizes. f rounds to single precision
    // first, as the float argument does; otherwise 0.1 would differ in its low bytes.
    const char* code = R"(import struct
f = lambda x: struct.unpack('<f', struct.pack('<f', x))[0]
print(struct.pack('<iiiiiddii', -2, True, False, 0x01020304, -2**31, f(0.1), f(-3.0e38), -1, 0x7F).hex())
)";
    std::string out;
    ASSERT_TRUE(python_run_code(code, {}, out)) << out;
    EXPECT_EQ(ours + "\n", out);
}

// A typed pair record is staged whole and handed to the concrete writer in one write.
TEST(TypedWriter, PairIsOneTwelveByteRecord)
{
    struct Recorder : TypedWriter {
        std::vector<std::vector<uint8_t>> writes;
        void write(const void* bytes, size_t size) override
        {
            const uint8_t* p = static_cast<const uint8_t*>(bytes);
            writes.emplace_back(p, p + size);
        }
    } recorder;
    typed_writer_put_pair(recorder, 0x01020304, -2);
    typed_writer_put_pair(recorder, 0, 1);
    ASSERT_EQ(recorder.writes.size(), 2u);
    // A leading word 10, then both values with the low byte first: 0x01020304 becomes 4, 3, 2, 1
    // and -2 becomes FE FF FF FF.
    const std::vector<uint8_t> first = {10, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> second = {10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(recorder.writes[0], first);
    EXPECT_EQ(recorder.writes[1], second);
}

ScriptValue real_value(double x)
{
    ScriptValue v{};
    value_set_real(&v, x);
    return v;
}

// Only the byte type is accepted; a value is stored as the low byte of its integer (reals
// truncated), so 0x1FF and -1 both store 255 and 2.9 stores 2.
TEST(ByteStores, PositionalGetAndSet)
{
    uint8_t bytes[4] = {};
    // highest_written starts at -1 for nothing written yet; 0 would already name a position.
    PositionalByteStore store{bytes, 4, -1};
    const struct {
        int64_t position;
        int type;
        double value;
    } sets[] = {{2, 1, 0x1FF}, {0, 1, 2.9}, {4, 1, 9}, {-1, 1, 9}, {1, 2, 9}, {1, 0, 9}};
    // Only the first two pass: positions run from 0 to 3 and the type must be 1. The refused ones
    // have to leave both the bytes and highest_written alone.
    for (const auto& c : sets) positional_store_set(store, c.position, c.type, real_value(c.value));
    const uint8_t expected[4] = {2, 0, 0xFF, 0};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
    EXPECT_EQ(store.highest_written, 2);
    positional_store_set(store, 1, 1, real_value(-1));
    EXPECT_EQ(store.highest_written, 2);  // a lower position keeps the highest

    const struct {
        int64_t position;
        int type;
        double got;
    } gets[] = {{2, 1, 255}, {1, 1, 255}, {0, 1, 2}, {3, 1, 0}, {-1, 1, 0}, {4, 1, 0}, {2, 3, 0}};
    for (const auto& c : gets) {
        // 77 is a marker: a refused read must overwrite it with a real 0, not leave it.
        ScriptValue out = real_value(77);
        positional_store_get(store, c.position, c.type, out);
        EXPECT_EQ(out.kind, VALUE_REAL);
        EXPECT_EQ(out.real, c.got) << "position " << c.position << " type " << c.type;
    }
}

TEST(ByteStores, SequentialReadAndWrite)
{
    uint8_t bytes[2] = {};
    SequentialByteStore store{bytes, 2, 0, 0, 0};
    EXPECT_EQ(sequential_store_write(store, 0, real_value(6)), BYTE_STORE_BAD_TYPE);
    EXPECT_EQ(store.length, 0);
    EXPECT_EQ(sequential_store_write(store, 1, real_value(5)), BYTE_STORE_OK);
    ScriptValue out = real_value(77);
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_OK);  // reads what was written so far
    EXPECT_EQ(out.real, 5.0);
    // The end is the written length, 1, not the capacity, 2. After a further write, reading goes
    // on from the same position.
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_END);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(sequential_store_write(store, 1, real_value(-1)), BYTE_STORE_OK);
    EXPECT_EQ(sequential_store_write(store, 1, real_value(6)), BYTE_STORE_END);  // full
    EXPECT_EQ(store.length, 2);
    EXPECT_EQ(store.highest_length, 2);
    EXPECT_EQ(bytes[1], 0xFF);
    out = real_value(77);
    // A second byte is waiting at this point, so the refusal comes from the type alone, and the
    // next valid read still finds that byte.
    EXPECT_EQ(sequential_store_read(store, 7, out), BYTE_STORE_BAD_TYPE);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(store.position, 1);  // a refused read does not advance
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_OK);
    EXPECT_EQ(out.real, 255.0);
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_END);
}

}  // namespace
