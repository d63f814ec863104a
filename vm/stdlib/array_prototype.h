// vm/stdlib/array_prototype.h: the Array constructor, Array.isArray and the natives of the Array prototype.
//
// The natives come in two families. Store natives work on the element store of `this`, which
// must be an array object (anything else throws the shared TypeError): concat, indexOf,
// lastIndexOf, every, some, forEach, map, filter, reduce, reduceRight, sort, unshift and the
// one-argument push. Generic natives go through `length` and the properties named by each
// index's decimal text, so they work on any object: toString, toLocaleString, join, pop, push
// (other forms), reverse, shift, slice and splice. Index and length arguments are read with the
// game's integer readers, which report a kind they refuse (an undefined index included).
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The class-name text of the Array prototype (not the array class name: it is no array).
extern const char* const ARRAY_PROTOTYPE_CLASS_NAME;
/// The separator of join without an argument, and of toLocaleString.
extern const char* const ARRAY_DEFAULT_SEPARATOR;
/// Most elements `new Array(n)` reserves; a longer array grows as elements are stored.
inline constexpr int32_t ARRAY_RESERVE_MAX = 64;

/// Makes the Array prototype with its 21 natives, the constructor with isArray, and binds
/// `Array` on the global object; also installs the element store paths of array and argument
/// objects in the property engine and the argument objects' element hook.
void array_object_setup();

#define ARRAY_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// Array called or constructed: a new array of its arguments; one number argument is a length
/// (RangeError unless an integer from 0 to 4294967295), which gives an empty array.
ARRAY_NATIVE(array_constructor);
ARRAY_NATIVE(array_is_array);

ARRAY_NATIVE(array_proto_to_string);
ARRAY_NATIVE(array_proto_to_locale_string);
ARRAY_NATIVE(array_proto_concat);
ARRAY_NATIVE(array_proto_join);
ARRAY_NATIVE(array_proto_pop);
ARRAY_NATIVE(array_proto_push);
ARRAY_NATIVE(array_proto_reverse);
ARRAY_NATIVE(array_proto_shift);
ARRAY_NATIVE(array_proto_slice);
ARRAY_NATIVE(array_proto_sort);
ARRAY_NATIVE(array_proto_splice);
ARRAY_NATIVE(array_proto_unshift);
ARRAY_NATIVE(array_proto_index_of);
ARRAY_NATIVE(array_proto_last_index_of);
ARRAY_NATIVE(array_proto_every);
ARRAY_NATIVE(array_proto_some);
ARRAY_NATIVE(array_proto_for_each);
ARRAY_NATIVE(array_proto_map);
ARRAY_NATIVE(array_proto_filter);
ARRAY_NATIVE(array_proto_reduce);
ARRAY_NATIVE(array_proto_reduce_right);

/// The element store of `self` when it is an array object; otherwise the shared TypeError is
/// thrown and the answer is null.
ScriptObject* array_this_store(ScriptObject* self);
/// The element count of a store (its slot count, never past its allocated slots).
int32_t array_store_count(const ScriptObject* store);
