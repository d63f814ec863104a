// runtime/text_buffer.cpp: growable texts that collect printf-style appends (TextBufferChannel).
#include "runtime/text_buffer.h"

#include <cstring>

#include "runtime/memory.h"
#include "runtime/number_text.h"

namespace {

// Tracked memory; the allocator ends the process with a message when memory runs out.
void* checked_realloc(void* block, size_t size)
{
    return mem_realloc(block, size);
}

}  // namespace

TextBufferChannel::~TextBufferChannel()
{
    mem_free(text);
}

// Channel output goes through text_buffer_vappendf, so it gets the same cut at 16383 bytes.
void TextBufferChannel::vprint(const char* format, va_list args)
{
    text_buffer_vappendf(*this, format, args);
}

void text_builder_init(TextBufferChannel& builder)
{
    // The old block goes first, so text must already hold a valid value here, and pointers into
    // the former text become invalid.
    mem_free(builder.text);
    builder.text = static_cast<char*>(checked_realloc(nullptr, TEXT_BUILDER_INITIAL));
    builder.text[0] = '\0';
    builder.capacity = TEXT_BUILDER_INITIAL;
    builder.length = 0;
}

void text_buffer_append(TextBufferChannel& builder, const char* text, size_t length)
{
    if (text == nullptr)
        return;
    // The spare 2 keeps room for the terminating zero. With capacity 102400 and length 102390,
    // adding 8 bytes reaches 102400, so the buffer grows to 102400 + 8 + 1024 = 103432. Growing
    // may move the block, so text must not point into builder.text.
    if (builder.text == nullptr || builder.length + length + 2 >= builder.capacity) {
        size_t capacity = builder.capacity + length + 1024;
        builder.text = static_cast<char*>(checked_realloc(builder.text, capacity));
        if (builder.capacity == 0)
            builder.text[0] = '\0';
        builder.capacity = capacity;
    }
    memcpy(builder.text + builder.length, text, length);
    builder.length += length;
    builder.text[builder.length] = '\0';
}

void text_buffer_vappendf(TextBufferChannel& builder, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // One scratch buffer per thread: a text buffer is written from one thread at a time.
    static thread_local char scratch[TEXT_APPEND_MAX];
    int n = text_vformat(scratch, sizeof scratch, format, args);
    if (n < 0)
        return;
    // The length is measured in scratch, not taken from n, so a cut text is appended with just the
    // bytes stored there.
    text_buffer_append(builder, scratch, strlen(scratch));
}

void text_buffer_appendf(TextBufferChannel& builder, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    text_buffer_vappendf(builder, format, args);
    va_end(args);
}

void text_buffer_init_capacity(TextBufferChannel& builder, size_t n)
{
    mem_free(builder.text);
    builder.text = static_cast<char*>(checked_realloc(nullptr, n + 1));
    // Zeroing the whole block makes the text read as empty although length starts at 1.
    memset(builder.text, 0, n + 1);
    builder.capacity = n;
    builder.length = 1;
}
