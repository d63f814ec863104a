// vm/stdlib/native_function.h: the recipe of every function object the standard library makes, plain objects, accessors, and the callability and instance-of tests.
#pragma once
#include <cstdint>

#include "runtime/function_object.h"

struct ScriptObject;
struct ScriptValue;

/// A native function object: prototype the Function prototype (write barrier), flags bit 0,
/// the Function class name, the standard property hooks, `native` as its function, the
/// instance-of hook function_has_instance and an own `length` with attribute word 0. When
/// constructible its construct hook is construct_plain_object; otherwise it has none.
FunctionObject* native_function_object_new(NativeFunction native, int32_t length, bool constructible);
/// native_function_object_new for the built-in at `index` of the built-in table: its function,
/// its registered argument count as `length`, the argument slots it reads (so every call pads
/// what it reads) and its table name as the name it answers to; null for an index outside the
/// table.
FunctionObject* builtin_function_object_new(int32_t index);
/// A plain object: the Object prototype (write barrier), flags bit 0, the Object class name,
/// the standard hooks, map storage sized to the instance-variable table.
ScriptObject* plain_object_new();
/// Construct hook of natives made constructible: the result becomes a new plain object.
void construct_plain_object(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
/// `out` becomes a new function object with the Function prototype, flags bit 0, the Function
/// class name and the standard hooks (no function to run).
void function_class_object_new(ScriptValue* out);
/// An accessor object (two slots) whose getter and setter are native function objects
/// wrapping the two natives (`length` 0), stored as accessor references; a null native leaves
/// its slot unset.
ScriptObject* accessor_object_new(NativeFunction getter, NativeFunction setter);

/// The instance-of hook of every function object: 0 the value is not an object or the
/// function's `prototype` object is not on its prototype chain; 1 it is; 2 the `prototype`
/// property does not hold an object (the caller throws the TypeError).
int32_t function_has_instance(ScriptObject* function, const ScriptValue* value);
/// True only for an object value holding a function object. The standard kinds and unset give
/// false; any other kind (arrays, pointers, accessor references, iterators) is a runtime error
/// naming the kind, then false.
bool value_is_callable(const ScriptValue* value);

/// Keeps a standard-library object alive for the whole game: it joins the oldest generation
/// and that generation's remembered set, as the global object does, and `global` (the
/// variable that names it) is cleared when the collector releases every object at shut-down.
void stdlib_object_keep(ScriptObject** global);
