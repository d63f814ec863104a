// runtime/text_positions.cpp: character positions in a text object, remembered per text.
#include "runtime/text_positions.h"

#include <new>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/utf8.h"

namespace {

inline bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Advances `at` past the character there (by utf8_decode_next's rules); `formed` becomes false
// when that character is not a lead byte followed only by continuation bytes.
inline void step_forward(const char* s, int32_t& at, bool& formed)
{
    const char* p = s + at;
    utf8_decode_next(p);
    const int32_t end = int32_t(p - s);
    if (is_continuation(uint8_t(s[at]))) formed = false;
    for (int32_t i = at + 1; i < end; ++i)
        if (!is_continuation(uint8_t(s[i]))) formed = false;
    at = end;
}

TextPositions* positions_of(TextObject* text)
{
    if (!text->positions) {
        void* block = mem_alloc_tracked(sizeof(TextPositions), "text_positions", __LINE__, 0);
        text->positions = new (block) TextPositions;
    }
    return text->positions;
}

}  // namespace

int32_t text_char_offset(TextObject* text, int64_t index)
{
    if (!text || !text->text || index <= 0) return 0;
    const char* s = text->text;
    if (text->length < TEXT_POSITIONS_MIN_BYTES) {
        return int32_t(utf8_skip(s, index) - s);
    }
    TextPositions* kept = positions_of(text);
    // As many characters as bytes: every character is one byte.
    if (kept->chars == text->length) return index < text->length ? int32_t(index) : text->length;
    if (kept->chars >= 0 && index >= kept->chars) return text->length;
    if (index < kept->at_char) {
        const int64_t back = kept->at_char - index;
        if (kept->steps_back && back <= index) {
            // Every character before the kept position is a lead byte and its continuation
            // bytes: the previous character starts at the nearest byte that is not one.
            int32_t at = kept->at_byte;
            for (int64_t k = 0; k < back; ++k) {
                do --at;
                while (is_continuation(uint8_t(s[at])));
            }
            kept->at_char = int32_t(index);
            kept->at_byte = at;
            return at;
        }
        kept->at_char = 0;
        kept->at_byte = 0;
        kept->steps_back = true;
    }
    int32_t chars = kept->at_char, at = kept->at_byte;
    bool formed = kept->steps_back;
    while (chars < index && s[at]) {
        step_forward(s, at, formed);
        ++chars;
    }
    if (!s[at]) kept->chars = chars;  // the walk reached the end: the whole text's count
    kept->at_char = chars;
    kept->at_byte = at;
    kept->steps_back = formed;
    return at;
}

int32_t text_char_count(TextObject* text)
{
    if (!text || !text->text) return 0;
    if (text->length < TEXT_POSITIONS_MIN_BYTES) return utf8_length(text->text);
    TextPositions* kept = positions_of(text);
    if (kept->chars < 0) text_char_offset(text, int64_t(text->length) + 1);
    return kept->chars;
}

void text_positions_free(TextPositions* positions)
{
    if (!positions) return;
    positions->~TextPositions();
    mem_free(positions);
}
