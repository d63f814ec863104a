// runtime/utf8.h: encoding, decoding, counting and comparing UTF-8 code points.
//
// Every decoder here classifies lead bytes the same way and none validates: 0x00-0x7F one byte,
// 0xF0-0xF7 four bytes, other bytes with bit 5 set (0xE0-0xEF, 0xF8-0xFF) three bytes, the rest
// (0x80-0xDF) two bytes. A sequence cut short by the terminating zero ends at that zero: nothing
// reads past it.
#pragma once
#include <cstdint>

/// A position in a text: start, current position and the text's byte length.
struct TextCursor {
    const char* start;
    const char* pos;
    int32_t length;
};

/// Writes the code point as UTF-8 (1 to 4 bytes, no zero) and advances `pos`.
void utf8_encode(char*& pos, uint32_t code_point);
/// The number of bytes utf8_encode writes.
int32_t utf8_encoded_length(uint32_t code_point);
/// Decodes at `pos` and advances past the sequence (never past a terminating zero).
uint32_t utf8_decode_next(const char*& pos);
/// The position `n` code points on from `pos` (stopping at the terminating zero).
const char* utf8_skip(const char* pos, int64_t n);
/// Decodes at `pos` without advancing.
uint32_t utf8_decode_at(const char* pos);
/// Decodes at the cursor and advances it.
uint32_t utf8_cursor_next(TextCursor* cursor);
TextCursor* text_cursor_init(TextCursor* cursor, const char* text);
/// Code points before the terminating zero.
int32_t utf8_length(const char* text);
/// Compares code point by code point; the difference of the code points at the first mismatch
/// (0 at the end of a text), so 0 means equal.
int32_t utf8_compare(const char* a, const char* b);
/// The same walk comparing case-folded code points (Unicode simple lowercase mapping); the result is
/// the difference of the original code points at the stop.
int32_t utf8_walk_compare(const char* a, const char* b);
/// utf8_compare limited to n code points.
int32_t utf8_compare_n(const char* a, const char* b, int32_t n);
/// The first occurrence of `substring` in `text`: the scan steps through the text one code point
/// at a time and compares the substring's code points there (utf8_compare_n). Null for a null or
/// empty text and when there is none; the text itself for an empty substring.
const char* utf8_find_text(const char* text, const char* substring);
/// The last position whose code point is c1 or c2 (both below 0x80), or null.
const char* utf8_find_last_either(const char* text, char c1, char c2);
/// A code point as UTF-16: one unit below 0x10000, otherwise the surrogate pair. Answers the
/// number of units (1 or 2); `second` is left alone for one unit.
int32_t utf16_encode(uint32_t code_point, uint16_t* first, uint16_t* second);
