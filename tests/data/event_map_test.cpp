// tests/data/event_map_test.cpp: the event and children maps against std::unordered_map, and the key layout.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "data/event_map.h"
#include "world/events/event_perform.h"

namespace {

// Handlers for the map to hold; each map entry keeps one reference.
struct Handlers {
    std::vector<EventCode*> items;
    explicit Handlers(int n)
    {
        for (int i = 0; i < n; ++i) {
            items.push_back(new EventCode(i));
            event_code_retain(items.back());  // the test's own reference
        }
    }
    ~Handlers()
    {
        for (EventCode* h : items) event_code_release(h);
    }
};

TEST(EventMap, KeyLayoutKeepsTypeAndSignedNumber)
{
    EXPECT_EQ(event_key(3, 2), (int64_t(3) << 32) | 2);
    // A negative number's sign spreads into the high word, as an int32 widened to 64 bits.
    EXPECT_EQ(uint64_t(event_key(4, -1)), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(event_key_number(event_key(7, -5)), -5);
    EXPECT_EQ(event_key_type(event_key(7, 5)), 7);
    for (int64_t k : {int64_t(0), event_key(3, 0), event_key(4, 99999), event_key(14, 0)}) {
        const int32_t h = event_key_hash(k);
        EXPECT_GT(h, 0);
        const uint64_t product = uint64_t(k) * 0x9E3779B97F4A7C55ull;
        const int32_t raw = int32_t((uint32_t(product >> 32) + 1u) & 0x7FFFFFFFu);
        EXPECT_EQ(h, raw ? raw : 1);
    }
}

TEST(EventMap, MatchesUnorderedMapUnderRandomInsertFindRemove)
{
    const uint32_t seed = 20261214;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Handlers handlers(64);
    EventMap map;
    event_map_init(map, 8);
    std::unordered_map<int64_t, EventCode*> model;
    // Keys from a small space so that inserts replace, finds hit and removals matter.
    auto random_key = [&] { return event_key(int32_t(rng() % 15), int32_t(rng() % 300) - 20); };
    // A third of the steps reuse the previous key: a find right after an insert, a replacement or
    // a removal of the key it last answered for must not give the remembered answer.
    int64_t key = random_key();
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 3 != 0) key = random_key();
        const unsigned op = rng() % 10;
        if (op < 5) {
            EventCode* h = handlers.items[rng() % handlers.items.size()];
            event_map_insert(map, key, h);
            model[key] = h;
        } else if (op < 7) {
            EXPECT_EQ(event_map_remove(map, key), model.erase(key) == 1);
        } else {
            auto it = model.find(key);
            ASSERT_EQ(event_map_find(map, key), it == model.end() ? nullptr : it->second) << "step " << step;
        }
        ASSERT_EQ(map.count, int32_t(model.size()));
    }
    // Every entry the walk yields is in the model, and every model entry is found.
    int32_t cursor = 0, walked = 0;
    while (EventMapEntry* e = event_map_next(map, cursor)) {
        ++walked;
        ASSERT_EQ(model.at(e->key), e->handler);
    }
    EXPECT_EQ(walked, int32_t(model.size()));
    for (auto& [k, h] : model) EXPECT_EQ(event_map_find(map, k), h);
    EXPECT_GT(map.capacity, 8);
}

TEST(EventMap, ReplacingKeepsCountAndMovesTheReference)
{
    Handlers handlers(2);
    EventCode* a = handlers.items[0];
    EventCode* b = handlers.items[1];
    {
        EventMap map;
        event_map_init(map, 8);
        event_map_insert(map, event_key(3, 0), a);
        EXPECT_EQ(a->refs, 2);
        event_map_insert(map, event_key(3, 0), b);
        EXPECT_EQ(map.count, 1);
        EXPECT_EQ(event_map_find(map, event_key(3, 0)), b);
        EXPECT_EQ(a->refs, 1);
        EXPECT_EQ(b->refs, 2);
    }
    // The map's destruction released its reference.
    EXPECT_EQ(b->refs, 1);
}

// Growing doubles the capacity and keeps every entry, its handler and its single reference; inserts
// grow once the count reaches three quarters of the capacity; a map never allocated gets entries.
TEST(EventMap, GrowingKeepsEveryEntryAndItsReference)
{
    Handlers handlers(20);
    EventMap map;
    event_map_grow(map);
    ASSERT_NE(map.entries, nullptr);
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(event_map_find(map, event_key(3, 0)), nullptr);
    for (int32_t n = 0; n < 6; ++n) event_map_insert(map, event_key(2, n), handlers.items[size_t(n)]);
    EXPECT_EQ(map.capacity, 8) << "six entries fit under the threshold of eight";
    event_map_insert(map, event_key(2, 6), handlers.items[6]);
    EXPECT_EQ(map.capacity, 16) << "the seventh grows the map first";
    EXPECT_EQ(event_map_find(map, event_key(2, 3)), handlers.items[3]);  // remembered before the grow
    event_map_grow(map);
    EXPECT_EQ(map.capacity, 32);
    EXPECT_EQ(map.count, 7);
    for (int32_t n = 0; n < 7; ++n) {
        EXPECT_EQ(event_map_find(map, event_key(2, n)), handlers.items[size_t(n)]) << n;
        EXPECT_EQ(handlers.items[size_t(n)]->refs, 2) << "the test's reference and the map's, once";
    }
    int32_t cursor = 0, walked = 0;
    while (event_map_next(map, cursor)) ++walked;
    EXPECT_EQ(walked, 7);
    event_map_free(map);
    EXPECT_EQ(handlers.items[0]->refs, 1);
}

TEST(EventMap, AHandlerLivesWhileAnyMapHoldsIt)
{
    EventCode* shared = new EventCode(0);
    EventMap parent, child;
    event_map_insert(parent, event_key(3, 0), shared);
    event_map_insert(child, event_key(3, 0), shared);
    event_map_free(parent);
    // Still reachable through the child (ASan would report a use after free here).
    EXPECT_EQ(event_map_find(child, event_key(3, 0))->owner, 0);
    event_map_free(child);
}

TEST(ChildMap, MatchesUnorderedMap)
{
    std::mt19937 rng(7);
    ChildMap map;
    child_map_init(map, 4);
    std::unordered_map<int32_t, ObjectDefinition*> model;
    for (int step = 0; step < 5000; ++step) {
        const int32_t key = int32_t(rng() % 500);
        auto* value = reinterpret_cast<ObjectDefinition*>(uintptr_t(rng() % 1000 + 1) * 16);
        if (rng() % 3) {
            child_map_insert(map, key, value);
            model[key] = value;
        } else {
            EXPECT_EQ(child_map_remove(map, key), model.erase(key) == 1);
        }
        const int32_t probe = int32_t(rng() % 500);
        auto it = model.find(probe);
        ASSERT_EQ(child_map_find(map, probe), it == model.end() ? nullptr : it->second);
    }
    EXPECT_EQ(map.count, int32_t(model.size()));
}

}  // namespace
