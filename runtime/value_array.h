// runtime/value_array.h: reference-counted arrays of rows of values, shared by copies and copied on write through their owner.
//
// Invariants:
// - An element index packs (row, column) as row * 32000 + column and is split with truncating
//   division, so -1 is row 0, column -1. ARRAY_INDEX_NONE addresses the whole value.
// - Memory added when rows or items grow is zero-filled: a new row is empty, a new element the real 0.0.
// - Writes through the owner happen in place even while other values share the array; writes through
//   any other value copy it first unless that value holds the only reference.
// - The owner is marked in the owning value (VALUE_FLAG_OWNED), never by its address: values move as
//   raw memory (rows and slot storage reallocated, the operand stack copied into a larger block), and
//   another value that later occupies the old address must not pass for the owner.
// - Every count change, and the freeing at zero, happens under the global lock.
// - An element store records the stored object with the collector for the array's holder
//   generation (value_array_store); code that writes an element in place through
//   value_array_element_for_write and stores an object or an array calls value_array_element_stored.
#pragma once
#include <cstdint>
#include "runtime/value.h"

inline constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
inline constexpr int32_t ARRAY_ROW_STRIDE = 32000;

struct ValueArrayRow {
    int32_t count;        ///< elements in the row
    ScriptValue* items;   ///< tracked allocation; null for an empty row
};

struct ValueArray {
    int32_t ref_count;      ///< values holding the array; 1 after creation
    /// The oldest collector generation of an object that holds the array, directly or through
    /// enclosing arrays, as far as stores have told (never lowered; 0 while only young objects
    /// and values outside objects hold it). An object stored into an element is recorded for the
    /// collections of the generations below it (runtime/gc.h, gc_array_held).
    int32_t holder_generation;
    ValueArrayRow* rows;    ///< row_count entries; null while there are no rows
    int32_t owned;          ///< 1 while some value holding the array is its owner (that value carries VALUE_FLAG_OWNED)
    int32_t visit_stamp;    ///< cycle guard of the value-to-text writer
    int32_t row_count;
};

/// The last out-of-range access (the interpreter's report names the bad index and the sizes).
struct ArrayRangeError {
    uint8_t flag;
    int32_t row;
    int32_t column;
    int32_t row_count;    ///< 0 when there was no array
    int32_t item_count;   ///< -1 when the row does not exist
};
extern ArrayRangeError g_array_range_error;

/// Splits an element index into row and column (truncating division).
inline void array_index_split(int32_t index, int32_t* row, int32_t* column)
{
    *row = index / ARRAY_ROW_STRIDE;
    *column = index % ARRAY_ROW_STRIDE;
}

/// Whether the value is its array's owner: the one holder that may write into it in place.
inline bool value_array_is_owner(const ScriptValue* v)
{
    return value_kind(v) == VALUE_ARRAY && v->array && (v->flags & VALUE_FLAG_OWNED) && v->array->owned;
}

/// A new empty array: count 1, owned by `owner` (marked as the owner; null: no owner yet). The
/// caller makes `owner` hold the array.
ValueArray* value_array_new(ScriptValue* owner);
/// The element at `index` of an array value, or null (an unset value raises a runtime error).
ScriptValue* value_array_element(const ScriptValue* value, int32_t index);
/// Reads an element (or the whole value with ARRAY_INDEX_NONE) into `dst`; false outside the array.
bool value_array_get(ScriptValue* dst, ScriptValue* src, int32_t index);
/// Writes `src` into an element of `target` (copy on write), or assigns the whole value.
void value_array_set(ScriptValue* target, ScriptValue* src, int32_t index);
/// The element write on a target that already holds a writable array (no copy on write).
void value_array_store(ScriptValue* target, ScriptValue* src, int32_t index);
/// Makes the element exist and returns it for writing in place; null for a negative row or column.
ScriptValue* value_array_element_for_write(ScriptValue* value, int32_t index);
/// The collector's barrier of an element written in place: `element` lies in `array` and was
/// just written.
void value_array_element_stored(ValueArray* array, const ScriptValue* element);
/// A copy of `array` owned by `new_owner`, elements shared one level deep; null gives null.
/// The source array is left untouched: its count is not changed.
ValueArray* value_array_clone(ValueArray* array, ScriptValue* new_owner);
/// Makes `result` (which holds nothing to release) an array value owned by it with one row of n reals.
void value_make_real_array(ScriptValue* result, int32_t n, ...);
/// The same from a list of reals.
void value_make_real_array_from(ScriptValue* result, int32_t n, const double* reals);
/// Frees the array: releases every element and frees the storage (global lock held by the caller).
void value_array_free(ValueArray* array);
