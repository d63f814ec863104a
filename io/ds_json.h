// io/ds_json.h: maps and lists as JSON and JSON as nested maps and lists.
//
// A map or list held in another container is a real carrying VALUE_MARK_MAP or VALUE_MARK_LIST;
// encoding follows these markers (objects for maps, arrays for lists) and the rest of the value
// mapping is value_to_json's. Encoding stops at a container met again inside itself, or past
// JSON_DEPTH_LIMIT levels: the encoding then gives no text. Decoding makes a new map per JSON
// object and a new list per array (marked in their holders), skips members whose value is null,
// reads numbers as reals (integers through json-c's 64-bit getters; an integer beyond 64 bits as
// the nearest real of its digits), and accepts json-c's lax grammar up to JSON_DEPTH_LIMIT levels.
// Texts pass through as bytes both ways, and NaN and the infinities are written as NaN, Infinity
// and -Infinity, which the lax grammar reads back, so what the encoder wrote decodes again.
#pragma once
#include <cstdint>
#include <string>

struct json_object;
struct DsMap;
struct DsList;
struct ScriptValue;
struct ScriptObject;
struct JsonEncodeState;

/// The key under which the decoding built-in stores a top-level array or scalar.
inline constexpr const char* JSON_DECODE_KEY = "default";

/// The encoder of a value marked as a map or list container, for value_to_json: the container as
/// an object or an array (null when the id names no container).
json_object* ds_json_encode_container(const ScriptValue* marked, JsonEncodeState* state);

/// The map as an object, members in its iteration order (keys that are not texts by their text form).
json_object* ds_map_to_json(DsMap* map, JsonEncodeState* state);
/// The list as an array.
json_object* ds_list_to_json(DsList* list, JsonEncodeState* state);

/// Under the lock: the JSON text of the map; false, with `text` unchanged, for a missing map or
/// an encoding that stopped (a cycle or too deep a nesting; or a quit request, when `state`, the
/// walk's state, asks to stop on one).
bool ds_map_to_json_text(int64_t map_index, std::string& text, JsonEncodeState* state = nullptr);

/// Under the lock: a new map filled from the object; its id.
int32_t json_object_to_map(json_object* object);
/// Adds each member of the object whose value is not null, unless an equal key is present.
void json_object_fill_map(json_object* object, DsMap* map);
/// Under the lock: a new list filled from the array (the node, or its member `key` when given).
int32_t json_array_to_list(json_object* node, const char* key);
/// Appends each element (null as undefined) of the array (the node, or its member `key`).
void json_array_fill_list(json_object* node, const char* key, DsList* list);

/// Parses with the lax grammar. A parse error gives −1. A negative index makes a new map and
/// returns its id; otherwise the members are added to that map (when it exists) and −1 returned.
int32_t json_parse_to_map(const char* text, int64_t map_index);
/// The same for the array member named `key` when it has at least one element (else −1): a new
/// list for a negative index (its id), or the elements appended to that list (when it exists).
int32_t json_parse_to_list(const char* text, const char* key, int64_t list_index);

/// (map id) → its JSON text; the empty text for a missing map, or with one debug line when the
/// encoding stopped.
void builtin_json_encode(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
/// (text) → id of a new map, or −1. An object maps directly; a top-level array or scalar is put
/// under JSON_DECODE_KEY. A number argument is decoded from its text; other kinds give −1.
void builtin_json_decode(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
