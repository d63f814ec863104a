// tests/runtime/value_text_node_test.cpp: the text form of integral reals against node's String(x), appending value texts to builders, repeated texts and the growable target's growth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/value_text.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;

// Starts from a zeroed builder, lets value_append_text fill it and copies the characters out
// before the builder is freed. A value that adds no text can leave the buffer null, and a
// std::string must not be built from a null pointer, so that case becomes "".
std::string text_of(const ScriptValue& v)
{
    TextBuilder b{};
    value_append_text(&b, &v);
    std::string s = b.buffer ? b.buffer : "";
    text_builder_free(&b);
    return s;
}

}  // namespace

// Every integral real below 2^53 in magnitude reads as node's String(x): powers of two and ten,
// their neighbours, and random integers of every length.
TEST(ValueTextNode, IntegralRealsPrintAsNodeDoes)
{
    if (!node_available()) GTEST_SKIP() << "node is not available";
    // Both zeros are listed because String(-0) is "0" in node, so the sign has to vanish.
    // 9007199254740991 is 2^53 - 1, the top of the tested range.
    std::vector<double> reals = {0.0, -0.0, 1, -1, 9007199254740991.0, -9007199254740991.0, 4503599627370496.0};
    // The exponent stops at 52, so the largest value pushed is 2^52 + 1, which a double still
    // holds exactly. Exponent 0 gives 0, 1 and 2 with their negatives.
    for (int e = 0; e < 53; ++e) {
        const double p = std::ldexp(1.0, e);
        for (double d : {p - 1, p, p + 1}) reals.push_back(d), reals.push_back(-d);
    }
    // The last power below the limit is 10^15. Taking one off gives runs of nines such as 999, one
    // digit shorter than the power itself.
    for (double p = 1; p < 9007199254740992.0; p *= 10) reals.push_back(p), reals.push_back(p - 1), reals.push_back(-p);
    // A fixed seed yields the same integers on every run, so a failing case can be repeated.
    std::mt19937_64 rng(53);
    for (int i = 0; i < 2000; ++i) {
        // The length is drawn first, so short integers come up as often as long ones. It lies in
        // 1..53, which keeps the shift below within 11..63 and never at 64, where it would be
        // undefined. With 3 bits the shift is 61 and the result is 0..7.
        const int bits = int(rng() % 53) + 1;
        const double d = double(rng() >> (64 - bits));
        reals.push_back(rng() % 2 ? d : -d);
    }
    std::vector<oracle::Case> cases;
    for (double d : reals) {
        char js[64];
        // Seventeen significant digits bring any double back unchanged, so node formats the very
        // number the runtime formatted.
        std::snprintf(js, sizeof js, "String(%.17g)", d);
        cases.push_back({js, js, oracle::Result::string(text_of(real(d))), ""});
    }
    const oracle::Summary s = oracle::compare("", cases, {});
    EXPECT_EQ(s.failed, 0);
}

TEST(ValueTextNode, AppendingAValueToABuilder)
{
    TextBuilder b{};
    text_builder_append(&b, "n=");
    ScriptValue v = real(2.5);
    text_builder_append_value(&b, &v);
    ScriptValue array;
    value_set_released(&array);
    value_make_real_array(&array, 2, 1.0, 2.0);
    text_builder_append_value(&b, &array);
    // The array is cleared before the builder is checked, so the text must have been copied rather
    // than referred to.
    value_clear(&array);
    EXPECT_STREQ(b.buffer, "n=2.5[[1,2]]");
    // 2 characters for "n=", 3 for "2.5" and 7 for "[[1,2]]".
    EXPECT_EQ(b.length, 12);

    // Undefined is a runtime error and appends nothing.
    g_errors_trapped = 1;
    // Cleared first, so that a 1 afterwards can only come from this append. Both error globals
    // outlive the test and are put back to 0 below.
    g_error_happened = 0;
    ScriptValue undefined;
    value_set_released(&undefined);
    text_builder_append_value(&b, &undefined);
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_STREQ(b.buffer, "n=2.5[[1,2]]");
    g_errors_trapped = 0;
    g_error_happened = 0;

    // A text longer than the temporary buffer's first 256 bytes.
    std::string long_text(1000, 'x');
    ScriptValue t;
    value_set_released(&t);
    value_set_string(&t, long_text.c_str());
    text_builder_append_value(&b, &t);
    value_clear(&t);
    EXPECT_EQ(std::string(b.buffer), "n=2.5[[1,2]]" + long_text);
    text_builder_free(&b);
}

TEST(ValueTextNode, RepeatedTexts)
{
    // The count loses its fraction, so 2.9 gives two copies, and zero or a negative count gives
    // the empty text.
    struct Row {
        double count;
        const char* text;  // null: the second value is not a string
        const char* expected;
    } rows[] = {{3, "ab", "ababab"}, {0, "ab", ""}, {-2, "ab", ""}, {2.9, "xy", "xyxy"}, {4, nullptr, ""}, {2, "", ""}};
    for (const Row& r : rows) {
        // The result is written over the count, so each row needs a fresh one, and it has to be
        // cleared afterwards because it then holds a string.
        ScriptValue count = real(r.count), text;
        value_set_released(&text);
        if (r.text) value_set_string(&text, r.text);
        else value_set_real(&text, 7);
        value_set_repeated_text(&count, &text);
        // An ASSERT, because the next line follows count.text, which has meaning only for a
        // string.
        ASSERT_EQ(value_kind(&count), uint32_t(VALUE_STRING)) << r.count;
        EXPECT_STREQ(count.text->text, r.expected) << r.count;
        value_clear(&count);
        value_clear(&text);
    }
    // A result longer than a text can be is an error, and the result is the empty text.
    g_errors_trapped = 1;
    g_error_happened = 0;
    // Two billion copies of two characters make 4,000,000,000, past the 2,147,483,647 of a signed
    // 32-bit length, although the count alone would fit.
    ScriptValue count = real(2000000000), text;
    value_set_released(&text);
    value_set_string(&text, "ab");
    value_set_repeated_text(&count, &text);
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_STREQ(count.text->text, "");
    value_clear(&count);
    value_clear(&text);
    g_errors_trapped = 0;
    g_error_happened = 0;
}

TEST(ValueTextNode, GrowableTargetDoublesOrTakesWhatIsNeeded)
{
    // Capacity includes the terminator. "abc" needs 4, plus one makes 5.
    TextBuilder b{};
    growable_text_append(&b, "abc");
    EXPECT_EQ(b.capacity, 5) << "from nothing: what the text needs, plus one";
    EXPECT_EQ(b.length, 3);
    growable_text_append(&b, "d");
    EXPECT_EQ(b.capacity, 5) << "room was left";
    // Five characters and the terminator need 6, more than 5, so the buffer grows. Twice the old
    // capacity, 10, beats 6 + 1.
    growable_text_append(&b, "e");
    EXPECT_EQ(b.capacity, 10) << "twice the capacity";
    // The need is 5 + 30 + 1 = 36. Twice the capacity is only 20, so 36 + 1 is taken.
    growable_text_append(&b, std::string(30, 'z').c_str());
    EXPECT_EQ(b.capacity, 37) << "what is needed when that is more";
    // A null text counts as empty: the length stays 5 + 30.
    growable_text_append(&b, nullptr);
    EXPECT_EQ(b.length, 35);
    EXPECT_EQ(std::string(b.buffer), "abcde" + std::string(30, 'z'));
    text_builder_free(&b);
}
