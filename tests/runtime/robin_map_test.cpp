// tests/runtime/robin_map_test.cpp: the robin-hood maps against std::unordered_map, their hash and their edge cases.
#include "runtime/robin_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every used entry is reachable from its home index: no entry between its home and
// itself has a smaller probe distance than it had there, and nothing before it is empty.
template <class Entry>
void expect_robin_order(const RobinMap<Entry>& m)
{
    int32_t used = 0;
    for (int32_t i = 0; i < m.capacity; ++i) {
        const Entry& e = m.entries[i];
        if (e.hash <= 0) continue;
        ++used;
        const int32_t home = e.hash & m.mask;
        const int32_t dist = (i - home) & m.mask;
        for (int32_t d = 0; d < dist; ++d) {
            const Entry& before = m.entries[(home + d) & m.mask];
            ASSERT_GT(before.hash, 0) << "hole in the run before index " << i;
            ASSERT_GE((((home + d) & m.mask) - (before.hash & m.mask)) & m.mask, d) << "at index " << i;
        }
    }
    ASSERT_EQ(used, m.count);
    ASSERT_LE(m.count, m.grow_threshold + 1);
}

// A fake object address: never dereferenced, only hashed and compared.
ScriptObject* fake_object(uintptr_t address) { return reinterpret_cast<ScriptObject*>(address); }

constexpr int OPS = 1000000;

// `pairs` pairs of 16-byte aligned addresses whose stored pointer hashes are equal (found by
// search, each pair's two addresses one after the other): keys a lookup must tell apart by the
// pointer itself.
std::vector<ScriptObject*> objects_with_equal_hashes(size_t pairs)
{
    std::vector<ScriptObject*> found;
    std::unordered_map<int32_t, uintptr_t> seen;
    const uintptr_t base = 0x7F0000000000;
    for (uintptr_t a = base; found.size() < 2 * pairs && a < base + (uintptr_t(1) << 30); a += 16) {
        auto [it, fresh] = seen.emplace(robin_stored_hash(pointer_key_hash(fake_object(a))), a);
        if (fresh) continue;
        found.push_back(fake_object(it->second));
        found.push_back(fake_object(a));
    }
    return found;
}

}  // namespace

TEST(RobinMapHash, MatchesPublishedMurmur3)
{
    // The published verification value of MurmurHash3 x86_32: hash keys {0}, {0,1}, ...
    // of lengths 0..255 with seed 256 - length, then hash the 256 hashes with seed 0.
    uint8_t key[256];
    uint8_t hashes[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = uint8_t(i);
        const uint32_t h = murmur3_x86_32(key, size_t(i), uint32_t(256 - i));
        std::memcpy(hashes + i * 4, &h, 4);
    }
    EXPECT_EQ(murmur3_x86_32(hashes, sizeof hashes, 0), 0xB0F57EE3u);

    EXPECT_EQ(string_key_hash(""), 0u);
    EXPECT_EQ(string_key_hash("hello"), 0x248BFA47u);
    EXPECT_EQ(string_key_hash("The quick brown fox jumps over the lazy dog"), 0x2E4FF723u);
    EXPECT_EQ(int_key_hash(0), 1u);
    EXPECT_EQ(int_key_hash(1), 0x9E3779B2u);
}

TEST(RobinMapDifferential, StrMapAgreesWithUnorderedMap)
{
    std::mt19937 rng(12345);
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) texts.push_back("name_" + std::to_string(i));
    // Two texts whose 31-bit hashes are equal must never answer for each other.
    texts.push_back("name_24149");
    texts.push_back("name_60718");
    ASSERT_EQ(robin_stored_hash(string_key_hash("name_24149")), robin_stored_hash(string_key_hash("name_60718")));

    StrMap m(8);
    strmap_init(m);
    std::unordered_map<std::string, intptr_t> ref;
    for (int op = 0; op < OPS; ++op) {
        // Bias towards the colliding pair so their runs are exercised often.
        const size_t k = (rng() % 8 == 0) ? texts.size() - 1 - rng() % 2 : rng() % texts.size();
        const char* key = texts[k].c_str();
        const int32_t at = strmap_find(m, key);
        auto it = ref.find(texts[k]);
        ASSERT_EQ(at >= 0, it != ref.end()) << "op " << op << " key " << key;
        if (at >= 0) {
            ASSERT_STREQ(m.entries[at].key, key);
            ASSERT_EQ(m.entries[at].value, it->second);
        }
        switch (rng() % 3) {
        case 0: {
            const intptr_t v = intptr_t(rng());
            strmap_insert(m, key, v);
            ref[texts[k]] = v;
            break;
        }
        case 1:
            if (at >= 0) {
                strmap_remove_at(m, at);
                ref.erase(it);
            }
            break;
        default:
            break;
        }
        ASSERT_EQ(m.count, int32_t(ref.size()));
        if (op % 100000 == 0) expect_robin_order(m);
    }
    expect_robin_order(m);
    for (auto& [text, value] : ref) {
        const int32_t at = strmap_find(m, text.c_str());
        ASSERT_GE(at, 0);
        EXPECT_EQ(m.entries[at].value, value);
    }
}

TEST(RobinMapDifferential, PropertyMapAgreesWithUnorderedMap)
{
    std::mt19937 rng(777);
    // The one non-negative key whose hash masks to 0 must still be storable.
    uint32_t inverse = 0x9E3779B1u;   // Newton's iteration for the inverse of the multiplier mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 0x9E3779B1u * inverse;
    const int32_t zero_key = int32_t((0u - inverse) & 0x7FFFFFFFu);   // k * M == -1 (mod 2^31)
    ASSERT_GE(zero_key, 0);
    ASSERT_EQ(int_key_hash(zero_key) & 0x7FFFFFFFu, 0u);

    PropertyMap m(8);
    property_map_init(m);
    std::unordered_map<int32_t, ScriptValue*> ref;
    auto pick = [&]() -> int32_t {
        switch (rng() % 16) {
        case 0: return zero_key;
        case 1: return 0;                              // shares the stored hash 1 with zero_key
        case 2: return int32_t(rng());                 // anywhere, negative included
        default: return 100000 + int32_t(rng() % 3000);
        }
    };
    for (int op = 0; op < OPS; ++op) {
        const int32_t key = pick();
        const int32_t at = property_map_find(m, key);
        auto it = ref.find(key);
        ASSERT_EQ(at >= 0, it != ref.end()) << "op " << op << " key " << key;
        if (at >= 0) {
            ASSERT_EQ(m.entries[at].key, key);
            ASSERT_EQ(m.entries[at].value, it->second);
        }
        switch (rng() % 3) {
        case 0: {
            auto* v = reinterpret_cast<ScriptValue*>(uintptr_t(rng()) << 4);
            property_map_insert(m, key, v);
            ref[key] = v;
            break;
        }
        default:
            break;
        }
        ASSERT_EQ(m.count, int32_t(ref.size()));
        if (op % 100000 == 0) expect_robin_order(m);
    }
    expect_robin_order(m);
}

TEST(RobinMapDifferential, RememberedSetAgreesWithUnorderedMap)
{
    std::mt19937 rng(4242);
    // Objects 128 bytes apart, as allocated in a row, then sixteen packed 16 bytes apart, and
    // last sixteen objects in pairs whose stored hashes are equal, found among 16-byte aligned
    // addresses: the lookups must tell them apart by the pointer.
    std::vector<ScriptObject*> objects;
    for (uintptr_t a = 0x10000; a < 0x10000 + 2000 * 128; a += 128) objects.push_back(fake_object(a));
    for (uintptr_t a = 0x900000; a < 0x900000 + 256; a += 16) objects.push_back(fake_object(a));
    const std::vector<ScriptObject*> pairs = objects_with_equal_hashes(8);
    ASSERT_EQ(pairs.size(), 16u);
    objects.insert(objects.end(), pairs.begin(), pairs.end());

    RememberedSet m(16);
    remembered_set_init(m);
    std::unordered_map<ScriptObject*, int> ref;
    for (int op = 0; op < OPS; ++op) {
        ScriptObject* o = (rng() % 8 == 0) ? objects[objects.size() - 1 - rng() % 32] : objects[rng() % objects.size()];
        const bool present = ref.count(o) != 0;
        ASSERT_EQ(remembered_set_contains(m, o), present) << "op " << op;
        switch (rng() % 3) {
        case 0:
            remembered_set_insert(m, o, o);
            ref[o] = 1;
            break;
        case 1:
            remembered_set_remove(m, o);
            ref.erase(o);
            break;
        default: {
            const int32_t at = remembered_set_find(m, o);
            ASSERT_EQ(at >= 0, present);
            if (at >= 0) {
                ASSERT_EQ(m.entries[at].key, o);
            }
            break;
        }
        }
        ASSERT_EQ(m.count, int32_t(ref.size()));
        if (op % 100000 == 0) expect_robin_order(m);
    }
    expect_robin_order(m);
}

// Objects allocated one after another lie a few dozen bytes apart. A remembered set of many of
// them (new objects stored into an older holder in a loop) must spread them over the table: were
// neighbours to share home indices, every insertion and lookup would walk a run as long as the
// set, and a loop of n stores would cost n * n.
TEST(RobinMapEdges, NeighbouringObjectsSpreadOverARememberedSet)
{
    for (const uintptr_t spacing : {16u, 48u, 64u, 192u, 256u, 4096u}) {
        SCOPED_TRACE(spacing);
        RememberedSet m(16);
        remembered_set_init(m);
        constexpr int N = 100000;
        for (int i = 0; i < N; ++i) {
            ScriptObject* o = fake_object(0x7F3A00000000 + uintptr_t(i) * spacing);
            remembered_set_insert(m, o, o);
        }
        ASSERT_EQ(m.count, N);
        int32_t longest = 0;
        for (int32_t i = 0; i < m.capacity; ++i)
            if (m.entries[i].hash > 0) longest = std::max(longest, (i - (m.entries[i].hash & m.mask)) & m.mask);
        EXPECT_LT(longest, 64);
        expect_robin_order(m);
        for (int i = 0; i < N; i += 997)
            EXPECT_GE(remembered_set_find(m, fake_object(0x7F3A00000000 + uintptr_t(i) * spacing)), 0);
    }
}

TEST(RobinMapEdges, SameIntegerKeyTwiceKeepsOneEntryWithTheSecondValue)
{
    PropertyMap m(8);
    property_map_init(m);
    auto* a = reinterpret_cast<ScriptValue*>(uintptr_t(0x1000));
    auto* b = reinterpret_cast<ScriptValue*>(uintptr_t(0x2000));
    property_map_insert(m, 100005, a);
    property_map_insert(m, 100005, b);
    EXPECT_EQ(m.count, 1);
    const int32_t at = property_map_find(m, 100005);
    ASSERT_GE(at, 0);
    EXPECT_EQ(m.entries[at].value, b);
}

TEST(RobinMapEdges, SameTextFromTwoBuffersGivesTwoEntriesAndFindsTheNearerOne)
{
    char first[] = "speed";
    char second[] = "speed";
    StrMap m(128);
    strmap_init(m);
    strmap_insert(m, first, 1);
    strmap_insert(m, second, 2);
    EXPECT_EQ(m.count, 2);
    const int32_t at = strmap_find(m, "speed");
    ASSERT_GE(at, 0);
    EXPECT_EQ(m.entries[at].key, first);
    EXPECT_EQ(strmap_find_slot(m, "speed"), at);
    strmap_insert(m, first, 3);   // the same pointer replaces
    EXPECT_EQ(m.count, 2);
    EXPECT_EQ(m.entries[strmap_find(m, "speed")].value, 3);
}

TEST(RobinMapEdges, TextsWithEqualHashesDoNotAliasEachOther)
{
    StrMap m(128);
    strmap_init(m);
    strmap_insert(m, "name_24149", 7);
    EXPECT_EQ(strmap_find(m, "name_60718"), -1);
    EXPECT_EQ(strmap_find_slot(m, "name_60718"), -1);
    strmap_insert(m, "name_60718", 8);
    EXPECT_EQ(m.entries[strmap_find(m, "name_24149")].value, 7);
    EXPECT_EQ(m.entries[strmap_find(m, "name_60718")].value, 8);
}

TEST(RobinMapEdges, GrowsOnTheInsertionAfterThresholdPlusOne)
{
    PropertyMap m(8);
    property_map_init(m);
    auto* v = reinterpret_cast<ScriptValue*>(uintptr_t(0x40));
    const int32_t threshold = m.grow_threshold;
    ASSERT_LT(threshold, 7);
    for (int32_t k = 0; k <= threshold; ++k) property_map_insert(m, k, v);
    EXPECT_EQ(m.capacity, 8);
    EXPECT_EQ(m.count, threshold + 1);
    property_map_insert(m, 1000, v);
    EXPECT_EQ(m.capacity, 16);
    for (int32_t k = 0; k <= threshold; ++k) EXPECT_GE(property_map_find(m, k), 0) << k;
    EXPECT_GE(property_map_find(m, 1000), 0);
}

TEST(RobinMapEdges, IterationVisitsEveryEntryOnceInStorageOrder)
{
    PropertyMap m(8);
    property_map_init(m);
    for (int32_t k = 0; k < 20; ++k) property_map_insert(m, k, reinterpret_cast<ScriptValue*>(uintptr_t(k + 1) << 4));
    int32_t key = -1;
    EXPECT_EQ(property_map_entry_at(m, m.count, key), nullptr);
    EXPECT_EQ(property_map_entry_at(m, -1, key), nullptr);
    std::vector<int32_t> order, seen;
    for (int32_t i = 0; i < m.capacity; ++i)
        if (m.entries[i].hash > 0) order.push_back(m.entries[i].key);
    for (int32_t n = 0; n < m.count; ++n) {
        ScriptValue* v = property_map_entry_at(m, n, key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v, reinterpret_cast<ScriptValue*>(uintptr_t(key + 1) << 4));
        seen.push_back(key);
    }
    EXPECT_EQ(seen, order);

    StrMap s(8);
    strmap_init(s);
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) strmap_insert(s, names[i], i);
    int visited = 0;
    RobinCursor c;
    const char* k = nullptr;
    while (strmap_next_counted(s, c, k)) ++visited;
    EXPECT_EQ(visited, 5);
    int32_t cursor = 0;
    while (strmap_next_remove(s, cursor, k)) {}
    EXPECT_EQ(s.count, 0);
    for (const char* n : names) EXPECT_EQ(strmap_find(s, n), -1);
}

TEST(RobinMapEdges, RememberedSetRemoveOfAnAbsentObjectChangesNothing)
{
    RememberedSet m(16);
    remembered_set_init(m);
    const std::vector<ScriptObject*> pair = objects_with_equal_hashes(1);
    ASSERT_EQ(pair.size(), 2u);
    ScriptObject* a = pair[0];
    ScriptObject* same_block = pair[1];   // equal hash, other object
    remembered_set_insert(m, a, a);
    remembered_set_remove(m, same_block);
    remembered_set_remove(m, nullptr);
    EXPECT_EQ(m.count, 1);
    EXPECT_TRUE(remembered_set_contains(m, a));
    EXPECT_FALSE(remembered_set_contains(m, same_block));
    EXPECT_FALSE(remembered_set_contains(m, nullptr));
    EXPECT_EQ(remembered_set_find_hash(m, same_block), remembered_set_find(m, a));
}

TEST(RobinMapEdges, UninitialisedMapsAnswerMissesAndStartOnFirstInsert)
{
    StrMap m;
    EXPECT_EQ(strmap_find(m, "x"), -1);
    strmap_insert(m, "x", 5);
    EXPECT_EQ(m.capacity, 8);
    EXPECT_EQ(m.entries[strmap_find(m, "x")].value, 5);
}
