// vm/stdlib/string_natives.cpp: the natives of the String prototype that read, search, cut, split, map and trim texts.
#include <cmath>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_generic.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/array_prototype.h"
#include "runtime/element_store.h"
#include "vm/stdlib/element_access.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/string_object.h"
#include "vm/stdlib/string_regexp.h"
#include "vm/stdlib/string_units.h"

namespace {

// Implements the String methods that scripts call on a receiver object. A typical method turns the
// receiver and its arguments into owned texts, reads integer arguments, stops if an exception is
// pending, and then computes and stores the result. Searching and cutting by position count UTF-16
// units, while replacing, splitting and concatenating work on the UTF-8 bytes, and case mapping
// and trimming walk code points. Conversions can run script code and fail, so results are mostly
// gathered in locals and stored at the end. Regular expression arguments are passed on to separate
// functions.
constexpr const char* MSG_NOT_TEXT = "the value cannot be turned into text";

// A string value owned here (released when it goes).
struct Text {
    ScriptValue value{};
    // Starts the value in the released state, so the destructor is right even when no conversion
    // ever fills it.
    Text() { value_set_released(&value); }
    ~Text() { value_clear(&value); }
    // A copy would hold the same reference, and both destructors would release it.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Falls back to the empty text when no string is held, so callers need no null test.
    const char* c_str() const { return value.kind == VALUE_STRING && value.text && value.text->text ? value.text->text : ""; }
    // A length in bytes, matching c_str(); positions that scripts see are taken from units()
    // instead.
    int32_t size() const { return value.kind == VALUE_STRING && value.text && value.text->text ? value.text->length : 0; }
    Utf16Units units() const { return text_utf16_units(value.kind == VALUE_STRING ? value.text : nullptr); }
};

// ToString of a value into `out`; false after the TypeError (or with an exception pending).
bool to_text(const ScriptValue* v, Text& out)
{
    const int32_t status = value_to_string(&out.value, v);
    // The conversion can report success and still leave something other than a string, so both are
    // checked before callers may use the text.
    if (status == CONVERT_DONE && value_kind(&out.value) == VALUE_STRING) return true;
    value_clear(&out.value);
    // Throws only if the conversion has not, since a second error would replace the one already
    // pending.
    if (status != CONVERT_THROWN && !g_exception_pending) script_throw_type_error(MSG_NOT_TEXT);
    return false;
}

// `this` as a text: the self object through ToString.
bool this_text(ScriptObject* self, Text& out)
{
    if (!self) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return false;
    }
    ScriptValue object;
    value_set_released(&object);
    // Built by hand as a temporary view of self for the conversion, and not cleared afterwards.
    object.object = self;
    object.kind = VALUE_OBJECT;
    return to_text(&object, out);
}

// ToInteger of an argument as a 32-bit integer (outside that range: INT32_MIN).
int32_t integer_argument(int32_t argc, const ScriptValue* args, int32_t i)
{
    return real_to_int32_trunc(value_to_integer(native_argument(argc, args, i)));
}

void result_set_text(ScriptValue* result, const std::string& bytes) { value_set_string(result, bytes.c_str()); }

void append_code_point(std::string& out, uint32_t cp)
{
    // Four bytes hold the longest UTF-8 encoding. The encoder moves `p`, so the distance from the
    // start of the buffer is the number of bytes written.
    char buffer[4];
    char* p = buffer;
    utf8_encode(p, cp);
    out.append(buffer, size_t(p - buffer));
}

bool trim_space(uint32_t cp)
{
    switch (cp) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Every code point of `text` through a mapping, written as standard UTF-8.
template <typename Map>
std::string map_code_points(const char* text, Map map)
{
    std::string out;
    // A starting size only: a mapping may lengthen the text, and the string then grows.
    out.reserve(std::strlen(text));
    TextCursor cursor;
    text_cursor_init(&cursor, text);
    while (*cursor.pos) append_code_point(out, map(utf8_cursor_next(&cursor)));
    return out;
}

int32_t array_store_count_of(ScriptObject* array) { return array_store_count(object_element_store(array)); }

// Appends the part of `s` from byte `from` to byte `to` to an array as its next element.
void append_piece(ScriptObject* array, const char* s, int32_t from, int32_t to)
{
    ScriptValue piece;
    value_set_released(&piece);
    // The piece lies inside a longer text with no terminator of its own, so it is copied to get
    // one.
    value_set_string(&piece, std::string(s + from, size_t(to - from)).c_str());
    // Elements are stored from index 0 without gaps here, so the current count is the index of the
    // next one.
    const IndexName name(array_store_count_of(array));
    // Storing may allocate, so the caller keeps the array rooted while pieces are added.
    array_put_by_name(array, name.text, &piece);
    value_clear(&piece);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Characters and units

void string_proto_char_at(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    const int32_t k = integer_argument(argc, args, 0);
    if (g_exception_pending) return;
    // `k` counts UTF-16 units. A code point above U+FFFF takes two of them, so one call can pick
    // out half of such a pair.
    const uint16_t unit = utf16_unit_at(&s.value, k);
    utf16_units_to_text(&unit, 1, result);
}

void string_proto_char_code_at(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                               const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    const int32_t k = integer_argument(argc, args, 0);
    if (g_exception_pending) return;
    value_set_real(result, double(utf16_unit_at(&s.value, k)));
}

void string_proto_concat(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    // Collected in a local copy, so a later argument whose conversion fails leaves the result as
    // it was.
    std::string out = s.c_str();
    for (int32_t i = 0; i < argc && args; ++i) {
        Text t;
        if (!to_text(&args[i], t)) return;
        out += t.c_str();
    }
    result_set_text(result, out);
}

// ---------------------------------------------------------------------------------------------
// Searching

void string_proto_index_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s, search;
    if (!this_text(self, s) || !to_text(native_argument(argc, args, 0), search)) return;
    const Utf16Units h = s.units(), n = search.units();
    int32_t start = argc >= 2 ? integer_argument(argc, args, 1) : 0;
    // Tested after the integer conversion, which may throw; the number read by then would be
    // meaningless.
    if (g_exception_pending) return;
    // Brings the start into 0 to h.count: in a text of six units, -5 becomes 0 and 9 becomes 6.
    start = start < 0 ? 0 : start > h.count ? h.count : start;
    value_set_real(result, double(utf16_index_of(h, n, start)));
}

void string_proto_last_index_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                const ScriptValue* args)
{
    Text s, search;
    if (!this_text(self, s) || !to_text(native_argument(argc, args, 0), search)) return;
    const Utf16Units h = s.units(), n = search.units();
    const int32_t position = argc >= 2 ? integer_argument(argc, args, 1) : h.count;
    if (g_exception_pending) return;
    // The answer if the loop below finds nothing, including when the searched text is longer than
    // the receiver and `start` begins negative.
    value_set_real(result, -1);
    // The last place where the searched text still fits, or the requested position if that is
    // lower. For "ana" in "banana" this is 6 - 3 = 3, which matches at once, so the result is 3
    // and not 1.
    int64_t start = position < int64_t(h.count) - n.count ? position : int64_t(h.count) - n.count;
    for (; start >= 0; --start) {
        int32_t i = 0;
        while (i < n.count && utf16_unit(h, int32_t(start) + i) == utf16_unit(n, i)) ++i;
        if (i == n.count) {
            value_set_real(result, double(start));
            return;
        }
    }
}

void string_proto_locale_compare(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                 const ScriptValue* args)
{
    Text s, that;
    if (!this_text(self, s) || !to_text(native_argument(argc, args, 0), that)) return;
    const int c = std::strcmp(s.c_str(), that.c_str());  // unsigned bytes, as strcmp compares
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    value_set_real(result, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------------------------
// replace

void string_proto_replace(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    const ScriptValue* pattern = native_argument(argc, args, 0);
    const ScriptValue* replacement = native_argument(argc, args, 1);
    // Must be tested before the conversion to text, which would turn the expression into an
    // ordinary search text.
    if (value_is_regexp(pattern)) {
        string_replace_regexp(result, pattern, &s.value, replacement);
        return;
    }
    Text search;
    if (!to_text(pattern, search)) return;
    const char* text = s.c_str();
    const char* at = utf8_find_text(text, search.c_str());
    if (!at) {
        // Without a match the receiver's text comes back, and the replacement is neither called
        // nor converted.
        value_copy(result, &s.value);
        result->flags = 0;
        return;
    }
    const std::string before(text, size_t(at - text));
    // `at` points into the receiver's text, so the byte size of the searched text is the right
    // step to what follows the match.
    const char* after = at + search.size();
    std::string out = before;
    if (replacement->kind == VALUE_OBJECT && value_is_callable(replacement)) {
        ScriptValue call_args[3];
        value_set_released(&call_args[0]);
        value_copy(&call_args[0], &search.value);
        value_set_released(&call_args[1]);
        value_set_real(&call_args[1], double(at - text));
        value_set_released(&call_args[2]);
        value_copy(&call_args[2], &s.value);
        ScriptValue r;
        value_set_released(&r);
        const int32_t called = function_object_call(g_global_object, &r, static_cast<FunctionObject*>(replacement->object),
                                                    3, call_args);
        // Released before the outcome is looked at, so a call that threw leaks nothing.
        for (ScriptValue& a : call_args) value_clear(&a);
        Text piece;
        // The checks run in this order so that the returned value is converted only after a call
        // that succeeded.
        const bool ok = called == 0 && !g_exception_pending && to_text(&r, piece);
        value_clear(&r);
        if (!ok) return;
        // Text from a callback goes in as it is; `$` sequences have a meaning only in the template
        // branch below.
        out += piece.c_str();
    } else {
        Text templ;
        if (!to_text(replacement, templ)) return;
        for (const char* p = templ.c_str(); *p; ++p) {
            // A `$` that ends the template has no character to combine with and is copied as it
            // stands.
            if (*p != '$' || p[1] == '\0') {
                out += *p;
                continue;
            }
            // With "b" replaced in "abc", the template "[$`$'$&]" takes "a", "c" and "b" in turn,
            // and the whole result is "a[acb]c".
            switch (p[1]) {
            case '$': out += '$'; break;
            case '&': out += search.c_str(); break;
            case '\'': out += after; break;
            case '`': out += before; break;
            default: out += '$'; continue;  // the next character is copied as any other
            }
            // Skips the second character of a sequence that was expanded; the default case
            // continues past this line.
            ++p;
        }
    }
    out += after;
    result_set_text(result, out);
}

// ---------------------------------------------------------------------------------------------
// Cutting

void string_proto_slice(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    const Utf16Units v = s.units();
    // Held in 64 bits so that adding a very low negative argument to the length cannot overflow.
    const int64_t n = v.count;
    int64_t start = integer_argument(argc, args, 0);
    const ScriptValue* end_argument = native_argument(argc, args, 1);
    int64_t end = value_kind(end_argument) == VALUE_UNDEFINED ? n : integer_argument(argc, args, 1);
    if (g_exception_pending) return;
    // A negative value counts from the end and stops at 0. With five units, arguments -3 and -1
    // become 2 and 4, which selects two units.
    start = start < 0 ? (n + start > 0 ? n + start : 0) : (start < n ? start : n);
    end = end < 0 ? (n + end > 0 ? n + end : 0) : (end < n ? end : n);
    // Unlike substring, ends in the wrong order are not swapped: the length becomes 0 and the
    // result is empty.
    utf16_range_to_text(v, result, int32_t(start), int32_t(end > start ? end - start : 0));
}

void string_proto_substring(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                            const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    const Utf16Units v = s.units();
    const int32_t n = v.count;
    int32_t start = integer_argument(argc, args, 0);
    const ScriptValue* end_argument = native_argument(argc, args, 1);
    int32_t end = value_kind(end_argument) == VALUE_UNDEFINED ? n : integer_argument(argc, args, 1);
    if (g_exception_pending) return;
    start = start < 0 ? 0 : start > n ? n : start;
    end = end < 0 ? 0 : end > n ? n : end;
    // The smaller position always becomes the start, so arguments 4 and 1 select the same three
    // units as 1 and 4.
    const int32_t from = start < end ? start : end, to = start < end ? end : start;
    utf16_range_to_text(v, result, from, to - from);
}

// ---------------------------------------------------------------------------------------------
// split

void string_proto_split(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    Text s;
    if (!this_text(self, s)) return;
    // -1 stands for no limit, as an element count never equals it.
    int32_t limit = -1;
    if (argc >= 2 && args && value_kind(&args[1]) != VALUE_UNDEFINED) {
        ScriptValue number;
        const int32_t status = value_to_uint32(&number, &args[1]);
        if (status != CONVERT_DONE) {
            value_clear(&number);
            // A conversion that threw has set its own exception, so an error is raised only for
            // the other failure.
            if (status == CONVERT_NONE) script_throw_type_error(MSG_NOT_TEXT);
            return;
        }
        // The largest unsigned value, 4294967295, becomes -1 here and so also means no limit.
        limit = int32_t(uint32_t(number.real));
    }
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, 0, nullptr);
    ScriptObject* a = made.object;
    // The array is not yet reachable from the result, and appending or converting the separator
    // may trigger a collection. Each path out of the function below has to pop this root exactly
    // once.
    gc_root_push(a);
    // Shared ending for the paths that return the array built here. With an exception pending the
    // result is left untouched; otherwise it takes over the value in `made`, which is not released
    // afterwards.
    auto finish = [&] {
        gc_root_pop();
        if (g_exception_pending) return;
        value_clear(result);
        *result = made;
    };
    const ScriptValue* separator = native_argument(argc, args, 0);
    if (value_kind(separator) == VALUE_UNDEFINED) {
        append_piece(a, s.c_str(), 0, s.size());
        finish();
        return;
    }
    if (value_is_regexp(separator)) {
        if (limit == 0) {
            finish();
            return;
        }
        // The regular expression version sets the result itself, so the array made here is given
        // up.
        gc_root_pop();
        string_split_regexp(result, separator, &s.value, limit);
        return;
    }
    Text r;
    if (!to_text(separator, r)) {
        gc_root_pop();
        return;
    }
    if (limit == 0) {
        finish();
        return;
    }
    const char* text = s.c_str();
    const int32_t length = s.size(), rlength = r.size();
    // The loop below would have nothing to scan. An empty text gives no pieces for an empty
    // separator and one empty piece for any other.
    if (length == 0) {
        if (rlength != 0) append_piece(a, text, 0, 0);
        finish();
        return;
    }
    int32_t p = 0, q = 0;
    // `p` is where the current piece starts and `q` is where a separator is tried. For "a,b" and
    // ",", the match at 1 cuts bytes 0 to 1, both move to 2, and the rest gives "b".
    while (q != length) {
        const int32_t e = q + rlength;
        // The length test comes first and keeps the comparison inside the text.
        const bool match = e <= length && std::memcmp(text + q, r.c_str(), size_t(rlength)) == 0;
        // `e == p` can hold only for an empty separator tried at the start of a piece; moving on
        // guarantees progress.
        if (!match || e == p) {
            ++q;
            continue;
        }
        append_piece(a, text, p, q);
        // Checked after each piece, so a limit of 2 ends the work as soon as two elements are
        // stored, and the rest of the text is dropped.
        if (array_store_count_of(a) == limit) {
            finish();
            return;
        }
        p = q = e;
    }
    // The rest after the last separator. When the text ends with a separator this is an empty
    // piece, so "a," gives "a" and "".
    append_piece(a, text, p, length);
    finish();
}

// ---------------------------------------------------------------------------------------------
// Case mapping and trimming

void string_proto_to_lower_case(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    Text s;
    if (!this_text(self, s)) return;
    // The library works on signed code points, hence the casts in both directions.
    result_set_text(result, map_code_points(s.c_str(), [](uint32_t cp) { return uint32_t(utf8proc_tolower(utf8proc_int32_t(cp))); }));
}

void string_proto_to_upper_case(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    Text s;
    if (!this_text(self, s)) return;
    // utf8proc gives U+00DF the capital U+1E9E, which is no simple mapping of the character data:
    // the small sharp s has none and stays as it is.
    result_set_text(result, map_code_points(s.c_str(), [](uint32_t cp) {
                 return cp == 0xDF ? cp : uint32_t(utf8proc_toupper(utf8proc_int32_t(cp)));
             }));
}

void string_proto_trim(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    Text s;
    if (!this_text(self, s)) return;
    // The code points between the first and the last that are not white space.
    std::string out;
    std::string pending;  // white space seen after the last kept code point
    bool started = false;
    TextCursor cursor;
    text_cursor_init(&cursor, s.c_str());
    while (*cursor.pos) {
        const uint32_t cp = utf8_cursor_next(&cursor);
        if (trim_space(cp)) {
            // White space before the first kept code point is dropped at once; later white space
            // waits, as it may turn out to be inside the text.
            if (started) append_code_point(pending, cp);
            continue;
        }
        started = true;
        // Another kept code point proves the waiting white space was inside. For " a b " the
        // middle space is written when "b" arrives, while the last one is still waiting when the
        // loop ends and is lost.
        out += pending;
        pending.clear();
        append_code_point(out, cp);
    }
    result_set_text(result, out);
}
