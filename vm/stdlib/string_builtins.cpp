// vm/stdlib/string_builtins.cpp: the game API's text built-ins.
#include "vm/stdlib/string_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/text_positions.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "vm/stdlib/text_functions.h"

// Implements text operations on UTF-8 that scripts call with an argument array and a result slot.
// A typical function reads its arguments, clamps or checks positions, finds byte addresses by
// walking characters, and stores a new text or number in the result. Small helpers carry the
// shared work: lookups through a text value's own object avoid repeated walks, and results built
// in tracked memory are handed over and freed in one place. Results that could grow too long are
// measured in 64 bits before any memory is taken for them.
const char* const STRING_MSG_BYTE_POSITION = "byte position outside the text";

namespace {

/// Bytes string_repeat copies between two looks for a quit request.
constexpr int64_t REPEAT_SLICE_BYTES = int64_t(16) << 20;

/// Longest text a built-in makes: a text's length is a 32-bit count.
constexpr int64_t TEXT_LIMIT = INT32_MAX - 1;

/// The text object behind `text` when it is argument 0's own (a text value), else null.
TextObject* own_text_object(const ScriptValue* args, const char* text)
{
    TextObject* object = value_kind(&args[0]) == VALUE_STRING ? args[0].text : nullptr;
    // The pointer comparison matters: what the object remembers about its text may be applied to
    // `text` only when both are the same bytes. A number argument has no text object, so callers
    // then fall back to walking the bytes.
    return object && object->text == text ? object : nullptr;
}

/// Where character `index` (from 0) of argument 0's text starts, as utf8_skip finds it. A text
/// value's text object remembers where its last lookup ended, so a loop that walks it by position
/// takes a step or so per call instead of a walk from the start.
const char* char_start(const ScriptValue* args, const char* text, int64_t index)
{
    TextObject* object = own_text_object(args, text);
    return object ? text + text_char_offset(object, index) : utf8_skip(text, index);
}

/// The byte length of argument 0's text: a text value's object knows it, so a walk of a long
/// text by byte position does not count its bytes at every step.
size_t byte_length(const ScriptValue* args, const char* text)
{
    const TextObject* object = own_text_object(args, text);
    return object ? size_t(object->length) : std::strlen(text);
}

/// A result that would not fit a text: a runtime error that does not abort.
void report_too_long(const char* what, int64_t size)
{
    // The size is printed in full, and snprintf cuts the message rather than overrun the buffer.
    char message[96];
    std::snprintf(message, sizeof message, "%s of %lld bytes is too long", what, static_cast<long long>(size));
    runtime_error(message, false);
}

void set_text(ScriptValue* result, const std::string& s) { value_set_string(result, s.c_str()); }

/// Takes over a tracked allocation: the result gets its text, the block is freed.
void set_allocated(ScriptValue* result, char* block)
{
    value_set_string(result, block ? block : "");
    // Freed last, because the line above still reads the block. A null block is accepted and gives
    // the empty text.
    mem_free(block);
}

// Works byte by byte without decoding. That is enough for UTF-8, since the bytes of a multi-byte
// character are all 0x80 or above and match neither range, so such a character is dropped whole.
// With both flags set, "Aé7-b" becomes "A7b".
void keep_ascii(ScriptValue* result, const char* text, bool letters, bool digits)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if ((letters && letter) || (digits && digit)) out.push_back(char(c));
    }
    set_text(result, out);
}

}  // namespace

void builtin_string_format_number(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (args[0].kind == VALUE_STRING) {
        value_set_string(result, arg_string(args, 0));
        return;
    }
    const double v = arg_double(args, 0);
    int64_t total = arg_int(args, 1);
    int64_t decimals = arg_int(args, 2);
    if (total < 0) total = 0;
    if (decimals < 0) decimals = 0;
    // The extra 1 is the column of the decimal point. Total 5 and decimals 2 give a width of 8, so
    // 3.14159 becomes "3.14" behind four spaces. The sum is made in 64 bits because two large
    // 32-bit arguments could overflow it.
    const int64_t width = decimals > 0 ? total + decimals + 1 : total;
    char small[256];
    // snprintf returns the length the whole result needs even when the buffer is too small, so
    // this call both formats short results and measures long ones. A width that does not fit an
    // int is never passed on; it takes the -1 path and is reported.
    const int n = width < INT32_MAX ? std::snprintf(small, sizeof small, "%*.*f", int(width), int(decimals), v) : -1;
    if (n < 0 || n > TEXT_LIMIT) {
        report_too_long("number format", width);
        value_set_string(result, "");
        return;
    }
    // Strictly less, because the terminator needs a byte too: 255 characters fit the buffer, 256
    // do not.
    if (size_t(n) < sizeof small) {
        value_set_string(result, small);
        return;
    }
    char* big = static_cast<char*>(mem_alloc(size_t(n) + 1));
    // Must use the same format and arguments as the measuring call, or the block would have the
    // wrong size.
    std::snprintf(big, size_t(n) + 1, "%*.*f", int(width), int(decimals), v);
    set_allocated(result, big);
}

void builtin_string_from_code_point(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int32_t c = arg_int(args, 0);
    const uint32_t u = uint32_t(c);
    // Zero-filled and one byte longer than the longest encoding, so the text is terminated
    // whichever branch runs.
    char buf[5] = {};
    // The comparison is signed, so a negative argument also lands here and keeps its low seven
    // bits. Code point 0 gives the empty text, as its byte is the terminator.
    if (c <= 0x7F) {
        buf[0] = char(u & 0x7F);
    } else if (c <= 0x7FF) {
        buf[0] = char(0xC0 | ((u >> 6) & 0x1F));
        buf[1] = char(0x80 | (u & 0x3F));
    } else if (c <= 0xFFFF) {
        // Three bytes carry 4, 6 and 6 bits. U+20AC, for example, becomes 0xE2 0x82 0xAC.
        buf[0] = char(0xE0 | ((u >> 12) & 0x0F));
        buf[1] = char(0x80 | ((u >> 6) & 0x3F));
        buf[2] = char(0x80 | (u & 0x3F));
    } else {
        buf[0] = char(0xF0 | ((u >> 18) & 0x07));
        buf[1] = char(0x80 | ((u >> 12) & 0x3F));
        buf[2] = char(0x80 | ((u >> 6) & 0x3F));
        buf[3] = char(0x80 | (u & 0x3F));
    }
    value_set_string(result, buf);
}

void builtin_string_from_byte(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Keeps the low eight bits, so 321 gives "A" (65) and 256 gives the empty text. A byte of 0x80
    // or above stands alone here and is not a complete UTF-8 character.
    const char buf[2] = {char(arg_int(args, 0) & 0xFF), 0};
    value_set_string(result, buf);
}

void builtin_string_first_code_point(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, double(utf8_first_code_point(arg_string(args, 0))));
}

void builtin_string_length(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    TextObject* object = own_text_object(args, text);
    value_set_real(result, double(object ? text_char_count(object) : utf8_length(text)));
}

void builtin_string_find(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* sub = arg_string(args, 0);
    const char* text = arg_string(args, 1);
    // The search index counts from 0, so adding 1 gives the script's position and turns an index
    // of -1 into 0.
    value_set_real(result, double(1 + utf8_find_index(sub, text)));
}

void builtin_string_substring(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    int32_t position = arg_int(args, 1);
    int32_t count = arg_int(args, 2);
    // Clamping the position does not shorten the count: position -3 with count 2 still asks for
    // the first two characters.
    if (position < 1) position = 1;
    if (count < 0) count = 0;
    char* out = nullptr;
    // The start has been applied by char_start already, hence the offset 0. For "hello", position
    // 2 and count 3, the walk skips one character and takes three: "ell".
    utf8_substring(&out, char_start(args, text, position - 1), 0, count);
    set_allocated(result, out);
}

void builtin_string_char_at(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    const int32_t position = arg_int(args, 1);
    // Widened to 64 bits before the subtraction; positions below 1 read the first character.
    const char* begin = char_start(args, text, int64_t(position < 1 ? 1 : position) - 1);
    const char* end = begin;
    // At the end of the text nothing is decoded, so `end` stays equal to `begin`, no bytes are
    // copied and the result is the empty text. Otherwise the decoder moves `end` just past one
    // character.
    if (*end) utf8_decode_next(end);
    char character[5] = {};  // a character takes at most four bytes
    std::memcpy(character, begin, size_t(end - begin));
    value_set_string(result, character);
}

void builtin_string_code_point_at(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    const int32_t position = arg_int(args, 1);
    const char* at = char_start(args, text, int64_t(position < 1 ? 1 : position) - 1);
    // -1 marks a position past the end, a value no code point has.
    value_set_real(result, *at ? double(utf8_decode_at(at)) : -1.0);
}

void builtin_string_byte_length(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, double(byte_length(args, arg_string(args, 0))));
}

void builtin_string_byte_at(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    value_set_real(result, text_byte_at_plain(text, byte_length(args, text), arg_int(args, 1)));
}

void builtin_string_set_byte(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    std::string copy = arg_string(args, 0);
    const int32_t position = arg_int(args, 1);
    const int32_t byte = arg_int(args, 2);
    // The test for less than 1 comes first, since a negative position cast to size_t would look
    // like a huge one. When the position is refused, the result is still set, to the unchanged
    // text.
    if (position < 1 || size_t(position) > copy.size()) {
        runtime_error(STRING_MSG_BYTE_POSITION, false);
    } else {
        // Position 2 and byte 88 turn "abc" into "aXc". The byte is replaced without regard to
        // character borders, so a multi-byte character can be broken.
        copy[size_t(position) - 1] = char(byte & 0xFF);
    }
    set_text(result, copy);  // a 0 byte ends the text there
}

void builtin_string_delete(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    const int32_t position = arg_int(args, 1);
    const int32_t count = arg_int(args, 2);
    const int32_t length = utf8_length(text);
    // Nothing to delete: the text comes back whole. Past this test the position lies inside the
    // text, though the count may still reach beyond its end.
    if (position < 1 || position > length || count <= 0) {
        value_set_string(result, text);
        return;
    }
    const char* cut = utf8_skip(text, position - 1);
    // Counted from the cut, not from the start of the text. For "abcdef", position 3 and count 2,
    // the cut is at "c" and the text resumes at "e", giving "abef".
    const char* resume = utf8_skip(cut, count);
    std::string out(text, cut);
    out += resume;
    set_text(result, out);
}

void builtin_string_insert(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* sub = arg_string(args, 0);
    const char* text = arg_string(args, 1);
    const int32_t position = arg_int(args, 2);
    // One address splits the text, and the inserted part goes between the halves: "X" into "abc"
    // at position 2 gives "aXbc". Positions below 1 insert at the front.
    const char* at = utf8_skip(text, int64_t(position < 1 ? 1 : position) - 1);
    std::string out(text, at);
    out += sub;
    out += at;
    set_text(result, out);
}

namespace {
/// The simple case mapping of a code point up to U+FFFF. utf8proc maps U+00DF to U+1E9E in upper
/// case, which is not a simple mapping: it stays as it is.
uint32_t map_case(uint32_t c, bool upper)
{
    // The exception is needed in this direction only; lower-casing goes straight to the library.
    if (upper) return c == 0xDF ? c : uint32_t(utf8proc_toupper(utf8proc_int32_t(c)));
    return uint32_t(utf8proc_tolower(utf8proc_int32_t(c)));
}
}  // namespace

char* text_case_map(const char* text, bool upper)
{
    // First pass sizes the mapped text, the second encodes it.
    size_t size = 0;
    for (const char* p = text; *p;) {
        const char* at = p;
        const uint32_t c = utf8_decode_next(p);
        if (c > 0xFFFF) {
            size += size_t(p - at);
        } else {
            // A mapping can change the byte length, so the source length will not do: U+0131 takes
            // two bytes, its capital "I" one.
            size += size_t(utf8_encoded_length(map_case(c, upper)));
        }
    }
    char* out = static_cast<char*>(mem_alloc(size + 1));
    char* w = out;
    for (const char* p = text; *p;) {
        const char* at = p;
        const uint32_t c = utf8_decode_next(p);
        // Must branch exactly as the sizing pass did, or the writes would not match the size of
        // the block.
        if (c > 0xFFFF) {
            std::memcpy(w, at, size_t(p - at));
            w += p - at;
        } else {
            // The encoder moves `w` on past the bytes it writes.
            utf8_encode(w, map_case(c, upper));
        }
    }
    *w = '\0';
    return out;
}

void builtin_string_lower(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The mapped text is a new block that belongs to this call, and set_allocated frees it.
    set_allocated(result, text_case_map(arg_string(args, 0), false));
}

void builtin_string_upper(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    set_allocated(result, text_case_map(arg_string(args, 0), true));
}

void builtin_string_repeat(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    const int64_t n = arg_int(args, 1);
    const int64_t length = int64_t(std::strlen(text));
    // Multiplied in 64 bits, so 100000 bytes repeated 100000 times is 10000000000 and meets the
    // limit test below instead of wrapping. A count of zero or less gives a total of 0 and so the
    // empty text.
    const int64_t total = n > 0 ? length * n : 0;
    if (total > TEXT_LIMIT) {
        report_too_long("repeated text", total);
        value_set_string(result, "");
        return;
    }
    // A quit asked for while the text is being made (it may be hundreds of megabytes) ends the
    // work: the result is the empty text, and the running code stops when this returns.
    if (total > REPEAT_SLICE_BYTES && run_state_quit_pending()) {
        value_set_string(result, "");
        return;
    }
    // Also allocates for a total of 0, so the terminator below has a place to go.
    char* out = static_cast<char*>(mem_alloc(size_t(total) + 1));
    // One copy of the text, then what is made so far copied after itself, in slices.
    int64_t made = total > 0 ? length : 0;
    if (made > 0) std::memcpy(out, text, size_t(length));
    while (made < total) {
        const int64_t piece = std::min({made, total - made, REPEAT_SLICE_BYTES});
        std::memcpy(out + made, out, size_t(piece));
        made += piece;
        if (piece == REPEAT_SLICE_BYTES && made < total && run_state_quit_pending()) {
            // The block has not been handed to a result yet, so it must be freed here.
            mem_free(out);
            value_set_string(result, "");
            return;
        }
    }
    out[total] = '\0';
    set_allocated(result, out);
}

void builtin_string_keep_letters(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    keep_ascii(result, arg_string(args, 0), true, false);
}

void builtin_string_keep_digits(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    keep_ascii(result, arg_string(args, 0), false, true);
}

void builtin_string_keep_alphanumeric(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    keep_ascii(result, arg_string(args, 0), true, true);
}

namespace {
void replace(ScriptValue* result, const ScriptValue* args, bool all)
{
    const char* text = arg_string(args, 0);
    const char* sub = arg_string(args, 1);
    const char* replacement = arg_string(args, 2);
    char* out = nullptr;
    text_replace(&out, text, sub, replacement, all);
    // text_replace hands its result back through `out`, and this takes it over; a pointer left
    // null becomes the empty text.
    set_allocated(result, out);
}
}  // namespace

void builtin_string_replace_first(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    replace(result, args, false);
}

void builtin_string_replace_all(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    replace(result, args, true);
}

void builtin_string_count(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* sub = arg_string(args, 0);
    const char* text = arg_string(args, 1);
    // The comparison below is limited to this many characters, so what follows a match in the text
    // does not matter.
    const int32_t n = utf8_length(sub);
    double count = 0;
    // Steps one character even after a match, which is what lets matches overlap: "aa" is found in
    // "aaa" at the first and the second character, so the count is 2.
    for (const char* p = text; *p; utf8_decode_next(p)) {
        if (utf8_compare_n(p, sub, n) == 0) count += 1;
    }
    value_set_real(result, count);
}

void builtin_string_expand_line_breaks(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    char* owned = nullptr;
    const char* source;
    // A value that is not text is converted into a block owned here; a text is read in place and
    // `owned` stays null.
    if (value_kind(&args[0]) == VALUE_STRING) {
        source = arg_string(args, 0);
    } else {
        value_to_text_sized(&args[0], 1024, &owned);
        source = owned;
    }
    std::string out;
    bool after_backslash = false;
    for (const char* p = source; *p;) {
        const char* at = p;
        utf8_decode_next(p);
        // The backslash has been copied already and stays in the output. In "a#b\#c" the first
        // mark becomes a line break, while the second is kept together with its backslash.
        if (*at == '#' && !after_backslash) {
            out += "\r\n";
        } else {
            out.append(at, p);
        }
        after_backslash = *at == '\\';
    }
    // Freed after the loop, because `source` may point into this block.
    mem_free(owned);
    set_text(result, out);
}
