// vm/stdlib/json_object.h: the JSON standard object: parse with json-c's strict tokener, stringify through value_to_json.
//
// The mapping (vm/stdlib/json_value.h) is the program's own: parse gives undefined for null, the reals
// 1 and 0 for true and false, reals for every number; stringify writes undefined, NaN and the
// infinities as null, value arrays flat, array objects as JSON arrays of their elements (holes as
// null), other objects as objects of their enumerable properties, and an object's accessor
// properties as their accessor objects, so what it writes parses back. There is no reviver, replacer or
// indentation. A cycle throws a TypeError; nesting past JSON_DEPTH_LIMIT throws a RangeError
// in both directions.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;
struct json_object;

/// Makes the JSON object and binds it on the global object as `JSON`.
void json_object_setup();

void json_parse_native(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                       const ScriptValue* args);
void json_stringify_native(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);

/// The parse direction: a json-c node (or null) into `out` (which holds nothing to release).
void json_to_value(json_object* node, ScriptValue* out);
