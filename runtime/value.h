// runtime/value.h: ScriptValue, the 16-byte dynamically typed value, with its kinds, copy and release rules and accessors.
//
// Invariants:
// - A VALUE_STRING value holds exactly one reference to its TextObject, a VALUE_ARRAY value exactly
//   one reference to its ValueArray. Every count change, and the freeing at zero, happens on the main
//   thread, without a lock: the object-freeing thread hands the values it would release back to the
//   main thread (runtime/freeing_thread.h), and no other thread copies or releases texts or arrays.
// - An array has at most one owner value: the one that may write into it in place. The owner carries
//   VALUE_FLAG_OWNED itself, so the mark travels with the value when rows, slot storage or the operand
//   stack are moved as raw memory; copies never carry it.
// - A VALUE_PTR pointee has at most one owning value (flags bit 3); copies never own it.
// - Objects, accessor references and iterators are never owned by values: the collector manages them.
// - A zero-filled value is the real 0.0; the released form is undefined with flags and payload 0.
// - Kind tests mask the kind word with VALUE_KIND_MASK; the high byte carries markers.
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

struct TextObject;
struct ValueArray;
struct ScriptObject;
struct FunctionObject;

/// The kind of a value: the low 24 bits of its kind word.
enum ValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_RESERVED_COUNTED = 4,  ///< reserved number: counted as needing release, owns nothing
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_RESERVED_PLAIN_A = 8,  ///< reserved number: nothing to release
    VALUE_RESERVED_PLAIN_B = 9,  ///< reserved number: nothing to release
    VALUE_INT64 = 10,
    VALUE_ACCESSOR_REF = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0xFFFFFF,
};

inline constexpr uint32_t VALUE_KIND_MASK = 0xFFFFFFu;
/// Kind-word markers on reals held in data-structure containers.
inline constexpr uint32_t VALUE_MARK_MAP = 0x80000000u;   ///< the real is the id of a nested map
inline constexpr uint32_t VALUE_MARK_LIST = 0x40000000u;  ///< the real is the id of a nested list

/// Flags word: property attributes (slots and descriptors) and ownership of a pointee or an array.
enum : uint32_t {
    VALUE_FLAG_ENUMERABLE = 1u << 0,
    VALUE_FLAG_CONFIGURABLE = 1u << 1,
    VALUE_FLAG_WRITABLE = 1u << 2,
    VALUE_FLAG_OWNED = 1u << 3,  ///< on a VALUE_PTR: the value owns the pointee; on a VALUE_ARRAY: it is the array's owner
};

/// Base of every pointee a VALUE_PTR may own: releasing the owning value deletes it through this destructor.
struct ValueOwned {
    virtual ~ValueOwned() = default;
};

/// The dynamically typed value. A plain record: arrays of values are moved and cleared as raw memory.
/// Pointer payloads use all 8 payload bytes.
struct ScriptValue {
    union {
        double real;          ///< VALUE_REAL, VALUE_BOOL (0.0 or 1.0)
        int64_t i64;          ///< VALUE_INT64
        int32_t i32;          ///< VALUE_INT32 (low 4 bytes)
        uint64_t bits;        ///< the raw payload
        void* ptr;            ///< VALUE_PTR, VALUE_ITERATOR
        TextObject* text;     ///< VALUE_STRING (may be null)
        ValueArray* array;    ///< VALUE_ARRAY (may be null)
        ScriptObject* object; ///< VALUE_OBJECT
        FunctionObject* function;  ///< VALUE_ACCESSOR_REF
        ValueOwned* owned;    ///< VALUE_PTR with VALUE_FLAG_OWNED
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(ScriptValue) == 16, "ScriptValue must stay 16 bytes");
static_assert(sizeof(void*) == 8, "pointer payloads assume 64-bit pointers");

/// Sets the attribute bits of a slot's flags word and keeps its ownership mark, which belongs to
/// what the slot holds rather than to the slot.
inline void value_set_attributes(ScriptValue* v, uint32_t attributes)
{
    v->flags = (attributes & ~VALUE_FLAG_OWNED) | (v->flags & VALUE_FLAG_OWNED);
}

// ---------------------------------------------------------------------------------------------
// Kind tests and the release test

inline uint32_t value_kind(const ScriptValue* v) { return v->kind & VALUE_KIND_MASK; }
/// True for kinds 1 to 4 (markers ignored): the value owns something and must be released.
inline bool value_needs_release(const ScriptValue* v) { return ((v->kind - 1u) & 0xFFFFFCu) == 0; }

/// Releases what the value owns (string, array, owned pointer). An array's owner gives up its
/// ownership (its mark is cleared). It does not reset the value otherwise: the caller sets the
/// released form (or assigns a new content).
void value_release(ScriptValue* v);

/// Writes the released form: undefined, flags 0, payload 0.
inline void value_set_released(ScriptValue* v)
{
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

/// Discards a value: releases it when it needs release and leaves the released form.
inline void value_clear(ScriptValue* v)
{
    if (value_needs_release(v)) value_release(v);
    value_set_released(v);
}

/// Payload 0, flags 0, kind VALUE_UNSET. Releases nothing. Returns the value.
inline ScriptValue* value_init_unset(ScriptValue* v)
{
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Copy

/// Out-of-line part of value_copy: strings, arrays, objects, iterators (which pass the write
/// barrier for the objects they walk) and destinations that need release.
void value_copy_slow(ScriptValue* dst, const ScriptValue* src);

/// Kinds whose payload a copy carries as it stands (real, pointer, int32, int64, bool, iterator);
/// the other kinds without references copy as payload 0.
inline constexpr uint32_t VALUE_COPY_PAYLOAD_KINDS =
    (1u << VALUE_REAL) | (1u << VALUE_PTR) | (1u << VALUE_INT32) | (1u << VALUE_INT64) |
    (1u << VALUE_BOOL) | (1u << VALUE_ITERATOR);
inline constexpr uint32_t VALUE_COPY_SLOW_KINDS =
    (1u << VALUE_STRING) | (1u << VALUE_ARRAY) | (1u << VALUE_OBJECT) | (1u << VALUE_ITERATOR);

/// Assignment: takes the source's content (one more text or array reference; an unowned array
/// is claimed by the source), releases the destination's previous content, then writes the
/// source's kind word (markers included), flags without VALUE_FLAG_OWNED and payload.
/// Assigning a value to itself changes nothing.
inline void value_copy(ScriptValue* dst, const ScriptValue* src)
{
    if (dst == src) return;
    const uint32_t k = src->kind & VALUE_KIND_MASK;
    const uint32_t bit = k < 32 ? (1u << k) : 0u;
    if ((bit & VALUE_COPY_SLOW_KINDS) || value_needs_release(dst)) [[unlikely]] {
        value_copy_slow(dst, src);
        return;
    }
    dst->bits = (bit & VALUE_COPY_PAYLOAD_KINDS) ? src->bits : 0;
    dst->flags = src->flags & ~VALUE_FLAG_OWNED;
    dst->kind = src->kind;
}

/// Initialises `dst` (its previous content is not looked at) as a deep copy of `src`: a text with
/// one more reference, an array as a clone owned by `dst` (elements shared one level deep; the
/// source array keeps its own count), an object with the write barrier, other kinds by payload.
void value_copy_deep(ScriptValue* dst, const ScriptValue* src);

// ---------------------------------------------------------------------------------------------
// Constructors and setters

/// Initialises a string value (does not release the previous content, keeps the flags): a new
/// TextObject holding a copy of `text` (null gives a text object with no characters).
void value_make_string(ScriptValue* v, const char* text);
/// The usual way to return a text: copies `text` into a new TextObject first, then releases the
/// previous content and sets flags 0 (safe when `text` is the value's own current text).
void value_set_string(ScriptValue* v, const char* text);
/// Releases the previous content and makes the value a new string holding its own copy of the
/// given object's text; the given object is not changed.
void value_set_string_record(ScriptValue* v, const TextObject* record);
/// Initialises an object value with a new plain script object with one unset slot per
/// instance variable (does not release the previous content, keeps the flags).
void value_make_object(ScriptValue* v);
/// The same with a new function object (null payload when it cannot be made).
void value_make_object_with_hooks(ScriptValue* v);

/// Assigning setters: release the previous content, then write flags 0, the kind and the payload.
inline void value_set_real(ScriptValue* v, double d)
{
    if (value_needs_release(v)) value_release(v);
    v->real = d; v->flags = 0; v->kind = VALUE_REAL;
}
inline void value_set_bool(ScriptValue* v, bool b)
{
    if (value_needs_release(v)) value_release(v);
    v->real = b ? 1.0 : 0.0; v->flags = 0; v->kind = VALUE_BOOL;
}
inline void value_set_int32(ScriptValue* v, int32_t i)
{
    if (value_needs_release(v)) value_release(v);
    v->bits = 0; v->i32 = i; v->flags = 0; v->kind = VALUE_INT32;
}
inline void value_set_int64(ScriptValue* v, int64_t i)
{
    if (value_needs_release(v)) value_release(v);
    v->i64 = i; v->flags = 0; v->kind = VALUE_INT64;
}
inline void value_set_undefined(ScriptValue* v) { value_clear(v); }
inline void value_set_null(ScriptValue* v)
{
    if (value_needs_release(v)) value_release(v);
    v->bits = 0; v->flags = 0; v->kind = VALUE_NULL;
}
/// A pointer value that owns nothing.
inline void value_set_pointer(ScriptValue* v, void* p)
{
    if (value_needs_release(v)) value_release(v);
    v->ptr = p; v->flags = 0; v->kind = VALUE_PTR;
}
/// A pointer value that owns the pointee: releasing the value deletes it.
inline void value_set_owned_pointer(ScriptValue* v, ValueOwned* p)
{
    if (value_needs_release(v)) value_release(v);
    v->owned = p; v->flags = VALUE_FLAG_OWNED; v->kind = VALUE_PTR;
}
/// An object value (with the write barrier, as value_copy does).
void value_set_object(ScriptValue* v, ScriptObject* object);

/// Readers for native code that has already tested the kind (checked in debug builds).
inline double value_get_real(const ScriptValue* v) { assert(value_kind(v) == VALUE_REAL || value_kind(v) == VALUE_BOOL); return v->real; }
inline TextObject* value_get_text(const ScriptValue* v) { assert(value_kind(v) == VALUE_STRING); return v->text; }
inline ValueArray* value_get_array(const ScriptValue* v) { assert(value_kind(v) == VALUE_ARRAY); return v->array; }
inline ScriptObject* value_get_object(const ScriptValue* v) { assert(value_kind(v) == VALUE_OBJECT); return v->object; }

// ---------------------------------------------------------------------------------------------
// Tests

/// True for real, string, undefined, int32, int64, null and bool.
bool value_is_primitive(const ScriptValue* v);
/// Sameness used when a property is redefined: same kind, then real by IEEE equality, integers by
/// value, strings byte for byte (no text reads as empty), undefined and null always, objects by
/// pointer; every other kind is never the same.
bool value_same(const ScriptValue* a, const ScriptValue* b);

// ---------------------------------------------------------------------------------------------
// Native accessors: read a value as a C type. Misuse raises a runtime error (runtime_error_fmt);
// when that returns (errors trapped) the accessor answers its default.

bool value_as_bool(const ScriptValue* v);
int32_t value_as_int(const ScriptValue* v);
int64_t value_as_int64(const ScriptValue* v);
double value_as_real(const ScriptValue* v);
/// Pointer-sized bits of a value (the built-in that makes a pointer from any value).
int64_t value_to_pointer_bits(const ScriptValue* v);

// ---------------------------------------------------------------------------------------------
// Text parsers (locale-free): true when at least one character was read.

/// A number (> 0.5 is true), else the texts "true" / "false" without regard to case; any other
/// text fails and leaves `out` unchanged.
bool text_parse_bool(const char* text, bool* out);
bool text_to_real(const char* text, double* out);
/// Base-10 unsigned 32-bit integer as the C library reads one: leading white space and a sign
/// accepted, a minus sign negating modulo 2^32, a value beyond 32 bits saturating to 0xFFFFFFFF.
bool text_to_uint(const char* text, int32_t* out);
bool text_to_int64(const char* text, int64_t* out);

// ---------------------------------------------------------------------------------------------
// Other

/// 32-bit hash of a value used as a key of the variable maps.
uint32_t value_key_hash(const ScriptValue* v);
/// Constant display text of a value's kind.
const char* value_kind_name(const ScriptValue* v);

/// Set while an action runs relative to the instance's position.
extern uint8_t g_action_relative;
bool action_relative_get();
void action_relative_set(int32_t relative);
