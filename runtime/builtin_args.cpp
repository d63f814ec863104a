// runtime/builtin_args.cpp: the argument readers of built-ins.
#include "runtime/builtin_args.h"

#include <cmath>
#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"

const char g_shared_empty_text[1] = "";

namespace {

// One message per reader, then the two not-a-number messages of arg_int. Each takes the
// built-in's name, the argument number from 1 and (kind messages) the kind's display name.
constexpr const char* MSG_BOOL = "%s: argument %d must be a boolean or a number, not %s";
constexpr const char* MSG_INT = "%s: argument %d must be a number (integer), not %s";
constexpr const char* MSG_UINT = "%s: argument %d must be a number (unsigned integer), not %s";
constexpr const char* MSG_INT64 = "%s: argument %d must be a number (64-bit integer), not %s";
constexpr const char* MSG_FLOAT = "%s: argument %d must be a number (float), not %s";
constexpr const char* MSG_DOUBLE = "%s: argument %d must be a number, not %s";
constexpr const char* MSG_HANDLE = "%s: argument %d must be a handle or a number, not %s";
constexpr const char* MSG_POINTER = "%s: argument %d must be a pointer, not %s";
constexpr const char* MSG_STRING = "%s: argument %d must be a string or a number, not %s";
constexpr const char* MSG_INT_NAN_TEXT = "%s: argument %d, the text \"%s\", is not a number";
constexpr const char* MSG_INT_NAN_OBJECT = "%s: argument %d, an object, does not convert to a number";

void kind_error(const char* message, const ScriptValue* v, int32_t i)
{
    runtime_error_fmt(message, g_current_function_name, int(i + 1), value_kind_name(v));
}

uint32_t real_to_uint(double d)
{
    if (d < 0) return uint32_t(real_to_int32_trunc(d));
    return uint32_t(uint64_t(real_to_int64_trunc(d)));   // low 32 bits; NaN and huge reals give 0
}

// A string counts as a number only when its text starts with an ASCII digit.
bool string_is_numeric(const ScriptValue* v)
{
    return v->text && v->text->text && v->text->text[0] >= '0' && v->text->text[0] <= '9';
}

double to_number(const ScriptValue* v)
{
    ScriptValue tmp;
    value_set_released(&tmp);
    if (value_to_number(&tmp, v) != CONVERT_DONE) return NAN;
    return tmp.real;   // ToNumber leaves a real, which owns nothing
}

// The real that a numeric reader works with, or false on a kind the numeric readers refuse.
// `nan_check` asks for arg_int's not-a-number report of texts and objects.
bool numeric_real(const ScriptValue* args, int32_t i, bool nan_check, double& out)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        out = v->real;
        return true;
    case VALUE_STRING:
        if (!string_is_numeric(v)) return false;
        out = to_number(v);
        if (nan_check && std::isnan(out))
            runtime_error_fmt(MSG_INT_NAN_TEXT, g_current_function_name, int(i + 1), v->text->text);
        return true;
    case VALUE_OBJECT:
        // An instance stands for its id, a destroyed one's too (no instance answers to it any
        // more): a game that holds instances hands them to the built-ins that take ids.
        if (object_is_instance(v->object)) {
            out = double(static_cast<const Instance*>(v->object)->id);
            return true;
        }
        out = to_number(v);
        if (nan_check && std::isnan(out)) runtime_error_fmt(MSG_INT_NAN_OBJECT, g_current_function_name, int(i + 1));
        return true;
    default:
        return false;
    }
}

// The value's text form (an object's through its own toString method, without getters or
// valueOf), written into a temporary and copied into a scratch block of the temporary's size.
const char* text_form(const ScriptValue* v)
{
    constexpr int32_t FIRST_CAPACITY = 16;
    TextBuilder text{};
    text.buffer = static_cast<char*>(mem_alloc_tracked(FIRST_CAPACITY, "argument text", __LINE__, 0));
    text.buffer[0] = '\0';
    text.capacity = FIRST_CAPACITY;
    value_append_text(&text, v);
    char* out = static_cast<char*>(scratch_alloc(size_t(text.capacity)));
    std::memcpy(out, text.buffer, size_t(text.length) + 1);
    text_builder_free(&text);
    return out;
}

}  // namespace

bool arg_bool(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_REAL: return v->real > 0.5;
    case VALUE_BOOL: return v->real != 0.0;
    case VALUE_INT32: return v->i32 > 0;
    case VALUE_INT64: return v->i64 > 0;
    case VALUE_UNDEFINED: return false;
    default: kind_error(MSG_BOOL, v, i); return false;
    }
}

int32_t arg_int(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return int32_t(uint32_t(uint64_t(v->i64)));
    default: break;
    }
    double d;
    if (!numeric_real(args, i, true, d)) {
        kind_error(MSG_INT, v, i);
        return 0;
    }
    return int32_t(uint32_t(uint64_t(real_to_int64_trunc(d))));
}

uint32_t arg_uint(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_INT32: return uint32_t(v->i32);
    case VALUE_INT64: return uint32_t(uint64_t(v->i64));
    default: break;
    }
    double d;
    if (!numeric_real(args, i, false, d)) {
        kind_error(MSG_UINT, v, i);
        return 0;
    }
    return real_to_uint(d);
}

int64_t arg_int64(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return v->i64;
    default: break;
    }
    double d;
    if (!numeric_real(args, i, false, d)) {
        kind_error(MSG_INT64, v, i);
        return 0;
    }
    return real_to_int64_trunc(d);
}

float arg_float(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_INT32: return float(v->i32);
    case VALUE_INT64: return float(double(v->i64));
    default: break;
    }
    double d;
    if (!numeric_real(args, i, false, d)) {
        kind_error(MSG_FLOAT, v, i);
        return 0.0f;
    }
    return float(d);
}

double arg_double(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_INT32: return double(v->i32);
    case VALUE_INT64: return double(v->i64);
    default: break;
    }
    double d;
    if (!numeric_real(args, i, false, d)) {
        kind_error(MSG_DOUBLE, v, i);
        return 0.0;
    }
    return d;
}

int32_t arg_handle(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_REAL: return real_to_int32_trunc(v->real);
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return int32_t(uint32_t(uint64_t(v->i64)));
    case VALUE_PTR: return int32_t(uint32_t(reinterpret_cast<uintptr_t>(v->ptr)));
    default: kind_error(MSG_HANDLE, v, i); return -1;
    }
}

// Part of the argument readers.
void* arg_pointer(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    if (value_kind(v) == VALUE_PTR) return v->ptr;
    kind_error(MSG_POINTER, v, i);
    return nullptr;
}

const char* arg_string(const ScriptValue* args, int32_t i)
{
    const ScriptValue* v = &args[i];
    switch (value_kind(v)) {
    case VALUE_STRING:
        return (v->text && v->text->text) ? v->text->text : g_shared_empty_text;
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_OBJECT:
        return text_form(v);
    default:
        kind_error(MSG_STRING, v, i);
        return g_shared_empty_text;
    }
}
