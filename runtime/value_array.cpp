// runtime/value_array.cpp: value arrays: element access, copy on write through the owner, cloning and freeing.
#include "runtime/value_array.h"

#include <cstdarg>

#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory.h"

ArrayRangeError g_array_range_error;

namespace {

constexpr const char* ARRAY_SOURCE = "value array";

void record_range_error(const ValueArray* a, int32_t row, int32_t column)
{
    g_array_range_error.flag = 1;
    g_array_range_error.row = row;
    g_array_range_error.column = column;
    g_array_range_error.row_count = a ? a->row_count : 0;
    g_array_range_error.item_count = (a && row >= 0 && row < a->row_count) ? a->rows[row].count : -1;
}

// Claims an unowned array for the value that reads, copies or writes it.
inline void claim(ValueArray* a, ScriptValue* holder)
{
    if (a && !a->owned) {
        a->owned = 1;
        holder->flags |= VALUE_FLAG_OWNED;
    }
}

// Replaces the value's array by a clone owned by the value and drops the value's reference on
// the shared original (which other values still hold; the value was not its owner). The clone
// takes the original's place in the value's holder, the top of the GC root stack.
void separate(ScriptValue* value)
{
    ValueArray* shared = value->array;
    value->flags &= ~VALUE_FLAG_OWNED;
    ValueArray* copy = value_array_clone(shared, value);
    --shared->ref_count;
    if (shared->ref_count < 1) value_array_free(shared);
    value->array = copy;
    if (g_gc_enabled) gc_array_stored(copy);
}

// Makes the value, which holds an array, one that may write into it in place: the owner writes
// in place; a value holding the only reference becomes the owner (whatever the array's mark says,
// no other holder exists); any other holder gets a copy of its own.
void take_for_write(ScriptValue* value)
{
    if (value_array_is_owner(value)) return;
    ValueArray* a = value->array;
    if (a->ref_count != 1) {
        separate(value);
        return;
    }
    a->owned = 1;
    value->flags |= VALUE_FLAG_OWNED;
}

// Grows the row table to `rows` rows and a row to `items` elements; new memory reads as zero
// (empty rows, real 0.0 elements).
void grow_rows(ValueArray* a, int32_t rows)
{
    if (rows <= a->row_count) return;
    a->rows = static_cast<ValueArrayRow*>(
        mem_realloc_tracked(a->rows, size_t(rows) * sizeof(ValueArrayRow), ARRAY_SOURCE, __LINE__));
    a->row_count = rows;
}

void grow_items(ValueArrayRow* row, int32_t items)
{
    if (items <= row->count) return;
    row->items = static_cast<ScriptValue*>(
        mem_realloc_tracked(row->items, size_t(items) * sizeof(ScriptValue), ARRAY_SOURCE, __LINE__));
    row->count = items;
}

// Turns any value into an array value that holds an array it may write in place.
void make_writable(ScriptValue* target)
{
    if (value_kind(target) != VALUE_ARRAY) {
        if (value_needs_release(target)) value_release(target);
        target->kind = VALUE_ARRAY;  // flags are left as they were
        target->array = nullptr;
    }
    if (!target->array) {
        target->flags &= ~VALUE_FLAG_OWNED;
        target->array = value_array_new(target);
        if (g_gc_enabled) gc_array_stored(target->array);  // made in place, in the holder on the root stack
    } else {
        take_for_write(target);
    }
}

}  // namespace

ValueArray* value_array_new(ScriptValue* owner)
{
    ValueArray* a = static_cast<ValueArray*>(mem_alloc_tracked(sizeof(ValueArray), ARRAY_SOURCE, __LINE__, MEM_ZERO));
    a->ref_count = 1;
    a->holder_generation = 0;
    a->rows = nullptr;
    a->owned = owner ? 1 : 0;
    if (owner) owner->flags |= VALUE_FLAG_OWNED;
    a->visit_stamp = 0;
    a->row_count = 0;
    return a;
}

void value_array_free(ValueArray* a)
{
    for (int32_t r = 0; r < a->row_count; ++r) {
        ValueArrayRow& row = a->rows[r];
        for (int32_t i = 0; i < row.count; ++i) value_clear(&row.items[i]);
        mem_free(row.items);
        row.items = nullptr;
    }
    mem_free(a->rows);
    a->rows = nullptr;
    mem_free(a);
}

ScriptValue* value_array_element(const ScriptValue* value, int32_t index)
{
    const uint32_t k = value_kind(value);
    if (k != VALUE_ARRAY) {
        if (k == VALUE_UNSET) runtime_error_fmt("an unset variable was indexed as an array");
        return nullptr;
    }
    const ValueArray* a = value->array;
    if (!a) return nullptr;
    int32_t row, column;
    array_index_split(index, &row, &column);
    if (row < 0 || row >= a->row_count || column < 0 || column >= a->rows[row].count) return nullptr;
    return &a->rows[row].items[column];
}

bool value_array_get(ScriptValue* dst, ScriptValue* src, int32_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        if (value_kind(src) == VALUE_ARRAY) claim(src->array, src);
        value_copy(dst, src);
        return true;
    }
    if (value_kind(src) != VALUE_ARRAY) {
        runtime_error_fmt("a value of kind %s was indexed as an array", value_kind_name(src));
        value_copy(dst, src);
        return true;
    }
    ValueArray* a = src->array;
    int32_t row, column;
    array_index_split(index, &row, &column);
    claim(a, src);
    if (a && row >= 0 && row < a->row_count && column >= 0 && column < a->rows[row].count) {
        value_copy(dst, &a->rows[row].items[column]);
        return true;
    }
    record_range_error(a, row, column);
    value_clear(dst);
    dst->kind = VALUE_REAL;
    return false;
}

void value_array_set(ScriptValue* target, ScriptValue* src, int32_t index)
{
    if (index == ARRAY_INDEX_NONE) {
        if (value_kind(src) == VALUE_ARRAY) claim(src->array, src);
        value_copy(target, src);
        return;
    }
    // Hold the source's content while the target changes: the source may live inside the
    // target's array.
    ScriptValue held;
    value_init_unset(&held);
    value_copy(&held, src);
    make_writable(target);
    value_array_store(target, &held, index);
    value_clear(&held);
}

void value_array_store(ScriptValue* target, ScriptValue* src, int32_t index)
{
    MemTrackScope scope("array store");
    if (value_kind(target) != VALUE_ARRAY || !target->array) make_writable(target);
    ValueArray* a = target->array;
    int32_t row, column;
    array_index_split(index, &row, &column);
    if (row < 0 || column < 0) {
        record_range_error(a, row, column);
        return;
    }
    // Growing moves the row storage: take the source's content first in case it lives there.
    ScriptValue held;
    value_init_unset(&held);
    value_copy(&held, src);
    grow_rows(a, row + 1);
    grow_items(&a->rows[row], column + 1);
    ScriptValue* element = &a->rows[row].items[column];
    value_copy(element, &held);
    value_clear(&held);
    // Whoever stores (a built-in writing through its argument, the interpreter through a holder
    // it names), the objects of the array's holders may be older than the stored one.
    if (a->holder_generation > 0) gc_array_element_barrier(a->holder_generation, element);
}

void value_array_element_stored(ValueArray* array, const ScriptValue* element)
{
    if (array && array->holder_generation > 0) gc_array_element_barrier(array->holder_generation, element);
}

ScriptValue* value_array_element_for_write(ScriptValue* value, int32_t index)
{
    if (value_kind(value) != VALUE_ARRAY || !value->array) {
        if (value_needs_release(value)) value_release(value);
        value->flags = 0;
        value->kind = VALUE_ARRAY;
        value->array = value_array_new(value);
        if (g_gc_enabled) gc_array_stored(value->array);
    } else {
        take_for_write(value);
    }
    ValueArray* a = value->array;
    int32_t row, column;
    array_index_split(index, &row, &column);
    if (row < 0 || column < 0) return nullptr;
    grow_rows(a, row + 1);
    grow_items(&a->rows[row], column + 1);
    return &a->rows[row].items[column];
}

ValueArray* value_array_clone(ValueArray* source, ScriptValue* new_owner)
{
    if (!source) return nullptr;
    MemTrackScope scope("array clone");
    ValueArray* a = value_array_new(new_owner);
    const int32_t rows = source->row_count;
    if (rows > 0) {
        a->rows = static_cast<ValueArrayRow*>(
            mem_alloc_tracked(size_t(rows) * sizeof(ValueArrayRow), ARRAY_SOURCE, __LINE__, MEM_ZERO));
        a->row_count = rows;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const ValueArrayRow& from = source->rows[r];
        if (from.count <= 0) continue;
        ValueArrayRow& to = a->rows[r];
        to.items = static_cast<ScriptValue*>(
            mem_alloc_tracked(size_t(from.count) * sizeof(ScriptValue), ARRAY_SOURCE, __LINE__, MEM_ZERO));
        to.count = from.count;
        for (int32_t i = 0; i < from.count; ++i) value_copy(&to.items[i], &from.items[i]);
    }
    // The source keeps its own reference count: callers that hand their reference over to the
    // clone drop it themselves.
    return a;
}

void value_make_real_array_from(ScriptValue* result, int32_t n, const double* reals)
{
    ValueArray* a = value_array_new(result);
    result->kind = VALUE_ARRAY;
    result->array = a;
    if (n <= 0) return;
    grow_rows(a, 1);
    grow_items(&a->rows[0], n);
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue& e = a->rows[0].items[i];
        e.real = reals[i];
        e.flags = 0;
        e.kind = VALUE_REAL;
    }
}

void value_make_real_array(ScriptValue* result, int32_t n, ...)
{
    ValueArray* a = value_array_new(result);
    result->kind = VALUE_ARRAY;
    result->array = a;
    if (n <= 0) return;
    grow_rows(a, 1);
    grow_items(&a->rows[0], n);
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue& e = a->rows[0].items[i];
        e.real = va_arg(args, double);
        e.flags = 0;
        e.kind = VALUE_REAL;
    }
    va_end(args);
}
