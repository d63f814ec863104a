// tests/runtime/value_array_test.cpp: element indices, reads and writes, copy on write through the owner, and cloning of value arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

ScriptValue undefined() { ScriptValue v{}; v.kind = VALUE_UNDEFINED; return v; }
ScriptValue real(double d) { ScriptValue v{}; v.real = d; v.kind = VALUE_REAL; return v; }

double element(const ScriptValue& v, int32_t index)
{
    const ScriptValue* e = value_array_element(&v, index);
    EXPECT_NE(e, nullptr) << "index " << index;
    return e ? e->real : -999.0;
}

}  // namespace

TEST(ValueArray, IndexSplitTruncates)
{
    struct Case { int32_t index, row, column; };
    const Case cases[] = {
        {0, 0, 0}, {31999, 0, 31999}, {32000, 1, 0}, {32000 * 2 + 1, 2, 1},
        {-1, 0, -1}, {-31999, 0, -31999}, {-32000, -1, 0}, {-32001, -1, -1},
        {INT32_MAX, 67108, 27647},
    };
    for (const Case& c : cases) {
        int32_t row, column;
        array_index_split(c.index, &row, &column);
        EXPECT_EQ(row, c.row) << c.index;
        EXPECT_EQ(column, c.column) << c.index;
    }
}

TEST(ValueArray, WritesGrowRowsAndItemsWithZeroFill)
{
    ScriptValue v = undefined();
    ScriptValue x = real(7.0);
    value_array_set(&v, &x, 5);
    ASSERT_EQ(value_kind(&v), VALUE_ARRAY);
    EXPECT_TRUE(value_array_is_owner(&v));
    ASSERT_EQ(v.array->row_count, 1);
    ASSERT_EQ(v.array->rows[0].count, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v.array->rows[0].items[i].kind, uint32_t(VALUE_REAL));
        EXPECT_EQ(v.array->rows[0].items[i].real, 0.0);
    }
    EXPECT_EQ(element(v, 5), 7.0);
    value_clear(&v);

    value_array_set(&v, &x, 32000 * 2 + 1);  // rows 0 and 1 empty, row 2 with two elements
    ASSERT_EQ(v.array->row_count, 3);
    EXPECT_EQ(v.array->rows[0].count, 0);
    EXPECT_EQ(v.array->rows[0].items, nullptr);
    EXPECT_EQ(v.array->rows[1].count, 0);
    EXPECT_EQ(v.array->rows[2].count, 2);
    EXPECT_EQ(element(v, 32000 * 2 + 1), 7.0);
    value_clear(&v);
}

TEST(ValueArray, CopyOnWriteThroughTheOwner)
{
    ScriptValue a = undefined(), b = undefined();
    ScriptValue one = real(1.0), two = real(2.0), three = real(3.0);
    value_array_set(&a, &one, 0);
    value_array_get(&b, &a, ARRAY_INDEX_NONE);  // b = a: shared
    ASSERT_EQ(b.array, a.array);
    ASSERT_EQ(a.array->ref_count, 2);

    value_array_set(&a, &two, 0);  // through the owner: in place, b sees it
    EXPECT_EQ(b.array, a.array);
    EXPECT_EQ(element(b, 0), 2.0);

    value_array_set(&b, &three, 0);  // through a non-owner: b gets its own copy
    EXPECT_NE(b.array, a.array);
    EXPECT_EQ(element(a, 0), 2.0);
    EXPECT_EQ(element(b, 0), 3.0);
    EXPECT_EQ(a.array->ref_count, 1);
    EXPECT_EQ(b.array->ref_count, 1);
    EXPECT_TRUE(value_array_is_owner(&b));

    // A non-owner holding the only reference writes in place.
    ValueArray* before = b.array;
    value_array_set(&b, &one, 1);
    EXPECT_EQ(b.array, before);
    value_clear(&a);
    value_clear(&b);
}

TEST(ValueArray, OwnerReleasedThenClaimedByTheNextHolder)
{
    ScriptValue a = undefined(), b = undefined(), c = undefined();
    ScriptValue one = real(1.0);
    value_array_set(&a, &one, 0);
    value_copy(&b, &a);
    ValueArray* arr = a.array;
    value_clear(&a);
    EXPECT_EQ(arr->owned, 0);
    EXPECT_EQ(arr->ref_count, 1);
    EXPECT_EQ(element(b, 0), 1.0);  // element access does not claim
    EXPECT_EQ(arr->owned, 0);
    EXPECT_FALSE(value_array_is_owner(&b));
    ScriptValue out = undefined();
    EXPECT_TRUE(value_array_get(&out, &b, 0));  // a read claims
    EXPECT_TRUE(value_array_is_owner(&b));
    value_clear(&b);

    // A copy of an unowned array makes the source its owner.
    value_array_set(&a, &one, 0);
    value_copy(&c, &a);
    value_clear(&a);
    value_copy(&b, &c);
    EXPECT_TRUE(value_array_is_owner(&c));
    EXPECT_FALSE(value_array_is_owner(&b));
    value_clear(&b);
    value_clear(&c);
}

TEST(ValueArray, OutOfRangeReadsRecordTheIndexAndSizes)
{
    ScriptValue a = undefined();
    ScriptValue one = real(1.0);
    value_array_set(&a, &one, 0);
    struct Case { int32_t index; int32_t row, column, row_count, item_count; };
    const Case cases[] = {
        {1, 0, 1, 1, 1},
        {-32000, -1, 0, 1, -1},
        {-1, 0, -1, 1, 1},
        {32000 * 5, 5, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        g_array_range_error = {};
        ScriptValue out = {};
        value_set_string(&out, "replaced");
        EXPECT_FALSE(value_array_get(&out, &a, c.index));
        EXPECT_EQ(out.kind, uint32_t(VALUE_REAL));
        EXPECT_EQ(out.real, 0.0);
        EXPECT_EQ(g_array_range_error.flag, 1);
        EXPECT_EQ(g_array_range_error.row, c.row);
        EXPECT_EQ(g_array_range_error.column, c.column);
        EXPECT_EQ(g_array_range_error.row_count, c.row_count);
        EXPECT_EQ(g_array_range_error.item_count, c.item_count);
    }
    // Negative writes change nothing and record the index.
    g_array_range_error = {};
    value_array_set(&a, &one, -32000);
    value_array_set(&a, &one, -1);
    EXPECT_EQ(g_array_range_error.flag, 1);
    EXPECT_EQ(a.array->row_count, 1);
    EXPECT_EQ(a.array->rows[0].count, 1);
    EXPECT_EQ(value_array_element_for_write(&a, -1), nullptr);
    value_clear(&a);
}

TEST(ValueArray, IndexingANonArray)
{
    g_errors_trapped = 1;
    g_error_happened = 0;
    ScriptValue r = real(4.0), out = undefined();
    EXPECT_TRUE(value_array_get(&out, &r, 3));  // an error, then the whole value
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_EQ(out.real, 4.0);
    g_error_happened = 0;
    ScriptValue unset;
    value_init_unset(&unset);
    EXPECT_EQ(value_array_element(&unset, 0), nullptr);
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;
    g_error_happened = 0;

    // A write turns the target into an array, keeping its flags.
    ScriptValue t = undefined();
    value_set_string(&t, "was a text");
    t.flags = VALUE_FLAG_WRITABLE;
    value_array_set(&t, &r, 1);
    EXPECT_EQ(t.kind, uint32_t(VALUE_ARRAY));
    EXPECT_EQ(t.flags & ~uint32_t(VALUE_FLAG_OWNED), uint32_t(VALUE_FLAG_WRITABLE));
    EXPECT_TRUE(value_array_is_owner(&t));
    EXPECT_EQ(element(t, 1), 4.0);
    value_clear(&t);
}

TEST(ValueArray, CloneSharesElementsOneLevelDeep)
{
    ScriptValue outer = undefined(), inner = undefined(), name = undefined();
    ScriptValue one = real(1.0);
    value_array_set(&inner, &one, 0);
    value_set_string(&name, "shared text");
    value_array_set(&outer, &inner, 0);
    value_array_set(&outer, &name, 1);
    ValueArray* nested = inner.array;
    EXPECT_EQ(nested->ref_count, 2);

    ScriptValue holder = undefined();
    ValueArray* copy = value_array_clone(outer.array, &holder);
    EXPECT_EQ(copy->ref_count, 1);
    EXPECT_EQ(copy->owned, 1);
    EXPECT_TRUE(holder.flags & VALUE_FLAG_OWNED);
    EXPECT_EQ(copy->rows[0].items[0].array, nested);  // shared, not copied deeper
    EXPECT_EQ(nested->ref_count, 3);
    EXPECT_EQ(name.text->ref_count, 3);
    EXPECT_EQ(outer.array->ref_count, 1);  // the source's count is untouched
    EXPECT_EQ(value_array_clone(nullptr, &holder), nullptr);

    holder.kind = VALUE_ARRAY;
    holder.array = copy;
    value_clear(&holder);
    EXPECT_EQ(nested->ref_count, 2);
    value_clear(&outer);
    EXPECT_EQ(nested->ref_count, 1);
    EXPECT_EQ(name.text->ref_count, 1);
    value_clear(&inner);
    value_clear(&name);
}

TEST(ValueArray, ElementForWriteSeparatesASharedArray)
{
    ScriptValue a = undefined(), b = undefined();
    ScriptValue* e = value_array_element_for_write(&a, 32000 + 2);
    ASSERT_NE(e, nullptr);
    e->real = 9.0;
    value_copy(&b, &a);
    ScriptValue* f = value_array_element_for_write(&b, 0);  // b is not the owner
    ASSERT_NE(f, nullptr);
    f->real = 5.0;
    EXPECT_NE(a.array, b.array);
    EXPECT_EQ(value_array_element(&a, 0), nullptr);  // a's row 0 is still empty
    EXPECT_EQ(element(b, 32000 + 2), 9.0);
    EXPECT_EQ(a.array->ref_count, 1);
    value_clear(&a);
    value_clear(&b);
}

TEST(ValueArray, MakeRealArray)
{
    ScriptValue v = undefined();
    value_make_real_array(&v, 3, 1.0, 2.0, 3.0);
    ASSERT_EQ(v.array->row_count, 1);
    ASSERT_EQ(v.array->rows[0].count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.array->rows[0].items[i].kind, uint32_t(VALUE_REAL));
        EXPECT_EQ(v.array->rows[0].items[i].flags, 0u);
        EXPECT_EQ(v.array->rows[0].items[i].real, i + 1.0);
    }
    EXPECT_TRUE(value_array_is_owner(&v));
    value_clear(&v);
}

TEST(ValueArray, StoringAnElementIntoItsOwnGrowingRow)
{
    // The source lives in the row that the write grows (and moves).
    ScriptValue a = undefined();
    ScriptValue t = undefined();
    value_set_string(&t, "moved");
    value_array_set(&a, &t, 0);
    value_clear(&t);
    value_array_set(&a, &a.array->rows[0].items[0], 100);
    ASSERT_EQ(a.array->rows[0].count, 101);
    EXPECT_STREQ(a.array->rows[0].items[100].text->text, "moved");
    EXPECT_EQ(a.array->rows[0].items[100].text->ref_count, 2);
    value_clear(&a);
}

// Values move as raw memory: rows and slot storage are reallocated, the operand stack is copied
// into a larger block. The owner is the moved value, wherever it now lies; a value that later
// occupies the old place holds a copy like any other holder.
TEST(ValueArray, OwnershipFollowsRawMoves)
{
    ScriptValue one = real(1.0), five = real(5.0), ninety_nine = real(99.0);

    // A block of values copied elsewhere (as a stack block is), the old block used again.
    ScriptValue old_block[2], new_block[2];
    old_block[0] = undefined();
    old_block[1] = undefined();
    value_array_set(&old_block[1], &one, 0);
    std::memcpy(new_block, old_block, sizeof old_block);
    ScriptValue& moved = new_block[1];
    ScriptValue& newcomer = old_block[1];
    value_set_released(&newcomer);  // the old place is free: whatever was there is gone
    value_copy(&newcomer, &moved);
    value_array_set(&newcomer, &ninety_nine, 0);  // not the owner: it writes into a copy of its own
    EXPECT_EQ(element(moved, 0), 1.0);
    EXPECT_EQ(element(newcomer, 0), 99.0);
    ScriptValue sharer = undefined();
    value_copy(&sharer, &moved);
    value_array_set(&moved, &five, 0);  // the moved owner still writes in place
    EXPECT_EQ(sharer.array, moved.array);
    EXPECT_EQ(element(sharer, 0), 5.0);
    value_clear(&newcomer);
    value_clear(&sharer);
    value_clear(&moved);

    // An array held by an element of another array's row that grows and moves: the element
    // keeps its ownership, and a copy of it stays a copy.
    ScriptValue outer = undefined(), inner = undefined(), local = undefined();
    value_array_set(&inner, &one, 0);
    value_array_set(&outer, &inner, 0);
    value_clear(&inner);  // the element holds the only reference now; a read claims it
    ScriptValue probe = undefined();
    ASSERT_TRUE(value_array_get(&probe, &outer, 0));
    value_clear(&probe);
    ScriptValue* element0 = &outer.array->rows[0].items[0];
    ASSERT_TRUE(value_array_is_owner(element0));
    value_array_set(element0, &five, 0);
    value_array_set(&outer, &one, 1000);  // the row is reallocated
    element0 = &outer.array->rows[0].items[0];
    EXPECT_TRUE(value_array_is_owner(element0));
    ASSERT_TRUE(value_array_get(&local, &outer, 0));
    EXPECT_FALSE(value_array_is_owner(&local));
    value_array_set(&local, &ninety_nine, 0);
    EXPECT_EQ(element(*element0, 0), 5.0);
    EXPECT_EQ(element(local, 0), 99.0);
    value_clear(&local);
    value_clear(&outer);
}

// Attribute words written after a store keep what the slot now holds: an owner stays the owner,
// a copy does not become one.
TEST(ValueArray, AttributeWritesKeepTheOwnershipMark)
{
    ScriptValue one = real(1.0), two = real(2.0);
    ScriptValue slot = undefined(), other = undefined();
    value_array_set(&slot, &one, 0);
    value_set_attributes(&slot, 7);
    EXPECT_EQ(slot.flags & 7u, 7u);
    EXPECT_TRUE(value_array_is_owner(&slot));
    value_copy(&other, &slot);
    value_set_attributes(&other, 7u | VALUE_FLAG_OWNED);
    EXPECT_FALSE(value_array_is_owner(&other));
    value_array_set(&other, &two, 0);
    EXPECT_EQ(element(slot, 0), 1.0);
    value_clear(&slot);
    value_clear(&other);
}
