// tests/runtime/runtime_globals_test.cpp: the shared utilities: pointer arrays, unsupported items.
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
