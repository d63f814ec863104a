// skeleton/json.cpp: the skeleton reader's JSON parser (recursive descent, bounded scans).
#include "skeleton/json.h"

#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/memory.h"

namespace {

// Turns JSON text into a tree of nodes and looks values up in it by key. Each parsing step takes a
// position and returns the one after what it read, or null once fail has noted where it stopped;
// that null travels up unchanged to json_parse, which frees the partial tree. Containers hold
// their children as a linked list, and nodes own their name and text. The lookups return pointers
// into the tree, valid until json_destroy.
struct Parser {
    const char* begin;
    const char* end;
    const char* error_at;
};

JsonNode* new_node()
{
    // The zero fill matters: destroying and searching rely on null links, names and texts, and
    // false and null leave their integer at 0.
    return static_cast<JsonNode*>(mem_alloc_tracked(sizeof(JsonNode), "skeleton json", __LINE__, MEM_ZERO));
}

// Treats bytes 1 to 32 as space. A zero byte stops the scan, and so do bytes from 128 up, thanks
// to the unsigned cast.
const char* skip_space(const char* p, const char* end)
{
    while (p < end && static_cast<unsigned char>(*p) >= 1 && static_cast<unsigned char>(*p) <= 32) ++p;
    return p;
}

// Returns null so that callers can fail in one statement. Callers that receive a null pass it on
// without calling this again, which keeps the innermost position.
const char* fail(Parser& parser, const char* at)
{
    parser.error_at = at;
    return nullptr;
}

const char* parse_value(Parser& parser, JsonNode* node, const char* p, int32_t depth);

const char* parse_number(Parser& parser, JsonNode* node, const char* p)
{
    const char* const start = p;
    const char* const end = parser.end;
    double sign = 1.0;
    if (p < end && *p == '-') {
        sign = -1.0;
        ++p;
    }
    const char* const digits = p;
    double n = 0.0;
    while (p < end && *p >= '0' && *p <= '9') n = n * 10.0 + (*p++ - '0');
    if (p < end && *p == '.') {
        ++p;
        double fraction = 0.0;
        double scale = 1.0;
        while (p < end && *p >= '0' && *p <= '9') {
            fraction = fraction * 10.0 + (*p++ - '0');
            scale *= 10.0;
        }
        // Dividing once by the scale, as in 25 / 100 for ".25", avoids adding up a rounding error
        // per digit.
        n += fraction / scale;
    }
    // A lone minus sign or point is no number.
    if (p == digits || (p == digits + 1 && *digits == '.')) return fail(parser, start);
    n *= sign;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        double exponent = 0.0;
        while (p < end && *p >= '0' && *p <= '9') {
            // Beyond a few hundred the result is already zero or infinite: stop growing.
            if (exponent < 100000.0) exponent = exponent * 10.0 + (*p - '0');
            ++p;
        }
        // An exponent without digits stays 0 and multiplies by 1. Negative ones divide by the
        // positive power, so "-12.5e1" gives -125 and "5e-1" gives 5 / 10.
        const double power = std::pow(10.0, exponent);
        n = negative ? n / power : n * power;
    }
    node->type = JSON_NUMBER;
    // Converted from the double, not from the float below, which cannot hold every integer above
    // 16777216.
    node->integer = real_to_int32_trunc(n);
    node->number = static_cast<float>(n);
    return p;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p (all before `end`), or -1.
int32_t read_hex4(const char* p, const char* end)
{
    if (end - p < 4) return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0) return -1;
        value = value << 4 | d;
    }
    // Four digits reach at most 0xFFFF, so a valid result cannot be mistaken for -1.
    return value;
}

// Writes one to four bytes without a bounds check; the caller provides the room. 0x20AC becomes E2
// 82 AC.
char* put_utf8(char* out, uint32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | c >> 18);
        *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes the string starting at the opening quote `p` into a new block at `*out`; answers the
// position after the closing quote (the end of the text when it is missing).
const char* parse_string(Parser& parser, char** out, const char* p)
{
    if (p >= parser.end || *p != '"') return fail(parser, p);
    const char* const body = ++p;
    const char* const end = parser.end;
    // First pass: the closing quote (a backslash skips the byte after it). Every escape decodes
    // to no more bytes than it takes, so the body's length bounds the decoded text.
    while (p < end && *p != '"') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
    const char* const close = p < end ? p : end;
    // Allocated at the undecoded length plus the terminator, so the second pass needs no bounds
    // checks when writing.
    char* text = static_cast<char*>(mem_alloc_tracked(static_cast<size_t>(close - body) + 1, "skeleton json", __LINE__, 0));
    char* w = text;
    for (const char* r = body; r < close;) {
        if (*r != '\\') {
            *w++ = *r++;
            continue;
        }
        if (++r >= close) break;  // a backslash as the last byte of a cut text
        const char e = *r++;
        switch (e) {
        case 'b': *w++ = '\b'; break;
        case 'f': *w++ = '\f'; break;
        case 'n': *w++ = '\n'; break;
        case 'r': *w++ = '\r'; break;
        case 't': *w++ = '\t'; break;
        case 'u': {
            // Bounded by the closing quote, not the end of the text, so a short escape cannot take
            // digits from beyond the string.
            const int32_t c = read_hex4(r, close);
            if (c < 0) {
                // Too few or wrong digits: nothing, and the digits that are there are skipped.
                r += (close - r < 4) ? close - r : 4;
                break;
            }
            r += 4;
            // A zero would end the C string early, and a low surrogate without its high half is no
            // character; both are dropped.
            if (c == 0 || (c >= 0xDC00 && c <= 0xDFFF)) break;
            if (c >= 0xD800 && c <= 0xDBFF) {
                const int32_t low = (close - r >= 6 && r[0] == '\\' && r[1] == 'u') ? read_hex4(r + 2, close) : -1;
                // Without a matching low half only the high one is dropped. The position has not
                // moved past what follows, so that is decoded in its own right.
                if (low < 0xDC00 || low > 0xDFFF) break;
                r += 6;
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                w = put_utf8(w, 0x10000 + (static_cast<uint32_t>(c & 0x3FF) << 10 | static_cast<uint32_t>(low & 0x3FF)));
                break;
            }
            w = put_utf8(w, static_cast<uint32_t>(c));
            break;
        }
        // Covers the quote, backslash and slash, which stand for themselves; an unknown escape
        // likewise keeps its letter.
        default: *w++ = e; break;
        }
    }
    *w = 0;
    *out = text;
    return close < end ? close + 1 : end;
}

// The children of an array (`close` ']') or object (`close` '}'), after the opening byte.
const char* parse_children(Parser& parser, JsonNode* node, const char* p, int32_t depth, char close)
{
    const bool object = close == '}';
    node->type = object ? JSON_OBJECT : JSON_ARRAY;
    // The root has depth 0, so JSON_MAX_DEPTH containers may nest; the limit bounds the recursion
    // here and in json_destroy. The error position p - 1 is the opening bracket.
    if (depth >= JSON_MAX_DEPTH) return fail(parser, p - 1);
    p = skip_space(p, parser.end);
    if (p < parser.end && *p == close) return p + 1;
    JsonNode* last = nullptr;
    for (;;) {
        JsonNode* child = new_node();
        // Linked in before its content is parsed, so that a failure further on still lets
        // json_parse free it through the root.
        if (last) last->next = child;
        else node->child = child;
        last = child;
        node->size++;
        if (object) {
            p = parse_string(parser, &child->name, skip_space(p, parser.end));
            if (!p) return nullptr;
            p = skip_space(p, parser.end);
            if (p >= parser.end || *p != ':') return fail(parser, p);
            ++p;
        }
        p = parse_value(parser, child, skip_space(p, parser.end), depth + 1);
        if (!p) return nullptr;
        p = skip_space(p, parser.end);
        // After a comma another child must follow: "[1,]" fails at the bracket, because the empty
        // case is checked only once, before the loop.
        if (p < parser.end && *p == ',') {
            ++p;
            continue;
        }
        if (p < parser.end && *p == close) return p + 1;
        return fail(parser, p);
    }
}

bool literal(const char* p, const char* end, const char* word)
{
    const size_t n = std::strlen(word);
    // The length is compared first, so memcmp does not read past the end of the text.
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

const char* parse_value(Parser& parser, JsonNode* node, const char* p, int32_t depth)
{
    if (p >= parser.end) return fail(parser, p);
    switch (*p) {
    case '"':
        node->type = JSON_STRING;
        return parse_string(parser, &node->text, p);
    case '[': return parse_children(parser, node, p + 1, depth, ']');
    case '{': return parse_children(parser, node, p + 1, depth, '}');
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        return parse_number(parser, node, p);
    default: break;
    }
    if (literal(p, parser.end, "false")) {
        node->type = JSON_FALSE;
        return p + 5;
    }
    if (literal(p, parser.end, "null")) {
        node->type = JSON_NULL;
        return p + 4;
    }
    if (literal(p, parser.end, "true")) {
        node->type = JSON_TRUE;
        // Lets json_integer read true as 1; number stays 0, so json_float gives 0 for it.
        node->integer = 1;
        return p + 4;
    }
    return fail(parser, p);
}

}  // namespace

// The length bounds the scan, so the text needs no terminating zero. On failure the error position
// points into the caller's text; error_at itself may be null.
JsonNode* json_parse(const char* text, size_t length, const char** error_at)
{
    Parser parser{text, text + length, nullptr};
    JsonNode* root = new_node();
    if (!parse_value(parser, root, skip_space(text, parser.end), 0)) {
        json_destroy(root);
        if (error_at) *error_at = parser.error_at;
        return nullptr;
    }
    if (error_at) *error_at = nullptr;
    return root;
}

// Recurses into children but loops over siblings, so a long array costs no stack. It also frees
// the siblings after the given node, so pass the root.
void json_destroy(JsonNode* node)
{
    while (node) {
        JsonNode* const next = node->next;
        json_destroy(node->child);
        mem_free(node->text);
        mem_free(node->name);
        mem_free(node);
        node = next;
    }
}

const JsonNode* json_item(const JsonNode* node, const char* key)
{
    if (!node) return nullptr;
    for (const JsonNode* c = node->child; c; c = c->next) {
        // Array elements have no name, so a null key finds the first of them; a named child never
        // matches a null key.
        if (!c->name || !key) {
            if (!c->name && !key) return c;
            continue;
        }
        // Case-sensitive, and the first of duplicate keys wins.
        if (std::strcmp(c->name, key) == 0) return c;
    }
    return nullptr;
}

const char* json_text(const JsonNode* node, const char* key, const char* fallback)
{
    const JsonNode* c = json_item(node, key);
    // The fallback covers only a missing key. A key present with a number or null as its value
    // returns a null text.
    return c ? c->text : fallback;
}

float json_float(const JsonNode* node, const char* key, float fallback)
{
    const JsonNode* c = json_item(node, key);
    // A string or container under the key gives 0, not the fallback.
    return c ? c->number : fallback;
}

int32_t json_integer(const JsonNode* node, const char* key, int32_t fallback)
{
    const JsonNode* c = json_item(node, key);
    return c ? c->integer : fallback;
}
