// tests/io/ds_list_test.cpp: list growth, insert/delete/set at the edges, what vacated slots read
// as, sort stability, shuffle steps, nested ownership on clear and copy, and unreachable indices.
#include <gtest/gtest.h>

#include <vector>

#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/error.h"
#include "runtime/random.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;

// Checks the list container by calling its functions directly and reading its count, capacity and
// items. Apart from the ownership case, each test builds a detached list and frees it itself. The
// ownership case puts its lists in the global registry, because a nested list is held as an id and
// has to be found there. The fixture sets the comparison tolerance to 0 before a test, then
// empties both registries and puts the old tolerance back.
std::vector<double> reals(const DsList* l)
{
    std::vector<double> out;
    for (int32_t i = 0; i < l->count; ++i) out.push_back(l->items[i].real);
    return out;
}

DsList* list_of(std::initializer_list<double> values)
{
    DsList* l = ds_list_new_detached();
    for (double d : values) {
        const ScriptValue v = real(d);
        ds_list_add(l, &v);
    }
    return l;
}

// Deletes the slot array but not the containers its slots point to, so those must be freed first,
// while their pointers can still be read.
template <typename T>
void empty(DsSlotTable<T>& table)
{
    delete[] table.slots;
    table = DsSlotTable<T>{};
}

class DsListTest : public testing::Test {
protected:
    void SetUp() override { saved_ = g_value_epsilon; value_epsilon_set(0); }
    void TearDown() override
    {
        for (int32_t i = 0; i < g_ds_lists.count; ++i) ds_list_free(g_ds_lists.slots[i]);
        for (int32_t i = 0; i < g_ds_maps.count; ++i) ds_map_delete_handle(g_ds_maps.slots[i]);
        empty(g_ds_lists);
        empty(g_ds_maps);
        value_epsilon_set(saved_);
    }
    static int32_t published()
    {
        const int32_t id = ds_slot_alloc(g_ds_lists);
        g_ds_lists.slots[id] = ds_list_new_detached();
        return id;
    }
    // Stores the id as a real and adds the marker bits to its kind. The marker is what turns a
    // plain number into ownership of the container with that id.
    static void hold(DsList* holder, int32_t id, uint32_t marker)
    {
        ScriptValue v = real(id);
        v.kind |= marker;
        ds_list_add(holder, &v);
    }
    double saved_ = 0;
};

}  // namespace

TEST_F(DsListTest, AppendCapacitiesRunBySixteenThenByAnEighth)
{
    DsList* l = ds_list_new_detached();
    std::vector<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const ScriptValue v = real(i);
        ds_list_add(l, &v);
        if (seen.empty() || seen.back() != l->capacity) seen.push_back(l->capacity);
    }
    // Steps of 16 hold up to 144, since 128 / 8 is also 16. After that the step is an eighth of
    // the capacity, rounded down: 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204.
    EXPECT_EQ(seen, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
    ds_list_free(l);
}

TEST_F(DsListTest, EditsAtTheEdges)
{
    DsList* l = list_of({1, 2, 3});
    const ScriptValue x = real(9);
    ds_list_insert(l, 3, &x);   // at count: appends
    ds_list_insert(l, 5, &x);   // past count: nothing
    ds_list_insert(l, -1, &x);
    EXPECT_EQ(reals(l), (std::vector<double>{1, 2, 3, 9}));
    // Four elements are left, so index 4 is one past the last and nothing is removed.
    ds_list_delete(l, 4);
    ds_list_delete(l, 0);
    EXPECT_EQ(reals(l), (std::vector<double>{2, 3, 9}));
    ds_list_replace(l, 3, &x);
    EXPECT_EQ(ds_list_item(l, 3), nullptr);
    EXPECT_EQ(ds_list_find_index(l, &x), 2);
    ds_list_set(l, 4, &x, nullptr);  // slot 3 was vacated by the delete: real 0
    EXPECT_EQ(reals(l), (std::vector<double>{2, 3, 9, 0, 9}));
    EXPECT_EQ(value_kind(&l->items[3]), VALUE_REAL);
    ds_list_free(l);
}

TEST_F(DsListTest, SetExtendsOverRealZeroOrUndefinedAfterAClear)
{
    DsList* l = ds_list_new_detached();
    const ScriptValue x = real(7);
    ASSERT_TRUE(ds_list_set(l, 5, &x, nullptr));
    EXPECT_EQ(reals(l), (std::vector<double>{0, 0, 0, 0, 0, 7}));
    ds_list_clear(l);
    // Only index 5 is written, so items 0 to 4 show what the clear left in the kept slots:
    // undefined, where a new list gave real 0.
    ds_list_set(l, 5, &x, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(value_kind(&l->items[i]), VALUE_UNDEFINED) << i;
    ds_list_free(l);
}

TEST_F(DsListTest, UnreachableIndicesFailLikeNegativeOnes)
{
    DsList* l = list_of({1});
    const ScriptValue x = real(7);
    g_errors_trapped = 1;  // the formatted error only sets the flag
    // Index 2147483647 would need a count that no int32_t can hold. The low 32 bits of 1 << 40 are
    // all zero, so an index narrowed before the range check would pass as 0.
    for (int64_t index : {int64_t{-1}, int64_t{DS_LIST_MAX_COUNT}, int64_t{2147483647}, int64_t{1} << 40}) {
        g_error_happened = 0;
        EXPECT_FALSE(ds_list_set(l, index, &x, nullptr)) << index;
        EXPECT_EQ(g_error_happened, 1) << index;
        EXPECT_EQ(l->count, 1) << index;
    }
    g_errors_trapped = 0;
    g_error_happened = 0;
    // Still the first capacity, so the refusals came before any growth.
    EXPECT_EQ(l->capacity, 16);
    ds_list_free(l);
}

TEST_F(DsListTest, SortIsStableAscendingAndReversesTiesDescending)
{
    value_epsilon_set(0.001);
    // 1.0004 and 1 differ by 0.0004, less than the tolerance, so they tie and keep their order. An
    // exact comparison would put 1 first.
    DsList* l = list_of({2, 1.0004, 1});
    ds_list_sort(l, true);
    EXPECT_EQ(reals(l), (std::vector<double>{1.0004, 1, 2}));
    ds_list_free(l);
    l = list_of({1, 1.0004});
    ds_list_sort(l, false);
    EXPECT_EQ(reals(l), (std::vector<double>{1.0004, 1}));
    ds_list_free(l);
}

TEST_F(DsListTest, ShuffleTakesSixteenDrawsPerElement)
{
    DsList* l = list_of({5});
    random_seed(42);
    ds_list_shuffle(l);
    const uint32_t after = random_next();
    random_seed(42);
    // One element cannot change place, yet it must use up 16 draws. Drawing 16 times from the same
    // seed has to leave the generator at the same point, so the next number matches.
    for (int i = 0; i < 16; ++i) random_int(1);
    EXPECT_EQ(after, random_next());
    EXPECT_EQ(reals(l), (std::vector<double>{5}));
    ds_list_free(l);
}

TEST_F(DsListTest, ClearDestroysNestedOnceCopiesOwnNothing)
{
    const int32_t a = published(), nested = published(), self = published();
    hold(g_ds_lists.slots[a], nested, VALUE_MARK_LIST);
    hold(g_ds_lists.slots[self], self, VALUE_MARK_LIST);  // owns itself
    hold(g_ds_lists.slots[nested], a, VALUE_MARK_LIST);   // and a two-list cycle

    DsList* copy = ds_list_new_detached();
    ds_list_copy(copy, g_ds_lists.slots[a]);
    // The copy keeps the id but loses the marker, so clearing it leaves the nested list alone.
    EXPECT_EQ(copy->items[0].kind, static_cast<uint32_t>(VALUE_REAL));
    ds_list_clear(copy);
    EXPECT_TRUE(ds_exists(nested, DS_KIND_LIST));
    ds_list_free(copy);

    ds_list_clear(g_ds_lists.slots[self]);
    EXPECT_TRUE(ds_exists(self, DS_KIND_LIST));
    // Destroying the nested list leads back to this one through the cycle. The list being cleared
    // must survive that, empty but still registered.
    ds_list_clear(g_ds_lists.slots[a]);
    EXPECT_FALSE(ds_exists(nested, DS_KIND_LIST));
    EXPECT_TRUE(ds_exists(a, DS_KIND_LIST));
    EXPECT_EQ(g_ds_lists.slots[a]->count, 0);

    // Deleting the element instead only drops the number.
    const int32_t kept = published();
    hold(g_ds_lists.slots[a], kept, VALUE_MARK_LIST);
    ds_list_delete(g_ds_lists.slots[a], 0);
    EXPECT_TRUE(ds_exists(kept, DS_KIND_LIST));
}
