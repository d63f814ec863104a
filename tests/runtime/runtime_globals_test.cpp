// tests/runtime/runtime_globals_test.cpp: the shared utilities: pointer arrays, byte-width text conversions, unsupported items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

std::vector<uint16_t> widened(const char* text)
{
    uint16_t* w = text_widen_to_utf16(text);
    std::vector<uint16_t> units;
    for (uint16_t* p = w;; ++p) {
        units.push_back(*p);
        if (!*p) break;
    }
    mem_free(w);
    return units;
}

// Byte for unit: no decoding, bytes from 0x80 sign-extended; narrowing keeps the low bytes, so
// every text comes back unchanged.
TEST(ByteWidth, WidenSignExtendsAndNarrowKeepsTheLowByte)
{
    const struct {
        const char* text;
        std::vector<uint16_t> units;
    } cases[] = {
        {"", {0}},
        {nullptr, {0}},
        {"Ab~", {0x41, 0x62, 0x7E, 0}},
        {"h\xC3\xA9", {0x68, 0xFFC3, 0xFFA9, 0}},
        {"\x80\xFF\x7F", {0xFF80, 0xFFFF, 0x7F, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(widened(c.text), c.units) << (c.text ? c.text : "(null)");

    std::string every;
    for (int b = 1; b < 256; ++b) every += char(b);
    uint16_t* w = text_widen_to_utf16(every.c_str());
    char* back = text_narrow_from_utf16(w);
    EXPECT_EQ(std::string(back), every);
    mem_free(w);
    mem_free(back);

    const uint16_t units[] = {0x41, 0x1234, 0xFFE9, 0x0100, 0x42, 0};
    back = text_narrow_from_utf16(units);
    EXPECT_EQ(std::memcmp(back, "A\x34\xE9\0B", 6), 0);  // the unit 0x0100 narrows to a zero byte
    mem_free(back);
    back = text_narrow_from_utf16(nullptr);
    EXPECT_STREQ(back, "");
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
