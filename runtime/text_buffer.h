// runtime/text_buffer.h: growable texts that collect printf-style appends (TextBufferChannel).
#pragma once
#include <cstdarg>
#include <cstddef>

#include "runtime/log.h"

/// Initial capacity of a text buffer made by `text_builder_init`.
constexpr size_t TEXT_BUILDER_INITIAL = 102400;
/// Largest single append; longer formatted texts are cut to this less one byte.
constexpr size_t TEXT_APPEND_MAX = 16384;

/// Makes `builder` an empty growable text of TEXT_BUILDER_INITIAL bytes (freeing what it held).
void text_builder_init(TextBufferChannel& builder);
/// Formats (cut at 16383 bytes) and appends; grows by the appended length + 1024 when
/// the text's length + the new length + 2 reaches the capacity.
void text_buffer_appendf(TextBufferChannel& builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void text_buffer_vappendf(TextBufferChannel& builder, const char* format, va_list args);
/// Appends `length` bytes as they are (no formatting, no cut), growing as needed.
void text_buffer_append(TextBufferChannel& builder, const char* text, size_t length);
/// Makes `builder` a text of n + 1 bytes with capacity n and length 1 (the terminator counted).
void text_buffer_init_capacity(TextBufferChannel& builder, size_t n);
