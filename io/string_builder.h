// io/string_builder.h: StringBuilder, a growable text with printf-style appending.
#pragma once

#include <cstdarg>
#include <cstdint>

/// The text is a tracked block (free it with mem_free, or call `string_builder_free`); it is
/// zero-terminated after every append and null before the first. Capacity grows by half, so
/// repeated appends stay linear.
struct StringBuilder {
    char* text = nullptr;
    int32_t length = 0;    ///< characters in use
    int32_t capacity = 0;  ///< bytes allocated
};

/// Appends the formatted text and answers the builder's text. The room is grown first when less
/// than max(format length, 16) bytes are free, and again, with the formatting repeated, while
/// the output does not fit. A formatting error (not a lack of room) leaves the text as it was.
char* string_builder_printf(StringBuilder& b, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* string_builder_vprintf(StringBuilder& b, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
/// Grows the capacity to 1.5 x itself (1.5 x n when it is 0), at least 1.5 x (length + n),
/// keeping the text. False when that would pass the 32-bit capacity.
bool string_builder_grow(StringBuilder& b, int32_t n);
/// Frees the text and empties the builder.
void string_builder_free(StringBuilder& b);
