// tests/skeleton/json_test.cpp: the skeleton JSON parser against python3's json on a corpus, and
// its own lenient spots, limits and bounded scans as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/json.h"
#include "tests/support/python_run.h"

namespace {

// Null and the empty string both give an empty result. The bytes are read as unsigned, because a
// negative char would index before the digit table: 0xC3 becomes c3.
std::string hex(const char* bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); p && *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

// One token per line: o<size>/a<size> for containers, k<hex> for member names, s<hex> for
// strings, n<float bits> <integer> for numbers, t, f, z for the literals.
void dump(const JsonNode* node, std::string& out)
{
    char line[64];
    switch (node->type) {
    case JSON_OBJECT:
    case JSON_ARRAY:
        // The stored size is printed next to the children actually linked, so a count that
        // disagrees with the list shows up against python3.
        out += (node->type == JSON_OBJECT ? "o" : "a") + std::to_string(node->size) + "\n";
        for (const JsonNode* c = node->child; c; c = c->next) {
            if (node->type == JSON_OBJECT) out += "k" + hex(c->name) + "\n";
            dump(c, out);
        }
        break;
    case JSON_STRING: out += "s" + hex(node->text) + "\n"; break;
    case JSON_NUMBER: {
        uint32_t bits;
        // Comparing bits instead of values keeps 0 and -0.0 apart (00000000 and 80000000) and
        // allows no rounding difference.
        std::memcpy(&bits, &node->number, 4);
        std::snprintf(line, sizeof line, "n%08x %d\n", bits, node->integer);
        out += line;
        break;
    }
    case JSON_TRUE: out += "t\n"; break;
    case JSON_FALSE: out += "f\n"; break;
    default: out += "z\n"; break;
    }
}

std::string dump(const JsonNode* node)
{
    std::string out;
    dump(node, out);
    return out;
}

// The parser gets a pointer and a length. error_at points into text, so the string must outlive
// any use of it.
JsonNode* parse(const std::string& text, const char** error_at = nullptr)
{
    return json_parse(text.data(), text.size(), error_at);
}

// python3 decodes the root value after leading white space (ignoring what follows) and prints
// the same dump (members in document order, repeated names kept); lone surrogates and U+0000 are dropped there as our parser drops them.
const char* const PYTHON_DUMP = R"PY(
import json, struct, sys
def f32(x):
    try:
        return struct.unpack('<I', struct.pack('<f', x))[0]
    except OverflowError:
        return 0x7f800000 if x > 0 else 0xff800000
def i32(x):
    return int(x) if -2147483649.0 < x < 2147483648.0 else -2147483648
def text(s):
    return s.replace('\x00', '').encode('utf-8', 'ignore').hex()
class Members(list):
    pass
def dump(v, out):
    if isinstance(v, Members):
        out.append('o%d' % len(v))
        for k, x in v:
            out.append('k' + text(k)); dump(x, out)
    elif isinstance(v, list):
        out.append('a%d' % len(v))
        for x in v: dump(x, out)
    elif isinstance(v, str): out.append('s' + text(v))
    elif v is True: out.append('t')
    elif v is False: out.append('f')
    elif v is None: out.append('z')
    else: out.append('n%08x %d' % (f32(float(v)), i32(float(v))))
for path in sys.argv[1:]:
    doc = open(path, 'rb').read().decode('utf-8').lstrip(' \t\r\n')
    value, _ = json.JSONDecoder(object_pairs_hook=Members).raw_decode(doc)
    out = []
    dump(value, out)
    print('\n'.join(out))
    print('=')
)PY";

TEST(SkeletonJson, AgreesWithPython)
{
    const std::vector<std::string> corpus = {
        R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})",
        "  \n\t [1, 2 , 3 ]   trailing garbage",
        R"([1.5e2, -0.25, 0, -0.0, 3.25E-2, 1e+3, 2147483647, -2147483648, 123456789, 0.1, 1e38, 1e-38])",
        R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac\u0041", "\ud83d\ude00", "a\udc00b", "x\ud83dy", "\u0000z"])",
        R"({"nested": [[[[{"deep": [[]]}]]]], "empty": {}, "list": []})",
        R"("plain ütf-8 text")",
        R"({"dup": 1, "dup": 2})",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        R"({"bones": [{"name": "root", "x": -12.5, "rotation": 90}, {"name": "arm", "parent": "root"}]})",
        "{\"big\": [4294967296, -3e9, 1e300, 12345.678, 0.000001]}",
    };
    const std::string dir = make_temp_dir("skjson");
    std::vector<std::string> paths;
    std::string ours;
    // Each document is parsed here and also written to a file; the paths are passed in corpus
    // order, so both dumps list the documents alike.
    for (size_t i = 0; i < corpus.size(); ++i) {
        paths.push_back(dir + "/doc" + std::to_string(i) + ".json");
        ASSERT_TRUE(write_file_bytes(paths.back(), corpus[i].data(), corpus[i].size()));
        JsonNode* root = parse(corpus[i]);
        ASSERT_NE(root, nullptr) << corpus[i];
        // The line with = matches the one the script prints after each document and keeps
        // neighbouring dumps from running together.
        ours += dump(root) + "=\n";
        json_destroy(root);
    }
    std::string theirs;
    ASSERT_TRUE(python_run_code(PYTHON_DUMP, paths, theirs));
    EXPECT_EQ(ours, theirs);
}

TEST(SkeletonJson, NamedValues)
{
    JsonNode* root = parse(R"({"a": 1.5e2, "b": -0.25, "s": "\ud83d\ude00", "t": true, "n": null})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(json_float(root, "a", 0), 150.0f);
    EXPECT_EQ(json_integer(root, "a", 0), 150);
    // The fraction is cut toward zero, so -0.25 reads as 0; the default of 7 is used for absent
    // names.
    EXPECT_EQ(json_integer(root, "b", 7), 0);
    EXPECT_EQ(json_float(root, "b", 7), -0.25f);
    // The surrogate pair joins into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // which takes four bytes in UTF-8.
    EXPECT_STREQ(json_text(root, "s", nullptr), "\xF0\x9F\x98\x80");
    // A literal true reads as the integer 1.
    EXPECT_EQ(json_integer(root, "t", 0), 1);
    EXPECT_EQ(json_text(root, "n", "default"), nullptr);  // present but not a string
    EXPECT_STREQ(json_text(root, "missing", "default"), "default");
    EXPECT_EQ(json_item(root, "A"), nullptr);  // names compare byte for byte
    EXPECT_EQ(json_item(nullptr, "a"), nullptr);
    json_destroy(root);
}

// Where the parser departs from standard JSON, or a text ends early: each row's dump, or
// failure at the given byte offset.
TEST(SkeletonJson, LenientSpotsAndCutTexts)
{
    struct Row {
        const char* name;
        std::string text;
        std::string expect;  // the dump, or empty for a failure
        // Counted from the start of the text; rows that expect a dump leave it 0 and it is not
        // looked at.
        long error_at;       // offset of the failure
    };
    const std::vector<Row> rows = {
        {"literal followed by letters", "truex", "t\n", 0},
        {"literal cut short", "tru", "", 0},
        {"unknown literal", "nul", "", 0},
        {"unknown first byte", "  @", "", 2},
        {"missing closing quote", "\"abc", "s616263\n", 0},
        {"unknown escape copies the byte", R"("\q\')", "s7127\n", 0},
        {"ends in a backslash", std::string("\"ab\\"), "s6162\n", 0},
        {"short \\u escape at the end", "\"a\\u12", "s61\n", 0},
        {"\\u escape with non-hex digits", R"("a\uZZZZb")", "s6162\n", 0},
        {"high surrogate then a non-low escape", R"("\ud800\u0041")", "s41\n", 0},
        {"lone minus", "-", "", 0},
        {"minus then letter", "[-x]", "", 1},
        {"trailing comma in array", "[1,]", "", 3},
        {"array cut short", "[1, 2", "", 5},
        {"missing colon", R"({"a" 1})", "", 5},
        {"member name not a string", "{a: 1}", "", 1},
        {"object cut after comma", R"({"a": 1,)", "", 8},
        {"empty text", "", "", 0},
        {"only white space", " \x01\x1f ", "", 4},
        {"beyond 32 bits", "3000000000", "n4f32d05e -2147483648\n", 0},
        {"infinite", "1e999", "n7f800000 -2147483648\n", 0},
        {"huge exponent digits", "1e99999999999999999999", "n7f800000 -2147483648\n", 0},
        {"tiny", "-1e-99999", "n80000000 0\n", 0},
        {"many integer digits", std::string(400, '9'), "n7f800000 -2147483648\n", 0},
    };
    for (const Row& row : rows) {
        const char* error_at = nullptr;
        JsonNode* root = parse(row.text, &error_at);
        // Empty can stand for failure because dump writes at least one character for any node.
        if (row.expect.empty()) {
            EXPECT_EQ(root, nullptr) << row.name;
            // After an unexpected success error_at may still be null, and the subtraction would be
            // meaningless.
            if (!root) {
                EXPECT_EQ(error_at - row.text.data(), row.error_at) << row.name;
            }
        } else {
            ASSERT_NE(root, nullptr) << row.name;
            EXPECT_EQ(dump(root), row.expect) << row.name;
        }
        // Also reached with a null root in the failure rows, so json_destroy has to accept null.
        json_destroy(root);
    }
}

TEST(SkeletonJson, DepthLimit)
{
    for (const char open : {'[', '{'}) {
        // The limit itself must parse and one level more must fail. The depth of 100000 checks
        // that the parser gives up at the limit rather than recursing until the stack runs out.
        for (const int32_t depth : {JSON_MAX_DEPTH, JSON_MAX_DEPTH + 1, 100000}) {
            std::string text;
            // Each level opens one container; the number in the middle adds no level, so depth is
            // exactly the count of open brackets or braces.
            for (int32_t i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"k\":";
            text += "1";
            for (int32_t i = 0; i < depth; ++i) text += open == '[' ? ']' : '}';
            JsonNode* root = parse(text);
            EXPECT_EQ(root != nullptr, depth <= JSON_MAX_DEPTH) << open << depth;
            json_destroy(root);
        }
    }
}

// Every prefix of a document is read within its length: ASan catches any byte read past it
// (each prefix is copied into a block of exactly its size).
TEST(SkeletonJson, EveryPrefixStaysInBounds)
{
    // Holds an escaped quote, an exponent, a minus, all three literals, a surrogate pair and empty
    // containers, so that the cuts fall inside each kind of token. White space at both ends is cut
    // too.
    const std::string doc = R"( {"a\"b": [1.5e-2, -7, true, false, null, "\u00e9\ud83d\ude00\n"], "c": {"d": []}} )";
    for (size_t n = 0; n <= doc.size(); ++n) {
        // For n = 0 the vector is empty and data() may be null, so the parser must go by the
        // length before it reads a byte.
        std::vector<char> cut(doc.begin(), doc.begin() + static_cast<long>(n));
        const char* error_at = nullptr;
        JsonNode* root = json_parse(cut.data(), cut.size(), &error_at);
        if (!root) {
            // Both ends are allowed: a text that stops too early is reported one past its last
            // byte. Many prefixes fail and some could parse, so just the position is checked, not
            // the outcome.
            EXPECT_GE(error_at, cut.data());
            EXPECT_LE(error_at, cut.data() + cut.size());
        }
        json_destroy(root);
    }
}

}  // namespace
