// runtime/value_serialise.cpp: writing and reading script values in the binary value format.
#include "runtime/value_serialise.h"

#include <cstring>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/typed_buffer.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

constexpr const char* SOURCE = "value format";
constexpr const char* MSG_TOO_DEEP_TO_WRITE = "a value nested more than %d arrays deep was saved as undefined";
constexpr const char* MSG_TRUNCATED = "saved value: the data ends inside a value";
constexpr const char* MSG_BAD_KIND = "saved value: kind word 0x%08x is not a value kind";
constexpr const char* MSG_BAD_COUNT = "saved value: an array count of %d does not fit the %lld bytes left";
constexpr const char* MSG_TOO_DEEP_TO_READ = "saved value: arrays nested more than %d deep";
/// Every element the reader meets takes at least this many bytes (a kind word, a count).
constexpr int64_t SMALLEST_ELEMENT = 4;

void write_real(TypedBuffer* b, double d)
{
    ScriptValue& s = b->scratch;
    s.real = d;
    s.flags = 0;
    s.kind = VALUE_REAL;
    b->write_typed(BUFFER_F64, &s);
}

void write_int64(TypedBuffer* b, int64_t i)
{
    ScriptValue& s = b->scratch;
    s.i64 = i;
    s.flags = 0;
    s.kind = VALUE_INT64;
    b->write_typed(BUFFER_U64, &s);
}

void write_value(const ScriptValue* v, TypedBuffer* b, int32_t depth)
{
    uint32_t kind_word = v->kind;
    if (kind_word == VALUE_ARRAY && depth >= VALUE_FORMAT_MAX_DEPTH) {
        // A self-holding array would nest for ever: the value is cut off here, readably.
        char message[128];
        std::snprintf(message, sizeof message, MSG_TOO_DEEP_TO_WRITE, VALUE_FORMAT_MAX_DEPTH);
        runtime_error(message, false);
        kind_word = VALUE_UNDEFINED;
    }
    buffer_write_int32(b, int32_t(kind_word));
    switch (kind_word) {
    case VALUE_REAL:
    case VALUE_BOOL: write_real(b, v->real); break;
    case VALUE_STRING: buffer_write_string(b, v->text ? v->text->text : nullptr); break;
    case VALUE_ARRAY: {
        // An array value without an array still carries its row count, so the reader, which
        // always reads one, stays in step.
        const ValueArray* a = v->array;
        const int32_t rows = a ? a->row_count : 0;
        buffer_write_int32(b, rows);
        for (int32_t r = 0; r < rows; ++r) {
            const ValueArrayRow& row = a->rows[r];
            buffer_write_int32(b, row.count);
            for (int32_t i = 0; i < row.count; ++i) write_value(&row.items[i], b, depth + 1);
        }
        break;
    }
    case VALUE_PTR: write_int64(b, int64_t(v->bits)); break;
    case VALUE_INT32: buffer_write_int32(b, v->i32); break;
    case VALUE_INT64: write_int64(b, v->i64); break;
    default: break;  // the kind word alone
    }
}

// The reader: false (after reporting) on anything a writer cannot have made.
class Reader {
public:
    explicit Reader(TypedBuffer* buffer) : m_buffer(buffer) {}

    bool value(ScriptValue* v, int32_t depth)
    {
        int32_t word = 0;
        if (!int32(&word)) return false;
        const uint32_t kind_word = uint32_t(word);
        const uint32_t kind = kind_word & VALUE_KIND_MASK;
        if (kind > VALUE_ITERATOR && kind != VALUE_UNSET) return refuse_kind(kind_word);
        v->bits = 0;
        v->flags &= ~VALUE_FLAG_OWNED;  // a pointer read from outside never owns what it names
        v->kind = kind_word;
        if (kind_word > VALUE_BOOL) return true;  // markers, iterators, unset: the kind word alone
        switch (kind_word) {
        case VALUE_REAL:
        case VALUE_BOOL: return element(BUFFER_F64, VALUE_REAL, [&](const ScriptValue& s) { v->real = s.real; });
        case VALUE_STRING: {
            ScriptValue& s = m_buffer->scratch;
            if (m_buffer->read_typed(BUFFER_STRING, &s) != BUFFER_OK || value_kind(&s) != VALUE_STRING) {
                value_clear(&s);
                return truncated(v);
            }
            v->text = nullptr;
            value_make_string(v, s.text ? s.text->text : nullptr);
            value_clear(&s);
            return true;
        }
        case VALUE_ARRAY: return array(v, depth);
        case VALUE_PTR:
        case VALUE_INT64: return element(BUFFER_U64, VALUE_INT64, [&](const ScriptValue& s) { v->i64 = s.i64; });
        case VALUE_INT32: return element(BUFFER_S32, VALUE_INT32, [&](const ScriptValue& s) { v->i32 = s.i32; });
        default: return true;  // undefined, object, accessor reference, null, kinds 4, 8, 9
        }
    }

private:
    template <typename Take>
    bool element(int32_t type, uint32_t read_kind, Take take)
    {
        ScriptValue& s = m_buffer->scratch;
        const bool ok = m_buffer->read_typed(type, &s) == BUFFER_OK && value_kind(&s) == read_kind;
        if (ok) take(s);
        value_clear(&s);
        if (!ok) report(MSG_TRUNCATED);
        return ok;
    }

    bool int32(int32_t* out)
    {
        return element(BUFFER_S32, VALUE_INT32, [&](const ScriptValue& s) { *out = s.i32; });
    }

    // A count of things that each take at least SMALLEST_ELEMENT bytes.
    bool count(int32_t* out)
    {
        if (!int32(out)) return false;
        const int64_t left = m_buffer->bytes_left();
        if (*out < 0 || int64_t(*out) > left / SMALLEST_ELEMENT) {
            char message[160];
            std::snprintf(message, sizeof message, MSG_BAD_COUNT, *out, static_cast<long long>(left));
            report(message);
            return false;
        }
        return true;
    }

    bool array(ScriptValue* v, int32_t depth)
    {
        v->array = nullptr;
        if (depth >= VALUE_FORMAT_MAX_DEPTH) {
            char message[96];
            std::snprintf(message, sizeof message, MSG_TOO_DEEP_TO_READ, VALUE_FORMAT_MAX_DEPTH);
            report(message);
            return false;
        }
        int32_t rows = 0;
        if (!count(&rows)) return false;
        ValueArray* a = value_array_new(v);
        v->array = a;
        if (rows == 0) return true;
        a->rows = static_cast<ValueArrayRow*>(mem_alloc_tracked(sizeof(ValueArrayRow) * size_t(rows), SOURCE, __LINE__, MEM_ZERO));
        // Rows are counted in as they are filled, so a failure leaves an array that releases cleanly.
        for (int32_t r = 0; r < rows; ++r) {
            int32_t items = 0;
            if (!count(&items)) return false;
            ValueArrayRow& row = a->rows[r];
            a->row_count = r + 1;
            if (items == 0) continue;
            row.items = static_cast<ScriptValue*>(mem_alloc_tracked(sizeof(ScriptValue) * size_t(items), SOURCE, __LINE__, MEM_ZERO));
            row.count = items;  // zero-filled items are the real 0
            for (int32_t i = 0; i < items; ++i)
                if (!value(&row.items[i], depth + 1)) return false;
        }
        return true;
    }

    bool refuse_kind(uint32_t kind_word)
    {
        char message[96];
        std::snprintf(message, sizeof message, MSG_BAD_KIND, kind_word);
        report(message);
        return false;
    }

    bool truncated(ScriptValue* v)
    {
        v->kind = VALUE_UNDEFINED;
        report(MSG_TRUNCATED);
        return false;
    }

    // Reports the first fault only: the reads that unwind after it stay silent.
    void report(const char* message)
    {
        if (m_reported) return;
        m_reported = true;
        runtime_error(message, false);
    }

    TypedBuffer* m_buffer;
    bool m_reported = false;
};

}  // namespace

void buffer_write_int32(TypedBuffer* buffer, int32_t value)
{
    ScriptValue& s = buffer->scratch;
    s.real = double(value);
    s.flags = 0;
    s.kind = VALUE_REAL;
    buffer->write_typed(BUFFER_S32, &s);
}

void value_write_to_buffer(const ScriptValue* value, TypedBuffer* buffer)
{
    if (!value || !buffer) return;
    write_value(value, buffer, 0);
}

bool value_read_from_buffer(ScriptValue* value, TypedBuffer* buffer)
{
    if (!value || !buffer) return false;
    Reader reader(buffer);
    if (reader.value(value, 0)) return true;
    // Whatever was read so far goes, and the value is left undefined.
    if (value_needs_release(value)) value_release(value);
    value->bits = 0;
    value->kind = VALUE_UNDEFINED;
    return false;
}
