// runtime/text.cpp: text objects, C-text duplication, text builders, fixed buffers, the scratch pool and UTF-16 views.
#include "runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/text_positions.h"

namespace {

constexpr const char* TEXT_SOURCE = "text";

[[noreturn]] void text_too_long(int64_t bytes)
{
    std::fprintf(stderr, "text of %lld bytes is too long\n", static_cast<long long>(bytes));
    std::exit(1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text objects

char* cstring_dup(const char* text)
{
    if (!text) return nullptr;
    MemTrackScope scope("text duplicate");
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(mem_alloc_tracked(n, TEXT_SOURCE, __LINE__, 0));
    std::memcpy(copy, text, n);
    return copy;
}

// Makes a text record's copy; nothing in the player calls it yet.
char* string_record_init(const char* text, int32_t* out_length)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > size_t(INT32_MAX)) text_too_long(int64_t(n));
    *out_length = int32_t(n);
    return cstring_dup(text);
}

namespace {

// The tracked block's header and the system allocator's own per-block word: the allocator hands
// out blocks in steps of 16 bytes, so a record sized to end on such a step gets its spare bytes
// for nothing, and a text being joined can often take the next piece in place.
constexpr size_t BLOCK_OVERHEAD = 16 + 8;

// A new text of `n` characters (count 1): the record and its characters (with room for the
// terminating zero, which the caller writes) in one tracked allocation, the characters right
// after the record. `room` (when above n) is the characters the allocation makes room for.
TextObject* text_object_alloc(size_t n, size_t room = 0)
{
    if (n > size_t(INT32_MAX) - 64) text_too_long(int64_t(n));
    room = std::min(std::max(room, n), size_t(INT32_MAX) - 64);
    const size_t bytes = ((sizeof(TextObject) + room + 1 + BLOCK_OVERHEAD + 15) & ~size_t(15)) - BLOCK_OVERHEAD;
    auto* record = static_cast<TextObject*>(mem_alloc_tracked(bytes, TEXT_SOURCE, __LINE__, 0));
    record->text = reinterpret_cast<char*>(record + 1);
    record->ref_count = 1;
    record->length = int32_t(n);
    record->capacity = int32_t(bytes - sizeof(TextObject) - 1);
    record->utf16_count = -1;
    record->utf16 = nullptr;
    record->positions = nullptr;
    return record;
}

}  // namespace

TextObject* text_object_create(const char* text)
{
    if (!text) {
        TextObject* record = text_object_alloc(0);
        record->text = nullptr;
        return record;
    }
    const size_t n = std::strlen(text);
    TextObject* record = text_object_alloc(n);
    std::memcpy(record->text, text, n + 1);
    return record;
}

namespace {

// text_object_concat with room for `room` characters.
TextObject* concat_with_room(const TextObject* a, const TextObject* b, size_t room)
{
    // A text's length is the bytes before its first zero (texts are made from C texts).
    const size_t nx = a && a->text ? size_t(a->length) : 0;
    const size_t ny = b && b->text ? size_t(b->length) : 0;
    TextObject* record = text_object_alloc(nx + ny, room);
    if (nx) std::memcpy(record->text, a->text, nx);
    if (ny) std::memcpy(record->text + nx, b->text, ny);
    record->text[nx + ny] = 0;
    return record;
}

}  // namespace

TextObject* text_object_concat(const TextObject* a, const TextObject* b) { return concat_with_room(a, b, 0); }

TextObject* text_object_append_consume(TextObject* left, TextObject* right, int32_t departing)
{
    const size_t nx = size_t(left->length), ny = right->text ? size_t(right->length) : 0;
    const bool unique = left->ref_count == 1 + departing && left->text;
    if (unique && nx + ny <= size_t(left->capacity)) {
        // The caller (and the holders letting go right after) hold it alone: nobody else can
        // see the characters change.
        if (left->utf16) {
            delete left->utf16;
            left->utf16 = nullptr;
        }
        left->utf16_count = -1;
        text_positions_free(left->positions);
        left->positions = nullptr;
        if (ny) std::memcpy(left->text + nx, right->text, ny);
        left->text[nx + ny] = 0;
        left->length = int32_t(nx + ny);
        text_release(right);
        return left;
    }
    // A text that is being appended to (its holders all let go of it for the joined one) gets
    // room to grow by half again, so each byte of a text built up piece by piece is copied a
    // bounded number of times.
    TextObject* joined = concat_with_room(left, right, unique && departing > 0 ? (nx + ny) + (nx + ny) / 2 : 0);
    text_release(right);
    text_release(left);
    return joined;
}

TextObject* text_object_retain(TextObject* text)
{
    if (text) ++text->ref_count;
    return text;
}

TextObject* text_release(TextObject* text)
{
    if (!text) return nullptr;
    if (--text->ref_count == 0) {
        delete text->utf16;
        text_positions_free(text->positions);
        mem_free(text);  // the record and its characters
    }
    return nullptr;
}

void text_object_release(TextObject* text) { text_release(text); }

void text_object_unref_delete(TextObject* text, int32_t /*flag: satisfied by the single free at zero*/)
{
    text_release(text);
}

// ---------------------------------------------------------------------------------------------
// Text builders

char* text_builder_reserve(TextBuilder* b, int32_t n)
{
    if (n < 0) n = 0;
    if (int64_t(b->capacity) - b->length - 1 >= n) return b->buffer + b->length;
    const int64_t needed = int64_t(b->length) + n;
    int64_t c = int64_t(b->capacity ? b->capacity : n) * 3 / 2;
    if (c < needed) c = needed * 3 / 2;
    if (c > INT32_MAX) text_too_long(needed);
    char* fresh = static_cast<char*>(mem_alloc_tracked(size_t(c), TEXT_SOURCE, __LINE__, 0));
    if (b->buffer) {
        std::memcpy(fresh, b->buffer, size_t(b->capacity));
        mem_free(b->buffer);
    }
    b->buffer = fresh;
    b->capacity = int32_t(c);
    return b->buffer + b->length;
}

TextBuilder* text_builder_append(TextBuilder* b, const char* text)
{
    if (!text) return b;
    const size_t n = std::strlen(text);
    if (n >= size_t(INT32_MAX)) text_too_long(int64_t(n));
    char* at = text_builder_reserve(b, int32_t(n + 1));
    std::memcpy(at, text, n + 1);
    b->length += int32_t(n);
    return b;
}

void text_builder_free(TextBuilder* b)
{
    mem_free(b->buffer);
    b->buffer = nullptr;
    b->capacity = 0;
    b->length = 0;
}

// Fixed text buffer appends.
int32_t text_buffer_append_char(FixedTextBuffer* buffer, char c)
{
    if (c == 0) return 1;
    char* end = buffer->chars + std::strlen(buffer->chars);
    end[0] = c;
    end[1] = 0;
    return 2;
}

int32_t text_buffer_strcat(FixedTextBuffer* buffer, const char* text)
{
    if (!text) text = "";
    const size_t n = std::strlen(text) + 1;
    std::memcpy(buffer->chars + std::strlen(buffer->chars), text, n);
    return int32_t(n);
}

// ---------------------------------------------------------------------------------------------
// Scratch pool
//
// The pool grows by starting a larger block and keeping the old one (retired) until the next
// reset, so pointers handed out since the last reset stay valid. A reset frees the retired blocks
// and keeps the newest, largest one for the next frame.

struct ScratchBlock {
    ScratchBlock* next;
    char* memory;
};

ScratchPool g_scratch_pool;

void* scratch_alloc(size_t n)
{
    ScratchPool& p = g_scratch_pool;
    const size_t used_here = size_t(p.cursor - p.base);
    if (!p.base || n > p.block_size - used_here) {
        const size_t in_use = p.retired_used + used_here;
        size_t c = p.capacity * 3 / 2;
        if (c < in_use + n) c = (in_use + n) * 3 / 2;
        if (c == 0) c = 16;
        char* block = static_cast<char*>(mem_alloc_tracked(c, TEXT_SOURCE, __LINE__, 0));
        if (p.base) {
            ScratchBlock* old = new ScratchBlock{p.retired, p.base};
            p.retired = old;
            p.retired_used += used_here;
        }
        p.base = p.cursor = block;
        p.block_size = c;
        p.capacity = c;
    }
    void* out = p.cursor;
    p.cursor += n;
    return out;
}

char* scratch_reset()
{
    ScratchPool& p = g_scratch_pool;
    while (ScratchBlock* b = p.retired) {
        p.retired = b->next;
        mem_free(b->memory);
        delete b;
    }
    p.retired_used = 0;
    p.cursor = p.base;
    return p.base;
}

void scratch_free()
{
    scratch_reset();
    mem_free(g_scratch_pool.base);
    g_scratch_pool = ScratchPool{};
}

// ---------------------------------------------------------------------------------------------
// UTF-16 view

namespace {

// Decodes one code point for the UTF-16 view; false at the end of the text (a decoded zero, or the
// terminating zero met where a following byte was expected).
bool utf16_decode(const uint8_t*& p, uint32_t* cp)
{
    const uint8_t lead = *p;
    int follow;
    uint32_t v;
    if (lead < 0x80) { follow = 0; v = lead; }
    else if (lead >= 0xF0 && lead <= 0xF7) { follow = 3; v = lead & 0x07u; }
    else if (lead & 0x20) { follow = 2; v = lead & 0x0Fu; }
    else { follow = 1; v = lead & 0x1Fu; }
    if (lead == 0) return false;
    for (int i = 1; i <= follow; ++i) {
        if (p[i] == 0) return false;
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    p += 1 + follow;
    if (v == 0) return false;
    *cp = v;
    return true;
}

}  // namespace

Utf16Text::~Utf16Text() { mem_free(units); }

Utf16Text* utf16_text_from_utf8(Utf16Text* record, const char* text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    int64_t count = 0;
    uint32_t cp;
    for (const uint8_t* q = p; utf16_decode(q, &cp);) count += cp < 0x10000 ? 1 : 2;
    if (count > INT32_MAX) text_too_long(count);
    mem_free(record->units);
    record->units = static_cast<uint16_t*>(mem_alloc_tracked(size_t(count) * 2, TEXT_SOURCE, __LINE__, MEM_ZERO));
    record->count = int32_t(count);
    uint16_t* out = record->units;
    while (utf16_decode(p, &cp)) {
        if (cp < 0x10000) {
            *out++ = uint16_t(cp);
        } else {
            const uint32_t v = cp - 0x10000;
            *out++ = uint16_t(0xD800 + ((v >> 10) & 0x3FF));
            *out++ = uint16_t(0xDC00 + (v & 0x3FF));
        }
    }
    return record;
}

Utf16Units text_utf16_units(TextObject* text)
{
    if (!text || !text->text) return {nullptr, "", 0};
    if (text->utf16_count < 0) {
        bool ascii = true;
        for (int32_t i = 0; i < text->length && ascii; ++i) ascii = uint8_t(text->text[i]) < 0x80;
        if (ascii) {
            text->utf16_count = text->length;
        } else {
            text->utf16 = utf16_text_from_utf8(new Utf16Text, text->text);
            text->utf16_count = text->utf16->count;
        }
    }
    return {text->utf16 ? text->utf16->units : nullptr, text->text, text->utf16_count};
}

void utf16_text_destroy(Utf16Text* record, int32_t flag)
{
    if (!record) return;
    mem_free(record->units);
    record->units = nullptr;
    record->count = 0;
    if (flag & 1) delete record;
}

int32_t utf32_length(const uint32_t* text)
{
    if (!text) return 0;
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool text_match_at(const TextObject* text, int32_t position, const TextObject* pattern, TextMatch* match)
{
    const int32_t length = text && text->text ? text->length : 0;
    const int32_t n = pattern && pattern->text ? pattern->length : 0;
    if (position < 0 || position > length || n > length - position) return false;
    if (n > 0 && std::memcmp(text->text + position, pattern->text, size_t(n)) != 0) return false;
    match->end = position + n;
    match->reserved = 0;
    return true;
}
