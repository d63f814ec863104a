// vm/stdlib/text_functions.h: text helpers shared by the game's string built-ins, the String object and the action built-ins.
//
// Positions are 0-based code-point indices here; the built-ins add the 1-based view. Every
// allocation is a tracked one (runtime/memory.h) that the caller frees with mem_free. Texts are
// walked with the non-validating decoder of runtime/utf8.h, which never reads past a text's end.
#pragma once
#include <cstddef>
#include <cstdint>

struct ScriptValue;

/// 0-based code-point index of the first occurrence of `substring` in `text`; -1 when either is
/// null or empty, or when there is none.
int32_t utf8_find_index(const char* substring, const char* text);
/// Frees `*allocated`, then stores a new allocation holding min(count, characters - start)
/// characters of `text` from the 0-based character `start` (the empty text when start is past
/// the end or count is 0 or less).
void utf8_substring(char** allocated, const char* text, int32_t start, int32_t count);
/// Replaces `*allocated` (null counts as empty) by a new allocation holding it followed by `text`
/// (null counts as empty); the old block is freed.
void text_append_alloc(char** allocated, const char* text);
/// Stores in `*result` a new allocation holding `text` with the first (or, with `all`, every)
/// occurrence of `substring` replaced, left to right and without overlap. An empty substring
/// finds nothing; the replacement is never searched. A null text leaves `*result` untouched.
void text_replace(char** result, const char* text, const char* substring, const char* replacement, bool all);
/// A new allocation holding the characters of `text` below U+0080 in order, or null for a null or
/// empty text.
char* utf8_strip_to_ascii(const char* text);
/// The first character's code point; 0 for a null or empty text.
uint32_t utf8_first_code_point(const char* text);
/// The byte (0 to 255) at the 1-based byte position clamped into [1, n], n being the text's byte
/// length; 0 for an empty text.
double text_byte_at_plain(const char* text, size_t n, int32_t position);
/// Copies `text` (null counts as empty) with its terminating zero into `buffer` (sized by the caller).
void text_copy_into(char* buffer, const char* text);
/// The text form of `value` in a new allocation sized to fit.
char* value_to_new_text(const ScriptValue* value);
/// The same, starting from a block of `starting_size` bytes; stores the allocation in `*out`.
void value_to_text_sized(const ScriptValue* value, int32_t starting_size, char** out);
