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

}  // namespace
