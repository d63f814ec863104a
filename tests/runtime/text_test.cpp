// tests/runtime/text_test.cpp: text objects, builders, fixed buffers, the scratch pool and the UTF-16 view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/memory.h"
#include "runtime/text.h"

TEST(TextObject, SharedUntilTheLastHolderReleases)
{
    EXPECT_EQ(text_release(nullptr), nullptr);

    TextObject* global = text_object_create("last error");
    ScriptValue v{};
    v.kind = VALUE_STRING;
    v.text = text_object_retain(global);
    EXPECT_EQ(global->ref_count, 2);
    text_object_unref_delete(global, 1);  // the global holder lets go; the value keeps the text
    EXPECT_EQ(v.text->ref_count, 1);
    EXPECT_STREQ(v.text->text, "last error");
    value_clear(&v);  // frees it, exactly once (ASan checks)

    TextObject* empty = text_object_create(nullptr);
    EXPECT_EQ(empty->text, nullptr);
    EXPECT_EQ(empty->length, 0);
    text_object_release(empty);
    EXPECT_EQ(cstring_dup(nullptr), nullptr);
}

TEST(TextObject, JoinTakesBothReferencesAndNeverChangesASharedText)
{
    // A shared left text keeps its characters; the join is a new text.
    TextObject* shared = text_object_create("item");
    text_object_retain(shared);
    TextObject* joined = text_object_append_consume(shared, text_object_create("-"), 0);
    EXPECT_NE(joined, shared);
    EXPECT_STREQ(shared->text, "item");
    EXPECT_EQ(shared->ref_count, 1);
    EXPECT_STREQ(joined->text, "item-");
    EXPECT_EQ(joined->length, 5);

    // A sole holder's text grows, in place or not, to the joined characters; its UTF-16 view is
    // counted again afterwards. An empty or null right text changes nothing.
    ASSERT_EQ(text_utf16_units(joined).count, 5);
    TextObject* right = text_object_create("\xD0\x96");
    text_object_retain(right);
    joined = text_object_append_consume(joined, right, 0);
    EXPECT_STREQ(joined->text, "item-\xD0\x96");
    EXPECT_EQ(joined->length, 7);
    EXPECT_EQ(text_utf16_units(joined).count, 6);
    EXPECT_EQ(right->ref_count, 1);
    joined = text_object_append_consume(joined, text_object_create(""), 0);
    joined = text_object_append_consume(joined, text_object_create(nullptr), 0);
    EXPECT_STREQ(joined->text, "item-\xD0\x96");

    // Long pieces outgrow any spare room: the characters stay whole (ASan checks the bounds).
    std::string expected = joined->text;
    const std::string piece(40, 'x');
    for (int i = 0; i < 6; ++i) {
        joined = text_object_append_consume(joined, text_object_create(piece.c_str()), 0);
        expected += piece;
        ASSERT_EQ(joined->length, int32_t(expected.size()));
        ASSERT_STREQ(joined->text, expected.c_str());
    }
    text_release(joined);
    text_release(right);
    text_release(shared);
}

// A text appended to through a holder that lets go of it right after (a variable the join is
// stored back into) grows in place, and when it must move it takes room along: 20,000 appends
// move it a few dozen times, not once per append. A text with a further holder never changes.
TEST(TextObject, AppendsThroughALeavingHolderMoveTheTextRarely)
{
    TextObject* held = text_object_create("ab");  // the variable's reference
    std::string expected = "ab";
    int moves = 0;
    for (int i = 0; i < 20000; ++i) {
        text_object_retain(held);  // the operand pushed from the variable
        TextObject* joined = text_object_append_consume(held, text_object_create("x"), 1);
        expected += 'x';
        if (joined != held) ++moves;
        text_release(held);  // the store lets go of the variable's old text ...
        held = joined;       // ... and keeps the joined one
        ASSERT_EQ(held->ref_count, 1);
    }
    EXPECT_EQ(held->length, int32_t(expected.size()));
    EXPECT_EQ(std::string(held->text), expected);
    EXPECT_LT(moves, 40);

    TextObject* other = text_object_retain(held);  // a second holder: the next append is a new text
    text_object_retain(held);
    TextObject* joined = text_object_append_consume(held, text_object_create("y"), 1);
    EXPECT_NE(joined, held);
    EXPECT_EQ(std::string(other->text), expected);
    EXPECT_EQ(std::string(joined->text), expected + "y");
    text_release(joined);
    text_release(other);
    text_release(held);
}

TEST(TextBuilder, GrowsByHalfAgain)
{
    TextBuilder b{};
    text_builder_append(&b, nullptr);
    EXPECT_EQ(b.capacity, 0);
    text_builder_append(&b, "abc");
    EXPECT_EQ(b.capacity, 6);
    EXPECT_EQ(b.length, 3);
    text_builder_append(&b, "defg");
    EXPECT_EQ(b.capacity, 9);
    EXPECT_STREQ(b.buffer, "abcdefg");
    const int32_t cap = b.capacity;
    text_builder_append(&b, "");
    EXPECT_EQ(b.length, 7);
    EXPECT_EQ(b.capacity, cap);
    text_builder_free(&b);

    // Capacity 10, length 8: one byte fits, two bytes grow to 15.
    b.buffer = static_cast<char*>(mem_alloc(10));
    std::memcpy(b.buffer, "12345678", 9);
    b.capacity = 10;
    b.length = 8;
    char* kept = b.buffer;
    EXPECT_EQ(text_builder_reserve(&b, 1), kept + 8);
    EXPECT_EQ(b.capacity, 10);
    text_builder_reserve(&b, 2);
    EXPECT_EQ(b.capacity, 15);
    EXPECT_STREQ(b.buffer, "12345678");
    text_builder_free(&b);

    // Many appends stay linear and exact.
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        text_builder_append(&b, "xy");
        expected += "xy";
    }
    EXPECT_EQ(std::string(b.buffer), expected);
    text_builder_free(&b);
}

TEST(FixedTextBuffer, AppendsWithoutGrowing)
{
    char storage[16] = "ab";
    FixedTextBuffer buf{storage};
    EXPECT_EQ(text_buffer_append_char(&buf, 'c'), 2);
    EXPECT_EQ(text_buffer_append_char(&buf, 0), 1);
    EXPECT_STREQ(storage, "abc");
    EXPECT_EQ(text_buffer_strcat(&buf, "def"), 4);
    EXPECT_STREQ(storage, "abcdef");
}

TEST(ScratchPool, GrowthKeepsEarlierTextsUntilReset)
{
    scratch_free();
    char* first = static_cast<char*>(scratch_alloc(8));
    std::memcpy(first, "first!!", 8);
    const size_t cap = g_scratch_pool.capacity;
    char* second = static_cast<char*>(scratch_alloc(cap * 4));  // forces growth
    std::memset(second, 'z', cap * 4);
    EXPECT_STREQ(first, "first!!");
    EXPECT_GE(g_scratch_pool.capacity, cap * 4 + 8);
    char* base = scratch_reset();
    EXPECT_EQ(base, g_scratch_pool.base);
    EXPECT_EQ(scratch_alloc(4), base);  // reset hands out from the base again
    scratch_free();
}

TEST(Utf16Text, ConvertsCodePointsAndSurrogates)
{
    struct Case { const char* name; const char* utf8; std::u16string units; };
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xD0\x96", u"\u0416"},
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"empty", "", u""},
        {"cut lead byte", "ab\xE2\x82", u"ab"},
        {"cut four-byte", "x\xF0", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so a read past the terminating zero is caught.
        const size_t n = std::strlen(c.utf8) + 1;
        char* text = new char[n];
        std::memcpy(text, c.utf8, n);
        Utf16Text* view = utf16_text_from_utf8(new Utf16Text, text);
        ASSERT_EQ(view->count, int32_t(c.units.size()));
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(view->units[i], c.units[i]) << i;
        utf16_text_destroy(view, 1);
        delete[] text;
    }
    // An owning pointer value frees the view with its units.
    ScriptValue v{};
    v.kind = VALUE_UNDEFINED;
    value_set_owned_pointer(&v, utf16_text_from_utf8(new Utf16Text, "owned"));
    value_clear(&v);

    const uint32_t wide[] = {0x41, 0x1F600, 0x42, 0};
    EXPECT_EQ(utf32_length(wide), 3);
}

TEST(TextMatch, PatternBytesAtAPosition)
{
    struct Row {
        const char* text;
        int32_t position;
        const char* pattern;
        bool matches;
        int32_t end;
    } rows[] = {
        {"hello world", 6, "world", true, 11}, {"hello world", 6, "worlds", false, 0}, {"hello", 0, "", true, 0},
        {"hello", 5, "", true, 5},             {"hello", 6, "", false, 0},            {"hello", -1, "h", false, 0},
        {"caf\xC3\xA9", 3, "\xC3\xA9", true, 5}, {"abc", 1, "c", false, 0},
    };
    for (const Row& r : rows) {
        TextObject* text = text_object_create(r.text);
        TextObject* pattern = text_object_create(r.pattern);
        TextMatch match;
        EXPECT_EQ(text_match_at(text, r.position, pattern, &match), r.matches) << r.text << " @" << r.position;
        if (r.matches) {
            EXPECT_EQ(match.end, r.end) << r.text << " @" << r.position;
        }
        text_release(text);
        text_release(pattern);
    }
}
