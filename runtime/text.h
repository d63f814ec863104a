// runtime/text.h: reference-counted text objects, C-text duplication, text builders, fixed text buffers, the scratch pool and UTF-16 views.
//
// All texts are UTF-8 with a terminating zero. A TextObject is immutable once made; it is freed
// exactly once, by the release that brings its count to zero. Counts are plain integers, taken
// and dropped on the main thread only: the freeing thread hands the text references it meets
// back to the main thread, which releases them (runtime/freeing_thread.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include "runtime/value.h"

class Utf16Text;
struct TextPositions;

/// A shared text. The record and its characters are one tracked allocation, the characters
/// right after the record.
struct TextObject {
    char* text;          ///< the characters (after the record) with a terminating zero; null for a text made from no text
    int32_t ref_count;   ///< holders; 1 after construction
    int32_t length;      ///< bytes before the terminating zero (0 when text is null)
    int32_t utf16_count; ///< UTF-16 units, once text_utf16_units has counted them; -1 before
    int32_t capacity;    ///< characters the record's allocation can hold before the terminating zero
    Utf16Text* utf16;    ///< owned UTF-16 view made by text_utf16_units; null before, and for ASCII texts
    TextPositions* positions;  ///< owned positions kept by text_char_offset for a long text; null before
};

// ---------------------------------------------------------------------------------------------
// Text objects

/// A new text (count 1) holding a copy of `text` (null gives a text without characters).
TextObject* text_object_create(const char* text);
/// A new text (count 1) of `a`'s characters followed by `b`'s, each up to its first zero (a null
/// text reads as empty): the characters are written once, into the text's own allocation.
TextObject* text_object_concat(const TextObject* a, const TextObject* b);
/// Joins `left` and `right`, taking over the caller's reference to each, and returns the joined
/// text with the caller's one reference; neither may be null. `departing` counts further holders
/// of `left` that let go of it right after the join (the variable the joined text is stored into
/// next; 0 for none). When the caller and those are all its holders, no one else can see `left`
/// change: `right`'s characters are appended to it in place when its allocation has room, and
/// otherwise, when some holders depart, the joined text gets room to grow by half again, so a text
/// built up by appends is copied a bounded number of times per byte. Otherwise a new text is made
/// and both references are released.
TextObject* text_object_append_consume(TextObject* left, TextObject* right, int32_t departing);
/// The character duplicate for a new text object: stores the length and returns cstring_dup(text).
char* string_record_init(const char* text, int32_t* out_length);
/// Drops one reference; at zero frees the record with its characters.
/// Null does nothing. Always returns null, which callers store into the value's payload.
TextObject* text_release(TextObject* text);
/// The same release.
void text_object_release(TextObject* text);
/// The deleting destructor of a global holder: drops one reference exactly as text_release; the
/// record is freed once, when the count reaches zero (the flag asks for that same single free).
void text_object_unref_delete(TextObject* text, int32_t flag);
/// Takes one more reference (null does nothing); returns the object.
TextObject* text_object_retain(TextObject* text);

/// Where a pattern matched inside a text: the byte position just past the match.
struct TextMatch {
    int32_t end = 0;
    int32_t reserved = 0;
};
/// Whether the pattern's bytes equal the text's bytes from byte `position` on (the text being long
/// enough); `match->end` is then position + the pattern's length. A negative position, or one past
/// the text's end, never matches.
bool text_match_at(const TextObject* text, int32_t position, const TextObject* pattern, TextMatch* match);

// ---------------------------------------------------------------------------------------------
// C texts

/// A tracked copy of `text` (null gives null); free it with mem_free.
char* cstring_dup(const char* text);

// ---------------------------------------------------------------------------------------------
// Text builders

/// A growable text. Starts empty (all zero) or with a buffer from its owner; the owner frees it.
struct TextBuilder {
    char* buffer;       ///< tracked allocation; null while capacity is 0
    int32_t capacity;   ///< bytes of buffer
    int32_t length;     ///< bytes before the terminating zero
};

/// Makes room for n more bytes (the caller counts the terminating zero) and returns buffer + length.
/// Grows by 3/2 when capacity - length - 1 < n.
char* text_builder_reserve(TextBuilder* builder, int32_t n);
/// Appends a C text (null does nothing).
TextBuilder* text_builder_append(TextBuilder* builder, const char* text);
/// Frees the builder's buffer and empties it.
void text_builder_free(TextBuilder* builder);

/// A fixed text buffer: points at a zero-terminated character array sized by its owner for the
/// longest text it will hold. Appending never grows it.
struct FixedTextBuffer {
    char* chars;
};
/// Appends a byte and a zero; a zero byte appends nothing. Returns the bytes written (2, or 1 for zero).
int32_t text_buffer_append_char(FixedTextBuffer* buffer, char c);
/// Appends a text with its zero; returns its length + 1.
int32_t text_buffer_strcat(FixedTextBuffer* buffer, const char* text);

// ---------------------------------------------------------------------------------------------
// Scratch pool: temporary texts valid until the next scratch_reset (main thread only).

struct ScratchBlock;
struct ScratchPool {
    char* base = nullptr;            ///< the current block
    char* cursor = nullptr;          ///< next free byte of the current block
    size_t capacity = 0;             ///< bytes of all blocks together
    size_t block_size = 0;           ///< bytes of the current block
    ScratchBlock* retired = nullptr; ///< earlier blocks still holding live texts until the reset
    size_t retired_used = 0;         ///< bytes handed out from the retired blocks
};
extern ScratchPool g_scratch_pool;

/// n bytes at the cursor; grows by 3/2 without moving earlier allocations.
void* scratch_alloc(size_t n);
/// Makes the whole capacity available again; returns the base.
char* scratch_reset();
/// Frees the pool's memory (shut-down and tests).
void scratch_free();

// ---------------------------------------------------------------------------------------------
// UTF-16 view of a UTF-8 text

class Utf16Text : public ValueOwned {
public:
    ~Utf16Text() override;
    uint16_t* units = nullptr;   ///< tracked allocation of exactly `count` units, no terminating zero
    int32_t count = 0;           ///< UTF-16 code units (a code point above 0xFFFF counts 2)
};

/// Converts `text` (no validation; a decoded zero or a sequence cut by the terminating zero ends it).
Utf16Text* utf16_text_from_utf8(Utf16Text* record, const char* text);
/// Frees the units; with flag bit 0 also deletes the record (made with new).
void utf16_text_destroy(Utf16Text* record, int32_t flag);

/// The UTF-16 units of a text object as text_utf16_units gives them: `units` null means every
/// byte is ASCII, so unit i is byte i of `bytes`.
struct Utf16Units {
    const uint16_t* units;
    const char* bytes;
    int32_t count;
};
/// The text's UTF-16 units (by utf16_text_from_utf8's rules), worked out on the first call and
/// kept with the text object, which never changes: later calls cost nothing. An all-ASCII text
/// needs no view. Main thread only. A null text has no units.
Utf16Units text_utf16_units(TextObject* text);
/// Unit i (0 <= i < count) of a text's units.
inline uint16_t utf16_unit(const Utf16Units& u, int32_t i)
{
    return u.units ? u.units[i] : uint16_t(uint8_t(u.bytes[i]));
}

/// Number of 32-bit characters before the terminating zero character.
int32_t utf32_length(const uint32_t* text);
