// vm/stdlib/element_access.h: element access of array and argument objects: element names, reads and stores by key, and the element hooks of argument objects.
//
// Array objects and argument objects keep their elements in an element store (runtime/
// element_store.h). A property name reaches an element when every byte of it is an ASCII digit
// (leading zeros allowed; the empty name is element 0). The digits are read with an overflow
// check: a name whose value is at or past ELEMENT_LIMIT names no storable element, so a read of
// it answers nothing and a store throws the element limit's RangeError.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Whether `name` is an element name; `index` then holds its value, or ELEMENT_LIMIT for every
/// value at or past the limit.
bool element_name_index(const char* name, uint32_t* index);

/// Reads by key. A value that is not an object answers false. For an array object: an undefined
/// key reads undefined; a number key is the index (reals rounded toward zero; negative or past the
/// length, or a hole, reads undefined); a text key that is an element name reads that element the
/// same way; any other key answers false (not an element: the caller reads it as a property).
/// For any other object the key must be a text naming an own property of the object's map storage
/// (no hooks, no prototypes): found, `out` is an owned copy and the answer true; else false.
/// `out` must hold nothing that needs release; it is left alone when the answer is false.
bool array_object_get_or_get_property(const ScriptValue* array, const ScriptValue* key, ScriptValue* out);
/// Stores element `key` of an array object: the key must be a real holding a non-negative
/// integer. The value is copied in (the store grows as needed); the element keeps its attribute
/// word when it exists, else gets 7. False for anything else, and when the store was refused (at
/// or past ELEMENT_LIMIT: the RangeError is thrown).
bool array_object_set_or_put(const ScriptValue* array, const ScriptValue* key, const ScriptValue* value);

/// The get-own hook of argument objects: an element name below the element count reads that
/// argument (an owned copy); any other name reads as the standard hook reads it.
void arguments_hook_get(ScriptObject* object, ScriptValue* out, const char* name);
/// The store path of an existing own property of an argument object: an element name below the
/// element count replaces that argument (the value's flags word becomes the element's); any other
/// name is defined through the first define hook of the object's chain.
void arguments_put_by_name(ScriptObject* object, const char* name, ScriptValue* value);

/// Installs the element paths in the property engine and the argument objects' get-own hook.
void element_access_setup();

/// The element store's slot for argument `number` of an argument object, or null when the object
/// has no store or the number is not below its element count.
ScriptValue* arguments_element(ScriptObject* object, int32_t number);
