// io/string_builder.cpp: StringBuilder, a growable text with printf-style appending.
#include "io/string_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/memory.h"

namespace {

// Free bytes reserved before formatting: short appends then rarely need a second pass.
constexpr int64_t MIN_FREE_BEFORE_FORMAT = 16;
// The format-length floor of the room added when the output did not fit.
constexpr int64_t MIN_RETRY_GROWTH = 32;

bool set_capacity(StringBuilder& b, int64_t capacity)
{
    if (capacity > INT32_MAX) return false;
    b.text = static_cast<char*>(mem_realloc_tracked(b.text, size_t(capacity), __FILE__, __LINE__));
    b.capacity = int32_t(capacity);
    return true;
}

int64_t free_bytes(const StringBuilder& b) { return int64_t(b.capacity) - b.length - 1; }

}  // namespace

bool string_builder_grow(StringBuilder& b, int32_t n)
{
    const int64_t cap = b.capacity;
    int64_t grown = cap == 0 ? int64_t(n) * 3 / 2 : cap * 3 / 2;
    grown = std::max(grown, (int64_t(b.length) + n) * 3 / 2);
    return set_capacity(b, std::max(grown, cap));
}

char* string_builder_vprintf(StringBuilder& b, const char* format, va_list args)
{
    if (!format) return b.text;
    const int64_t format_length = int64_t(std::strlen(format));
    const int64_t wanted = std::max(format_length, MIN_FREE_BEFORE_FORMAT);
    if (free_bytes(b) < wanted && !string_builder_grow(b, int32_t(std::min<int64_t>(wanted, INT32_MAX)))) return b.text;
    for (;;) {
        const int64_t room = free_bytes(b) + 1;  // the terminator's byte included
        va_list copy;
        va_copy(copy, args);
        const int needed = std::vsnprintf(b.text + b.length, size_t(room), format, copy);
        va_end(copy);
        if (needed < 0) {
            // Not a lack of room: formatting again would fail the same way.
            b.text[b.length] = 0;
            return b.text;
        }
        if (needed < room) {
            b.length += needed;
            return b.text;
        }
        // Grow by half of at least the format's length; never less than the output needs, so
        // one more pass always fits.
        const int64_t cap = b.capacity;
        const int64_t e = cap + std::max(format_length, MIN_RETRY_GROWTH) * 3 / 2;
        int64_t grown = cap == 0 ? e * 3 / 2 : cap * 3 / 2;
        grown = std::max({grown, (e + b.length) * 3 / 2, int64_t(b.length) + needed + 1});
        if (!set_capacity(b, grown)) {
            b.text[b.length] = 0;
            return b.text;
        }
    }
}

char* string_builder_printf(StringBuilder& b, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = string_builder_vprintf(b, format, args);
    va_end(args);
    return text;
}

void string_builder_free(StringBuilder& b)
{
    mem_free(b.text);
    b = StringBuilder{};
}
