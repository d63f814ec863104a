// vm/stdlib/json_value.h: script values to json-c trees and json-c scalars to script values.
//
// The mapping is the program's own: undefined is written as null and null is read back as
// undefined; true and false are read as the reals 1 and 0; every JSON number is read as a real
// (integers through json-c's 64-bit reader); int32 and int64 values are written as whole JSON
// integers; a value array is written as one flat JSON array of all its rows; NaN and the
// infinities are written as json-c writes them (NaN, Infinity, -Infinity) unless the walk asks for
// null. Objects go through the encoder the JSON object installs (g_json_object_encoder).
//
// A seam toward the data-structure containers: a real carrying the map or list marker goes to
// g_json_container_encoder, which the containers install; until they do it is written as null.
#pragma once
#include <cstdint>
#include <vector>

struct ScriptValue;
struct json_object;

/// Deepest nesting of arrays and objects written or read; past it the conversion stops.
inline constexpr int32_t JSON_DEPTH_LIMIT = 512;

/// The walk of one value_to_json call: the nesting depth, the objects and arrays being written
/// (for cycle tests), and the stop flag an encoder sets after it raised an error (every level
/// then returns at once; the partial tree is the caller's to free).
struct JsonEncodeState {
    int32_t depth = 0;
    std::vector<const void*> path;
    bool stopped = false;
    bool too_deep = false;  ///< set when the depth limit stopped the walk
    bool array_cycle = false;  ///< set when a value array holding itself stopped the walk
    /// Set by a caller whose text goes back to the running code (not into a file): a quit
    /// request then stops a walk of millions of values.
    bool stop_on_quit = false;
    bool quit = false;      ///< set when a quit request stopped the walk
    int64_t values = 0;     ///< values written so far
    /// Set by JSON.stringify: NaN and the infinities are written as null, as its reader (and every
    /// other strict JSON reader) refuses them. The containers' encoders leave it clear: their lax
    /// reader takes NaN, Infinity and -Infinity back, so those values keep their meaning.
    bool non_finite_as_null = false;
};

/// Writes an object value (kind VALUE_OBJECT) as a new json-c node; installed by the standard
/// library. While null, objects are written as null.
using JsonObjectEncoder = json_object* (*)(const ScriptValue* object_value, JsonEncodeState* state);
extern JsonObjectEncoder g_json_object_encoder;

/// Writes a real carrying the map or list marker as the container it names (a new node, or null
/// for an id outside the tables). While null, marked reals are written as null.
using JsonContainerEncoder = json_object* (*)(const ScriptValue* marked, JsonEncodeState* state);
extern JsonContainerEncoder g_json_container_encoder;

/// A new json-c node for the value, or null (json-c's NULL, written as null).
json_object* value_to_json(const ScriptValue* value, JsonEncodeState* state);
/// Reads a null, boolean, double, int or string node (or a null pointer) into `out`, which must
/// hold nothing to release; object and array nodes leave `out` unchanged.
void json_scalar_to_value(json_object* node, ScriptValue* out);
