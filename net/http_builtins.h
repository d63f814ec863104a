// net/http_builtins.h: the script functions that start HTTP requests, and the maps their results
// and progress arrive in (other event 62, the map's "id" naming the request).
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Puts the five built-ins in the places the file family keeps for them (http_get,
/// http_get_file, http_post_string, http_request, http_empty_text); the family must be
/// registered first.
void http_builtins_register();

/// url → request id, or -1 for a URL that does not begin with http:// or https://.
void builtin_http_get(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
/// url, file name (in the save folder) → request id or -1; the response is written to the file.
void builtin_http_get_file(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);
/// url, body text → request id or -1.
void builtin_http_post_string(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
/// url, method, header map, body (a text, or a buffer: one with data is sent, an empty one
/// receives the response) → request id or -1.
void builtin_http_request(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                          const ScriptValue* args);
/// → the empty text.
void builtin_http_empty_text(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
