// tests/runtime/runtime_globals_test.cpp: the shared utilities: pointer arrays, UTF-16 conversions, unsupported items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/instance_id_map.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"

namespace {

TEST(PointerArray, GrowsWithClearedEntriesAndFreesItems)
{
    PointerArray a;
    pointer_array_resize(a, 4);
    a.items[0] = mem_alloc(8);
    a.items[2] = mem_alloc(8);
    pointer_array_resize(a, 4);  // same size: nothing
    EXPECT_EQ(a.capacity, 4);
    pointer_array_resize(a, 64);
    for (int32_t i = 4; i < 64; ++i) EXPECT_EQ(a.items[i], nullptr) << i;
    a.items[40] = mem_alloc(8);
    pointer_array_resize(a, 0);  // frees items 0, 2 and 40 only (ASan checks the rest)
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.items, nullptr);
}

std::u16string widened(const char* text)
{
    uint16_t* w = text_widen_to_utf16(text);
    std::u16string s;
    for (uint16_t* p = w; *p; ++p) s.push_back(char16_t(*p));
    mem_free(w);
    return s;
}

TEST(Utf16, WidenDecodesUtf8)
{
    // The compiler's own UTF-16 literals are the reference.
    struct Case { const char* utf8; std::u16string utf16; };
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"h\xC3\xA9llo", u"h\u00E9llo"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
    };
    for (const Case& c : cases) EXPECT_EQ(widened(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16, NarrowIsTheInverse)
{
    const char* texts[] = {"", "plain", "h\xC3\xA9llo", "\xE2\x82\xAC 5", "\xF0\x9D\x84\x9E clef"};
    for (const char* t : texts) {
        uint16_t* w = text_widen_to_utf16(t);
        char* back = text_narrow_from_utf16(w);
        EXPECT_STREQ(back, t);
        mem_free(w);
        mem_free(back);
    }
    const uint16_t lone[] = {0x41, 0xD800, 0x42, 0};
    char* back = text_narrow_from_utf16(lone);
    EXPECT_STREQ(back, "A\xEF\xBF\xBD" "B");
    mem_free(back);
}

TEST(Unsupported, CountsAndKeepsTheName)
{
    const int32_t before = g_unsupported_count;
    unsupported_item_report("some extension");
    unsupported_item_report("another item");
    EXPECT_EQ(g_unsupported_count, before + 2);
    EXPECT_STREQ(g_unsupported_text, "another item");
}

}  // namespace

namespace {

// The process's first state: a seeded random generator (the global code of a game runs before
// any game start seeds it) and storage for the instance id map and the live-object table.
TEST(RuntimeGlobals, ProcessStartSeedsTheGeneratorAndGivesTheTablesStorage)
{
    runtime_globals_init();
    EXPECT_EQ(g_random_seed, 0);
    uint32_t any = 0;
    for (uint32_t w : g_random_state.words) any |= w;
    EXPECT_NE(any, 0u);
    const uint32_t first = random_next();
    random_seed(0);
    EXPECT_EQ(random_next(), first) << "the same state as a game start's seed 0";
    EXPECT_NE(g_instance_id_map.buckets, nullptr);
    EXPECT_GE(g_live_objects.capacity, 128);
}

}  // namespace
