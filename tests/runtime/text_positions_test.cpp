// tests/runtime/text_positions_test.cpp: character positions remembered per text agree with a walk
// from the start at every step of forward, backward and jumping walks, over ASCII, mixed and
// malformed texts, and forget a text whose characters were appended to in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/text.h"
#include "runtime/text_positions.h"
#include "runtime/utf8.h"

namespace {

// What every lookup did before positions were kept: a walk from the start.
int32_t walked_offset(const char* text, int64_t index)
{
    const char* p = text;
    while (index-- > 0 && *p) utf8_decode_next(p);
    return int32_t(p - text);
}

std::string repeat(const std::string& piece, size_t bytes)
{
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

struct Sample {
    const char* name;
    std::string text;
};

// Long texts (past the size walked from the start every time) and one short one. The malformed
// ones hold bytes the decoder reads by its lead-byte classes: a continuation byte as a lead, a
// lead followed by a plain byte, a lead cut by the end of the text.
std::vector<Sample> samples()
{
    return {
        {"ascii", repeat("walk the text ", 300)},
        {"mixed", repeat("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z ", 400)},
        {"malformed_middle", repeat("ab\xC3\xA9", 40) + "\x80\x41\xC3\x41\xF8\x80\x80" + repeat("\xE2\x82\xACxy", 40)},
        {"malformed_start", "\x80\x80\x41" + repeat("\xC3\xA9-", 60)},
        {"cut_at_end", repeat("\xC3\xA9x", 50) + "\xE2\x82"},
        {"short", "h\xC3\xA9llo"},
    };
}

TEST(TextPositions, EveryLookupAgreesWithAWalkFromTheStart)
{
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const char* raw = sample.text.c_str();
        const int32_t count = utf8_length(raw);
        std::vector<int64_t> order;
        for (int64_t i = 0; i <= count + 2; ++i) order.push_back(i);           // forward, past the end
        for (int64_t i = count + 2; i >= -1; --i) order.push_back(i);          // backward, before the start
        for (int64_t i = 0; i <= count; i += 3) order.push_back(i), order.push_back(count - i);  // both ends
        std::mt19937 random(7);
        for (int k = 0; k < 300; ++k) order.push_back(int64_t(random() % uint32_t(count + 4)) - 1);  // jumps
        order.push_back(INT64_MAX);

        TextObject* text = text_object_create(raw);
        for (int64_t index : order)
            ASSERT_EQ(text_char_offset(text, index), walked_offset(raw, index)) << "index " << index;
        EXPECT_EQ(text_char_count(text), count);
        text_release(text);

        // The count first, then a backward walk from the end.
        text = text_object_create(raw);
        EXPECT_EQ(text_char_count(text), count);
        for (int64_t i = count; i >= 0; --i) ASSERT_EQ(text_char_offset(text, i), walked_offset(raw, i)) << "index " << i;
        text_release(text);
    }
    EXPECT_EQ(text_char_offset(nullptr, 3), 0);
    EXPECT_EQ(text_char_count(nullptr), 0);
    TextObject* none = text_object_create(nullptr);
    EXPECT_EQ(text_char_offset(none, 3), 0);
    EXPECT_EQ(text_char_count(none), 0);
    text_release(none);
}

// A text whose only holder appends to it in place gets new characters: what was kept of the old
// ones must not answer for them.
TEST(TextPositions, AnAppendInPlaceForgetsTheKeptPositions)
{
    const std::string head = repeat("\xC3\xA9x", 120);  // 80 characters, 120 bytes
    TextObject* text = text_object_create(head.c_str());
    // Room for more: the next join writes into the same record.
    while (text->capacity - text->length < 8) text = text_object_append_consume(text, text_object_create("."), 0);
    const int32_t dots = text->length - 120;
    ASSERT_EQ(text_char_count(text), 80 + dots);
    ASSERT_EQ(text_char_offset(text, 80 + dots), text->length);
    TextObject* before = text;
    const std::string full = std::string(text->text) + "\xE2\x82\xAC\xE2\x82\xAC";
    text = text_object_append_consume(text, text_object_create("\xE2\x82\xAC\xE2\x82\xAC"), 0);
    ASSERT_EQ(text, before) << "the append was expected in place";
    EXPECT_EQ(text_char_count(text), utf8_length(full.c_str()));
    const int32_t count = utf8_length(full.c_str());
    for (int64_t i = count; i >= count - 4; --i) EXPECT_EQ(text_char_offset(text, i), walked_offset(full.c_str(), i));
    text_release(text);
}

}  // namespace
