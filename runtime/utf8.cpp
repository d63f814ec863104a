// runtime/utf8.cpp: the UTF-8 helpers: one lead-byte classification for every decoder and counter.
#include "runtime/utf8.h"

#include <cstring>
#include <utf8proc.h>

namespace {

// Sequence length by lead byte (see the header for the classes).
inline int sequence_length(uint8_t lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead & 0x20) return 3;
    return 2;
}

// Decodes at p; stores the bytes consumed in *used. A sequence cut by the terminating zero stops
// at that zero (the zero is not consumed), its missing bytes counting as zero bits.
inline uint32_t decode(const char* p, int* used)
{
    const uint8_t lead = uint8_t(p[0]);
    const int len = sequence_length(lead);
    if (len == 1) {
        *used = lead ? 1 : 0;
        return lead;
    }
    uint32_t cp = len == 4 ? (lead & 0x07u) : len == 3 ? (lead & 0x0Fu) : (lead & 0x1Fu);
    int i = 1;
    for (; i < len; ++i) {
        const uint8_t b = uint8_t(p[i]);
        if (b == 0) break;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    cp <<= 6 * (len - i);
    *used = i;
    return cp;
}

// Case fold for comparison: the Unicode simple lowercase mapping (any code point is safe to pass).
inline uint32_t fold(uint32_t cp) { return uint32_t(utf8proc_tolower(utf8proc_int32_t(cp))); }

}  // namespace

void utf8_encode(char*& pos, uint32_t cp)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(pos);
    if (cp < 0x80) {
        *p++ = uint8_t(cp);
    } else if (cp < 0x800) {
        *p++ = uint8_t(0xC0 | (cp >> 6));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = uint8_t(0xE0 | (cp >> 12));
        *p++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    } else {
        *p++ = uint8_t(0xF0 | ((cp >> 18) & 7));
        *p++ = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        *p++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (cp & 0x3F));
    }
    pos = reinterpret_cast<char*>(p);
}

int32_t utf8_encoded_length(uint32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

uint32_t utf8_decode_next(const char*& pos)
{
    int used;
    const uint32_t cp = decode(pos, &used);
    pos += used;
    return cp;
}

uint32_t utf8_decode_at(const char* pos)
{
    int used;
    return decode(pos, &used);
}

uint32_t utf8_cursor_next(TextCursor* cursor) { return utf8_decode_next(cursor->pos); }

TextCursor* text_cursor_init(TextCursor* cursor, const char* text)
{
    cursor->start = text;
    cursor->pos = text;
    cursor->length = text ? int32_t(std::strlen(text)) : 0;
    return cursor;
}

const char* utf8_skip(const char* pos, int64_t n)
{
    while (n-- > 0 && *pos) utf8_decode_next(pos);
    return pos;
}

int32_t utf8_length(const char* text)
{
    if (!text) return 0;
    int32_t n = 0;
    while (*text) {
        int used;
        decode(text, &used);
        text += used;
        ++n;
    }
    return n;
}

namespace {

// The shared walk: stops at the first pair that differs (after `fold` when asked) or after
// `limit` equal pairs; answers the difference of the unfolded code points at the stop.
int32_t walk_compare(const char* a, const char* b, int64_t limit, bool folded)
{
    if (!a) a = "";
    if (!b) b = "";
    for (int64_t i = 0; i < limit; ++i) {
        int ua, ub;
        const uint32_t ca = decode(a, &ua);
        const uint32_t cb = decode(b, &ub);
        const bool same = folded ? fold(ca) == fold(cb) : ca == cb;
        if (!same || ca == 0 || cb == 0) return int32_t(ca) - int32_t(cb);
        a += ua;
        b += ub;
    }
    return 0;
}

}  // namespace

int32_t utf8_compare(const char* a, const char* b) { return walk_compare(a, b, INT64_MAX, false); }

int32_t utf8_walk_compare(const char* a, const char* b) { return walk_compare(a, b, INT64_MAX, true); }

int32_t utf8_compare_n(const char* a, const char* b, int32_t n) { return walk_compare(a, b, n, false); }

const char* utf8_find_text(const char* text, const char* substring)
{
    if (!text || !*text) return nullptr;
    if (!substring || !*substring) return text;
    const int32_t n = utf8_length(substring);
    for (const char* p = text; *p;) {
        if (walk_compare(p, substring, n, false) == 0) return p;
        int used;
        decode(p, &used);
        p += used;
    }
    return nullptr;
}

const char* utf8_find_last_either(const char* text, char c1, char c2)
{
    if (!text) return nullptr;
    const char* p = text + std::strlen(text);
    while (p > text) {
        --p;
        while (p > text && (uint8_t(*p) & 0xC0) == 0x80) --p;  // back to the sequence's lead byte
        const uint32_t cp = utf8_decode_at(p);
        if (cp == uint32_t(uint8_t(c1)) || cp == uint32_t(uint8_t(c2))) return p;
    }
    return nullptr;
}

int32_t utf16_encode(uint32_t code_point, uint16_t* first, uint16_t* second)
{
    if (code_point < 0x10000) {
        *first = uint16_t(code_point);
        return 1;
    }
    *first = uint16_t(0xD800 | (((code_point - 0x10000) >> 10) & 0x3FF));
    *second = uint16_t(0xDC00 | (code_point & 0x3FF));
    return 2;
}
