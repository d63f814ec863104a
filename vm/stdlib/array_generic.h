// vm/stdlib/array_generic.h: what the generic Array natives do to any object: its `length` and the properties named by element indices.
//
// Each operation goes through the object's hooks and accessors as a script's own access would;
// a refused write or delete throws a TypeError. After each one the caller checks
// g_exception_pending (a getter, setter or refusal may have thrown).
#pragma once
#include <charconv>
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The decimal text of an index, as the generic natives name elements.
struct IndexName {
    char text[32];
    explicit IndexName(int64_t index) { *std::to_chars(text, text + sizeof text - 1, index).ptr = '\0'; }
};

/// `this` of a generic native: false (and the shared TypeError thrown) when there is none.
bool generic_this(ScriptObject* self);
/// `length` read through the prototype chain (getters called) and converted with the unsigned
/// integer reader.
uint32_t generic_length(ScriptObject* object);
/// Puts `length` (a real).
void generic_put_length(ScriptObject* object, double length);
/// Whether the property of an index is present on the object or its prototype chain.
bool generic_present(ScriptObject* object, int64_t index);
/// The property of an index (getters called) into `out`, which must hold nothing; unset when
/// absent (generic_get_raw) or undefined when absent (generic_get).
void generic_get_raw(ScriptObject* object, int64_t index, ScriptValue* out);
void generic_get(ScriptObject* object, int64_t index, ScriptValue* out);
/// Assigns the property of an index.
void generic_put(ScriptObject* object, int64_t index, const ScriptValue* value);
/// Deletes the property of an index through the object's delete hook, in its throwing form.
void generic_delete(ScriptObject* object, int64_t index);
