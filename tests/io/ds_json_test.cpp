// tests/io/ds_json_test.cpp: maps and lists to and from JSON: the value mapping as a table, the
// files of Debian's iso-codes and generated documents decoded as python3's json.loads reads them
// (with the known differences listed), random nested maps encoded and parsed back by python3, and
// cycles and deep chains that must give no text.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/ds_destroy_all.h"
#include "io/ds_json.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "io/value_compare.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/io/python_peer.h"
#include "vm/stdlib/json_value.h"

namespace {

// Goes through the script builtin, as a script would, and gives back the index of the new map or
// -1. The text is passed as a C string, so it ends at its first zero byte.
int32_t decode(const std::string& text)
{
    ScriptValue arg, result;
    value_set_released(&arg);
    value_set_released(&result);
    value_set_string(&arg, text.c_str());
    builtin_json_decode(&result, nullptr, nullptr, 1, &arg);
    value_clear(&arg);
    return int32_t(result.real);
}

// A result without text and an empty text both come back as "", which the tests take as the sign
// of a refused encoding.
std::string encode(int64_t id)
{
    ScriptValue arg, result;
    value_set_released(&arg);
    value_set_released(&result);
    value_set_real(&arg, double(id));
    builtin_json_encode(&result, nullptr, nullptr, 1, &arg);
    std::string out = result.text && result.text->text ? result.text->text : "";
    value_clear(&result);
    return out;
}

// The caller owns the value and must pass it to value_clear when done.
ScriptValue text_value(const char* t)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_string(&v, t);
    return v;
}

// The index must name a live map. The pointer leads into the map's own entry, so it is good only
// while that entry stays in place; null means the key is absent.
const ScriptValue* find(int32_t map, const char* key)
{
    ScriptValue k = text_value(key);
    DsMapEntry* e = ds_map_find(ds_slot_get(g_ds_maps, map), &k);
    value_clear(&k);
    return e ? &e->value : nullptr;
}

// Hex keeps each document free of spaces and line breaks, which separate the fields and records
// sent to python3. The loop reads unsigned char, because a negative char would be widened and
// print as ff for every byte above 7f.
std::string hex(const std::string& s)
{
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// python3 compares each (source, our encoding of what we decoded): the source through json.loads
// and the Part's mapping (numbers and booleans as floats, null members dropped, a top-level
// non-object under the fixed key) against json.loads of our text.
const char* PY_COMPARE = R"PY(
import json, math, sys
sys.setrecursionlimit(20000)
def mapped(v, in_object_member=False):
    if isinstance(v, bool): return float(v)
    if isinstance(v, (int, float)): return float(v)
    if isinstance(v, dict): return {k: mapped(x) for k, x in v.items() if x is not None}
    if isinstance(v, list): return [mapped(x) for x in v]
    return v
def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b
for line in sys.stdin.read().split('\n'):
    if not line: continue
    source, ours = (bytes.fromhex(p).decode('utf-8') for p in line.split(' '))
    want = json.loads(source)
    want = mapped(want if isinstance(want, dict) else {'default': want})
    print('ok' if same(want, json.loads(ours)) else 'MISMATCH %r %r' % (source[:200], ours[:200]))
)PY";

// Repeats open and close around inner: "[" and "]" with depth 2 and inner "1" give "[[1]]".
std::string nested(const std::string& open, const std::string& close, int depth, const std::string& inner)
{
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Sends the debug log into a list for the length of a test and compares values exactly. The log
// pointer must be put back in TearDown, since the channel it points to is a member and dies with
// the fixture.
struct DsJson : testing::Test {
    void SetUp() override
    {
        saved_debug = g_log_debug;
        g_log_debug = &quiet;
        value_epsilon_set(0);
    }
    void TearDown() override
    {
        ds_destroy_all();
        g_log_debug = saved_debug;
        value_epsilon_set(0.00001);
    }
    struct Lines : OutputChannel {
        std::vector<std::string> lines;
        void vprint(const char* format, va_list args) override
        {
            // A message longer than 511 characters is cut, which is enough for tests that look for
            // a word near its start.
            char buf[512];
            std::vsnprintf(buf, sizeof buf, format, args);
            lines.emplace_back(buf);
        }
    } quiet;
    OutputChannel* saved_debug = nullptr;
};

}  // namespace

TEST_F(DsJson, ValueMapping)
{
    const int32_t m = decode(R"({"a": 1, "b": [1, 2], "c": {"d": true}, "n": null})");
    ASSERT_GE(m, 0);
    EXPECT_EQ(find(m, "a")->real, 1.0);
    const ScriptValue* b = find(m, "b");
    // A nested container is stored as a real that holds its index, with a mark bit in the kind
    // saying which table the index belongs to.
    ASSERT_EQ(b->kind, VALUE_REAL | VALUE_MARK_LIST);
    DsList* list = ds_slot_get(g_ds_lists, int64_t(b->real));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->items[1].real, 2.0);
    const ScriptValue* c = find(m, "c");
    ASSERT_EQ(c->kind, VALUE_REAL | VALUE_MARK_MAP);
    EXPECT_EQ(find(int32_t(c->real), "d")->real, 1.0);
    // A null member is dropped on decoding, so the key is absent and not present with an undefined
    // value.
    EXPECT_EQ(find(m, "n"), nullptr);

    // A document whose top level is not an object still gives a map, with the decoded value as its
    // member under JSON_DECODE_KEY.
    const int32_t wrapped = decode(" [1, 2] ");
    ASSERT_GE(wrapped, 0);
    EXPECT_EQ(find(wrapped, JSON_DECODE_KEY)->kind, VALUE_REAL | VALUE_MARK_LIST);
    // The three leading bytes are the UTF-8 byte order mark, which has to be skipped before
    // parsing.
    const int32_t scalar = decode("\xEF\xBB\xBF\"text\"");
    ASSERT_GE(scalar, 0);
    EXPECT_STREQ(find(scalar, JSON_DECODE_KEY)->text->text, "text");
    for (const char* bad : {"{\"a\":", "", "   ", "[1,", "{\"a\" 1}", "hello world"}) EXPECT_EQ(decode(bad), -1) << bad;

    // A number argument decodes from its text; other kinds give −1.
    ScriptValue arg, result;
    value_set_released(&result);
    value_set_released(&arg);
    value_set_real(&arg, 2.5);
    builtin_json_decode(&result, nullptr, nullptr, 1, &arg);
    ASSERT_GE(result.real, 0);
    EXPECT_EQ(find(int32_t(result.real), JSON_DECODE_KEY)->real, 2.5);
    value_set_released(&arg);
    builtin_json_decode(&result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.real, -1.0);

    // Encoding: a 2 × 2 array flat, int64 whole, undefined as null, a real key by its text.
    const int32_t e = ds_map_new();
    ScriptValue grid;
    value_set_released(&grid);
    for (int i = 0; i < 4; ++i) {
        ScriptValue item;
        value_set_released(&item);
        value_set_real(&item, i);
        // Element (row, column) sits at row * ARRAY_ROW_STRIDE + column, so i = 3 goes to row 1,
        // column 1. The encoder must write the four elements as one flat array, not as two rows.
        value_copy(value_array_element_for_write(&grid, (i / 2) * ARRAY_ROW_STRIDE + i % 2), &item);
    }
    ScriptValue k = text_value("g"), three, undefined, big;
    value_set_released(&three);
    value_set_real(&three, 3);
    value_set_released(&undefined);
    value_set_released(&big);
    // The number needs more than 32 bits: cut to an int32 it would read as 5.
    value_set_int64(&big, (int64_t(1) << 32) + 5);
    DsMap* map = ds_slot_get(g_ds_maps, e);
    ds_map_insert(map, &k, &grid);
    ds_map_insert(map, &three, &undefined);
    value_clear(&k);
    k = text_value("big");
    ds_map_insert(map, &k, &big);
    json_object* parsed = json_tokener_parse(encode(e).c_str());
    ASSERT_NE(parsed, nullptr);
    json_object* member = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(parsed, "g", &member));
    EXPECT_EQ(json_object_array_length(member), 4u);
    ASSERT_TRUE(json_object_object_get_ex(parsed, "3", &member));
    // json-c represents null by a null pointer. The lookup returning true is what tells this
    // member from a missing one.
    EXPECT_EQ(member, nullptr);
    ASSERT_TRUE(json_object_object_get_ex(parsed, "big", &member));
    EXPECT_EQ(json_object_get_int64(member), (int64_t(1) << 32) + 5);
    // Releases the whole tree. The pointers in member were borrowed from it and must not be used
    // after this.
    json_object_put(parsed);
    value_clear(&k);
    value_clear(&grid);
    EXPECT_EQ(encode(9999), "");
    EXPECT_EQ(encode(-1), "");
}

TEST_F(DsJson, DecodesAsPythonJsonLoads)
{
    std::vector<std::string> sources;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/iso-codes/json")) {
        // Opened in binary mode so that the bytes sent to python3 are exactly the bytes that were
        // decoded.
        std::ifstream in(entry.path(), std::ios::binary);
        sources.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(sources.size(), 5u) << "iso-codes is needed";
    // The numbers sit on both sides of the 32-bit limits, of 2^53 and of the signed and unsigned
    // 64-bit limits. 9007199254740993 is 2^53 + 1, which a double cannot hold, so both sides must
    // round it to 9007199254740992.
    const char* generated[] = {
        "[2147483647, -2147483648, 2147483648, -2147483649]",
        "[9007199254740992, -9007199254740992, 9007199254740993]",
        "[9223372036854775807, -9223372036854775808, 9223372036854775808, -9223372036854775809]",
        "[18446744073709551615, 18446744073709551616, 123456789012345678901234567890, -99999999999999999999999]",
        "{\"big\": 1e400, \"small\": -1e400, \"tiny\": 5e-324, \"neg0\": -0.0, \"zero\": -0}",
        "{\"esc\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u00e9\", \"astral\": \"\\ud83d\\ude00 \xf0\x9f\x98\x80\"}",
        "{\"dup\": 1, \"dup\": 2, \"x\": [null, {\"y\": null}, [], {}]}",
        "\"just text\"", "12.5", "true", "null",
    };
    for (const char* g : generated) sources.emplace_back(g);
    // Deep enough to put recursion to work on both sides; python3's own recursion limit is raised
    // in the script for this.
    sources.push_back(nested("{\"a\":", "}", 400, "1"));
    sources.push_back(nested("[", "]", 400, "1"));

    std::string lines;
    for (const std::string& s : sources) {
        const int32_t id = decode(s);
        ASSERT_GE(id, 0) << s.substr(0, 80);
        const std::string ours = encode(id);
        ASSERT_FALSE(ours.empty()) << s.substr(0, 80);
        // One record per line: the source, a space, then our encoding of it. The script splits on
        // exactly these separators.
        lines += hex(s) + " " + hex(ours) + "\n";
        // Frees the decoded tree before the next document, so the containers of earlier sources do
        // not pile up.
        ds_destroy_all();
    }
    const std::string out = python_peer::run(PY_COMPARE, lines);
    std::string ok;
    // The whole output is compared, so a crash of the script or a lost record fails the test too,
    // and a mismatch line shows up in the failure text.
    for (size_t i = 0; i < sources.size(); ++i) ok += "ok\n";
    EXPECT_EQ(out, ok);
}

TEST_F(DsJson, KnownDifferencesFromPython)
{
    // json-c's lax grammar: single quotes, a trailing comma, trailing text after the object.
    struct Lax {
        const char* text;
        const char* key;
        double value;
    };
    // In the third text a complete second object follows the first. It is ignored, and the first
    // one is what gets decoded.
    const Lax lax[] = {{"{'a': 1}", "a", 1}, {"{\"a\": 2,}", "a", 2}, {"{\"a\": 3} {\"b\": 4}", "a", 3}};
    for (const Lax& l : lax) {
        const int32_t id = decode(l.text);
        ASSERT_GE(id, 0) << l.text;
        EXPECT_EQ(find(id, l.key)->real, l.value) << l.text;
    }
    // Text after a top-level value that does not end the object is not wrapped away: it fails.
    EXPECT_EQ(decode("{\"a\": 3} trailing"), -1);
    EXPECT_EQ(decode("[1] 2"), -1);
    // A lone surrogate reads as U+FFFD; bytes that are not UTF-8 are kept and written back.
    const int32_t s = decode("{\"s\": \"a\\ud800b\", \"raw\": \"\xff\xfe\"}");
    ASSERT_GE(s, 0);
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    EXPECT_STREQ(find(s, "s")->text->text, "a\xef\xbf\xbd" "b");
    EXPECT_STREQ(find(s, "raw")->text->text, "\xff\xfe");
    // Sends the raw bytes through encode and decode once more, which shows that the encoder
    // neither replaces nor drops them.
    const int32_t again = decode(encode(s));
    ASSERT_GE(again, 0);
    EXPECT_STREQ(find(again, "raw")->text->text, "\xff\xfe");
    // Integers past 64 bits read as the nearest real of their digits.
    const int32_t big = decode("{\"a\": 36893488147419103232, \"b\": -36893488147419103232}");
    ASSERT_GE(big, 0);
    // 36893488147419103232 is exactly 2^65, so the expected real needs no rounding and can be
    // compared for equality.
    EXPECT_EQ(find(big, "a")->real, std::ldexp(1.0, 65));
    EXPECT_EQ(find(big, "b")->real, -std::ldexp(1.0, 65));
    // Nesting at the depth limit decodes; one more level gives −1.
    EXPECT_GE(decode(nested("{\"a\":", "}", JSON_DEPTH_LIMIT, "1")), 0);
    EXPECT_EQ(decode(nested("{\"a\":", "}", JSON_DEPTH_LIMIT + 1, "1")), -1);
    EXPECT_GE(decode(nested("[", "]", JSON_DEPTH_LIMIT - 1, "1")), 0);  // the fixed key's object is one level
    EXPECT_EQ(decode(nested("[", "]", JSON_DEPTH_LIMIT, "1")), -1);
    // The parser must give up at its depth limit. Following 100000 brackets by recursion could use
    // up the stack.
    EXPECT_EQ(decode(nested("[", "]", 100000, "")), -1);
}

TEST_F(DsJson, RandomMapsEncodeForPython)
{
    // The seed is fixed, so a failing document comes back the same on the next run.
    std::mt19937 rng(2026);
    std::string lines;
    for (int doc = 0; doc < 40; ++doc) {
        // A random tree of maps and lists built through the native routines, leaves of every kind
        // JSON keeps: reals (bit patterns included), int64, texts.
        std::function<int32_t(int)> make_map;
        // Both functions are declared before either is defined because each calls the other
        // through its reference.
        std::function<int32_t(int)> make_list;
        auto leaf = [&](ScriptValue* v) {
            value_set_released(v);
            switch (rng() % 4) {
            case 0: {
                uint64_t bits = (uint64_t(rng()) << 32) | rng();
                double d;
                std::memcpy(&d, &bits, 8);
                // Random bits can form an infinity or a NaN, which JSON has no number for.
                // Negative zero takes their place, which also tests that the sign survives.
                if (!std::isfinite(d)) d = -0.0;
                value_set_real(v, d);
                break;
            }
            case 1: value_set_int64(v, int64_t((uint64_t(rng()) << 32) | rng())); break;
            case 2: value_set_string(v, (rng() & 1) ? "t\xc3\xa9xt \"q\"\n" : "\xf0\x9f\x98\x80"); break;
            // An int32 divided by 8 is exact in a double, so this gives ordinary numbers with up
            // to three decimals beside the wild bit patterns.
            default: value_set_real(v, double(int32_t(rng())) / 8); break;
            }
        };
        make_list = [&](int depth) {
            const int32_t id = ds_list_new();
            const int n = int(rng() % 4);
            for (int i = 0; i < n; ++i) {
                ScriptValue v;
                // Maps and lists alternate with depth, so the map at depth 4 is the last container
                // on a path and no tree is nested more than five deep.
                if (depth < 4 && rng() % 3 == 0) {
                    value_set_released(&v);
                    value_set_real(&v, make_map(depth + 1));
                    // ds_list_add stores the value as given, so the mark has to be set here, or
                    // the map would be encoded as a plain number.
                    v.kind |= VALUE_MARK_MAP;
                } else {
                    leaf(&v);
                }
                // The list is looked up only after make_map has returned, because building the
                // nested containers may have moved the slot array.
                ds_list_add(ds_slot_get(g_ds_lists, id), &v);
                value_clear(&v);
            }
            return id;
        };
        make_map = [&](int depth) {
            const int32_t id = ds_map_new();
            const int n = 1 + int(rng() % 4);
            for (int i = 0; i < n; ++i) {
                // Keys are numbered within their map and so never repeat, which keeps the count of
                // members equal to n.
                const std::string key = "k" + std::to_string(i);
                if (depth < 4 && rng() % 3 == 0) {
                    ds_map_put_list(id, key.c_str(), make_list(depth + 1));
                } else {
                    ScriptValue k = text_value(key.c_str()), v;
                    leaf(&v);
                    ds_map_insert(ds_slot_get(g_ds_maps, id), &k, &v);
                    value_clear(&k);
                    value_clear(&v);
                }
            }
            return id;
        };
        const int32_t root = make_map(0);
        // Our own tree, as python should read it: reals by their bits, int64 whole.
        std::function<std::string(const ScriptValue*)> expect = [&](const ScriptValue* v) -> std::string {
            // The marks are tested before the kind, because a marked container is also a real and
            // would otherwise be written as its index.
            if (v->kind & VALUE_MARK_MAP) {
                DsMap* m = ds_slot_get(g_ds_maps, int64_t(v->real));
                std::string s = "{";
                // Members are listed bucket by bucket and along each chain. Python keeps the order
                // of the document, so the texts match only if the encoder walks the table in this
                // same order; changing its order means changing this loop.
                for (int32_t b = 0; b <= m->table->mask; ++b)
                    for (DsMapNode* n = m->table->buckets[b].head; n; n = n->next)
                        s += "'" + hex(n->entry.key.text->text) + "':" + expect(&n->entry.value) + ",";
                return s + "}";
            }
            if (v->kind & VALUE_MARK_LIST) {
                DsList* l = ds_slot_get(g_ds_lists, int64_t(v->real));
                std::string s = "[";
                for (int32_t i = 0; i < l->count; ++i) s += expect(&l->items[i]) + ",";
                return s + "]";
            }
            char buf[64];
            switch (value_kind(v)) {
            case VALUE_REAL: {
                uint64_t bits;
                std::memcpy(&bits, &v->real, 8);
                // The bit pattern is compared, not a printed number, so a real must come back
                // exactly, with -0.0 distinct from 0.0.
                std::snprintf(buf, sizeof buf, "R%016llx", static_cast<unsigned long long>(bits));
                return buf;
            }
            case VALUE_INT64: return "I" + std::to_string(v->i64);
            default: return "S" + hex(v->text->text);
            }
        };
        ScriptValue root_value;
        // make_map returns a bare index, so the root is wrapped as a marked value to let the same
        // function describe it.
        value_set_released(&root_value);
        value_set_real(&root_value, root);
        root_value.kind |= VALUE_MARK_MAP;
        const std::string encoded = encode(root);
        ASSERT_FALSE(encoded.empty());
        lines += hex(encoded) + " " + hex(expect(&root_value)) + "\n";
        // Has to wait until both encode and expect have read the tree.
        ds_destroy_all();
    }
    const std::string out = python_peer::run(R"PY(
import json, struct, sys
def canon(v):
    if isinstance(v, dict): return '{' + ''.join("'%s':%s," % (k.encode().hex(), canon(x)) for k, x in v.items()) + '}'
    if isinstance(v, list): return '[' + ''.join(canon(x) + ',' for x in v) + ']'
    if isinstance(v, float): return 'R%016x' % struct.unpack('<Q', struct.pack('<d', v))[0]
    if isinstance(v, int): return 'I%d' % v
    return 'S' + v.encode('utf-8', 'surrogateescape').hex()
for line in sys.stdin.read().split('\n'):
    if not line: continue
    text, want = line.split(' ')
    got = canon(json.loads(bytes.fromhex(text).decode('utf-8')))
    print('ok' if got == bytes.fromhex(want).decode() else 'MISMATCH %s %s' % (got, bytes.fromhex(want).decode()))
)PY",
                                             lines);
    // The count must match the 40 documents built above.
    std::string ok;
    for (int i = 0; i < 40; ++i) ok += "ok\n";
    EXPECT_EQ(out, ok);
}

TEST_F(DsJson, CyclesAndDeepChainsGiveNoText)
{
    // map → list → map
    const int32_t m = ds_map_new();
    const int32_t l = ds_list_new();
    ds_map_put_list(m, "l", l);
    // Closes the loop: the map holds the list and the list holds the map, so an encoder without a
    // guard would never end.
    ds_list_add_map(l, m);
    EXPECT_EQ(encode(m), "");
    ASSERT_FALSE(quiet.lines.empty());
    EXPECT_NE(quiet.lines.back().find("json_encode"), std::string::npos);
    // The string starts with content, to show that a refused encoding leaves the caller's text
    // alone.
    std::string text = "unchanged";
    EXPECT_FALSE(ds_map_to_json_text(m, text));
    EXPECT_EQ(text, "unchanged");

    // A chain of 100,000 maps, the deepest made first so shut-down never recurses through it.
    // Slots are filled directly: taking the lowest free slot one map at a time is quadratic.
    const int32_t chain = 100000;
    {
        // Room for the deepest map and its 100000 parents on top of the slots in use, so publish
        // never has to grow the array.
        const int32_t need = g_ds_maps.count + chain + 1;
        // The empty parentheses set the slots to null, so slots not yet filled read as empty.
        DsMap** grown = new DsMap*[need]();
        for (int32_t i = 0; i < g_ds_maps.count; ++i) grown[i] = g_ds_maps.slots[i];
        // Only the old array is freed. The maps it pointed to now belong to the new one.
        delete[] g_ds_maps.slots;
        g_ds_maps.slots = grown;
        g_ds_maps.capacity = need;
    }
    auto publish = [] {
        // Takes the slot at the end without checking the capacity, which holds only because the
        // array was sized for the whole chain just before.
        const int32_t id = g_ds_maps.count++;
        g_ds_maps.slots[id] = ds_map_new_detached(1);
        return id;
    };
    int32_t child = publish();
    for (int i = 0; i < chain; ++i) {
        const int32_t parent = publish();
        ScriptValue k = text_value("c"), v;
        value_set_released(&v);
        // Each new map points to the one made before it, so child ends up as the outermost map
        // with the whole chain below it.
        value_set_real(&v, child);
        v.kind |= VALUE_MARK_MAP;
        ds_map_insert(ds_slot_get(g_ds_maps, parent), &k, &v);
        value_clear(&k);
        child = parent;
    }
    EXPECT_EQ(encode(child), "");
    // The script object encoder meets the same guard: a marked value inside a value array.
    JsonEncodeState state;
    ScriptValue marked;
    value_set_released(&marked);
    value_set_real(&marked, m);
    marked.kind |= VALUE_MARK_MAP;
    // m is still the map in the cycle made at the start of the test, so this call has to stop
    // through the shared state and not by reaching an end.
    json_object* tree = value_to_json(&marked, &state);
    EXPECT_TRUE(state.stopped);
    // The tree is released even though encoding stopped; json_object_put also accepts a null
    // pointer.
    json_object_put(tree);
}

TEST_F(DsJson, ParseIntoExistingContainers)
{
    const int32_t m = ds_map_new();
    // With an existing map as target the answer is -1 even on success, since no map was made.
    // Whether the parse worked shows only in the map itself.
    EXPECT_EQ(json_parse_to_map("{\"a\": 1}", m), -1);
    EXPECT_EQ(find(m, "a")->real, 1.0);
    EXPECT_EQ(json_parse_to_map("{bad", -1), -1);
    const int32_t fresh = json_parse_to_map("{\"b\": 2}", -1);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(find(fresh, "b")->real, 2.0);

    const int32_t list = json_parse_to_list("{\"items\": [1, 2, 3]}", "items", -1);
    ASSERT_GE(list, 0);
    EXPECT_EQ(ds_slot_get(g_ds_lists, list)->count, 3);
    // An empty array gives no list at all, the same answer as a member that is not an array, a
    // missing member or a broken text.
    EXPECT_EQ(json_parse_to_list("{\"items\": []}", "items", -1), -1);
    EXPECT_EQ(json_parse_to_list("{\"items\": 5}", "items", -1), -1);
    EXPECT_EQ(json_parse_to_list("{\"other\": [1]}", "items", -1), -1);
    EXPECT_EQ(json_parse_to_list("[bad", "items", -1), -1);
    EXPECT_EQ(json_parse_to_list("{\"items\": [4]}", "items", list), -1);
    // The parsed element is appended: the three already there stay, and 4 becomes the item at
    // index 3.
    EXPECT_EQ(ds_slot_get(g_ds_lists, list)->count, 4);
    EXPECT_EQ(ds_slot_get(g_ds_lists, list)->items[3].real, 4.0);
    std::string text;
    EXPECT_TRUE(ds_map_to_json_text(fresh, text));
    // The real 2 is written as 2.0, so it is still a real when the text is read back.
    EXPECT_EQ(text, "{ \"b\": 2.0 }");
    // Decoding still takes the lowest free slots.
    ds_map_destroy_by_index(m);
    const int32_t again = decode("{\"x\": {\"y\": 1}}");
    EXPECT_EQ(again, m);
    // The outer map takes the freed slot m and the inner one the next free slot after fresh, so
    // the outer map must get its index before its members are decoded.
    EXPECT_EQ(int32_t(find(again, "x")->real), fresh + 1);
}
