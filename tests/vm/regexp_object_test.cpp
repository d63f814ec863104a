// tests/vm/regexp_object_test.cpp: the RegExp object and the String forms it serves, against node over a table of patterns and subjects, and the byte-level rules on non-ASCII subjects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/regexp_object.h"
#include "vm/stdlib/result_array.h"
#include "vm/stdlib/string_object.h"
#include "vm/stdlib/string_regexp.h"

namespace {

using oracle::Result;

std::string text_of(const ScriptValue& v) { return v.text && v.text->text ? v.text->text : ""; }

std::string js_string(const std::string& bytes)
{
    std::string out = "'";
    for (char c : bytes) {
        if (c == '\'' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "'";
}

// Makes a RegExp in `out`; false when construction threw.
bool make_regexp(ScriptValue* out, const std::string& pattern, const std::string& flags)
{
    ScriptValue args[2] = {oracle::text(pattern), oracle::text(flags)};
    value_set_released(out);
    regexp_construct(out, nullptr, nullptr, 2, args);
    value_clear(&args[0]);
    value_clear(&args[1]);
    return value_kind(out) == VALUE_OBJECT;
}

// The elements of an array object joined with '|' (undefined as the empty text).
std::string joined(ScriptObject* array)
{
    std::string out;
    for (int32_t i = 0; i < result_array_length(array); ++i) {
        const ScriptValue* e = result_array_element(array, i);
        if (i) out += "|";
        if (value_kind(e) == VALUE_STRING) out += text_of(*e);
    }
    return out;
}

double last_index(ScriptObject* regexp)
{
    const ScriptValue* slot = object_find_slot(regexp, "lastIndex");
    return slot ? slot->real : -1;
}

// The replacement function of the table: <match:offset>.
void replacer(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    const std::string match = text_of(args[0]);
    char buf[32];
    std::snprintf(buf, sizeof buf, ":%g>", args[argc - 2].real);
    value_set_string(result, ("<" + match + buf).c_str());
}

// Each operation, ours, as a string result (or the thrown error).
Result run(const std::string& op, const std::string& pattern, const std::string& flags, const std::string& subject,
           const std::string& extra)
{
    return oracle::run_native([&](ScriptValue* result) {
        ScriptValue re;
        if (!make_regexp(&re, pattern, flags)) return;
        ScriptValue s = oracle::text(subject);
        std::string out;
        if (op == "exec") {
            // Twice, so a global regexp's lastIndex carries over.
            for (int round = 0; round < 2; ++round) {
                ScriptValue m;
                value_set_released(&m);
                regexp_proto_exec(&m, re.object, nullptr, 1, &s);
                if (value_kind(&m) == VALUE_NULL) out += "null";
                else if (value_kind(&m) == VALUE_OBJECT) {
                    const ScriptValue* index = object_find_slot(m.object, "index");
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "@%g#%g;", index ? index->real : -1, last_index(re.object));
                    out += joined(m.object) + buf;
                }
                value_clear(&m);
            }
        } else if (op == "test") {
            ScriptValue t;
            value_set_released(&t);
            regexp_proto_test(&t, re.object, nullptr, 1, &s);
            char buf[48];
            std::snprintf(buf, sizeof buf, "%d#%g", t.real != 0, last_index(re.object));
            out = buf;
        } else if (op == "search") {
            out = std::to_string(regexp_search(re.object, &s));
        } else if (op == "replace" || op == "replacef") {
            ScriptValue replacement;
            value_set_released(&replacement);
            if (op == "replace") value_set_string(&replacement, extra.c_str());
            else value_set_object(&replacement, native_function_object_new(replacer, 0, false));
            ScriptValue r;
            value_set_released(&r);
            regexp_replace(&r, re.object, &s, &replacement);
            out = text_of(r);
            value_clear(&r);
            value_clear(&replacement);
        } else if (op == "smatch" || op == "ssearch") {
            // Through the String natives: match with the RegExp, search with the pattern's text
            // (so the native makes the RegExp itself).
            ScriptValue str, r, pattern_text = oracle::text(pattern);
            value_set_released(&str);
            value_set_released(&r);
            value_set_object(&str, string_object_new(&s));
            if (op == "smatch") {
                string_proto_match(&r, str.object, nullptr, 1, &re);
                out = value_kind(&r) == VALUE_NULL ? "null"
                                                   : std::to_string(result_array_length(r.object)) + ":" + joined(r.object);
            } else {
                string_proto_search(&r, str.object, nullptr, 1, &pattern_text);
                out = std::to_string(int(r.real));
            }
            value_clear(&r);
            value_clear(&pattern_text);
            value_clear(&str);
        } else if (op == "split") {
            ScriptValue r;
            value_set_released(&r);
            regexp_split(&r, re.object, &s, extra.empty() ? -1 : std::stoll(extra));
            out = std::to_string(result_array_length(r.object)) + ":" + joined(r.object);
            value_clear(&r);
        }
        value_clear(&s);
        value_clear(&re);
        value_set_string(result, out.c_str());
    });
}

std::string node_expression(const std::string& op, const std::string& pattern, const std::string& flags,
                            const std::string& subject, const std::string& extra)
{
    const std::string re = "new RegExp(" + js_string(pattern) + "," + js_string(flags) + ")";
    const std::string s = js_string(subject);
    // Written with the prescribed departures folded in: a group that did not take part reads as
    // the empty text, and exec puts lastIndex to the match's end also when not global.
    if (op == "exec")
        return "(()=>{const r=" + re + ";let o='';for(let i=0;i<2;i++){const m=r.exec(" + s +
               ");if(m===null){o+='null';continue;}if(!r.global)r.lastIndex=m.index+m[0].length;"
               "o+=m.map(x=>x===undefined?'':x).join('|')+'@'+m.index+'#'+r.lastIndex+';';}return o;})()";
    if (op == "test") return "(()=>{const r=" + re + ";const t=r.test(" + s + ");return (t?1:0)+'#0';})()";
    if (op == "search") return "String(" + s + ".search(" + re + "))";
    if (op == "smatch")
        return "(()=>{const m=" + s + ".match(" + re + ");return m===null?'null':m.length+':'+m.map(x=>x===undefined?'':x).join('|');})()";
    if (op == "ssearch") return "String(" + s + ".search(" + js_string(pattern) + "))";
    if (op == "replace") return s + ".replace(" + re + "," + js_string(extra) + ")";
    if (op == "replacef") return s + ".replace(" + re + ",(m,...a)=>'<'+m+':'+a[a.length-2]+'>')";
    return "(()=>{const p=" + s + ".split(" + re + (extra.empty() ? "" : "," + extra) +
           ").map(x=>x===undefined?'':x);return p.length+':'+p.join('|');})()";
}

// The capturing groups of a pattern of the table (no escaped parentheses or classes with them).
int groups(const std::string& pattern)
{
    int n = 0;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '(' && (i + 1 >= pattern.size() || pattern[i + 1] != '?')) ++n;
    return n;
}

// node leaves "$n" as it stands when the pattern has fewer than n groups; the template appends
// nothing for it. The subjects hold no dollar sign, so the literal ones are node's.
std::optional<Result> references_past_groups(const oracle::Case& c, const Result& node)
{
    if (node.kind != Result::STRING || c.input.find('$') == std::string::npos) return std::nullopt;
    const int n = std::atoi(c.input.c_str());
    std::string text = node.text;
    for (int g = 9; g > n; --g) {
        const std::string ref = "$" + std::to_string(g);
        for (size_t at; (at = text.find(ref)) != std::string::npos;) text.erase(at, ref.size());
    }
    if (text == node.text) return std::nullopt;
    return Result::string(text);
}

}  // namespace

TEST(RegExpObject, OperationsAgreeWithNodeOverAPatternTable)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    struct Pattern {
        const char* source;
        const char* flags;
    } patterns[] = {
        {"a", ""},          {"a", "g"},          {"[a-c]+", "g"},     {"[^a-c]", ""},       {"\\d+", "g"},
        {"(\\w)(\\d)?", "g"}, {"(a)|(b)", "g"},  {"x*", "g"},         {"b*", ""},           {"^a", "m"},
        {"^a", "g"},        {"a$", "gm"},        {"c$", ""},          {"A", "i"},           {"[A-Z]+", "gi"},
        {"(ab)+?", ""},     {"a{2,3}", "g"},     {"\\bc", "g"},       {"(?:a|b)c", "g"},    {"(?=b)", "g"},
        {"\\s", "g"},       {".", "g"},          {"$", "g"},          {"(x)?y", "g"},       {"", "g"},
    };
    const char* subjects[] = {"abc", "aaa", "abcb", "a1b2c3", "A\nab\nca", "", "xyz y", "Cab abc ABC", "aa aaa aaaa"};
    struct Op {
        const char* op;
        const char* extra;
    } ops[] = {{"exec", ""},        {"test", ""},         {"search", ""},        {"replace", "[$&]"},
               {"replace", "$1-$2"}, {"replace", "$`|$'"}, {"replace", "$$ $x $"}, {"replacef", ""},
               {"split", ""},       {"split", "2"},         {"smatch", ""},         {"ssearch", ""}};
    std::vector<oracle::Case> cases;
    for (const Pattern& p : patterns)
        for (const char* s : subjects)
            for (const Op& o : ops) {
                const std::string label = std::string(o.op) + " /" + p.source + "/" + p.flags + " on " + js_string(s);
                cases.push_back({label, node_expression(o.op, p.source, p.flags, s, o.extra), run(o.op, p.source, p.flags, s, o.extra),
                                 std::to_string(groups(p.source)) + " " + o.extra});
            }
    for (const char* bad : {"(", "[a", "a**", "\\"}) {
        Result ours = run("test", bad, "", "a", "");
        cases.push_back({std::string("compile ") + bad, "new RegExp(" + js_string(bad) + ")", ours, ""});
    }
    // Compile errors compare by name: the messages are PCRE's.
    const oracle::Summary s = oracle::compare("", cases, {{"a reference past the groups appends nothing",
                                                           "\"the group's substring is appended when the number is below the record's count, otherwise nothing\"",
                                                           references_past_groups}});
    EXPECT_EQ(s.failed, 0);
}

TEST(RegExpObject, PrescribedDeparturesAndEdgeList)
{
    StdlibWorld world;
    EXPECT_EQ(run("exec", "a(b)c", "", "abc", "").text, "abc|b@0#3;abc|b@0#3;");  // lastIndex written, not global
    EXPECT_EQ(run("test", "b", "g", "abc", "").text, "1#0");                     // test never writes it
    EXPECT_EQ(run("exec", "(a)|(b)", "", "b", "").text, "b||b@0#1;b||b@0#1;");
    EXPECT_EQ(run("exec", "x", "g", "abc", "").text, "nullnull");
    EXPECT_EQ(run("replace", "b", "g", "abcb", "[$&]").text, "a[b]c[b]");
    EXPECT_EQ(run("replace", "x", "", "abc", "-").text, "abc");
    EXPECT_EQ(run("replace", "x", "g", "abc", "-").text, "abc");
    EXPECT_EQ(run("replace", "b", "", "abc", "<$0>").text, "a<b>c");  // $0 is the whole match
    // Two-digit references once there are ten or more pairs; a group past the count appends nothing.
    const std::string twelve = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)";
    EXPECT_EQ(run("replace", twelve, "", "abcdefghijkl", "$12$11$1").text, "lka");
    EXPECT_EQ(run("replace", "(a)", "", "a", "[$5]").text, "[]");
    EXPECT_EQ(run("replace", "(a)", "", "a", "[$10]").text, "[a0]");
    // More than 32 groups work.
    std::string forty, subject;
    for (int i = 0; i < 40; ++i) forty += "(.)", subject += char('a' + i % 26);
    EXPECT_EQ(run("replace", forty, "", subject, "$40").text, std::string(1, 'a' + 39 % 26));
    // At most 100 replacements.
    const std::string many(150, 'a');
    EXPECT_EQ(run("replace", "a", "g", many, "b").text, std::string(100, 'b') + std::string(50, 'a'));
    EXPECT_EQ(run("split", "(b)", "", "abc", "").text, "3:a|b|c");
    EXPECT_EQ(run("split", "x", "", "", "").text, "1:");
    EXPECT_EQ(run("split", "x*", "", "", "").text, "0:");
    // Flags.
    for (const char* flags : {"gg", "x", "gig"}) EXPECT_EQ(run("test", "a", flags, "a", "").text, "SyntaxError") << flags;
    const Result to_string = oracle::run_native([](ScriptValue* result) {
        ScriptValue re;
        make_regexp(&re, "a/b", "mig");
        regexp_proto_to_string(result, re.object, nullptr, 0, nullptr);
        value_clear(&re);
    });
    EXPECT_EQ(to_string.text, "/a/b/gim");
    // Not a RegExp: TypeError; the prototype has no pattern: null and false.
    EXPECT_EQ(oracle::call_native(regexp_proto_exec, oracle::undefined(), {oracle::text("a")}).text, "TypeError");
    ScriptValue proto;
    value_set_released(&proto);
    value_set_object(&proto, g_regexp_prototype);
    EXPECT_EQ(oracle::call_native(regexp_proto_exec, proto, {oracle::text("a")}).kind, Result::NULL_VALUE);
    EXPECT_EQ(oracle::call_native(regexp_proto_test, proto, {oracle::text("a")}).bits, 0u);
    // A RegExp pattern with flags is a TypeError; without, it copies source and flags.
    const Result copy = oracle::run_native([](ScriptValue* result) {
        ScriptValue re, args[2];
        make_regexp(&re, "q", "gi");
        args[0] = re;
        args[1] = oracle::undefined();
        ScriptValue made;
        value_set_released(&made);
        regexp_construct(&made, nullptr, nullptr, 1, args);
        regexp_proto_to_string(result, made.object, nullptr, 0, nullptr);
        value_clear(&made);
        value_clear(&re);
    });
    EXPECT_EQ(copy.text, "/q/gi");
}

TEST(RegExpObject, NonAsciiSubjectsAreBytes)
{
    StdlibWorld world;
    // é is two bytes: positions count both, a dot matches one byte, i folds ASCII only.
    EXPECT_EQ(run("search", "b", "", "\xC3\xA9" "b", "").text, "2");
    EXPECT_EQ(run("exec", "b", "", "\xC3\xA9" "b", "").text, "b@2#3;b@2#3;");
    EXPECT_EQ(run("test", "\xC3\xA9", "i", "\xC3\x89", "").text, "0#0");  // É is not é under i
    EXPECT_EQ(run("test", "A", "i", "a", "").text, "1#0");
    EXPECT_EQ(run("split", ".", "", "\xC3\xA9", "").text, "3:||");
    EXPECT_EQ(run("replace", "\xC3\xA9", "g", "x\xC3\xA9y\xC3\xA9", "$`").text, "xxyx\xC3\xA9y");
    EXPECT_EQ(run("replacef", "y", "", "\xC3\xA9y", "").text, "\xC3\xA9<y:2>");
}
