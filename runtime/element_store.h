// runtime/element_store.h: the element storage of array and argument objects and the array `length`.
//
// An array object (or argument object) keeps its elements in an element store: a plain object
// with a flat slot array whose slot count is the length and whose capacity is the number of
// elements allocated. The store hangs in the owner's internal property ELEMENT_STORE_PROPERTY
// (a name beginning with two square brackets, so for-in never lists it). An element stored by
// index gets the attribute word 7, as an assigned property does (enumerable, so for-in and
// Object.keys list it), and an existing element keeps its word; a hole is an unset slot, a
// deleted element undefined.
//
// No store grows past ELEMENT_LIMIT elements: an index at or past the limit, or a length above
// it, throws a RangeError instead of allocating. Negative indices are refused.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Most elements a store may hold.
inline constexpr uint32_t ELEMENT_LIMIT = 1u << 24;
/// Name of the internal property that holds the element store.
extern const char* const ELEMENT_STORE_PROPERTY;
/// The RangeError message of an index or length past the limit.
extern const char* const ELEMENT_MSG_LIMIT;

/// The variable id of ELEMENT_STORE_PROPERTY (registered when new; cached until the name
/// tables change).
int32_t element_store_slot_id();
/// The element store of an object, or null when it has none.
ScriptObject* object_element_store(ScriptObject* object);
/// Hangs `store` in the object's element-store property (an object value, flags 0).
void object_element_store_set(ScriptObject* object, ScriptObject* store);
/// A new element store: a plain object with `capacity` flat slots, every slot unset, length 0.
/// It takes no named properties (flags bit 0 clear).
ScriptObject* element_store_new(int32_t capacity);
/// Resizes a store's flat slots to `capacity` elements; new slots are unset. Elements past the
/// new capacity must already be released; the slot count is the caller's.
void store_resize(ScriptObject* store, int32_t capacity);

/// Reads a digit-only name as an element index: true when the name is not empty, holds only
/// ASCII digits and its value is below 2^32 - 1 (checked as it is read, so a long name never
/// wraps around); `index` then holds the value.
bool element_index_from_name(const char* name, uint32_t* index);

/// Native getter of an array's `length` (built-in signature, self the array): the result
/// becomes the real value of the store's slot count; 0 for an object that is not an array or
/// has no store.
void array_object_length(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
/// Native setter of an array's `length`: argument 0 as an unsigned 32-bit integer becomes the
/// length; elements past it are released, new ones read undefined. A length above the limit
/// throws a RangeError and changes nothing.
void array_object_length_set(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
/// Stores element `index` of a store (capacity grows by half, or to index + 1; holes below the
/// index become undefined; a new element gets the attribute word 7, an existing one keeps its
/// word). A negative index is refused
/// (false); an index at or past the limit throws a RangeError (false). True when stored.
bool array_object_put_index(ScriptObject* store, int64_t index, const ScriptValue* value);
