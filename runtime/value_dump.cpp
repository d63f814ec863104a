// runtime/value_dump.cpp: the text of string values, and value dumps for the log.
#include "runtime/value_dump.h"

#include <cinttypes>

#include "runtime/convert.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// Renders a value as log text by switching on its kind and printing each piece straight to the
// channel, so no text is built up in memory. value_dump and dump_array call each other: an array's
// items go back through value_dump. The value itself is only read.
constexpr const char* DUMP_OPEN = "[";
constexpr const char* DUMP_SEPARATOR = ",";
constexpr const char* DUMP_ELLIPSIS = "...";
constexpr const char* DUMP_CLOSE = "]";

void dump_real(OutputChannel* out, double d)
{
    // An integral real in the 32-bit range is written as that integer.
    const int32_t whole = real_to_int32_trunc(d);
    // 3.0 truncates to 3 and compares equal, so it prints as 3; 2.5 does not, and a NaN equals
    // nothing, so both go on to the general format.
    if (double(whole) == d) {
        out->print("%" PRId32, whole);
        return;
    }
    out->print("%.10g", d);  // ten significant digits: readable, and never taken for the integer form
}

void dump_array(OutputChannel* out, const ValueArray* a)
{
    out->print("%s", DUMP_OPEN);
    // A null array prints as [], like one without rows.
    const int32_t rows = a ? a->row_count : 0;
    for (int32_t r = 0; r < rows && r < VALUE_DUMP_LIMIT; ++r) {
        const ValueArrayRow& row = a->rows[r];
        out->print("%s", DUMP_OPEN);
        for (int32_t i = 0; i < row.count && i < VALUE_DUMP_LIMIT; ++i) {
            if (i > 0) out->print("%s", DUMP_SEPARATOR);
            value_dump(out, &row.items[i]);
        }
        if (row.count > VALUE_DUMP_LIMIT) out->print("%s%s", DUMP_SEPARATOR, DUMP_ELLIPSIS);
        out->print("%s", DUMP_CLOSE);
    }
    // Rows follow each other without a separator, as in [[1,2][3]], so this ellipsis has none in
    // front either.
    if (rows > VALUE_DUMP_LIMIT) out->print("%s", DUMP_ELLIPSIS);
    out->print("%s", DUMP_CLOSE);
}

}  // namespace

const char* value_cstring(const ScriptValue* value)
{
    if (!value || value_kind(value) != VALUE_STRING || !value->text) return nullptr;
    return value->text->text;
}

void value_dump(OutputChannel* out, const ScriptValue* v)
{
    if (!out || !v) return;
    // The whole kind word is compared, so a real with a marker falls to the default, although
    // value_cstring masks markers away.
    switch (v->kind) {
    case VALUE_REAL: dump_real(out, v->real); break;
    case VALUE_STRING: {
        const char* text = value_cstring(v);
        out->print("%s", text ? text : "");
        break;
    }
    case VALUE_ARRAY: dump_array(out, v->array); break;
    case VALUE_PTR: out->print("0x%016" PRIx64, v->bits); break;
    case VALUE_UNDEFINED: out->print("undefined"); break;
    case VALUE_OBJECT: out->print("object 0x%016" PRIx64, v->bits); break;
    case VALUE_INT32: out->print("%" PRId32, v->i32); break;
    case VALUE_INT64: out->print("%" PRId64, v->i64); break;
    case VALUE_BOOL: out->print("%s", v->real != 0.0 ? "true" : "false"); break;
    case VALUE_ITERATOR: out->print("iterator"); break;
    case VALUE_UNSET: out->print("unset"); break;
    default: out->print("(other)"); break;  // null, accessor references, reserved and marked kinds
    }
}
