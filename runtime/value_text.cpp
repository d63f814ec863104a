// runtime/value_text.cpp: the text form of script values, with the guard that keeps self-containing arrays and objects finite.
#include "runtime/value_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/script_object.h"
#include "runtime/value_array.h"

namespace {

// Builds the text of a value by appending to a growable, zero-terminated buffer. value_append_text
// switches on the kind and recurses through append_array and append_object, which mark their
// container with a stamp while it is being written, so one met again inside itself is cut short.
// The stamp state is global, so conversions started from a toString method join the pass already
// running.
constexpr const char* VALUE_TEXT_SOURCE = "value text";
constexpr int32_t TEMPORARY_TEXT_SIZE = 256;
constexpr const char* MSG_UNDEFINED = "an undefined value has no text to append";
constexpr const char* MSG_TOO_LONG = "a text of %lld bytes is longer than a text can be";

constexpr const char ARRAY_OPEN[] = "[";
constexpr const char ARRAY_SEPARATOR[] = ",";
constexpr const char ROW_CLOSE[] = "]";
constexpr const char ARRAY_CLOSE[] = "]";
constexpr const char TRUE_TEXT[] = "1";
constexpr const char FALSE_TEXT[] = "0";

// Pass state (main thread only). Every call takes the next stamp; the outermost call of a pass
// records its stamp as the pass stamp. An array or object being written carries the stamp of
// the call that entered it until that call leaves, so a stamp at or above the pass stamp marks
// one that is being written further up in this pass.
int32_t g_stamp_counter = 0;
// Calls of value_append_text now on the stack; zero means the next call starts a new pass.
int32_t g_text_depth = 0;
int32_t g_pass_stamp = 0;

// Zero never counts as a mark, since the first stamp handed out is 1. With a pass stamp of 10, a
// container stamped 12 is still open and one stamped 7 is not.
bool being_written(int32_t stamp) { return stamp > 0 && stamp >= g_pass_stamp; }

void append_real(TextBuilder* b, double d)
{
    char buffer[512];
    if (std::isnan(d)) {
        growable_text_append(b, "NaN");
        return;
    }
    const int64_t whole = real_to_int64_trunc(d);
    if (double(whole) == d) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64, whole);
    } else if (!number_to_text(buffer, &d, 0, sizeof buffer)) {
        // A failed conversion adds nothing to the text.
        buffer[0] = '\0';
    }
    growable_text_append(b, buffer);
}

void append_array(TextBuilder* b, ValueArray* a, int32_t stamp)
{
    growable_text_append(b, ARRAY_OPEN);
    // An array met inside itself writes only its brackets: one whose single element is itself
    // gives [[[]]].
    if (a && !being_written(a->visit_stamp)) {
        const int32_t saved = a->visit_stamp;
        a->visit_stamp = stamp;
        // Rows are read by index on every step: a toString called for an element may change the array.
        for (int32_t r = 0; r < a->row_count; ++r) {
            growable_text_append(b, ARRAY_OPEN);
            for (int32_t i = 0; i < a->rows[r].count; ++i) {
                if (i > 0) growable_text_append(b, ARRAY_SEPARATOR);
                // The element is copied out because a toString may reallocate the items, which
                // would leave a pointer into them dangling.
                const ScriptValue element = a->rows[r].items[i];
                value_append_text(b, &element);
            }
            growable_text_append(b, ROW_CLOSE);
        }
        // Putting the old stamp back lets an array that occurs twice side by side be written in
        // full both times.
        a->visit_stamp = saved;
    }
    growable_text_append(b, ARRAY_CLOSE);
}

void append_object(TextBuilder* b, ScriptObject* o, int32_t stamp)
{
    if (!o) {
        growable_text_append(b, "null");
        return;
    }
    if (being_written(o->visit_stamp)) return;
    const int32_t saved = o->visit_stamp;
    // Stamped before the call, so a toString that converts its own object again gets an empty text
    // instead of recursing.
    o->visit_stamp = stamp;
    // The method as it is found, without running a getter.
    const ScriptValue* method = object_find_in_chain(o, "toString");
    if (method) {
        const ScriptValue callee = *method;
        ScriptValue result;
        value_set_released(&result);
        // Only a string result is appended; a non-zero return or a result of another kind adds
        // nothing.
        if (call_if_function(o, &result, &callee, 0, nullptr) == 0 && result.kind == VALUE_STRING && result.text &&
            result.text->text)
            growable_text_append(b, result.text->text);
        value_clear(&result);
    }
    o->visit_stamp = saved;
}

}  // namespace

void value_append_text(TextBuilder* b, const ScriptValue* v)
{
    // Restarting in the middle of a pass would hand out stamps below the pass stamp, and
    // being_written would miss the containers still open.
    if (g_stamp_counter == INT32_MAX && g_text_depth == 0) g_stamp_counter = 0;  // no pass holds a stamp now
    const int32_t stamp = ++g_stamp_counter;
    if (g_text_depth == 0) g_pass_stamp = stamp;
    ++g_text_depth;
    char buffer[256];
    switch (value_kind(v)) {
    case VALUE_REAL: append_real(b, v->real); break;
    case VALUE_STRING:
        if (v->text && v->text->text) growable_text_append(b, v->text->text);
        break;
    case VALUE_ARRAY: append_array(b, v->array, stamp); break;
    case VALUE_PTR:
        std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, uint64_t(v->bits));
        growable_text_append(b, buffer);
        break;
    case VALUE_UNDEFINED: growable_text_append(b, "undefined"); break;
    case VALUE_OBJECT: append_object(b, v->object, stamp); break;
    case VALUE_INT32:
        std::snprintf(buffer, sizeof buffer, "%" PRId32, v->i32);
        growable_text_append(b, buffer);
        break;
    case VALUE_INT64:
        std::snprintf(buffer, sizeof buffer, "%" PRId64, v->i64);
        growable_text_append(b, buffer);
        break;
    // Booleans become 1 or 0 here, unlike the true and false of value_dump.
    case VALUE_BOOL: growable_text_append(b, v->real != 0.0 ? TRUE_TEXT : FALSE_TEXT); break;
    case VALUE_UNSET: runtime_error_fmt("an unset value has no text form"); break;
    default: break;  // null, accessor references, iterators and the reserved kinds write nothing
    }
    // Each case leaves the switch by break so that this line is reached; a skipped decrement would
    // keep the depth above zero and no later call would open a new pass.
    --g_text_depth;
}

// The text must not point into the builder's own buffer, because growing may move that buffer
// before the copy.
void growable_text_append(TextBuilder* b, const char* text)
{
    if (!text) return;
    const int64_t n = int64_t(std::strlen(text));
    const int64_t need = int64_t(b->length) + n + 1;
    if (need > INT32_MAX) {
        runtime_error_fmt(MSG_TOO_LONG, static_cast<long long>(need));
        return;
    }
    if (b->capacity < need) {
        int64_t grown = int64_t(b->capacity) * 2;
        // Doubling may not be enough: with capacity 256, length 200 and 400 new bytes, need is
        // 601, so 602 is taken instead of 512.
        if (grown < need + 1) grown = need + 1;
        if (grown > INT32_MAX) grown = INT32_MAX;
        b->buffer = static_cast<char*>(mem_realloc_tracked(b->buffer, size_t(grown), VALUE_TEXT_SOURCE, __LINE__));
        b->capacity = int32_t(grown);
    }
    // The extra byte copies the terminator, which length leaves out, so the next append overwrites
    // it.
    std::memcpy(b->buffer + b->length, text, size_t(n) + 1);
    b->length += int32_t(n);
}

TextBuilder* text_builder_append_value(TextBuilder* builder, const ScriptValue* value)
{
    // Undefined is refused only at the top level; inside an array it is still written as a word.
    if (value_kind(value) == VALUE_UNDEFINED) {
        runtime_error_fmt("%s", MSG_UNDEFINED);
        return builder;
    }
    TextBuilder text{};
    text.buffer = static_cast<char*>(mem_alloc_tracked(TEMPORARY_TEXT_SIZE, VALUE_TEXT_SOURCE, __LINE__, 0));
    // Kinds such as null append nothing, so the buffer must already be a valid empty text.
    text.buffer[0] = '\0';
    text.capacity = TEMPORARY_TEXT_SIZE;
    value_append_text(&text, value);
    text_builder_append(builder, text.buffer);
    text_builder_free(&text);
    return builder;
}

void value_set_repeated_text(ScriptValue* count, const ScriptValue* text)
{
    // count is both input and result, so it is read here and overwritten only once the text is
    // complete.
    const int32_t times = value_as_int(count);
    const char* piece = value_kind(text) == VALUE_STRING && text->text && text->text->text ? text->text->text : "";
    const int64_t length = int64_t(std::strlen(piece));
    const int64_t total = times > 0 ? length * times : 0;
    TextBuilder out{};
    // A total of exactly INT32_MAX is refused too, since adding the terminator would overflow the
    // size passed below.
    if (total >= INT32_MAX) {
        runtime_error_fmt(MSG_TOO_LONG, static_cast<long long>(total));
    } else if (total > 0) {
        char* at = text_builder_reserve(&out, int32_t(total) + 1);
        // For a count of 3 and the text ab, copies land at offsets 0, 2 and 4, and the terminator
        // at 6.
        for (int32_t i = 0; i < times; ++i) std::memcpy(at + i * length, piece, size_t(length));
        at[total] = '\0';
        out.length = int32_t(total);
    }
    // Nothing was reserved for a count of zero or less or an empty piece, so the result is then an
    // empty string.
    value_set_string(count, out.buffer ? out.buffer : "");
    text_builder_free(&out);
}
