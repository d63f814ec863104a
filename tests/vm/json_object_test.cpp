// tests/vm/json_object_test.cpp: JSON.parse and JSON.stringify against python3's json on Debian's iso-codes files and against node on random texts and objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/json_object.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/result_array.h"

namespace {

using oracle::Result;

// Writes two lowercase digits per byte, high half first, so byte 0xC3 becomes "c3". Node's Buffer
// hex and Python's bytes.hex() give the same form. The loop variable is unsigned so that bytes
// above 0x7F still index the table from 0 to 15.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Doubles are compared by their bit pattern, so a result that is off in the last place counts as a
// difference. The bits are printed as one 64-bit integer, highest digit first, whatever the
// machine's byte order: 1.0 gives 3ff0000000000000.
std::string number_bits(double d)
{
    // -0.0 == 0 holds, so this line turns a negative zero into a positive one. The texts "-0" and
    // "0" therefore dump alike, as they do in the two peer scripts.
    if (d == 0) d = 0;  // the mapping's readers see no sign of zero
    uint64_t b;
    std::memcpy(&b, &d, 8);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(b));
    return buf;
}

// A canonical text of a parsed value, keys sorted (the same form the peers' scripts write).
std::string dump(const ScriptValue& v)
{
    switch (value_kind(&v)) {
    case VALUE_UNDEFINED: return "u";
    case VALUE_REAL: return "n" + number_bits(v.real);
    case VALUE_STRING: return "s" + hex(v.text && v.text->text ? v.text->text : "");
    case VALUE_OBJECT: {
        ScriptObject* o = v.object;
        // Arrays and plain objects are both VALUE_OBJECT, and only the class name tells them
        // apart. Every element is followed by a comma, the last one too, because the peers join
        // their elements that way.
        if (o->class_name && std::strcmp(o->class_name, "Array") == 0) {
            std::string out = "[";
            for (int32_t i = 0; i < result_array_length(o); ++i) out += dump(*result_array_element(o, i)) + ",";
            return out + "]";
        }
        // The members are collected and sorted so that enumeration order cannot cause a
        // difference. std::string compares its bytes as unsigned values, which matches
        // Buffer.compare in node and the sorting of bytes in Python, even for keys outside ASCII.
        std::vector<std::pair<std::string, std::string>> members;
        PropertyIterator it;
        property_iterator_init(&it, o);
        ScriptValue name;
        value_set_released(&name);
        while (property_iterator_step(&it, &name)) {
            const std::string key = name.text && name.text->text ? name.text->text : "";
            members.push_back({key, dump(*object_find_slot(o, key.c_str()))});
            // The key has already been copied into a std::string, so the name can be released here
            // before the iterator fills it again.
            value_clear(&name);
        }
        std::sort(members.begin(), members.end());
        std::string out = "{";
        for (auto& m : members) out += hex(m.first) + ":" + m.second + ",";
        return out + "}";
    }
    // No peer writes a question mark, so a value of an unexpected kind shows up as a mismatch
    // instead of passing unnoticed.
    default: return "?";
    }
}

// Parses a text with our native: the dump, or "t<error name>" when it threw.
std::string parse_dump(const std::string& text)
{
    std::string out;
    oracle::run_native([&](ScriptValue* result) {
        ScriptValue arg = oracle::text(text);
        json_parse_native(result, nullptr, nullptr, 1, &arg);
        value_clear(&arg);
        out = dump(*result);
    });
    return out;
}

// Used where the outcome matters and not the value: for a thrown error the tests read its name
// from text and its wording from message.
Result parse(const std::string& text)
{
    return oracle::call_native(json_parse_native, oracle::undefined(), {oracle::text(text)});
}

// node's side: JSON.parse with the same mapping, dumped the same way.
const char* NODE_DUMP = R"JS(
const fs = require('fs');
const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const view = new DataView(new ArrayBuffer(8));
const num = (d) => { view.setFloat64(0, d === 0 ? 0 : d); return view.getBigUint64(0).toString(16).padStart(16, '0'); };
const dump = (v) => {
  if (v === null || v === undefined) return 'u';
  if (v === true) return 'n' + num(1);
  if (v === false) return 'n' + num(0);
  if (typeof v === 'number') return 'n' + num(v);
  if (typeof v === 'string') return 's' + hex(v);
  if (Array.isArray(v)) return '[' + v.map((e) => dump(e) + ',').join('') + ']';
  const keys = Object.keys(v).map((k) => [Buffer.from(k, 'utf8'), k]).sort((a, b) => Buffer.compare(a[0], b[0]));
  return '{' + keys.map(([b, k]) => b.toString('hex') + ':' + dump(v[k]) + ',').join('') + '}';
};
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const l of lines) {
  const mode = l[0], text = JSON.parse(l.slice(1));
  try {
    out.push(dump(mode === 'p' ? JSON.parse(text) : JSON.parse(text)));
  } catch (e) { out.push('t' + e.name); }
}
console.log(out.join('\n'));
)JS";

// Random JSON: nesting, escapes, characters above U+FFFF (raw and as surrogate pairs), 64-bit integers.
struct Generator {
    // The sequence mt19937_64 yields for a seed is fixed by the C++ standard, so a failing text
    // comes back when the same build runs again.
    std::mt19937_64 rng;
    explicit Generator(uint64_t seed) : rng(seed) {}
    // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
    int pick(int n) { return int(rng() % uint64_t(n)); }
    // Builds zero to seven pieces. Several characters come both escaped and raw, and both forms
    // must decode to the same bytes: the pair d83d, de00 is 0x10000 + (0x3d << 10) + 0x200 =
    // 0x1F600, whose UTF-8 form is the F0 9F 98 80 of the raw case.
    std::string string_literal()
    {
        std::string s = "\"";
        const int n = pick(8);
        for (int i = 0; i < n; ++i) {
            switch (pick(9)) {
            case 0: s += "\\n"; break;
            case 1: s += "\\\""; break;
            case 2: s += "\\u00e9"; break;
            case 3: s += "\\ud83d\\ude00"; break;      // a pair escaped
            case 4: s += "\xF0\x9F\x98\x80"; break;    // the same character raw
            case 5: s += "\xC3\xA9"; break;
            case 6: s += "\\/"; break;
            case 7: s += "\\u0041\\t"; break;
            default: s += char('a' + pick(26));
            }
        }
        return s + "\"";
    }
    std::string number()
    {
        char buf[48];
        switch (pick(5)) {
        case 0: std::snprintf(buf, sizeof buf, "%lld", (long long)(rng())); break;  // 64-bit integers
        case 1: std::snprintf(buf, sizeof buf, "%d", pick(2000) - 1000); break;
        // The shift leaves 53 bits, which a double holds exactly. Dividing and subtracting then
        // gives fractions between -4e9 and about 5e9, and 17 significant digits are enough to
        // identify each double uniquely.
        case 2: std::snprintf(buf, sizeof buf, "%.17g", double(int64_t(rng() >> 11)) / 1e6 - 4e9); break;
        case 3: std::snprintf(buf, sizeof buf, "%de%d", pick(100), pick(40) - 20); break;
        // Any run of digits may follow the point, so this is always valid JSON. A pick of 0 gives
        // "-0.0", the negative zero that number_bits evens out.
        default: std::snprintf(buf, sizeof buf, "-0.%d", pick(100000)); break;
        }
        return buf;
    }
    std::string value(int depth)
    {
        // Past depth 12 only the scalar cases 0 to 4 can be chosen, which ends the recursion: a
        // container at depth 12 holds scalars only, so at most 13 containers nest.
        const int k = depth > 12 ? pick(5) : pick(7);
        switch (k) {
        case 0: return number();
        case 1: return string_literal();
        case 2: return pick(2) ? "true" : "false";
        case 3: return "null";
        case 4: return number();
        case 5: {
            std::string s = "[";
            const int n = pick(4);
            for (int i = 0; i < n; ++i) s += (i ? ", " : "") + value(depth + 1);
            return s + "]";
        }
        default: {
            std::string s = "{";
            const int n = pick(4);
            // The index in the key keeps the names within one object distinct, as in "k0b" and
            // "k1b", so the comparison never depends on how duplicate keys are treated. The blanks
            // around the colon and before the closing brace exercise whitespace skipping.
            for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("\"k") + std::to_string(i) + char('a' + pick(3)) + "\" : " + value(depth + 1);
            return s + " }";
        }
        }
    }
};

std::string json_string_of(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        char buf[8];
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) std::snprintf(buf, sizeof buf, "\\u%04x", c), out += buf;
        else out += char(c);
    }
    return out + "\"";
}

bool valid_utf8(const std::string& t)
{
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = t[i];
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
        // 0xF0 >> 3 is 30, so four. A continuation byte in lead position matches none of these and
        // gives 0.
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes before the loop below, so a character cut off at the end of the
        // text is rejected without reading past it.
        if (n == 0 || i + n > t.size()) return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Appends one dump per text, in the order of the texts; out must be empty on entry, because its
// final size is compared with the number of texts. That check lets callers index both lists
// together. A dump is never empty and holds no line break, so each text takes exactly one line.
bool node_dumps(const std::vector<std::string>& texts, std::vector<std::string>& out)
{
    std::string input;
    for (const std::string& t : texts) input += "p" + json_string_of(t) + "\n";
    const std::string dir = make_temp_dir("json_node");
    const std::string script = dir + "/dump.js";
    if (!write_file_bytes(script, NODE_DUMP, std::strlen(NODE_DUMP))) return false;
    std::string output;
    if (!node_run(script, input, output)) return false;
    std::istringstream lines(output);
    for (std::string l; std::getline(lines, l);) out.push_back(l);
    return out.size() == texts.size();
}

}  // namespace

TEST(JsonObject, EdgeList)
{
    StdlibWorld world;
    EXPECT_EQ(parse_dump("[1,2,3]"), "[n3ff0000000000000,n4000000000000000,n4008000000000000,]");
    EXPECT_EQ(parse_dump("true"), "n3ff0000000000000");
    EXPECT_EQ(parse_dump("null"), "u");
    EXPECT_EQ(parse_dump("3"), "n4008000000000000");  // a number that ends the text
    EXPECT_EQ(parse_dump(" [1] \n"), "[n3ff0000000000000,]");
    // 3000000000 is above 2147483647, the largest 32-bit signed integer, so a parser that went
    // through int32_t would fail here.
    EXPECT_EQ(parse_dump("3000000000"), "n" + number_bits(3e9));  // integers keep their 64 bits
    EXPECT_EQ(parse_dump("-9223372036854775807"), "n" + number_bits(-9223372036854775807.0));
    const Result trailing = parse("[1] x");
    EXPECT_EQ(trailing.text, "SyntaxError");
    // The message must name the offset of the first character that does not belong: in "[1] x" the
    // x is at offset 4, counting from 0.
    EXPECT_NE(trailing.message.find("4"), std::string::npos) << trailing.message;
    EXPECT_EQ(parse("[1, 2").text, "SyntaxError");
    EXPECT_EQ(parse("").text, "SyntaxError");
    // Members keep the order of the text.
    const Result order = oracle::run_native([](ScriptValue* result) {
        // dump sorts its keys and so cannot show the order, which is why this case walks the
        // iterator itself. The names are gathered first; only then is the parsed object released
        // and replaced by the string "ba", which the Result carries out.
        ScriptValue arg = oracle::text("{\"b\": 1, \"a\": 2}");
        json_parse_native(result, nullptr, nullptr, 1, &arg);
        value_clear(&arg);
        PropertyIterator it;
        property_iterator_init(&it, result->object);
        ScriptValue name;
        value_set_released(&name);
        std::string names;
        while (property_iterator_step(&it, &name)) names += name.text->text, value_clear(&name);
        value_clear(result);
        value_set_string(result, names.c_str());
    });
    EXPECT_EQ(order.text, "ba");

    auto stringify = [](const ScriptValue& v) { return oracle::call_native(json_stringify_native, oracle::undefined(), {v}); };
    EXPECT_EQ(stringify(oracle::undefined()).text, "null");
    EXPECT_EQ(oracle::call_native(json_stringify_native, oracle::undefined(), {}).text, "null");
    ScriptObject* o = world.object();
    object_set_real(o, "x", 1, 7);
    object_set_text(o, "y", "a/b", 7);
    // The last argument holds the property's attributes. x and y have 7 and are written, while
    // this one has 6, without the lowest bit, and must be missing from the output.
    object_set_real(o, "hidden", 2, 6);
    ScriptValue ov;
    value_set_released(&ov);
    value_set_object(&ov, o);
    EXPECT_EQ(stringify(ov).text, "{ \"x\": 1.0, \"y\": \"a/b\" }");
    ScriptValue array_object;
    value_set_released(&array_object);
    result_array_new(&array_object, 2);
    result_array_put(array_object.object, 0, &ov, 6);  // elements are not enumerable properties
    EXPECT_FALSE(result_array_put(array_object.object, -1, &ov, 7)) << "no element before the first";
    // The length follows the elements stored, not the 2 given at creation: one element at index 0
    // makes it 1, and the refused put at -1 leaves it alone.
    EXPECT_EQ(result_array_length(array_object.object), 1);
    // An array object is a JSON array of its elements, whatever their attributes; a hole is null.
    ScriptValue word;
    value_set_released(&word);
    value_set_string(&word, "end");
    // Storing at index 3 makes the length 4 and leaves 1 and 2 as holes. The local value can be
    // cleared right afterwards, since the array still yields "end" below.
    result_array_put(array_object.object, 3, &word, 7);
    value_clear(&word);
    EXPECT_EQ(stringify(array_object).text, "[ { \"x\": 1.0, \"y\": \"a/b\" }, null, null, \"end\" ]");
    ScriptValue empty_array;
    value_set_released(&empty_array);
    result_array_new(&empty_array, 0);
    EXPECT_EQ(stringify(empty_array).text, "[ ]");
    // NaN and the infinities have no JSON form: null, as JSON.parse reads it.
    for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        ScriptValue real;
        value_set_released(&real);
        value_set_real(&real, d);
        EXPECT_EQ(stringify(real).text, "null") << d;
    }
    ScriptValue rows;
    value_set_released(&rows);
    value_make_real_array(&rows, 2, 1.0, 2.0);
    EXPECT_EQ(stringify(rows).text, "[ 1.0, 2.0 ]");  // the call releases `rows`
    ScriptValue big;
    value_set_released(&big);
    // The value does not fit 32 bits, and it is written without the ".0" that reals get.
    value_set_int64(&big, 3000000000000LL);
    EXPECT_EQ(stringify(big).text, "3000000000000");  // int64 values whole
    // A cycle is a TypeError, through an array object too.
    ScriptValue holder;
    value_set_released(&holder);
    result_array_new(&holder, 1);
    // The loop runs from o through its "list" property to the array and from element 0 back to o,
    // so the check has to follow elements as well as properties.
    object_set_object(o, "list", holder.object, 7);
    result_array_put(holder.object, 0, &ov, 7);
    EXPECT_EQ(stringify(ov).text, "TypeError");
    // Overwriting "list" breaks the first cycle, so the next TypeError can only come from the
    // direct reference of o to itself.
    object_set_real(o, "list", 0, 7);
    object_set_object(o, "self", o, 7);
    EXPECT_EQ(stringify(ov).text, "TypeError");
}

TEST(JsonObject, DeepNestingEndsInAnErrorNotACrash)
{
    StdlibWorld world;
    ScriptObject* root = world.object();
    ScriptObject* o = root;
    for (int i = 0; i < 100000; ++i) {
        ScriptObject* inner = plain_object_new();  // held through the root (no collection runs here)
        object_set_object(o, "a", inner, 7);
        o = inner;
    }
    ScriptValue rv;
    value_set_released(&rv);
    value_set_object(&rv, root);
    const Result r = oracle::call_native(json_stringify_native, oracle::undefined(), {rv});
    EXPECT_EQ(r.kind, Result::THROWN);
    // The brackets balance, so the text is well-formed and only its depth can make the parse
    // throw.
    std::string deep(100000, '[');
    EXPECT_EQ(parse(deep + std::string(100000, ']')).kind, Result::THROWN);
}

TEST(JsonObject, IsoCodesFilesParseAsPythonReadsThem)
{
    StdlibWorld world;
    const char* files[] = {"iso_3166-1.json", "iso_4217.json", "iso_639-2.json", "iso_15924.json", "iso_3166-2.json"};
    // In Python bool is a subclass of int, so the model tests True and False before numbers.
    // Adding 0.0 drops the sign of a negative zero, as number_bits does.
    const char* model = R"PY(
import json, struct, sys
def num(d):
    return struct.pack('>d', float(d) + 0.0).hex()
def dump(v):
    if v is None: return 'u'
    if v is True: return 'n' + num(1)
    if v is False: return 'n' + num(0)
    if isinstance(v, (int, float)): return 'n' + num(v)
    if isinstance(v, str): return 's' + v.encode('utf-8', 'surrogatepass').hex()
    if isinstance(v, list): return '[' + ''.join(dump(e) + ',' for e in v) + ']'
    items = sorted((k.encode('utf-8'), k) for k in v)
    return '{' + ''.join(b.hex() + ':' + dump(v[k]) + ',' for b, k in items) + '}'
print(dump(json.load(open(sys.argv[1], encoding='utf-8'))))
)PY";
    int compared = 0;
    for (const char* f : files) {
        const std::string path = std::string("/usr/share/iso-codes/json/") + f;
        const std::vector<unsigned char> bytes = read_file_bytes(path);
        // A file that is absent or empty is passed over; the test is skipped only if none of the
        // five could be compared.
        if (bytes.empty()) continue;
        std::string python;
        ASSERT_TRUE(python_run_code(model, {path}, python)) << python;
        // print ends its output with a newline, which parse_dump does not write.
        if (!python.empty() && python.back() == '\n') python.pop_back();
        EXPECT_EQ(parse_dump(std::string(bytes.begin(), bytes.end())), python) << f;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "iso-codes is not installed";
}

TEST(JsonObject, RandomTextsParseAsNodeDoes)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    Generator gen(5);
    std::vector<std::string> texts;
    for (int i = 0; i < 1500; ++i) texts.push_back(gen.value(0));
    // Malformed texts: a valid text with one byte removed, doubled or replaced.
    const char noise[] = "{}[],:\"\\ tfn0-.eE+x\x01";
    // Some mutations leave the text valid, such as a doubled digit, so no outcome is assumed here:
    // node decides for each text whether it must parse or throw.
    for (int i = 0; i < 1500; ++i) {
        std::string t = gen.value(0);
        const size_t at = gen.pick(int(t.size()));
        switch (gen.pick(3)) {
        case 0: t.erase(at, 1); break;
        case 1: t.insert(at, 1, t[at]); break;
        // The size less one keeps the string's terminating NUL out of the choice; the last
        // candidate is the control character 0x01.
        default: t[at] = noise[gen.pick(int(sizeof noise - 1))];
        }
        texts.push_back(t);
    }
    for (const char* t : {"01", "1.", ".5", "-", "1e400", "[1,]", "{\"a\":1,}", "'a'", "\"\t\"", "NaN", "\v1", "\f1", "[1]\v",
                          "{\"a\" 1}", "[\"\\x41\"]", "1 2", "\"\\u00\"", "tru", "nul", "[[[[[[]]]]]]", "-0", "1E+2", "\"\\ud800\"", "123456789012345678901234567890", "-99999999999999999999",
                          "18446744073709551615", "9223372036854775808", "[01]", "-.5", "1.e3", "2e", "\"\\u00e9\" 01"})
        texts.push_back(t);
    // Texts that are not UTF-8 (a mutation can cut a character) are left out: node would read
    // them with replacement characters.
    texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::string& t) { return !valid_utf8(t); }), texts.end());
    std::vector<std::string> node;
    ASSERT_TRUE(node_dumps(texts, node));
    int failures = 0, thrown = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string ours = parse_dump(texts[i]);
        const Result r = ours.empty() ? Result::undefined() : Result::undefined();
        (void)r;
        // No dump of a value starts with 't', so the first letter is enough to tell that node
        // threw. The text is then parsed again through parse, which gives the kind and name of our
        // error.
        if (node[i][0] == 't') {
            ++thrown;
            const Result p = parse(texts[i]);
            if (!(p.kind == Result::THROWN && p.text == "SyntaxError") && ++failures < 20)
                ADD_FAILURE() << "node throws, ours gives " << p.describe() << " for " << texts[i];
            continue;
        }
        // The counter rises with every mismatch, but only the first 19 are printed. The order of
        // the conditions matters: a matching text must not reach the increment.
        if (ours != node[i] && ++failures < 20)
            ADD_FAILURE() << "text " << texts[i] << "\n ours " << ours << "\n node " << node[i];
    }
    EXPECT_EQ(failures, 0);
    // Guards the test itself: if the mutations stopped producing malformed texts, the error path
    // would go almost untested while everything still passed.
    EXPECT_GT(thrown, 500);
}

TEST(JsonObject, StringifiedObjectsParseBackInNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    Generator gen(8);
    std::vector<std::string> texts, expected;
    for (int i = 0; i < 500; ++i) {
        // A random value parsed by us, written by us, read back by node: the same dump as our parse gave.
        const std::string source = gen.value(0);
        std::string ours_dump, written;
        // Parsing, dumping and writing share one callback because all three need the parsed value
        // in result. The expected dump comes from our own parser, so this test checks the writer:
        // numbers must be written with enough digits for node to read back the same bits.
        oracle::run_native([&](ScriptValue* result) {
            ScriptValue arg = oracle::text(source);
            json_parse_native(result, nullptr, nullptr, 1, &arg);
            value_clear(&arg);
            ours_dump = dump(*result);
            ScriptValue text;
            value_set_released(&text);
            json_stringify_native(&text, nullptr, nullptr, 1, result);
            written = text.text && text.text->text ? text.text->text : "";
            value_clear(&text);
        });
        texts.push_back(written);
        expected.push_back(ours_dump);
    }
    std::vector<std::string> node;
    ASSERT_TRUE(node_dumps(texts, node));
    int failures = 0;
    for (size_t i = 0; i < texts.size(); ++i)
        if (node[i] != expected[i] && ++failures < 20) ADD_FAILURE() << texts[i] << "\n node " << node[i] << "\n ours " << expected[i];
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(texts.size(), 500u);
}
