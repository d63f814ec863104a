// vm/stdlib/regexp_object.h: the RegExp standard object over PCRE, and the regular-expression forms of the String natives.
//
// Patterns are compiled 8-bit without UTF-8 mode with PCRE_JAVASCRIPT_COMPAT: they match bytes of
// the UTF-8 text, a dot or a class matches one byte, the i flag folds ASCII letters only, and
// every position (lastIndex, a match's index, the offsets passed to replacement functions) is a
// byte offset. Match vectors are sized from the pattern's group count, so any number of groups
// works. Departures from the standard: exec writes lastIndex also when not global, test never
// writes it; a group below the highest one that took part but did not take part itself reads as
// the empty text; `$0` in a template is the whole match and `$nn` is read as two digits only when
// there are at least ten groups; a global replace replaces at most REGEXP_REPLACE_LIMIT matches;
// PCRE's compile error texts are the SyntaxError messages.
#pragma once
#include <cstdint>
#include <vector>

struct ScriptObject;
struct ScriptValue;

/// The class-name text of RegExp objects and of the prototype (the name `RegExp` is bound under).
extern const char* const REGEXP_CLASS_NAME;
/// The RegExp prototype (null until the set-up, and after shut-down).
extern ScriptObject* g_regexp_prototype;
/// The most matches a global replace replaces (later ones are found and left as they are).
inline constexpr int32_t REGEXP_REPLACE_LIMIT = 100;

/// Makes the prototype with toString, exec and test, the constructor, and binds `RegExp`.
void regexp_object_setup();

#define REGEXP_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
/// RegExp called as a function: the same as through `new`.
REGEXP_NATIVE(regexp_call);
REGEXP_NATIVE(regexp_construct);
REGEXP_NATIVE(regexp_proto_to_string);
REGEXP_NATIVE(regexp_proto_exec);
REGEXP_NATIVE(regexp_proto_test);
#undef REGEXP_NATIVE

/// Whether the object carries the RegExp class name.
bool object_is_regexp(const ScriptObject* object);

/// Searches from byte `start` (one unanchored search). On a match, `vector` holds the pairs,
/// `count` the number of pairs filled (1 + the highest group that took part), lastIndex is put
/// to the match's end (throwing form), and the end is answered; otherwise lastIndex is put to 0
/// and -1 is answered. A PCRE error other than no-match is logged and counts as no match.
int32_t regexp_match_from(ScriptObject* regexp, const char* subject, int32_t length, std::vector<int>& vector,
                          int32_t* count, int32_t start);

// ---- The forms the String natives hand over ------------------------------------------------

/// String.prototype.search with a RegExp: the byte offset of the first match from 0, or -1;
/// lastIndex is neither read nor written.
int32_t regexp_search(ScriptObject* regexp, const ScriptValue* text);
/// String.prototype.replace with a RegExp: `text` is the subject as a string value;
/// `replacement` a function or anything converted to a template text.
void regexp_replace(ScriptValue* result, ScriptObject* regexp, const ScriptValue* text, const ScriptValue* replacement);
/// String.prototype.split with a RegExp separator: `limit` -1 for none.
void regexp_split(ScriptValue* result, ScriptObject* regexp, const ScriptValue* text, int64_t limit);
