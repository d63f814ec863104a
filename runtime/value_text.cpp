// runtime/value_text.cpp: the text form of script values, with the guard that keeps self-containing arrays and objects finite.
#include "runtime/value_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/number_text.h"
#include "runtime/script_object.h"
#include "runtime/value_array.h"

namespace {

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
int32_t g_text_depth = 0;
int32_t g_pass_stamp = 0;

bool being_written(int32_t stamp) { return stamp > 0 && stamp >= g_pass_stamp; }

void append_real(TextBuilder* b, double d)
{
    char buffer[512];
    if (std::isnan(d)) {
        text_builder_append(b, "NaN");
        return;
    }
    const int64_t whole = real_to_int64_trunc(d);
    if (double(whole) == d) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64, whole);
    } else if (!number_to_text(buffer, &d, 0, sizeof buffer)) {
        buffer[0] = '\0';
    }
    text_builder_append(b, buffer);
}

void append_array(TextBuilder* b, ValueArray* a, int32_t stamp)
{
    text_builder_append(b, ARRAY_OPEN);
    if (a && !being_written(a->visit_stamp)) {
        const int32_t saved = a->visit_stamp;
        a->visit_stamp = stamp;
        // Rows are read by index on every step: a toString called for an element may change the array.
        for (int32_t r = 0; r < a->row_count; ++r) {
            text_builder_append(b, ARRAY_OPEN);
            for (int32_t i = 0; i < a->rows[r].count; ++i) {
                if (i > 0) text_builder_append(b, ARRAY_SEPARATOR);
                const ScriptValue element = a->rows[r].items[i];
                value_append_text(b, &element);
            }
            text_builder_append(b, ROW_CLOSE);
        }
        a->visit_stamp = saved;
    }
    text_builder_append(b, ARRAY_CLOSE);
}

void append_object(TextBuilder* b, ScriptObject* o, int32_t stamp)
{
    if (!o) {
        text_builder_append(b, "null");
        return;
    }
    if (being_written(o->visit_stamp)) return;
    const int32_t saved = o->visit_stamp;
    o->visit_stamp = stamp;
    // The method as it is found, without running a getter.
    const ScriptValue* method = object_find_in_chain(o, "toString");
    if (method) {
        const ScriptValue callee = *method;
        ScriptValue result;
        value_set_released(&result);
        if (call_if_function(o, &result, &callee, 0, nullptr) == 0 && result.kind == VALUE_STRING && result.text &&
            result.text->text)
            text_builder_append(b, result.text->text);
        value_clear(&result);
    }
    o->visit_stamp = saved;
}

}  // namespace

void value_append_text(TextBuilder* b, const ScriptValue* v)
{
    if (g_stamp_counter == INT32_MAX && g_text_depth == 0) g_stamp_counter = 0;  // no pass holds a stamp now
    const int32_t stamp = ++g_stamp_counter;
    if (g_text_depth == 0) g_pass_stamp = stamp;
    ++g_text_depth;
    char buffer[256];
    switch (value_kind(v)) {
    case VALUE_REAL: append_real(b, v->real); break;
    case VALUE_STRING:
        if (v->text && v->text->text) text_builder_append(b, v->text->text);
        break;
    case VALUE_ARRAY: append_array(b, v->array, stamp); break;
    case VALUE_PTR:
        std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, uint64_t(v->bits));
        text_builder_append(b, buffer);
        break;
    case VALUE_UNDEFINED: text_builder_append(b, "undefined"); break;
    case VALUE_OBJECT: append_object(b, v->object, stamp); break;
    case VALUE_INT32:
        std::snprintf(buffer, sizeof buffer, "%" PRId32, v->i32);
        text_builder_append(b, buffer);
        break;
    case VALUE_INT64:
        std::snprintf(buffer, sizeof buffer, "%" PRId64, v->i64);
        text_builder_append(b, buffer);
        break;
    case VALUE_BOOL: text_builder_append(b, v->real != 0.0 ? TRUE_TEXT : FALSE_TEXT); break;
    case VALUE_UNSET: runtime_error_fmt("an unset value has no text form"); break;
    default: break;  // null, accessor references, iterators and the reserved kinds write nothing
    }
    --g_text_depth;
}
