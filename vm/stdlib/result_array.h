// vm/stdlib/result_array.h: the array objects that RegExp and JSON natives hand back (match results, split pieces, parsed JSON arrays).
//
// The arrays are the Array object's own (array_object_new: the Array prototype, the `length`
// accessor, an element store); these helpers fill and read their element stores directly.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// `out` becomes a new array object with room for `capacity` elements and length 0.
void result_array_new(ScriptValue* out, int32_t capacity);
/// Stores a copy of `value` as element `index` with the attribute word `attributes` (elements
/// between the length and the index become undefined). False for a negative index and when the
/// store refused.
bool result_array_put(ScriptObject* array, int32_t index, const ScriptValue* value, uint32_t attributes);
/// The element count (the element store's length), 0 for an object without a store.
int32_t result_array_length(ScriptObject* array);
/// Element i (no copy), or null past the length.
const ScriptValue* result_array_element(ScriptObject* array, int32_t i);
