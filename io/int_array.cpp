// io/int_array.cpp: IntArray, a counted array of 32-bit integers, and its resize helper.
#include "io/int_array.h"

#include <cstring>

#include "runtime/memory.h"

void int_array_resize(IntArray& array, int32_t n)
{
    if (n > 0) {
        array.items = static_cast<int32_t*>(
            mem_realloc_tracked(array.items, size_t(n) * sizeof(int32_t), __FILE__, __LINE__));
        array.count = n;
    } else if (n == 0) {
        if (array.items) std::memset(array.items, 0, size_t(array.count) * sizeof(int32_t));
        mem_free(array.items);
        array.items = nullptr;
        array.count = 0;
    }
}
