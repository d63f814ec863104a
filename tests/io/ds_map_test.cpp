// tests/io/ds_map_test.cpp: map keys as the value comparison and hash decide them, update rules,
// iteration order within a bucket, nested ownership on clear, copies and marker cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/text.h"

namespace {

struct V {
    ScriptValue v;
    V() { value_set_released(&v); }
    explicit V(double d) { value_set_released(&v); value_set_real(&v, d); }
    static V i32(int32_t i) { V x; value_set_int32(&x.v, i); return x; }
    static V text(const char* t) { V x; value_set_string(&x.v, t); return x; }
    V(V&& o) noexcept : v(o.v) { value_set_released(&o.v); }
    ~V() { value_release(&v); }
    const ScriptValue* operator&() const { return &v; }
};

double real_of(const DsMapEntry* e) { return e ? e->value.real : NAN; }

template <typename T>
void empty(DsSlotTable<T>& table)
{
    delete[] table.slots;
    table = DsSlotTable<T>{};
}

class DsMapTest : public testing::Test {
protected:
    void SetUp() override { saved_ = g_value_epsilon; value_epsilon_set(0); }
    void TearDown() override
    {
        for (int32_t i = 0; i < g_ds_maps.count; ++i) ds_map_delete_handle(g_ds_maps.slots[i]);
        empty(g_ds_maps);
        value_epsilon_set(saved_);
    }
    // A map in a registry slot; its id.
    static int32_t published()
    {
        const int32_t id = ds_map_slot_alloc();
        g_ds_maps.slots[id] = ds_map_new_detached();
        return id;
    }
    static void hold(DsMap* holder, double key, int32_t id, uint32_t marker)
    {
        V k(key), v(id);
        v.v.kind |= marker;
        ds_map_insert(holder, &k, &v);
    }
    double saved_ = 0;
};

}  // namespace

TEST_F(DsMapTest, KeysFollowHashAndComparison)
{
    DsMap* m = ds_map_new_detached();
    EXPECT_TRUE(ds_map_insert(m, &V(1.0), &V(10)));
    EXPECT_FALSE(ds_map_insert(m, &V::i32(1), &V(11)));   // int32 1 is the key real 1
    EXPECT_TRUE(ds_map_insert(m, &V::text("1"), &V(12)));  // equal by comparison, not by hash
    EXPECT_TRUE(ds_map_insert(m, &V(0.0), &V(13)));
    EXPECT_TRUE(ds_map_insert(m, &V(-0.0), &V(14)));      // −0 has other bits
    EXPECT_TRUE(ds_map_insert(m, &V(NAN), &V(15)));
    EXPECT_EQ(ds_map_find(m, &V(NAN)), nullptr);          // a NaN key is never found again
    value_epsilon_set(0.5);
    EXPECT_EQ(ds_map_find(m, &V(1.1)), nullptr);          // within the tolerance, other hash
    value_epsilon_set(0);
    EXPECT_EQ(real_of(ds_map_find(m, &V::i32(1))), 10);
    EXPECT_EQ(real_of(ds_map_find(m, &V::text("1"))), 12);
    EXPECT_EQ(ds_map_size(m), 5);
    ds_map_delete_handle(m);
}

TEST_F(DsMapTest, InsertSetReplaceDelete)
{
    DsMap* m = ds_map_new_detached();
    ds_map_insert(m, &V::i32(1), &V(1));
    EXPECT_FALSE(ds_map_insert(m, &V(1.0), &V(2)));
    EXPECT_EQ(real_of(ds_map_first_key(m)), 1);
    EXPECT_TRUE(ds_map_set(m, &V(1.0), &V(3)));
    EXPECT_EQ(value_kind(&ds_map_first_key(m)->key), VALUE_INT32);  // set keeps the stored key
    EXPECT_EQ(real_of(ds_map_first_key(m)), 3);
    V old;
    ds_map_replace(m, &V(1.0), &V(4), &old.v);
    EXPECT_EQ(old.v.real, 3);
    EXPECT_EQ(value_kind(&ds_map_first_key(m)->key), VALUE_REAL);   // replace stores the new key
    ds_map_replace(m, &V(2.0), &V(5), &old.v);
    EXPECT_EQ(old.v.real, 5);
    EXPECT_FALSE(ds_map_set(m, &V(3.0), &V(6)));
    EXPECT_EQ(ds_map_size(m), 3);
    EXPECT_FALSE(ds_map_delete(m, &V(9.0)));
    EXPECT_TRUE(ds_map_delete(m, &V(2.0)));
    EXPECT_FALSE(ds_map_exists(m, &V(2.0)));
    EXPECT_TRUE(ds_map_exists(m, &V(3.0)));
    EXPECT_EQ(ds_map_size(m), 2);
    ds_map_delete_handle(m);
}

TEST_F(DsMapTest, OneBucketKeepsInsertionOrderAndDeletesOnlyTheMatch)
{
    DsMap* m = ds_map_new_detached(1);  // every key shares the bucket
    for (int k = 0; k < 5; ++k) ds_map_insert(m, &V(k), &V(k * 10));
    EXPECT_EQ(real_of(ds_map_first_key(m)), 0);
    EXPECT_EQ(real_of(ds_map_last_key(m)), 40);
    EXPECT_EQ(real_of(ds_map_next_key(m, &V(1))), 20);
    EXPECT_EQ(real_of(ds_map_prev_key(m, &V(2))), 10);
    EXPECT_EQ(ds_map_next_key(m, &V(4)), nullptr);
    EXPECT_EQ(ds_map_prev_key(m, &V(0)), nullptr);
    EXPECT_EQ(ds_map_next_key(m, &V(7)), nullptr);
    EXPECT_TRUE(ds_map_delete(m, &V(2)));
    EXPECT_EQ(real_of(ds_map_next_key(m, &V(1))), 30);
    EXPECT_TRUE(ds_map_delete(m, &V(0)));
    EXPECT_TRUE(ds_map_delete(m, &V(4)));
    EXPECT_EQ(real_of(ds_map_first_key(m)), 10);
    EXPECT_EQ(real_of(ds_map_last_key(m)), 30);
    DsMapIterator it{0, nullptr, m->table};
    ASSERT_NE(ds_map_iter_next(&it), nullptr);
    EXPECT_EQ(it.node->next->entry.value.real, 30);
    ++it.bucket;
    EXPECT_EQ(ds_map_iter_next(&it), nullptr);
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.node, nullptr);
    ds_map_delete_handle(m);
}

// The debugger link's walk (each chain from the iterator's bucket, then the next bucket) meets
// the entries in the map's own iteration order.
TEST_F(DsMapTest, IteratorWalkFollowsTheIterationOrder)
{
    DsMap m{nullptr};
    ds_map_init(&m);
    EXPECT_EQ(m.table->mask, 255);
    for (int k = 0; k < 600; k += 3) ds_map_insert(&m, &V(k), &V(k + 1));
    std::vector<double> by_keys, by_iterator;
    for (DsMapEntry* e = ds_map_first_key(&m); e; e = ds_map_next_key(&m, &e->key)) by_keys.push_back(e->key.real);
    DsMapIterator it{0, nullptr, m.table};
    while (ds_map_iter_next(&it)) {
        for (DsMapNode* n = it.node; n; n = n->next) by_iterator.push_back(n->entry.key.real);
        ++it.bucket;
    }
    EXPECT_EQ(by_iterator.size(), 200u);
    EXPECT_EQ(by_iterator, by_keys);
    DsMap empty_map{nullptr};
    ds_map_init(&empty_map);
    DsMapIterator none{0, nullptr, empty_map.table};
    EXPECT_EQ(ds_map_iter_next(&none), nullptr);
    EXPECT_EQ(none.bucket, -1);
    ds_map_destroy(&m);
    ds_map_destroy(&empty_map);
}

// Next and previous follow the first entry, in iteration order, whose key compares equal to the
// one given (by value_compare alone): a text that reads as a number finds a number key first,
// "information" reads as infinity, an empty text equals a text value without characters. The
// map's answers are checked against that walk for every key it holds and a few it does not, with
// number keys in the map, without them, and once they are deleted.
TEST_F(DsMapTest, NextAndPreviousFollowTheFirstEqualKeyInIterationOrder)
{
    const auto walk = [](DsMap* m) {
        std::vector<const DsMapEntry*> order;
        DsMapIterator it{0, nullptr, m->table};
        while (ds_map_iter_next(&it)) {
            for (DsMapNode* n = it.node; n; n = n->next) order.push_back(&n->entry);
            ++it.bucket;
        }
        return order;
    };
    // The entry beside the first one equal to `key` (step +1 next, -1 previous), by the walk.
    const auto expected = [&](DsMap* m, const ScriptValue* key, int step) -> const DsMapEntry* {
        const std::vector<const DsMapEntry*> order = walk(m);
        for (size_t i = 0; i < order.size(); ++i)
            if (value_compare(key, &order[i]->key, g_value_epsilon) == 0) {
                const size_t j = i + size_t(step);
                return j < order.size() ? order[j] : nullptr;
            }
        return nullptr;
    };
    V no_characters;
    no_characters.v.kind = VALUE_STRING;
    no_characters.v.text = text_object_create(nullptr);
    V no;
    value_set_bool(&no.v, false);
    std::vector<V> numbers, texts;
    numbers.emplace_back(1.0);
    numbers.push_back(V::i32(2));
    numbers.emplace_back(INFINITY);
    numbers.push_back(std::move(no));
    for (const char* t : {"alpha", "1", "2", "true", "information", "beta", "", "gamma", "1.0"})
        texts.push_back(V::text(t));
    texts.push_back(std::move(no_characters));
    std::vector<V> probes;
    for (const char* t : {"alpha", "1", "true", "information", "", "delta", "inf", "2.0"}) probes.push_back(V::text(t));
    probes.emplace_back(1.0);
    probes.push_back(V());  // undefined

    for (int buckets : {1, 4}) {
        DsMap* m = ds_map_new_detached(buckets);
        for (size_t i = 0; i < texts.size(); ++i) {
            ds_map_insert(m, &texts[i], &V(double(i)));
            if (i < numbers.size()) ds_map_insert(m, &numbers[i], &V(100.0 + double(i)));
        }
        ds_map_insert(m, &probes.back(), &V(-1));  // an undefined key
        for (int round = 0; round < 2; ++round) {
            for (const V& probe : probes) {
                EXPECT_EQ(ds_map_next_key(m, &probe), expected(m, &probe, 1)) << buckets << " " << round;
                EXPECT_EQ(ds_map_prev_key(m, &probe), expected(m, &probe, -1)) << buckets << " " << round;
            }
            for (const V& k : texts) {
                EXPECT_EQ(ds_map_next_key(m, &k), expected(m, &k, 1)) << buckets << " " << round;
                EXPECT_EQ(ds_map_prev_key(m, &k), expected(m, &k, -1)) << buckets << " " << round;
            }
            if (round > 0) continue;
            for (const V& k : numbers) EXPECT_TRUE(ds_map_delete(m, &k));  // the second round has none
        }
        ds_map_delete_handle(m);
    }
}

// Requested bucket counts round up to a power of two, at least 1 and at most the cap, so a script
// asking for a billion buckets still gets a map instead of an allocation failure.
TEST_F(DsMapTest, BucketCountsRoundUpWithinTheirBounds)
{
    const int32_t cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {3, 4}, {256, 256}, {257, 512},
                                {1000000000, DS_MAP_MAX_BUCKETS}, {INT32_MAX, DS_MAP_MAX_BUCKETS}};
    for (const auto& c : cases) {
        DsMap* m = ds_map_new_detached(c[0]);
        EXPECT_EQ(m->table->mask + 1, c[1]) << "asked " << c[0];
        ds_map_insert(m, &V(7), &V(1));
        EXPECT_TRUE(ds_map_exists(m, &V(7)));
        ds_map_delete_handle(m);
    }
}

TEST_F(DsMapTest, ClearDestroysNestedMapsOnceAndEndsOnCycles)
{
    struct Case { const char* name; int maps; std::vector<std::pair<int, int>> links; };
    // links: holder → nested, by index into the created maps
    const Case cases[] = {
        {"chain", 3, {{0, 1}, {1, 2}}},
        {"self", 1, {{0, 0}}},
        {"cycle through two", 2, {{0, 1}, {1, 0}}},
        {"two holders of one", 3, {{0, 1}, {0, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        for (int i = 0; i < c.maps; ++i) ids.push_back(published());
        double key = 0;
        for (auto [holder, nested] : c.links) hold(g_ds_maps.slots[ids[holder]], key++, ids[nested], VALUE_MARK_MAP);
        ds_map_clear(g_ds_maps.slots[ids[0]]);
        EXPECT_TRUE(ds_exists(ids[0], DS_KIND_MAP)) << c.name;
        EXPECT_EQ(ds_map_size(g_ds_maps.slots[ids[0]]), 0) << c.name;
        for (int i = 1; i < c.maps; ++i) EXPECT_FALSE(ds_exists(ids[i], DS_KIND_MAP)) << c.name << " map " << i;
        ds_map_delete_handle(g_ds_maps.slots[ids[0]]);
        g_ds_maps.slots[ids[0]] = nullptr;
    }
}

TEST_F(DsMapTest, CopyHoldsPlainIds)
{
    const int32_t a = published(), nested = published(), b = published();
    hold(g_ds_maps.slots[a], 1, nested, VALUE_MARK_MAP);
    ds_map_copy(g_ds_maps.slots[b], g_ds_maps.slots[a]);
    const DsMapEntry* e = ds_map_find(g_ds_maps.slots[b], &V(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.real, nested);
    EXPECT_EQ(e->value.kind, static_cast<uint32_t>(VALUE_REAL));
    ds_map_clear(g_ds_maps.slots[b]);
    EXPECT_TRUE(ds_exists(nested, DS_KIND_MAP));  // the copy owns nothing
    ds_map_clear(g_ds_maps.slots[a]);
    EXPECT_FALSE(ds_exists(nested, DS_KIND_MAP));
}
