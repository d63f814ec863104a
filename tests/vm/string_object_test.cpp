// tests/vm/string_object_test.cpp: the String constructor and prototype natives against node over texts of 1- to 4-byte characters, and the case mappings against UnicodeData.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/convert.h"
#include "runtime/property_engine.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/script_literal.h"
#include "tests/support/stdlib_world.h"
#include "tests/support/unicode_data.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/string_object.h"

namespace {

using oracle::Result;

// Runs the natives on receivers and arguments written as script source and hands node the matching
// JavaScript expression, so that one row drives both sides. Where our answer is meant to differ,
// the row names a departure and the prescribed value; the case carries both as "name=>value", and
// whitelist() holds the permitted names. All cases are gathered before a single comparison, which
// also shows whether a whitelist row has lost its use. The second test needs no node: it maps the
// code space block by block and walks two texts in step to find the first wrong character.
const std::vector<oracle::NamedNative> NATIVES = {
    {"toString", string_proto_to_string},       {"valueOf", string_proto_to_string},
    {"charAt", string_proto_char_at},           {"charCodeAt", string_proto_char_code_at},
    {"concat", string_proto_concat},            {"indexOf", string_proto_index_of},
    {"lastIndexOf", string_proto_last_index_of}, {"localeCompare", string_proto_locale_compare},
    {"replace", string_proto_replace},          {"slice", string_proto_slice},
    {"split", string_proto_split},              {"substring", string_proto_substring},
    {"toLowerCase", string_proto_to_lower_case}, {"toUpperCase", string_proto_to_upper_case},
    {"trim", string_proto_trim},                {"toLocaleLowerCase", native_not_supported},
    {"toLocaleUpperCase", native_not_supported},
};
NativeFunction native_of(const std::string& name) { return oracle::native_named(NATIVES, name); }

// The lone surrogates of U+1F600 as our texts hold them (three bytes each).
const char* const HIGH = "\xED\xA0\xBD";
// The three-byte form splits the 16 bits into 4, 6 and 6: 0xDE00 is 1101 111000 000000, which
// gives ED B8 80.
const char* const LOW = "\xED\xB8\x80";

// One call of a prototype method. Receiver and arguments are source text, quotes included, because
// the same characters are evaluated for our side and pasted into node's expression.
struct Row {
    const char* method;
    const char* receiver;
    // An empty list means a call without arguments, which is not the same as passing undefined.
    std::vector<std::string> args;
    const char* departure = "";
    // What our native gives in place of node's answer, as JavaScript source or the name of the
    // error; read only when departure is set.
    std::string prescribed = "";
};

// Texts: a (1 byte), é (2), € (3), 😀 (4, two UTF-16 units).
const std::vector<Row>& rows()
{
    // Positions count UTF-16 units: in 'aé€😀x' a is 0, é 1, € 2, the emoji 3 and 4, x 5. So
    // slice(-2) starts at 6 - 2 = 4, inside the pair, and begins with LOW. The byte-positions rows
    // count otherwise: in 'aé€b' the € is unit 2 but starts at byte 1 + 2 = 3.
    static const std::vector<Row> list = {
        {"charAt", "'aé€😀'", {"0"}},
        {"charAt", "'aé€😀'", {"1"}},
        {"charAt", "'aé€😀'", {"2"}},
        {"charAt", "'aé€😀'", {"3"}, "lone-surrogate", std::string("'") + HIGH + "'"},
        {"charAt", "'aé€😀'", {"4"}, "lone-surrogate", std::string("'") + LOW + "'"},
        {"charAt", "'aé€😀'", {"5"}},
        {"charAt", "'aé€😀'", {"-1"}},
        {"charAt", "'aé€😀'", {"1.9"}},
        {"charAt", "'ab'", {}},
        {"charCodeAt", "'aé€😀'", {"1"}},
        {"charCodeAt", "'aé€😀'", {"2"}},
        {"charCodeAt", "'aé€😀'", {"3"}},
        {"charCodeAt", "'aé€😀'", {"4"}},
        {"charCodeAt", "'aé€😀'", {"5"}, "zero-past-the-end", "0"},
        {"charCodeAt", "'aé€😀'", {"-1"}, "zero-past-the-end", "0"},
        {"charCodeAt", "'ab'", {}},
        {"indexOf", "'aé€😀é'", {"'é'"}},
        {"indexOf", "'aé€😀é'", {"'é'", "2"}},
        {"indexOf", "'aé€😀é'", {"'😀'"}},
        {"indexOf", "'aé€😀é'", {"''", "3"}},
        {"indexOf", "'aé€😀é'", {"''", "99"}},
        {"indexOf", "'aé€😀é'", {"'x'"}},
        {"indexOf", "'aé€😀é'", {"'é'", "-5"}},
        {"indexOf", "'aé€😀é'", {}},
        {"lastIndexOf", "'aé€😀é'", {"'é'"}},
        {"lastIndexOf", "'aé€😀é'", {"'é'", "4"}},
        {"lastIndexOf", "'aé€😀é'", {"'😀'"}},
        {"lastIndexOf", "'aé€😀é'", {"'é'", "99"}},
        {"lastIndexOf", "'aé€😀é'", {"'a'", "-1"}, "last-index-negative", "-1"},
        {"lastIndexOf", "'aé€😀é'", {"''", "-1"}, "last-index-negative", "-1"},
        {"lastIndexOf", "'aé€😀é'", {"'é'", "undefined"}, "last-index-negative", "-1"},
        {"lastIndexOf", "'aé'", {"'aéx'"}},
        {"slice", "'aé€😀x'", {"1", "3"}},
        {"slice", "'aé€😀x'", {"-2"}, "lone-surrogate", std::string("'") + LOW + "x'"},
        {"slice", "'aé€😀x'", {"3", "5"}},
        {"slice", "'aé€😀x'", {"2", "-2"}, "lone-surrogate", std::string("'€") + HIGH + "'"},
        {"slice", "'aé€😀x'", {"4"}, "lone-surrogate", std::string("'") + LOW + "x'"},
        {"slice", "'aé€😀x'", {"-9", "99"}},
        {"slice", "'aé€😀x'", {"3", "1"}},
        {"slice", "'aé€😀x'", {}},
        {"substring", "'aé€😀x'", {"1", "3"}},
        {"substring", "'aé€😀x'", {"3", "1"}},
        {"substring", "'aé€😀x'", {"-2", "2"}},
        {"substring", "'aé€😀x'", {"3", "99"}},
        {"substring", "'aé€😀x'", {"2"}},
        {"substring", "'aé€😀x'", {"1", "undefined"}},
        {"concat", "'é'", {"'€'", "'😀'"}},
        {"concat", "'a'", {"1", "true", "null", "undefined"}},
        {"concat", "'a'", {}},
        {"split", "'a,é,,😀'", {"','"}},
        {"split", "'a,é,,😀'", {"','", "2"}},
        {"split", "'a,é,,😀'", {"','", "0"}},
        {"split", "'a€b€'", {"'€'"}},
        {"split", "'a,b'", {}},
        {"split", "'a,b'", {"undefined", "0"}, "split-undefined-limit", "['a,b']"},
        {"split", "'ab'", {"''"}},
        {"split", "'aé'", {"''"}, "byte-positions", "['a','\xC3','\xA9']"},
        {"split", "''", {"''"}},
        {"split", "''", {"','"}},
        {"split", "'abc'", {"'abcd'"}},
        {"split", "'aéa'", {"'a'"}},
        {"replace", "'aé€é'", {"'é'", "'x'"}},
        {"replace", "'aé€é'", {"'é'", "'[$&$&]'"}},
        {"replace", "'aé€b'", {"'é'", "'[$`]'"}},
        {"replace", "'aé€b'", {"'é'", "'[$\\']'"}},
        {"replace", "'aé€b'", {"'é'", "'$$'"}},
        {"replace", "'aé€b'", {"'é'", "'$'"}},
        {"replace", "'aé€b'", {"'é'", "'$x'"}},
        {"replace", "'aé€b'", {"'é'", "'$1'"}},
        {"replace", "'aé€b'", {"'zz'", "'x'"}},
        {"replace", "'aé€b'", {"''", "'x'"}},
        {"replace", "'aé€b'", {"'€'", "args"}, "byte-positions", "'aé3|3|ub'"},
        {"replace", "'a1b'", {"1", "7"}},
        {"replace", "'a€b'", {"'€'", "dbl"}},
        {"trim", "'  a b  '", {}},
        {"trim", "'\\t\\n a \\r\\n\\f'", {}},
        {"trim", "'\xC2\xA0" "a" "\xE3\x80\x80'", {}, "trim-white-space", "'a\xE3\x80\x80'"},
        {"trim", "'\xEF\xBB\xBF" "a" "\xE2\x80\xA8'", {}, "trim-white-space", "'\xEF\xBB\xBF" "a'"},
        {"trim", "'\\v" "a" "\\v'", {}, "trim-white-space", "'\x0B" "a" "\x0B'"},
        {"trim", "'   '", {}},
        {"toLowerCase", "'ÀÉ€ΣÖ😀'", {}},
        {"toUpperCase", "'àé€σöɐ'", {}},
        {"localeCompare", "'a'", {"'b'"}},
        {"localeCompare", "'b'", {"'a'"}},
        {"localeCompare", "'é'", {"'é'"}},
        {"localeCompare", "'a'", {"'B'"}, "byte-order", "1"},
        {"localeCompare", "'é'", {"'f'"}, "byte-order", "1"},
        {"toString", "'é😀'", {}},
        {"valueOf", "'é😀'", {}},
        {"toString", "{}", {}},
        {"toLocaleLowerCase", "'A'", {}, "locale-variants", "ReferenceError"},
        {"toLocaleUpperCase", "'a'", {}, "locale-variants", "ReferenceError"},
    };
    return list;
}

std::vector<oracle::Departure> whitelist()
{
    // The first text is the name that a case puts before "=>", so renaming one here means renaming
    // it in the rows too.
    const std::pair<const char*, const char*> list[] = {
        {"lone-surrogate", "a lone surrogate unit becomes its own three-byte form, except a high surrogate followed by "
                           "anything but a low one, which is dropped"},
        {"zero-past-the-end", "charCodeAt: u as a real, 0 (not NaN) for a position outside the text"},
        {"last-index-negative", "lastIndexOf: a negative start gives -1, even when the needle is empty or occurs at 0"},
        {"split-undefined-limit", "split: with an undefined separator A holds s as its only element, whatever the limit"},
        {"byte-positions", "split on a text separator works over bytes; a replace function gets the byte offset"},
        {"trim-white-space", "trim removes the white-space set, which has no U+000B"},
        {"byte-order", "localeCompare compares the texts byte by byte as unsigned bytes"},
        {"locale-variants", "toLocaleLowerCase and toLocaleUpperCase throw the ReferenceError of native_not_supported"},
        {"prototype-refused", "toString and valueOf throw a TypeError for a this that is not a String object"},
        {"char-code-zero", "fromCharCode: the units become a text, where a unit 0 ends it"},
    };
    std::vector<oracle::Departure> rows;
    for (const auto& [name, rests_on] : list) rows.push_back(oracle::departure_in_input(name, rests_on));
    return rows;
}

// Our call's rendering without the receiver part (a String object's rendering shows lone
// surrogates, which node cannot print).
Result without_receiver(const Result& r)
{
    if (r.kind != Result::STRING) return r;
    // Searching from the end cuts at the last bar, so a result that itself contains " | " stays
    // whole: "x | y | z" becomes "x | y".
    const size_t bar = r.text.rfind(" | ");
    return Result::string(bar == std::string::npos ? r.text : r.text.substr(0, bar));
}

// Passing the receiver through apply lets methods, fromCharCode and the String call share one
// form. show is not defined here: it has to come from the prelude placed in front of this text.
const char* const PRELUDE_EXTRA = R"JS(
function callr(f, o, a) { return show(f.apply(o, a)); }
)JS";

// Builds node's side of a case: charAt on 'ab' with the argument 1 gives
// callr(String.prototype.charAt, 'ab', [1]). Without arguments the list is [], so node's function
// also sees none.
std::string js(const std::string& function, const std::string& receiver, const std::vector<std::string>& args)
{
    std::string list;
    for (const std::string& a : args) list += (list.empty() ? "" : ", ") + a;
    return "callr(" + function + ", " + receiver + ", [" + list + "])";
}

// Our results are computed while the list of cases is built; node's are compared for the whole
// list at the end, so one departure count covers methods, prototype, constructor functions and
// String objects.
TEST(StringObject, NativesAgreeWithNodeOrTheirWhitelistRow)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::vector<oracle::Case> cases;
    for (const Row& row : rows()) {
        oracle::Case c{std::string(row.method) + " on " + row.receiver,
                       js(std::string("String.prototype.") + row.method, row.receiver, row.args),
                       without_receiver(literal::call(w, native_of(row.method), row.receiver, row.args)), ""};
        // This joined text ties a case to its whitelist row: charCodeAt at position 5 gets
        // "zero-past-the-end=>0".
        if (*row.departure) c.input = std::string(row.departure) + "=>" + row.prescribed;
        cases.push_back(c);
    }
    // The String prototype itself is no String object.
    {
        ScriptValue prototype;
        value_set_object(&prototype, g_string_prototype);
        // In JavaScript String.prototype is itself a String object holding an empty text, so node
        // returns that text where our native throws.
        oracle::Case c{"valueOf on the prototype", "callr(String.prototype.valueOf, String.prototype, [])",
                       oracle::call_native(string_proto_to_string, prototype, {}), "prototype-refused=>TypeError"};
        cases.push_back(c);
    }
    // fromCharCode, String() and new String().
    struct Static {
        const char* js;
        NativeFunction native;
        std::vector<std::string> args;
        const char* departure;
        std::string prescribed;
    };
    // Arguments are reduced to 16 bits: 65601 is 65536 + 65 and gives 'A', -1 gives U+FFFF, and
    // 66.9 is truncated to 66. NaN becomes 0, which ends the text at once, so the 67 after it
    // leaves no trace. A high surrogate followed by 65 is dropped, while one at the very end is
    // kept.
    const Static statics[] = {
        {"String.fromCharCode", string_from_char_code, {"0xD83D", "0xDE00"}, "", ""},
        {"String.fromCharCode", string_from_char_code, {"65", "0", "66"}, "char-code-zero", "'A'"},
        {"String.fromCharCode", string_from_char_code, {"65601"}, "", ""},
        {"String.fromCharCode", string_from_char_code, {"0x7F", "0xE9", "0x20AC"}, "", ""},
        {"String.fromCharCode", string_from_char_code, {"-1"}, "", ""},
        {"String.fromCharCode", string_from_char_code, {"'66'", "66.9"}, "", ""},
        {"String.fromCharCode", string_from_char_code, {}, "", ""},
        {"String.fromCharCode", string_from_char_code, {"NaN", "67"}, "char-code-zero", "''"},
        {"String.fromCharCode", string_from_char_code, {"0xD83D", "65"}, "lone-surrogate", "'A'"},
        {"String.fromCharCode", string_from_char_code, {"66", "0xD83D"}, "lone-surrogate", std::string("'B") + HIGH + "'"},
        {"String.fromCharCode", string_from_char_code, {"0xDE00", "67"}, "lone-surrogate", std::string("'") + LOW + "C'"},
        {"String", string_call, {}, "", ""},
        {"String", string_call, {"1.5"}, "", ""},
        {"String", string_call, {"'é😀'"}, "", ""},
        {"String", string_call, {"[1,2]"}, "", ""},
        {"String", string_call, {"undefined"}, "", ""},
    };
    for (const Static& s : statics) {
        // With undefined as the receiver, String is called as a function and not as a constructor,
        // so node returns a plain text.
        oracle::Case c{s.js, js(s.js, "undefined", s.args),
                       without_receiver(literal::call(w, s.native, "undefined", s.args)), ""};
        if (*s.departure) c.input = std::string(s.departure) + "=>" + s.prescribed;
        cases.push_back(c);
    }
    // length and the index properties of String objects.
    for (const char* text : {"", "a", "aé€😀"}) {
        ScriptValue t;
        // t is uninitialised here; it gets a released state first so that value_set_string does
        // not meet leftover bits as an old value.
        value_set_released(&t);
        value_set_string(&t, text);
        ScriptObject* object = w.keep(string_object_new(&t));
        // The object is read after t has been cleared, so it has to hold the text itself.
        value_clear(&t);
        // length counts UTF-16 units: the last text is 5 long although it takes 1 + 2 + 3 + 4 = 10
        // bytes.
        ScriptValue length = w.get(object, "length");
        cases.push_back({"length", std::string("'") + text + "'.length", oracle::from_value(length), ""});
        value_clear(&length);
        ScriptValue first = w.get(object, "0");
        cases.push_back({"index 0", std::string("new String('") + text + "')[0]", oracle::from_value(first), ""});
        value_clear(&first);
    }
    const oracle::Summary s = oracle::compare(std::string(literal::PRELUDE) + PRELUDE_EXTRA, cases, whitelist());
    EXPECT_EQ(s.failed, 0);
    // Each whitelist name must have explained at least one difference. If a native starts to agree
    // with node, its row goes unused and this fails until the row is removed.
    EXPECT_EQ(s.by_departure.size(), whitelist().size()) << "every whitelist row explains a difference";
}

// The expected texts come from the simple one-to-one maps, so each source character has exactly
// one counterpart and the results can be compared character by character.
TEST(StringObject, CaseMappingsAreTheSimpleMappingsOfEveryCodePoint)
{
    std::vector<uint32_t> upper, lower;
    if (!unicode_simple_case_maps(upper, lower)) GTEST_SKIP() << "UnicodeData.txt (package unicode-data) is missing";
    StdlibWorld w;
    // One text per block of 4096 code points (surrogates left out: they are no characters).
    int mismatches = 0;
    // 0x110000 / 0x1000 makes 272 texts. The one at 0xD000 is half as long, since the surrogates
    // are 2048 of its 4096 code points.
    for (uint32_t block = 0; block < 0x110000; block += 0x1000) {
        std::string text, want_upper, want_lower;
        // Code point 0 is skipped because the text is passed on as a C string, which a zero byte
        // would end.
        for (uint32_t c = block == 0 ? 1 : block; c < block + 0x1000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            text += utf8_of(c);
            want_upper += utf8_of(upper[c]);
            want_lower += utf8_of(lower[c]);
        }
        ScriptValue t;
        value_set_released(&t);
        value_set_string(&t, text.c_str());
        ScriptObject* object = w.keep(string_object_new(&t));
        value_clear(&t);
        ScriptValue self;
        value_set_object(&self, object);
        const Result up = oracle::call_native(string_proto_to_upper_case, self, {});
        const Result down = oracle::call_native(string_proto_to_lower_case, self, {});
        for (const auto& [got, want, what] : {std::tuple{&up.text, &want_upper, "toUpperCase"},
                                              std::tuple{&down.text, &want_lower, "toLowerCase"}}) {
            if (*got == *want) continue;
            const char* g = got->c_str();
            const char* e = want->c_str();
            uint32_t source = block == 0 ? 1 : block;
            for (;; ++source) {
                // The text goes from U+D7FF straight to U+E000, so the count has to jump with it
                // or later reports would name the wrong character.
                if (source == 0xD800) source = 0xE000;
                const uint32_t a = utf8_decode_next(g), b = utf8_decode_next(e);
                // A zero from e means that the expected text is used up; stopping there keeps the
                // loop from reading past the terminator.
                if (a != b || !b) {
                    // The break below allows one count per block and mapping, and only the first
                    // seven are printed.
                    if (++mismatches < 8)
                        ADD_FAILURE() << what << " of U+" << std::hex << source << " gives U+" << a << ", not U+" << b;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
