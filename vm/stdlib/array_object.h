// vm/stdlib/array_object.h: making array objects, and reading and defining their elements (what of the Array object exists so far).
//
// Not built yet (the Array object builds them): the Array constructor and prototype, and the
// Array rules for defining `length` and elements with attributes. Until the Array prototype
// exists, arrays take the Object prototype.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The Array prototype (null until the Array object is set up).
extern ScriptObject* g_array_prototype;

/// Makes an array object of length 0 whose element store has room for `capacity` elements into
/// the result (built-in signature with the capacity in the argument-count place; self, other
/// and the arguments are not used): the Array class name, the element hooks below, an own
/// `length` accessor, a `prototype` object whose `constructor` is the array, and the store.
void array_object_new(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t capacity,
                      const ScriptValue* args);
/// An array object holding copies of `n` values (texts and arrays take references), each
/// element with the attribute word 7; its store has room for at least 8 elements.
void array_object_from_values(ScriptValue* result, int32_t n, const ScriptValue* values);

/// Get-own hook of array objects: an index name reads the element (an owned copy, unset for a
/// hole or an index past the length); any other name reads as the standard hook reads it.
void array_hook_get(ScriptObject* object, ScriptValue* out, const char* name);
/// Define hook of array objects: an index name stores the element with the value's attribute
/// word (an index past the element limit throws a RangeError and is refused); any other name is
/// defined as the standard hook defines it.
int32_t array_hook_put(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag);
