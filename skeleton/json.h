// skeleton/json.h: the skeleton reader's own small JSON parser: a tree of nodes in document order.
//
// The grammar is JSON's with a few lenient spots the skeleton texts rely on: anything after the
// root value is ignored, every byte from 1 to 32 is white space, a string without its closing
// quote ends at the end of the text, an escape of any other byte gives that byte, and the
// escapes \u0000, lone surrogates and \u escapes without four hexadecimal digits give nothing.
// Every scan is bounded by the text's length and nesting deeper than JSON_MAX_DEPTH fails.
#pragma once
#include <cstddef>
#include <cstdint>

enum JsonType : int32_t {
    JSON_FALSE = 0,
    JSON_TRUE = 1,
    JSON_NULL = 2,
    JSON_NUMBER = 3,
    JSON_STRING = 4,
    JSON_ARRAY = 5,
    JSON_OBJECT = 6,
};

/// Arrays and objects nested deeper than this fail the parse at the opening bracket or brace.
constexpr int32_t JSON_MAX_DEPTH = 128;

struct JsonNode {
    JsonNode* next;    ///< next sibling
    JsonNode* child;   ///< first child (arrays and objects)
    int32_t type;      ///< a JsonType
    int32_t size;      ///< number of children
    char* text;        ///< strings: the decoded UTF-8 bytes, zero-terminated (owned)
    int32_t integer;   ///< numbers: the value truncated to 32 bits (INT32_MIN outside); true: 1
    float number;      ///< numbers: the value in single precision
    char* name;        ///< the member name inside an object (owned), else null
};

/// Parses `length` bytes of `text`. Answers the root or null; on failure `*error_at` (when given)
/// points at the byte where parsing stopped (at `text + length` for a text cut short).
JsonNode* json_parse(const char* text, size_t length, const char** error_at);
/// Frees the node, its siblings after it, their children, texts and names. Null does nothing.
void json_destroy(JsonNode* node);

/// The first child whose name equals `key` byte for byte, or null.
const JsonNode* json_item(const JsonNode* node, const char* key);
/// The child's text (null for a child that is not a string), or `fallback` without such a child.
const char* json_text(const JsonNode* node, const char* key, const char* fallback);
/// The child's float or integer, or `fallback` without such a child.
float json_float(const JsonNode* node, const char* key, float fallback);
int32_t json_integer(const JsonNode* node, const char* key, int32_t fallback);
