// tests/vm/text_helpers_test.cpp: checked parsers, text buffers, C-text helpers, the byte writer and pointer queues.
#include <gtest/gtest.h>

#include <vector>

#include <climits>
#include <cstring>
#include <string>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/value.h"
#include "vm/text_helpers.h"

namespace {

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
    bool failed = true;
    EXPECT_EQ(text_to_real_checked(" 2.5xyz", false, failed), 2.5);
    EXPECT_FALSE(failed);
    EXPECT_EQ(text_to_real_checked("", false, failed), 0.0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(text_to_int_checked("-9223372036854775808", false, failed), INT64_MIN);
    EXPECT_FALSE(failed);
    EXPECT_EQ(text_to_int_checked("abc", false, failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(text_to_bool_checked("0.51", false, failed));
    EXPECT_FALSE(failed);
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
    EXPECT_EQ(buffer.length, 1u);
    EXPECT_EQ(buffer.text[0], '\0');
}

TEST(TextBuffer, GrowsByTheAppendedLengthPlus1024)
{
    TextBufferChannel buffer;
    text_builder_init(buffer);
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
    const char bytes[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(text_length_max(bytes, 4), 2u);
    EXPECT_EQ(text_length_max(bytes, 1), 1u);
    EXPECT_EQ(text_length_max("abcdef", 3), 3u);
}

TEST(CText, IntToText)
{
    char buffer[40];
    const struct {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {-255, 10, "-255"},
        {-255, 16, "ffffff01"},  // only radix 10 has a sign
        {255, 2, "11111111"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MIN, 2, "10000000000000000000000000000000"},
        {INT32_MAX, 36, "zik0zj"},
        {5, 1, ""},
        {5, 37, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(int_to_text(c.value, buffer, c.radix), c.text) << c.value << " radix " << c.radix;
}

TEST(ByteWriter, TypedAppendsAreLittleEndianWords)
{
    ByteWriter writer;
    byte_writer_init(writer, 4);
    byte_writer_put_int32(writer, -2);
    byte_writer_put_bool(writer, true);
    byte_writer_put_int32_pair(writer, 0x01020304, 7);
    byte_writer_put_float(writer, 0.5f);
    const int32_t pair[2] = {-1, 0x7F};
    byte_writer_put_int32_pair(writer, pair);
    ASSERT_EQ(writer.cursor, 32u);
    EXPECT_GE(writer.capacity, 32u);
    EXPECT_EQ(writer.capacity & (writer.capacity - 1), 0u);  // doubled from 4
    const uint8_t expected_head[] = {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0};
    EXPECT_EQ(memcmp(writer.data, expected_head, sizeof expected_head), 0);
    double widened;
    memcpy(&widened, writer.data + 16, sizeof widened);
    EXPECT_EQ(widened, 0.5);
    const uint8_t expected_tail[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0};
    EXPECT_EQ(memcmp(writer.data + 24, expected_tail, sizeof expected_tail), 0);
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
    const std::vector<uint8_t> first = {10, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> second = {10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(recorder.writes[0], first);
    EXPECT_EQ(recorder.writes[1], second);
}

TEST(PointerQueue, DoublesFromOneAndIgnoresNull)
{
    PointerQueue queue;
    int items[5];
    pointer_queue_push(queue, nullptr);
    EXPECT_EQ(queue.count, 0u);
    for (int& item : items)
        pointer_queue_push(queue, &item);
    EXPECT_EQ(queue.count, 5u);
    EXPECT_EQ(queue.capacity, 8u);
    EXPECT_EQ(queue.items[4], &items[4]);
}

}  // namespace

namespace {

ScriptValue number(double x)
{
    ScriptValue v{};
    v.real = x;
    v.kind = VALUE_REAL;
    return v;
}

TEST(ByteStores, PositionalGetAndSet)
{
    uint8_t bytes[4] = {};
    PositionalByteStore store{bytes, 4, -1};
    positional_store_set(store, 2, 1, number(0x1FF));  // the low byte
    positional_store_set(store, 4, 1, number(9));      // outside: nothing
    positional_store_set(store, 1, 2, number(9));      // wrong type: nothing
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(store.highest_written, 2);
    ScriptValue out = number(77);
    positional_store_get(store, 2, 1, out);
    EXPECT_EQ(out.real, 255.0);
    positional_store_get(store, -1, 1, out);
    EXPECT_EQ(out.real, 0.0);
    positional_store_get(store, 2, 3, out);
    EXPECT_EQ(out.real, 0.0);
}

TEST(ByteStores, SequentialReadAndWrite)
{
    uint8_t bytes[2] = {};
    SequentialByteStore store{bytes, 2, 0, 0, 0};
    EXPECT_EQ(sequential_store_write(store, 1, number(5)), BYTE_STORE_OK);
    EXPECT_EQ(sequential_store_write(store, 1, number(-1)), BYTE_STORE_OK);
    EXPECT_EQ(sequential_store_write(store, 1, number(6)), BYTE_STORE_END);
    EXPECT_EQ(sequential_store_write(store, 0, number(6)), BYTE_STORE_BAD_TYPE);
    EXPECT_EQ(store.highest_length, 2);
    ScriptValue out = number(0);
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_OK);
    EXPECT_EQ(out.real, 5.0);
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_OK);
    EXPECT_EQ(out.real, 255.0);
    EXPECT_EQ(sequential_store_read(store, 1, out), BYTE_STORE_END);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_EQ(sequential_store_read(store, 7, out), BYTE_STORE_BAD_TYPE);
}

}  // namespace
