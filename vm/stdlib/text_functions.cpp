// vm/stdlib/text_functions.cpp: text helpers shared by the game's string built-ins, the String object and the action built-ins.
#include "vm/stdlib/text_functions.h"

#include <cstring>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value_text.h"
#include "vm/text_helpers.h"

namespace {

// Searches, slices, joins and replaces UTF-8 texts and turns script values into text, handing new
// texts back in tracked blocks. Positions count code points while copies and block sizes count
// bytes, so the code moves between the two with utf8_skip and pointer differences. text_replace
// runs utf8_find_index over the rest of its input again and again and gathers the pieces in a
// TextBuilder.
char* alloc_copy(const char* begin, size_t n)
{
    char* out = static_cast<char*>(mem_alloc(n + 1));
    if (n) std::memcpy(out, begin, n);
    out[n] = '\0';
    return out;
}

}  // namespace

int32_t utf8_find_index(const char* substring, const char* text)
{
    if (!substring || !text || !*substring || !*text) return -1;
    const int32_t n = utf8_length(substring);
    int32_t index = 0;
    // The index grows once per decoded character, not per byte: "b" in "éb" is found at 1 although
    // it starts at byte 2.
    for (const char* pos = text; *pos; utf8_decode_next(pos), ++index) {
        if (utf8_compare_n(pos, substring, n) == 0) return index;
    }
    return -1;
}

void utf8_substring(char** allocated, const char* text, int32_t start, int32_t count)
{
    // The old block is freed before text is read, so text must not point into it.
    mem_free(*allocated);
    *allocated = nullptr;
    if (!text) text = "";
    const char* begin = utf8_skip(text, start);
    const char* end = count > 0 ? utf8_skip(begin, count) : begin;
    *allocated = alloc_copy(begin, size_t(end - begin));
}

void text_append_alloc(char** allocated, const char* text)
{
    // Joining before freeing lets text point into the old block. Passing "" for a null block keeps
    // the result non-null even when text is null too.
    char* fresh = cstring_concat(*allocated ? *allocated : "", text);
    mem_free(*allocated);
    *allocated = fresh;
}

void text_replace(char** result, const char* text, const char* substring, const char* replacement, bool all)
{
    if (!text) return;
    if (!replacement) replacement = "";
    const int32_t n = substring ? utf8_length(substring) : 0;
    TextBuilder out{};
    text_builder_reserve(&out, 1);
    out.buffer[0] = '\0';
    const char* rest = text;
    while (*rest) {
        const int32_t a = utf8_find_index(substring, rest);
        if (a < 0) break;
        const char* match = utf8_skip(rest, a);
        const int32_t head = int32_t(match - rest);
        char* at = text_builder_reserve(&out, head + 1);
        std::memcpy(at, rest, size_t(head));
        at[head] = '\0';
        out.length += head;
        text_builder_append(&out, replacement);
        // The search resumes in the input just behind the match: with all set, replacing "aa" by
        // "b" in "aaa" leaves the rest "a" and gives "ba".
        rest = utf8_skip(match, n);
        if (!all) break;
    }
    text_builder_append(&out, rest);
    *result = out.buffer;
}

char* utf8_strip_to_ascii(const char* text)
{
    if (!text || !*text) return nullptr;
    const size_t n = std::strlen(text);
    // Each decoding step consumes at least one byte and writes at most one, so the input's size is
    // enough. A text without ASCII characters gives an empty text, not null.
    char* out = static_cast<char*>(mem_alloc(n + 1));
    char* w = out;
    // The decoder does not validate: a stray continuation byte or an over-long form may decode
    // below 0x80. The code point is written, not the sequence's first byte, so the result holds
    // ASCII only; a decoded 0 is dropped, as it would end the text.
    for (const char* pos = text; *pos;) {
        const uint32_t c = utf8_decode_next(pos);
        if (c != 0 && c < 0x80) *w++ = char(c);
    }
    *w = '\0';
    return out;
}

uint32_t utf8_first_code_point(const char* text)
{
    if (!text) return 0;
    return utf8_decode_at(text);
}

double text_byte_at_plain(const char* text, size_t n, int32_t position)
{
    if (!text || n == 0) return 0.0;
    // Testing before subtracting keeps a position of 0 or less from wrapping in size_t. With n =
    // 3, position 5 gives i = 4, which is then cut to 2.
    size_t i = position < 1 ? 0 : size_t(position) - 1;
    if (i >= n) i = n - 1;
    return double(static_cast<unsigned char>(text[i]));
}

void text_copy_into(char* buffer, const char* text) { std::strcpy(buffer, text ? text : ""); }

void value_to_text_sized(const ScriptValue* value, int32_t starting_size, char** out)
{
    TextBuilder b{};
    text_builder_reserve(&b, starting_size > 1 ? starting_size - 1 : 1);
    b.buffer[0] = '\0';
    // Appending may grow the buffer; the realloc then trims it to the text and its terminator, 4
    // bytes for "abc". The previous *out is overwritten, not freed.
    value_append_text(&b, value);
    *out = static_cast<char*>(mem_realloc(b.buffer, size_t(b.length) + 1));
}

char* value_to_new_text(const ScriptValue* value)
{
    char* out = nullptr;
    value_to_text_sized(value, 256, &out);
    return out;
}
