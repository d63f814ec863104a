// vm/stdlib/property_descriptor.h: property descriptors in and out of script objects, and the object test of the Object natives' first argument.
//
// A descriptor is encoded as a property is stored (runtime/property_engine.h): a data
// descriptor is its value with the attribute bits in its flags word, an accessor descriptor an
// object value holding a new accessor object, and a descriptor with only attribute fields is
// undefined with those bits. A field that a descriptor object does not have counts as false.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// ToPropertyDescriptor: the fields value, enumerable, configurable, writable, get and set,
/// each present when found on the descriptor object or its prototype chain and read without
/// calling getters. 0 when `out` (which must hold nothing that needs release) holds the encoded
/// descriptor; 1 when the descriptor is not valid (not an object; get or set neither callable
/// nor undefined; get or set together with value or writable): the caller throws a TypeError.
int32_t property_descriptor_from_object(ScriptValue* out, const ScriptValue* descriptor);
/// FromPropertyDescriptor: `result` becomes undefined for an undefined or unset property,
/// otherwise a new plain object with get and set (an accessor) or value and writable (a data
/// property), then enumerable and configurable, each with the attribute word 7.
void property_to_descriptor_object(ScriptValue* result, const ScriptValue* property);
/// 0 and `out` a 16-byte copy of the value (no reference taken) for an object value; 1 for any
/// other kind: numbers and texts with a line on the debug log, undefined and null silently, any
/// other kind with a runtime error.
int32_t value_require_object(ScriptValue* out, const ScriptValue* value);
