// io/digest_builtins.h: the script built-ins for digests and base64 of texts.
//
// They belong to the operating-system family, whose table (system/os_builtins.cpp) registers them
// in their places among that family's names. `digest_builtins_register` registers the six text
// built-ins on their own (tools and tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ScriptValue;
struct ScriptObject;

/// Lower-case hexadecimal digests: 32 digits for MD5, 40 for SHA-1.
std::string md5_hex(const void* bytes, size_t count);
std::string sha1_hex(const void* bytes, size_t count);
/// The UTF-16 little-endian code units of a UTF-8 text (no terminator); a code point above
/// U+FFFF becomes a surrogate pair.
std::string utf8_to_utf16le(const char* text);

// One argument each; the result is a string.
void builtin_md5_string_unicode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
void builtin_md5_string_utf8(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
void builtin_sha1_string_unicode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
void builtin_sha1_string_utf8(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
/// The base64 text of the argument's UTF-8 bytes.
void builtin_base64_encode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
/// The decoded bytes as a text, which ends at the first decoded zero byte.
void builtin_base64_decode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);

/// (file name) → the lower-case hexadecimal MD5 / SHA-1 of the file's bytes: the save folder's
/// copy when there is one, else the game folder's; the empty text when neither holds it.
/// Registered by the operating-system family.
void builtin_md5_file(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);
void builtin_sha1_file(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args);

/// Registers the six built-ins above as "md5_string_unicode", "md5_string_utf8",
/// "sha1_string_unicode", "sha1_string_utf8", "base64_encode" and "base64_decode".
void digest_builtins_register();
