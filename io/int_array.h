// io/int_array.h: IntArray, a counted array of 32-bit integers, and its resize helper.
#pragma once

#include <cstdint>

struct IntArray {
    int32_t count = 0;
    int32_t* items = nullptr;  ///< tracked block of `count` items
};

/// n > 0: the items become n (kept as far as they reach; new ones read 0). n = 0: the items are
/// zeroed and freed and the count is 0. A negative n changes nothing.
void int_array_resize(IntArray& array, int32_t n);
