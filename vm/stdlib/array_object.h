// vm/stdlib/array_object.h: array objects: making them, their element hooks and the store of a value under a property name.
//
// An array object is a plain object whose class-name text is the Array class name, whose
// prototype is the Array prototype, whose get-own and define-own hooks are the two below, and
// which holds an own `length` accessor (attribute word 6), a `prototype` object whose
// `constructor` is the array, and its element store (runtime/element_store.h). Element names are
// those of vm/stdlib/element_access.h.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The Array prototype (made by the Array set-up; null before it and after shut-down).
extern ScriptObject* g_array_prototype;

/// Whether the object's class-name text is the Array class name.
bool object_is_array(const ScriptObject* object);

/// Makes an array object of length 0 whose element store has room for `capacity` elements into
/// the result (built-in signature with the capacity in the argument-count place; self, other
/// and the arguments are not used). Until the Array prototype exists arrays take the Object
/// prototype.
void array_object_new(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t capacity,
                      const ScriptValue* args);
/// Stores a copy of `value` as element `index` of an array object through the element access's
/// keyed store (elements between the length and the index become undefined; an existing element
/// keeps its attribute word, a new one gets 7). False when the store refused.
bool array_object_store_element(ScriptObject* array, uint32_t index, const ScriptValue* value);
/// An array object holding copies of `n` values (texts and arrays take references), each
/// element with the attribute word 7; its store has room for at least 8 elements.
void array_object_from_values(ScriptValue* result, int32_t n, const ScriptValue* values);

/// Get-own hook of array objects: an element name reads the element (an owned copy with its
/// attribute word; unset for a hole or an index at or past the length, so the lookup goes on to
/// the prototype); any other name reads as the standard hook reads it.
void array_hook_get(ScriptObject* object, ScriptValue* out, const char* name);
/// Define-own hook of array objects: an element name defines the element with the value's
/// attribute word, refused as the standard hook refuses a change to a non-configurable property
/// (1 done; refused: 2 with the throw flag, else 0; past the element limit a RangeError is
/// thrown and the answer is 0); any other name is defined by the standard hook.
int32_t array_hook_put(ScriptObject* object, const char* name, ScriptValue* value, bool throw_flag);
/// Stores a value under a name of an array object: an element name stores the element (an
/// existing element keeps its attribute word, a new one gets 7); any other name goes to the first
/// define hook of the object's chain, without the throw flag. True when stored.
bool array_put_by_name(ScriptObject* object, const char* name, ScriptValue* value);
