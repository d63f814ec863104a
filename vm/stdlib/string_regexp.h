// vm/stdlib/string_regexp.h: the String natives that work with regular expressions, and the RegExp forms of replace and split.
//
// match and search take a RegExp argument as it is and make one from any other argument (the
// RegExp constructor with that argument); replace and split given a RegExp object hand over to
// the RegExp object's forms. Positions are bytes of the UTF-8 text.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Whether a value is a RegExp object (by its class-name text).
bool value_is_regexp(const ScriptValue* value);

void string_proto_match(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                        const ScriptValue* args);
void string_proto_search(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args);
/// replace with a RegExp pattern: `text` is this as a string value.
void string_replace_regexp(ScriptValue* result, const ScriptValue* regexp, const ScriptValue* text,
                           const ScriptValue* replacement);
/// split on a RegExp separator: `text` is this as a string value, `limit` -1 for none.
void string_split_regexp(ScriptValue* result, const ScriptValue* regexp, const ScriptValue* text, int32_t limit);
