// runtime/value.cpp: the out-of-line value operations: release, slow copies, constructors, tests, accessors and text parsers.
#include "runtime/value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/hash.h"
#include "runtime/memory.h"
#include "runtime/number_text.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"

uint8_t g_action_relative = 0;

// ---------------------------------------------------------------------------------------------
// Release and copy

void value_release(ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_STRING:
        v->text = text_release(v->text);
        break;
    case VALUE_ARRAY: {
        ValueArray* a = v->array;
        if (!a) break;
        --a->ref_count;
        if (v->flags & VALUE_FLAG_OWNED) a->owned = 0;  // only the owner carries the mark
        v->flags &= ~VALUE_FLAG_OWNED;
        if (a->ref_count < 1) {
            value_array_free(a);
            v->array = nullptr;
        }
        break;
    }
    case VALUE_PTR:
        if ((v->flags & VALUE_FLAG_OWNED) && v->owned) delete v->owned;
        break;
    default:
        break;  // kind 4 owns nothing; other kinds never reach here through the release test
    }
}

namespace {

// Takes one more reference on the content of `s` (a snapshot of the value at `holder`); an array
// without an owner is claimed by the holder, which is marked as its owner.
inline void take_reference(const ScriptValue& s, const ScriptValue* holder)
{
    const uint32_t k = s.kind & VALUE_KIND_MASK;
    if (k == VALUE_STRING && s.text) {
        ++s.text->ref_count;
    } else if (k == VALUE_ARRAY && s.array) {
        ++s.array->ref_count;
        if (!s.array->owned) {
            s.array->owned = 1;
            const_cast<ScriptValue*>(holder)->flags |= VALUE_FLAG_OWNED;
        }
    }
}

inline void object_barrier(ScriptObject* object)
{
    if (object) gc_write_barrier(gc_root_top(), object);
}

// An array stored into an older holder is held at the holder's generation: the objects it holds,
// and those later stored into it, are recorded for the younger generations' collections.
inline void array_barrier(ValueArray* array)
{
    if (g_gc_enabled && array) gc_array_stored(array);
}

// An iterator stored into an older holder keeps the objects it walks, as an object would.
void iterator_barrier(const void* payload)
{
    if (!g_gc_enabled) return;
    for (const PropertyIterator* it = property_iterator_live(payload); it; it = it->nested) {
        object_barrier(it->object);
        object_barrier(it->shadow_check);
    }
}

}  // namespace

void value_copy_slow(ScriptValue* dst, const ScriptValue* src)
{
    if (dst == src) return;
    // Read the source before releasing the destination: the destination's release may free the
    // memory the source lives in (an element of the destination's own array).
    const ScriptValue s = *src;
    take_reference(s, src);
    if (value_needs_release(dst)) value_release(dst);
    const uint32_t k = s.kind & VALUE_KIND_MASK;
    switch (k) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT64:
    case VALUE_INT32:
    case VALUE_PTR:
    case VALUE_ITERATOR:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_OBJECT:
        dst->bits = s.bits;
        break;
    default:
        dst->bits = 0;
        break;
    }
    dst->flags = s.flags & ~VALUE_FLAG_OWNED;
    dst->kind = s.kind;
    if (k == VALUE_OBJECT) object_barrier(s.object);
    else if (k == VALUE_ARRAY) array_barrier(s.array);
    else if (k == VALUE_ITERATOR) iterator_barrier(s.ptr);
}

void value_copy_deep(ScriptValue* dst, const ScriptValue* src)
{
    if (dst == src) return;
    const ScriptValue s = *src;
    const uint32_t k = s.kind & VALUE_KIND_MASK;
    dst->kind = s.kind;
    dst->flags = s.flags & ~VALUE_FLAG_OWNED;
    switch (k) {
    case VALUE_STRING:
        dst->text = text_object_retain(s.text);
        break;
    case VALUE_ARRAY:
        // A fresh array owned by the destination; the source keeps its own reference.
        dst->array = value_array_clone(s.array, dst);
        array_barrier(dst->array);
        break;
    case VALUE_OBJECT:
        dst->object = s.object;
        object_barrier(s.object);
        break;
    case VALUE_ITERATOR:
        dst->bits = s.bits;
        iterator_barrier(s.ptr);
        break;
    default:
        dst->bits = s.bits;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Constructors

void value_make_string(ScriptValue* v, const char* text)
{
    v->text = text_object_create(text);
    v->kind = VALUE_STRING;
}

void value_set_string(ScriptValue* v, const char* text)
{
    // The copy is made first: `text` may be the value's own current text.
    TextObject* t = text_object_create(text);
    if (value_needs_release(v)) value_release(v);
    v->flags = 0;
    v->text = t;
    v->kind = VALUE_STRING;
}

void value_set_string_record(ScriptValue* v, const TextObject* record)
{
    value_set_string(v, record ? record->text : nullptr);
}

void value_make_object(ScriptValue* v)
{
    // One slot per instance variable, all unset, with no slot storage until one is written.
    v->object = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    v->kind = VALUE_OBJECT;
}

void value_make_object_with_hooks(ScriptValue* v)
{
    v->function = function_object_new(g_instance_variable_names.capacity, VALUE_UNSET);
    v->kind = VALUE_OBJECT;
}

void value_set_object(ScriptValue* v, ScriptObject* object)
{
    if (value_needs_release(v)) value_release(v);
    v->object = object;
    v->flags = 0;
    v->kind = VALUE_OBJECT;
    object_barrier(object);
}

// ---------------------------------------------------------------------------------------------
// Tests

bool value_is_primitive(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

bool value_same(const ScriptValue* a, const ScriptValue* b)
{
    const uint32_t k = value_kind(a);
    if (k != value_kind(b)) return false;
    switch (k) {
    case VALUE_REAL:
        return a->real == b->real;
    case VALUE_INT32:
        return a->i32 == b->i32;
    case VALUE_INT64:
        return a->i64 == b->i64;
    case VALUE_STRING: {
        const char* ta = (a->text && a->text->text) ? a->text->text : "";
        const char* tb = (b->text && b->text->text) ? b->text->text : "";
        return std::strcmp(ta, tb) == 0;
    }
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_OBJECT:
        return a->object == b->object;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Text parsers

namespace {

const char* const TEXT_TRUE = "true";
const char* const TEXT_FALSE = "false";

}  // namespace

bool text_to_real(const char* text, double* out)
{
    if (!text) return false;
    char* end = nullptr;
    const double d = text_strtod(text, &end);
    if (end == text) return false;
    *out = d;
    return true;
}

bool text_parse_bool(const char* text, bool* out)
{
    if (!text) return false;
    double d;
    if (text_to_real(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, TEXT_TRUE) == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, TEXT_FALSE) == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool text_to_uint(const char* text, int32_t* out)
{
    // The C library's unsigned conversion with a 32-bit result: leading white space and one sign
    // are accepted, a minus sign negates modulo 2^32, and a magnitude that does not fit 32 bits
    // saturates to 0xFFFFFFFF whatever the sign.
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + uint64_t(*p - '0');
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull;  // digits keep being read; the result stays saturated
        }
    }
    const uint32_t n = overflow ? 0xFFFFFFFFu : negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
    *out = int32_t(n);
    return true;
}

bool text_to_int64(const char* text, int64_t* out)
{
    if (!text) return false;
    char* end = nullptr;
    const long long n = text_strtoll(text, &end);
    if (end == text) return false;
    *out = int64_t(n);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Native accessors

namespace {

inline const char* value_text(const ScriptValue* v) { return v->text->text ? v->text->text : ""; }

// The error of an accessor that cannot read this kind. `wanted` names the C type.
void kind_error(const ScriptValue* v, const char* wanted)
{
    switch (value_kind(v)) {
    case VALUE_ARRAY:
        runtime_error_fmt("an array was used where a %s was expected", wanted);
        break;
    case VALUE_PTR:
        runtime_error_fmt("a pointer was used where a %s was expected", wanted);
        break;
    case VALUE_UNDEFINED:
        runtime_error_fmt("an undefined value was used where a %s was expected", wanted);
        break;
    case VALUE_UNSET:
        runtime_error_fmt("an unset value was used where a %s was expected", wanted);
        break;
    default:
        runtime_error_fmt("a value of kind %u (%s) was used where a %s was expected", value_kind(v),
                          value_kind_name(v), wanted);
        break;
    }
}

void text_error(const char* text, const char* wanted)
{
    runtime_error_fmt("the text \"%s\" cannot be read as a %s", text, wanted);
}

}  // namespace

bool value_as_bool(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->real > 0.5;
    case VALUE_STRING: {
        if (!v->text) return false;
        bool b = false;
        if (!text_parse_bool(value_text(v), &b)) text_error(value_text(v), "boolean");
        return b;
    }
    case VALUE_UNDEFINED:
        return false;
    case VALUE_INT32:
        return v->i32 > 0;
    case VALUE_INT64:
        return v->i64 > 0;
    default:
        kind_error(v, "boolean");
        return false;
    }
}

int32_t value_as_int(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return real_to_int32_trunc(v->real);
    case VALUE_STRING: {
        if (!v->text) return 0;
        int32_t n = 0;
        if (!text_to_uint(value_text(v), &n)) text_error(value_text(v), "integer");
        return n;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        return int32_t(uint32_t(v->bits));
    case VALUE_INT32:
        return v->i32;
    default:
        kind_error(v, "integer");
        return 0;
    }
}

int64_t value_as_int64(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return real_to_int64_trunc(v->real);
    case VALUE_STRING: {
        if (!v->text) return 0;
        int64_t n = 0;
        if (!text_to_int64(value_text(v), &n)) text_error(value_text(v), "64-bit integer");
        return n;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        return v->i64;  // pointers use all 8 payload bytes
    case VALUE_INT32:
        return v->i32;
    default:
        kind_error(v, "64-bit integer");
        return 0;
    }
}

double value_as_real(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->real;
    case VALUE_STRING: {
        if (!v->text) return 0.0;
        double d = 0.0;
        if (!text_to_real(value_text(v), &d)) text_error(value_text(v), "number");
        return d;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        return double(v->i64);
    case VALUE_INT32:
        return double(v->i32);
    default:
        kind_error(v, "number");
        return 0.0;
    }
}

int64_t value_to_pointer_bits(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return real_to_int64_trunc(v->real);
    case VALUE_STRING: {
        if (!v->text || !v->text->text) return 0;
        // Base 16 as strtoll reads it (white space, sign, optional 0x); nothing parsed gives 0.
        return int64_t(text_strtoll_base(v->text->text, nullptr, 16));
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_OBJECT:
        return v->i64;
    case VALUE_INT32:
        return v->i32;
    default:
        kind_error(v, "pointer");
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Other

uint32_t value_key_hash(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL:
        return uint32_t(real_to_int32_trunc(v->real));
    case VALUE_STRING:
        return v->text ? hash_text32(v->text->text) : 0;
    case VALUE_ARRAY:
        return v->array ? uint32_t(reinterpret_cast<uintptr_t>(v->array->rows)) : 0;
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_UNSET:
        runtime_error_fmt("an unset value was used as a key");
        return uint32_t(v->bits);
    default:
        return uint32_t(v->bits);
    }
}

const char* value_kind_name(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_RESERVED_COUNTED: return "kind4";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_OBJECT: return object_is_function(v->object) ? "method" : "object";
    case VALUE_INT32: return "int32";
    case VALUE_RESERVED_PLAIN_A: return "kind8";
    case VALUE_RESERVED_PLAIN_B: return "kind9";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR_REF: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    case VALUE_UNSET: return "unset";
    default: return "unknown";
    }
}


// The action built-ins read g_action_relative directly; nothing calls this.
bool action_relative_get() { return g_action_relative == 1; }

void action_relative_set(int32_t relative) { g_action_relative = relative == 1 ? 1 : 0; }
