// skeleton/grow_array.h: the runtime's typed growable arrays.
//
// One template over every element kind the runtime keeps in a variable-length list (floats,
// 32- and 16-bit integers, arrays of arrays, pointers). Elements must be trivially copyable:
// growth moves them with realloc. Blocks are kept between uses (clear and set size never
// shrink), so per-frame users stop allocating once their arrays are large enough.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "skeleton/runtime_hooks.h"

/// Growth factor applied when an array must grow past its capacity (at least 8 elements).
constexpr float GROW_ARRAY_FACTOR = 1.75f;

template <typename T>
struct GrowArray {
    static_assert(std::is_trivially_copyable_v<T>, "grow arrays move their elements bytewise");
    int32_t size;
    int32_t capacity;
    T* items;
};

namespace grow_array_detail {
inline int32_t grown_capacity(int32_t wanted)
{
    // trunc(wanted x G) after the float multiply, kept within 32 bits.
    const float grown = static_cast<float>(wanted) * GROW_ARRAY_FACTOR;
    if (grown >= 2147483520.0f)
        return wanted > 2147483520 ? wanted : 2147483520;
    return grown < 8 ? 8 : static_cast<int32_t>(grown);
}
template <typename T>
void reallocate(GrowArray<T>* array, int32_t capacity)
{
    array->capacity = capacity;
    array->items = static_cast<T*>(runtime_realloc(array->items, sizeof(T) * static_cast<size_t>(capacity)));
}
} // namespace grow_array_detail

template <typename T>
GrowArray<T>* grow_array_create(int32_t initial_capacity)
{
    GrowArray<T>* array = RT_NEW(GrowArray<T>);
    array->capacity = initial_capacity;
    array->items = RT_CALLOC(static_cast<size_t>(initial_capacity), T);
    return array;
}

template <typename T>
void grow_array_dispose(GrowArray<T>* array)
{
    if (!array)
        return;
    runtime_free(array->items);
    runtime_free(array);
}

template <typename T>
void grow_array_clear(GrowArray<T>* array) { array->size = 0; }

template <typename T>
void grow_array_set_size(GrowArray<T>* array, int32_t size)
{
    array->size = size;
    if (array->capacity < size)
        grow_array_detail::reallocate(array, grow_array_detail::grown_capacity(size));
}

template <typename T>
// The growing array's full set of calls; the skeleton code uses some, tests the rest.
void grow_array_ensure_capacity(GrowArray<T>* array, int32_t capacity)
{
    if (array->capacity < capacity)
        grow_array_detail::reallocate(array, capacity);
}

template <typename T>
void grow_array_add(GrowArray<T>* array, T value)
{
    if (array->size == array->capacity)
        grow_array_detail::reallocate(array, grow_array_detail::grown_capacity(array->size));
    array->items[array->size++] = value;
}

/// Adds source[offset] .. source[offset + count - 1].
template <typename T>
void grow_array_add_values(GrowArray<T>* array, const T* source, int32_t offset, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        grow_array_add(array, source[offset + i]);
}

template <typename T>
void grow_array_add_all(GrowArray<T>* array, const GrowArray<T>* other)
{
    // Read the other's size first: adding an array to itself doubles it once.
    int32_t count = other->size;
    for (int32_t i = 0; i < count; i++)
        grow_array_add(array, other->items[i]);
}

/// Removes the element at index, moving those behind it down; the index is not checked.
template <typename T>
void grow_array_remove_at(GrowArray<T>* array, int32_t index)
{
    std::memmove(array->items + index, array->items + index + 1,
                 sizeof(T) * static_cast<size_t>(array->size - index - 1));
    array->size--;
}

/// -1 (true) when an element equals value, else 0.
template <typename T>
int grow_array_contains(const GrowArray<T>* array, T value)
{
    for (int32_t i = 0; i < array->size; i++)
        if (array->items[i] == value)
            return -1;
    return 0;
}

template <typename T>
T grow_array_pop(GrowArray<T>* array) { return array->items[--array->size]; }

template <typename T>
T grow_array_peek(const GrowArray<T>* array) { return array->items[array->size - 1]; }
