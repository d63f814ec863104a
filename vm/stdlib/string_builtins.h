// vm/stdlib/string_builtins.h: the game API's text built-ins: measuring, searching, cutting, building, filtering, case mapping, replacing, counting and number formatting.
//
// Positions and counts are 1-based code points, except for the byte built-ins, which count
// bytes. Text arguments are read with arg_string (numbers become their text form), integers with
// arg_int. Out-of-range positions clamp or give the empty text, 0 or -1; only setting a byte
// outside the text reports (without aborting). Case mapping uses Unicode's simple mappings for
// code points up to U+FFFF and leaves higher ones unchanged; it touches no process-wide locale.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The message of setting a byte outside the text.
extern const char* const STRING_MSG_BYTE_POSITION;

#define STRING_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
/// (value, total, decimals): a text comes back unchanged; a number is formatted in fixed point
/// with `decimals` digits, right-aligned in a field of total + decimals + 1 characters
/// (total when decimals is 0), padded with spaces; a longer result is allocated to fit.
STRING_BUILTIN(builtin_string_format_number);
STRING_BUILTIN(builtin_string_from_code_point);
STRING_BUILTIN(builtin_string_from_byte);
STRING_BUILTIN(builtin_string_first_code_point);
STRING_BUILTIN(builtin_string_length);
/// (substring, text)
STRING_BUILTIN(builtin_string_find);
/// (text, position, count)
STRING_BUILTIN(builtin_string_substring);
STRING_BUILTIN(builtin_string_char_at);
STRING_BUILTIN(builtin_string_code_point_at);
STRING_BUILTIN(builtin_string_byte_length);
STRING_BUILTIN(builtin_string_byte_at);
STRING_BUILTIN(builtin_string_set_byte);
/// (text, position, count)
STRING_BUILTIN(builtin_string_delete);
/// (substring, text, position)
STRING_BUILTIN(builtin_string_insert);
STRING_BUILTIN(builtin_string_lower);
STRING_BUILTIN(builtin_string_upper);
/// (text, n): a result of 2^31 - 1 bytes or more reports without aborting and gives the empty text.
STRING_BUILTIN(builtin_string_repeat);
STRING_BUILTIN(builtin_string_keep_letters);
STRING_BUILTIN(builtin_string_keep_digits);
STRING_BUILTIN(builtin_string_keep_alphanumeric);
/// (text, substring, replacement)
STRING_BUILTIN(builtin_string_replace_first);
STRING_BUILTIN(builtin_string_replace_all);
/// (substring, text): overlapping occurrences count.
STRING_BUILTIN(builtin_string_count);
/// '#' becomes CR LF unless a backslash stands before it.
STRING_BUILTIN(builtin_string_expand_line_breaks);
#undef STRING_BUILTIN

/// Case mapping of a whole text (to upper case when `upper`), in a new allocation.
char* text_case_map(const char* text, bool upper);
