// runtime/text_positions.h: character positions in a text object, remembered per text so that
// walking a long text by position costs about the same at every step.
//
// A text's characters are counted by utf8.h's rules (one lead-byte classification, no
// validation). Finding character n of a text walks from its start; a long text (at least
// TEXT_POSITIONS_MIN_BYTES bytes) keeps the last position found and its byte offset, and the
// character count once known, so the next lookup walks only from there: one step forward or
// back per step of a loop. Stepping back over continuation bytes finds the previous character
// only where every character before the kept position is a lead byte followed by continuation
// bytes; past a malformed sequence a backward step walks from the start again, as every lookup
// did. An all-ASCII text, once counted, is indexed directly. Main thread only.
#pragma once
#include <cstdint>

struct TextObject;

/// Texts shorter than this are walked from their start every time: the walk is short.
constexpr int32_t TEXT_POSITIONS_MIN_BYTES = 64;

/// What a long text remembers of its positions (owned by the text object, freed with it).
struct TextPositions {
    int32_t chars = -1;         ///< characters in the whole text; -1 before counted
    int32_t at_char = 0;        ///< the character position of the last lookup...
    int32_t at_byte = 0;        ///< ...and its byte offset
    bool steps_back = true;     ///< every character before at_byte is well formed: stepping back is exact
};

/// The byte offset of character `index` (from 0) of the text: the offset the walk from the start
/// reaches after `index` characters, so the text's length when it has no more than `index`
/// characters, and 0 for an index of 0 or less and for a null text.
int32_t text_char_offset(TextObject* text, int64_t index);
/// The characters of the text (utf8_length of its characters; 0 for a null text).
int32_t text_char_count(TextObject* text);
/// Frees a text's remembered positions (null does nothing).
void text_positions_free(TextPositions* positions);
