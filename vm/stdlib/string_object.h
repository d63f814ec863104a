// vm/stdlib/string_object.h: String objects, the String constructor and the natives of the String prototype.
//
// A String object is a plain object whose class-name text is the String class name. It stores
// two own properties: its text under PRIMITIVE_VALUE_PROPERTY and `length`, the number of UTF-16
// units of the text, both with the attribute word 0. Its get-own hook answers every index below
// the length with the character there (charAt, attribute word 1: enumerable only), made on
// demand from the text's UTF-16 units, which the text object keeps once worked out; the property
// iterator lists those indices too. So wrapping a text (ToObject, every method call on a
// primitive text) costs the same for any length of text.
//
// The natives convert `this` with ToString first (a `this` that cannot become a text throws the
// shared TypeError), read a missing argument as undefined, and count positions in UTF-16 units,
// except replace (code points, reported as byte offsets), split and localeCompare (bytes).
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;
struct TextObject;

/// The class-name text of String objects (the name `String` is bound under) and of the String
/// prototype (its own: the prototype is no String object).
extern const char* const STRING_CLASS_NAME;
extern const char* const STRING_PROTOTYPE_CLASS_NAME;
/// The String prototype (null until the String set-up, and after shut-down).
extern ScriptObject* g_string_prototype;

/// Makes the String prototype with its natives, the constructor with fromCharCode, and binds
/// `String` on the global object.
void string_object_setup();

/// A new String object holding the text of a string value (its text object is shared).
ScriptObject* string_object_new(const ScriptValue* string);
/// The get-own hook of String objects.
void string_hook_get(ScriptObject* object, ScriptValue* out, const char* name);
/// For the property iterator: how many index properties a String object has (0 for any other
/// object), and the name of one.
int32_t string_index_count(ScriptObject* object);

#define STRING_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// String called as a function: the empty text without an argument, else ToString of it.
STRING_NATIVE(string_call);
/// new String(value): a String object of ToString of the argument (the empty text without one).
STRING_NATIVE(string_construct);
/// String.fromCharCode(units...): each argument through ToNumber to a 16-bit unit (NaN and the
/// infinities give 0); a unit 0 ends the text.
STRING_NATIVE(string_from_char_code);

STRING_NATIVE(string_proto_to_string);
STRING_NATIVE(string_proto_char_at);
STRING_NATIVE(string_proto_char_code_at);
STRING_NATIVE(string_proto_concat);
STRING_NATIVE(string_proto_index_of);
STRING_NATIVE(string_proto_last_index_of);
STRING_NATIVE(string_proto_locale_compare);
STRING_NATIVE(string_proto_replace);
STRING_NATIVE(string_proto_slice);
STRING_NATIVE(string_proto_split);
STRING_NATIVE(string_proto_substring);
STRING_NATIVE(string_proto_to_lower_case);
STRING_NATIVE(string_proto_to_upper_case);
STRING_NATIVE(string_proto_trim);
