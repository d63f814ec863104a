// tests/io/string_builder_test.cpp: the text builder's growth and formatting, and the counted integer array.
#include <gtest/gtest.h>

#include <string>

#include "io/int_array.h"
#include "io/string_builder.h"
#include "runtime/memory.h"

TEST(StringBuilder, AppendsAndGrowsByHalves)
{
    StringBuilder b;
    int32_t previous = 0;
    for (int i = 0; i < 100; ++i) {
        string_builder_printf(b, "x");
        if (b.capacity != previous) {
            // The first allocation has no earlier capacity to compare with, so it only sets the
            // baseline. Later steps use integer division, so a capacity of 15 would grow to 22.
            if (previous > 0) {
                EXPECT_EQ(b.capacity, previous * 3 / 2) << "after " << i << " appends";
            }
            previous = b.capacity;
        }
        // Strictly less, because the closing zero needs a place after the last character.
        ASSERT_LT(b.length, b.capacity);
    }
    EXPECT_EQ(b.length, 100);
    EXPECT_EQ(std::string(b.text), std::string(100, 'x'));
    string_builder_free(b);
    EXPECT_EQ(b.text, nullptr);
}

TEST(StringBuilder, FormatsWhatTheCasesSay)
{
    // Each run returns a copy of the text, since the builder's own buffer is freed at the end of
    // the loop pass.
    struct Case { const char* name; std::string (*run)(StringBuilder&); std::string want; };
    const Case cases[] = {
        {"a 1000-character output into an empty builder",
         [](StringBuilder& b) { return std::string(string_builder_printf(b, "%1000d", 7)); }, std::string(999, ' ') + "7"},
        {"several values", [](StringBuilder& b) { return std::string(string_builder_printf(b, "%s=%d;%.1f", "k", -3, 2.5)); },
         "k=-3;2.5"},
        {"an empty format gives an empty text", [](StringBuilder& b) { return std::string(string_builder_printf(b, "%s", "")); }, ""},
        {"appends follow earlier text",
         [](StringBuilder& b) {
             string_builder_printf(b, "abc");
             // The call returns the whole text from its start, not just the part it added: 3 + 5
             // characters here.
             return std::string(string_builder_printf(b, "%05d", 42));
         },
         "abc00042"},
        // A wide character the C locale cannot encode is a formatting error, not a lack of room:
        // the text stays as it was instead of growing for ever.
        {"a formatter error leaves the text",
         [](StringBuilder& b) {
             string_builder_printf(b, "keep");
             return std::string(string_builder_printf(b, "%ls and more", L"\u00e9"));
         },
         "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuilder b;
        EXPECT_EQ(c.run(b), c.want);
        // For the formatter error this demands a length of 4, so a failed append must not move the
        // end of the text.
        EXPECT_EQ(b.length, int32_t(c.want.size()));
        EXPECT_EQ(b.text[b.length], 0);
        EXPECT_LT(b.length, b.capacity);
        string_builder_free(b);
    }
}

TEST(StringBuilder, GrowKeepsTheText)
{
    StringBuilder b;
    EXPECT_TRUE(string_builder_grow(b, 10));
    EXPECT_EQ(b.capacity, 15);
    string_builder_printf(b, "hello");
    EXPECT_TRUE(string_builder_grow(b, 100));
    // Growth counts from the length, not from the old capacity: 105 * 3 / 2 is 157 after
    // truncation.
    EXPECT_EQ(b.capacity, (5 + 100) * 3 / 2);
    EXPECT_STREQ(b.text, "hello");
    string_builder_free(b);
}

TEST(IntArray, ResizesKeepsAndFrees)
{
    IntArray a;
    int_array_resize(a, 3);
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(a.items[2], 0);
    a.items[0] = 5;
    int_array_resize(a, 10);
    EXPECT_EQ(a.items[0], 5);
    EXPECT_EQ(a.items[9], 0);
    // A negative count changes nothing: the array still has its ten items.
    int_array_resize(a, -1);
    EXPECT_EQ(a.count, 10);
    // Resizing to zero drops the items and nulls the pointer, so no separate free call follows.
    int_array_resize(a, 0);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.items, nullptr);
}
