// tests/vm/array_object_test.cpp: the Array constructor and prototype natives against node, over dense and holey arrays and array-like objects, and the sort's order, depth and safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/element_store.h"
#include "runtime/script_object.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/script_literal.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/array_prototype.h"
#include "vm/stdlib/native_function.h"
#include "runtime/property_engine.h"

namespace {

using oracle::Result;

// Each native runs on a receiver and arguments built from script literals, and the rendered
// outcome is compared with what node gives for the same call. A row that expects something else
// names a departure and its prescribed text; make_case packs both into the case's input, and
// whitelist() supplies the rules that accept such differences. Undefined indexes, large lengths,
// equal values and callbacks that change the array are tested without node, on natives called
// directly or through the oracle. The comparison and meddling callbacks share file-level
// variables, which a test has to set before each native it measures or disturbs.
const std::vector<oracle::NamedNative> NATIVES = {
    {"toString", array_proto_to_string},   {"toLocaleString", array_proto_to_locale_string},
    {"concat", array_proto_concat},        {"join", array_proto_join},
    {"pop", array_proto_pop},              {"push", array_proto_push},
    {"reverse", array_proto_reverse},      {"shift", array_proto_shift},
    {"slice", array_proto_slice},          {"sort", array_proto_sort},
    {"splice", array_proto_splice},        {"unshift", array_proto_unshift},
    {"indexOf", array_proto_index_of},     {"lastIndexOf", array_proto_last_index_of},
    {"every", array_proto_every},          {"some", array_proto_some},
    {"forEach", array_proto_for_each},     {"map", array_proto_map},
    {"filter", array_proto_filter},        {"reduce", array_proto_reduce},
    {"reduceRight", array_proto_reduce_right},
};
// Looks the native up by its script name, so a method named in a Row needs an entry in NATIVES.
NativeFunction native_of(const std::string& name) { return oracle::native_named(NATIVES, name); }

// A call: method, receiver literal, argument literals; `departure` names the whitelist row that
// prescribes a result other than node's, and `prescribed` is that result as show() renders it.
struct Row {
    // Used twice by make_case: as the key into NATIVES and as the property name after
    // "Array.prototype." in node's expression.
    const char* method;
    const char* receiver;
    // One literal per argument. An empty list is a call without arguments, which is not the same
    // as {"undefined"}: join tells the two apart.
    std::vector<std::string> args;
    const char* departure = "";
    const char* prescribed = "";
};

// A prescribed text shows the result, then " | ", then the receiver after the call, with _ for a
// hole and u for undefined. For splice(0, 2, 'x') on [1,,3,4] it is "[1] | ['x',3,4]": the removed
// hole is not stored, so the result ends after 1, while the receiver still loses two positions and
// gains one. A call that throws is written as the error's name alone.
const Row ROWS[] = {
    // join, toString, toLocaleString
    {"join", "[1,2,3]", {}},
    {"join", "[1,2,3]", {"'-'"}},
    {"join", "[1,,3]", {"'-'"}, "join-hole", "'1-3' | [1,_,3]"},
    {"join", "[1,2,,]", {"'-'"}},
    {"join", "[null,undefined,1]", {"'-'"}},
    {"join", "[1,2]", {"undefined"}, "join-undefined-separator", "'1undefined2' | [1,2]"},
    {"join", "['é','😀']", {"'·'"}},
    {"join", "{length:3, '0':'a', '2':'c'}", {"'+'"}, "join-hole", "'a+c' | {0:'a',2:'c',length:3}"},
    {"join", "[]", {}},
    {"toString", "[1,'a',null]", {}},
    {"toLocaleString", "['a',null,'b']", {}},
    // concat
    {"concat", "[1,2]", {"3", "[4,,5]"}, "concat-text", "[1,2,'3',4,5] | [1,2]"},
    {"concat", "[1,,2]", {}, "concat-hole", "[1,2] | [1,_,2]"},
    {"concat", "[]", {"[[1]]", "'x'"}},
    {"concat", "[1]", {"true", "{a:1}"}, "concat-text", "[1,'true','[object Object]'] | [1]"},
    // pop, push, shift, unshift
    {"pop", "[1,2,3]", {}},
    {"pop", "[]", {}},
    {"pop", "{length:2, '0':'a', '1':'b'}", {}},
    {"push", "[1]", {"2"}},
    {"push", "[1]", {"2", "3"}},
    {"push", "[]", {}},
    {"push", "{length:1, '0':'a'}", {"'b'", "'c'"}},
    {"shift", "[1,2,3]", {}},
    {"shift", "[1,,3]", {}},
    {"shift", "[]", {}},
    {"shift", "{length:2, '0':'a', '1':'b'}", {}},
    {"unshift", "[1,2]", {"0"}},
    {"unshift", "[1,2]", {"'a'", "'b'"}},
    {"unshift", "[1,2]", {}},
    // reverse
    {"reverse", "[1,2,3,4]", {}},
    {"reverse", "[1,,3,,]", {}},
    {"reverse", "[]", {}},
    {"reverse", "{length:3, '0':'a', '1':'b'}", {}},
    // slice
    {"slice", "[1,2,3,4]", {}},
    {"slice", "[1,2,3,4]", {"1"}},
    {"slice", "[1,2,3,4]", {"1", "3"}},
    {"slice", "[1,2,3,4]", {"-2"}},
    {"slice", "[1,2,3,4]", {"-9", "-1"}},
    {"slice", "[1,2,3,4]", {"1.7", "3.9"}},
    {"slice", "[1,2,3,4]", {"2", "99"}},
    {"slice", "[1,2,3,4]", {"3", "1"}},
    {"slice", "[1,,3]", {"0"}},
    {"slice", "{length:3, '0':'a', '2':'c'}", {"1"}},
    // splice
    {"splice", "[1,2,3,4]", {"1", "2"}},
    {"splice", "[1,2,3,4]", {"1", "1", "'a'", "'b'", "'c'"}},
    {"splice", "[1,2,3,4]", {"-1", "9"}},
    {"splice", "[1,2,3,4]", {"0", "0", "0"}},
    {"splice", "[1,2,3,4]", {"2", "-3"}},
    {"splice", "[1,2,3,4]", {"1"}, "splice-one-argument", "[] | [1,2,3,4]"},
    {"splice", "[1,2,3,4]", {}},
    {"splice", "[1,,3,4]", {"0", "2", "'x'"}, "splice-removed-hole", "[1] | ['x',3,4]"},
    {"splice", "{length:3, '0':'a', '1':'b', '2':'c'}", {"1", "1"}},
    // indexOf, lastIndexOf
    {"indexOf", "[1,2,3]", {"3"}},
    {"indexOf", "[1,2,3]", {"3", "1"}},
    {"indexOf", "[1,2,3]", {"3", "-1"}, "negative-from-index", "-1 | [1,2,3]"},
    {"indexOf", "[1,2,3]", {"'3'"}},
    {"indexOf", "[1,2,3]", {"3", "2.5"}},
    {"indexOf", "[1,2,3]", {"1", "7"}},
    {"indexOf", "[1,,undefined]", {"undefined"}},
    {"indexOf", "[NaN]", {"NaN"}},
    {"indexOf", "[]", {"1"}},
    {"lastIndexOf", "[1,2,1]", {"1"}},
    {"lastIndexOf", "[1,2,1]", {"1", "1"}},
    {"lastIndexOf", "[1,2,1]", {"1", "9"}},
    {"lastIndexOf", "[1,2,1]", {"1", "-1"}, "negative-from-index", "-1 | [1,2,1]"},
    {"lastIndexOf", "[1,2,1]", {"7"}},
    {"lastIndexOf", "[]", {"1"}},
    // callbacks
    {"every", "[2,3]", {"big"}},
    {"every", "[2,1]", {"big"}},
    {"every", "[]", {"big"}},
    {"every", "[1,2]", {}},
    {"every", "[1,2]", {"3"}},
    {"some", "[1,3]", {"big"}},
    {"some", "[1,0]", {"big"}},
    {"some", "[]", {"big"}},
    {"forEach", "[1,2]", {"dbl"}},
    {"forEach", "[1,2]", {"args"}},
    {"map", "[1,,3]", {"dbl"}},
    {"map", "['a','b']", {"args"}, "store-third-argument", "['3|0|u','3|1|u'] | ['a','b']"},
    {"map", "[1]", {"self"}},
    {"map", "[1]", {"self", "'t'"}},
    {"map", "[1]", {"self", "[5]"}},
    {"map", "[1]", {"self", "null"}},
    {"filter", "[1,2,,3]", {"big"}},
    {"filter", "[]", {"big"}},
    {"reduce", "[1,2,3]", {"add"}},
    {"reduce", "[1,2,3]", {"add", "10"}},
    {"reduce", "[1,,3]", {"add"}},
    {"reduce", "[]", {"add", "0"}},
    {"reduce", "[]", {"add"}},
    {"reduce", "['a','b']", {"args"}, "reduce-three-arguments", "'3|'b'|u' | ['a','b']"},
    {"reduceRight", "[1,2,3]", {"sub"}},
    {"reduceRight", "[1,2,3]", {"sub", "10"}},
    {"reduceRight", "[]", {"add"}},
    {"reduceRight", "[7]", {"add"}},
    // store natives need an array
    {"indexOf", "{length:1, '0':1}", {"1"}, "store-needs-array", "TypeError"},
    {"map", "{length:1, '0':1}", {"dbl"}, "store-needs-array", "TypeError"},
    // sort
    {"sort", "[3,1,2]", {}},
    {"sort", "[10,9,1]", {}},
    {"sort", "[3,undefined,1]", {}},
    {"sort", "['b',undefined,'a','c']", {}},
    {"sort", "[3,,1]", {}},
    {"sort", "[10,9,1]", {"sub"}},
    {"sort", "[10,9,1]", {"rsub"}},
    {"sort", "[2,1]", {"quarter"}, "fractional-comparison", "[2,1] | [2,1]"},
    {"sort", "[9,1,5]", {"quarter"}},
    {"sort", "[3,1,2]", {"undefined"}, "sort-undefined", "TypeError"},
    {"sort", "[3,1,2]", {"5"}},
    {"sort", "['é','e','z','😀','A']", {}},
    {"sort", "[]", {}},
    {"sort", "[3,1,2]", {"text"}, "unstable-sort", "[1,3,2] | [1,3,2]"},
};

// The calls whose index argument is undefined: the game's integer reader refuses the kind and
// reports a runtime error, where node reads the index as 0.
const Row KIND_ERROR_ROWS[] = {
    {"slice", "[1,2,3]", {"undefined"}},
    {"slice", "[1,2,3]", {"0", "undefined"}},
    {"splice", "[1,2,3]", {"undefined", "1"}},
    {"splice", "[1,2,3]", {"0", "undefined"}},
    {"indexOf", "[1,2,3]", {"1", "undefined"}},
    {"lastIndexOf", "[1,2,3]", {"1", "undefined"}},
};

// Builds the list of accepted differences afresh on each call. A rule's name is what ties it to
// Row::departure, so the two spellings must agree exactly.
std::vector<oracle::Departure> whitelist()
{
    struct Rule {
        const char* name;
        // The behaviour of the native that justifies the difference. If that behaviour changes,
        // the rule and the rows naming it have to change with it.
        const char* rests_on;
    };
    const Rule rules[] = {
        {"join-hole", "join: the separator is appended unless element k - 1 was not present"},
        {"holes-become-undefined", "array_object_put_index: every unset element below the stored index becomes "
                                   "undefined; a deleted element is undefined"},
        {"join-undefined-separator", "join: an undefined argument gives the text of undefined"},
        {"concat-text", "concat: any other operand is converted with value_to_string and contributes that string"},
        {"concat-hole", "concat: holes are skipped, so the result is dense"},
        {"splice-one-argument", "splice: actualDeleteCount is min(max(second argument, 0), ...); a missing one reads as 0"},
        {"splice-removed-hole", "splice: only a present element actualStart + k is stored into A under k"},
        {"negative-from-index", "indexOf: k is compared unsigned with the length, so a negative fromIndex gives -1; "
                                "lastIndexOf: a negative k gives -1"},
        {"store-third-argument", "callback natives pass the element store object (not the array object)"},
        {"reduce-three-arguments", "reduce passes the accumulator, the element and the index (3 arguments)"},
        {"store-needs-array", "store natives require this to be an array object"},
        {"fractional-comparison", "array_sort_compare_user: results strictly between -1 and 1 count as equal"},
        {"unstable-sort", "array_sort_range: the sort is not stable (a result that is no number reads as NaN, so equal)"},
        {"sort-undefined", "sort: any other argument (undefined included) throws a TypeError"},
    };
    std::vector<oracle::Departure> list;
    for (const Rule& r : rules) {
        // No row names this rule. It is recognised from the two rendered texts alone, so it needs
        // its own function instead of a prescribed result carried in the input.
        if (std::string(r.name) == "holes-become-undefined") {
            // Compared position by position: where node renders a hole, ours may hold undefined.
            list.push_back({r.name, r.rests_on, [](const oracle::Case& c, const Result& node) -> std::optional<Result> {
                                // A hole and an undefined each render as one character, so a pure
                                // hole difference leaves the lengths equal. Unequal lengths, or an
                                // outcome that is not a rendered string, mean another kind of
                                // difference, and the rule declines.
                                if (node.kind != Result::STRING || c.ours.kind != Result::STRING ||
                                    node.text.size() != c.ours.text.size())
                                    return std::nullopt;
                                // The allowance goes one way. Node's "[1,_,3]" against our
                                // "[1,u,3]" differs only at position 3, as _ against u, and is
                                // accepted; our _ where node has u is refused, and so is a
                                // differing digit or quote.
                                for (size_t i = 0; i < node.text.size(); ++i)
                                    if (node.text[i] != c.ours.text[i] && (node.text[i] != '_' || c.ours.text[i] != 'u'))
                                        return std::nullopt;
                                // Our own text is returned as the prescribed result, since every
                                // position has been checked against node's by now.
                                return c.ours;
                            }});
            continue;
        }
        // These rules apply by name, to cases whose input carries that name as make_case writes
        // it.
        list.push_back(oracle::departure_in_input(r.name, r.rests_on));
    }
    return list;
}

// Our native runs right here, against the given world, while js_call only puts together the
// expression that node evaluates later, when oracle::compare gets the whole batch.
oracle::Case make_case(StdlibWorld& w, const Row& row)
{
    const std::string label = std::string(row.method) + " on " + row.receiver;
    oracle::Case c{label, literal::js_call(std::string("Array.prototype.") + row.method, row.receiver, row.args),
                   literal::call(w, native_of(row.method), row.receiver, row.args), ""};
    // Gives, for example, "join-hole=>'1-3' | [1,_,3]": the rule's name, the arrow, then the exact
    // text expected from our side. A row without a departure leaves the input empty and is held to
    // node's result.
    if (*row.departure) c.input = std::string(row.departure) + "=>" + row.prescribed;
    return c;
}

// Adding a row with a new departure name also needs a rule of that name in whitelist(), and a rule
// that no case uses fails the test through the count at the end.
TEST(ArrayObject, NativesAgreeWithNodeOrTheirWhitelistRow)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::vector<oracle::Case> cases;
    for (const Row& row : ROWS) cases.push_back(make_case(w, row));
    const oracle::Summary s = oracle::compare(literal::PRELUDE, cases, whitelist());
    EXPECT_EQ(s.failed, 0);
    // Every whitelist row is used, so none outlives the difference it explains.
    EXPECT_EQ(s.by_departure.size(), whitelist().size());
}

// Needs no node, because the expected outcome is fixed. Only the kind of the result is compared,
// so a change in the error's wording does not break the test.
TEST(ArrayObject, AnUndefinedIndexArgumentIsTheReadersKindError)
{
    StdlibWorld w;
    for (const Row& row : KIND_ERROR_ROWS) {
        const Result r = literal::call(w, native_of(row.method), row.receiver, row.args);
        EXPECT_EQ(r.kind, Result::RUNTIME_ERROR) << row.method << " " << r.describe();
    }
}

TEST(ArrayObject, ConstructorAndIsArray)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    struct Call {
        const char* args;  // literal arguments, comma-separated list for node
        // The same arguments again, split for our native. Both forms must be kept in step: "1, 2"
        // goes with {"1", "2"}, or the two sides would be given different calls.
        std::vector<std::string> list;
        const char* departure;
        const char* prescribed;
    };
    // The numbers sit around the limits of a valid length. 4294967295, which is 2^32 - 1, is the
    // largest one JavaScript allows, while -1, 1.5 and 4294967296 must fail as they do in node. A
    // valid 3 gives node three holes but our side an empty array, hence the departure; 0 is empty
    // on both sides, and the string '3' is an element, not a length.
    const Call calls[] = {
        {"", {}, "", ""},
        {"3", {"3"}, "reserved-length", "[] | u"},
        {"0", {"0"}, "", ""},
        {"-1", {"-1"}, "", ""},
        {"1.5", {"1.5"}, "", ""},
        {"4294967296", {"4294967296"}, "", ""},
        {"4294967295", {"4294967295"}, "reserved-length", "[] | u"},
        {"'3'", {"'3'"}, "", ""},
        {"1, 2", {"1", "2"}, "", ""},
        {"undefined", {"undefined"}, "", ""},
    };
    std::vector<oracle::Case> cases;
    for (const Call& call : calls) {
        // The receiver is undefined on both sides, which is why the prescribed texts end in "| u".
        oracle::Case c{std::string("Array(") + call.args + ")",
                       std::string("call(Array, undefined, [") + call.args + "])",
                       literal::call(w, array_constructor, "undefined", call.list), ""};
        // The same "name=>text" form as in make_case; the rule below takes it apart again.
        if (*call.departure) c.input = std::string(call.departure) + "=>" + call.prescribed;
        cases.push_back(c);
    }
    // An array, an array-like object, a string and undefined: having a length must not be enough
    // to count as an array.
    for (const char* v : {"[1]", "{length:0}", "'a'", "undefined"})
        cases.push_back({std::string("isArray ") + v, std::string("call(Array.isArray, undefined, [") + v + "])",
                         literal::call(w, array_is_array, "undefined", {v}), ""});
    // Kept out of the loop above, which passes exactly one argument each time. Here the native
    // gets none at all.
    cases.push_back({"isArray()", "call(Array.isArray, undefined, [])", literal::call(w, array_is_array, "undefined", {}),
                     ""});
    std::vector<oracle::Departure> rows = {
        {"reserved-length", "array_constructor: one number argument gives an empty array (length 0)",
         [](const oracle::Case& c, const Result&) -> std::optional<Result> {
             // Searching backwards from position 0 can only match at the start, so this is a
             // prefix test. Cases without the prefix get no allowance.
             if (c.input.rfind("reserved-length=>", 0) != 0) return std::nullopt;
             // 17 is the length of "reserved-length=>", so what remains is the prescribed text,
             // such as "[] | u". Renaming the departure means changing this number too.
             return Result::string(c.input.substr(17));
         }}};
    const oracle::Summary s = oracle::compare(literal::PRELUDE, cases, rows);
    EXPECT_EQ(s.failed, 0);
}

TEST(ArrayObject, ALargeLengthReservesLittleAndTheStoreGrows)
{
    StdlibWorld w;
    // 4294967295 is the case that matters: reserving that many elements up front would exhaust
    // memory, so the requested length may only serve as a capped hint.
    for (double n : {3.0, 1000.0, 4294967295.0}) {
        ScriptValue result;
        value_set_released(&result);
        // The lambda ignores the result slot it is offered and writes to the outer variable
        // instead, so that the new object can be examined after the call. The returned Result
        // serves only for the failure message.
        const Result r = oracle::run_native([&](ScriptValue*) {
            ScriptValue arg;
            value_set_released(&arg);
            value_set_real(&arg, n);
            array_constructor(&result, nullptr, nullptr, 1, &arg);
        });
        // An assertion rather than an expectation, because the lines below follow result.object
        // and need it to be an object.
        ASSERT_EQ(value_kind(&result), uint32_t(VALUE_OBJECT)) << r.describe();
        w.keep(result.object);
        ScriptObject* store = object_element_store(result.object);
        // The requested length shows up neither as elements nor as a capacity above
        // ARRAY_RESERVE_MAX.
        EXPECT_EQ(store->slot_count, 0) << n;
        EXPECT_LE(store->capacity, ARRAY_RESERVE_MAX) << n;
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, 1);
        // Writes far past the end of an empty store. Index 200 makes the count 201, with positions
        // 0 to 199 filled in on the way.
        ASSERT_TRUE(array_object_put_index(store, 200, &v));
        // The store is fetched from the array again, so the check covers what the array holds
        // after growing and not just the pointer taken earlier.
        EXPECT_EQ(object_element_store(result.object)->slot_count, 201);
        value_clear(&result);
    }
}

// Random arrays of distinct values, so any correct sort gives node's order.
TEST(ArraySort, RandomDistinctValuesSortInNodesOrder)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    // A fixed seed repeats the same arrays from run to run. Another standard library may still
    // give other ones, since the algorithm behind std::shuffle is not prescribed.
    std::mt19937 rng(0x50f7);
    std::vector<oracle::Case> cases;
    for (int round = 0; round < 60; ++round) {
        const int n = 1 + int(rng() % 40);
        // Shuffling 0 to 399 and taking the first n gives values without repeats. As n is at most
        // 40, there are always enough.
        std::vector<int> picks(400);
        for (int i = 0; i < 400; ++i) picks[i] = i;
        std::shuffle(picks.begin(), picks.end(), rng);
        std::string reals = "[", texts = "[", integers = "[";
        for (int i = 0; i < n; ++i) {
            const char* comma = i ? "," : "";
            // About one element in eight becomes undefined. Several may occur in one array without
            // making the order ambiguous: they look alike and sort to the end.
            const bool undefined_here = rng() % 8 == 0;
            // Reals with at most two decimals (their texts agree on both sides), negative ones too.
            const double r = (picks[i] - 200) / 4.0;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", r);
            // The reals run from -50 (pick 0) to 49.75 (pick 399) in steps of a quarter, which %g
            // prints exactly within its six digits.
            reals += comma + std::string(undefined_here ? "undefined" : buf);
            // A comparison result between -1 and 1 counts as equal: integers for the functions.
            integers += comma + (undefined_here ? std::string("undefined") : std::to_string(picks[i] - 200));
            // The pieces take one to four bytes in UTF-8. Node orders strings by UTF-16 units,
            // which for these characters agrees with code point order; a piece from U+E000 to
            // U+FFFF would break that agreement, because surrogate pairs sort below it.
            static const char* const pieces[] = {"a", "B", "é", "😀", "z", "0", "ß", "—"};
            std::string t;
            // Writes the pick in base 8, lowest digit first: 10 has the digits 2 and 1 and becomes
            // "éB". The empty test lets pick 0 through once, as "a". No other text ends in the
            // piece for digit 0, so distinct picks give distinct texts.
            for (int k = picks[i]; k > 0 || t.empty(); k /= 8) t += pieces[k % 8];
            texts += comma + (undefined_here ? std::string("undefined") : "'" + t + "'");
        }
        reals += "]";
        texts += "]";
        integers += "]";
        // Without a function the elements are ordered as strings, numbers included, so 10 comes
        // before 9.
        for (const std::string& array : {reals, texts}) {
            cases.push_back({"default sort", literal::js_call("Array.prototype.sort", array, {}),
                             literal::call(w, array_proto_sort, array, {}), ""});
        }
        // Both directions run over the same integers. Distinct integers differ by at least 1, so
        // no comparison falls in the range that our sort takes for equal.
        for (const char* f : {"sub", "rsub"})
            cases.push_back({std::string("sort by ") + f, literal::js_call("Array.prototype.sort", integers, {f}),
                             literal::call(w, array_proto_sort, integers, {f}), ""});
    }
    // The list of departures is empty: in these cases no difference from node is acceptable.
    const oracle::Summary s = oracle::compare(literal::PRELUDE, cases, {});
    EXPECT_EQ(s.failed, 0);
}

// Fills an array with n copies of one value, or of values from `make`.
ScriptObject* filled(StdlibWorld& w, int32_t n, const std::function<double(int32_t)>& make)
{
    ScriptValue array;
    value_set_released(&array);
    array_object_new(&array, nullptr, nullptr, n, nullptr);
    // The world holds on to the object, which lets the caller work with the bare pointer returned
    // below.
    w.keep(array.object);
    ScriptObject* store = object_element_store(array.object);
    // Stores in ascending order, so each write lands right at the end and no gap has to be filled
    // with undefined.
    for (int32_t i = 0; i < n; ++i) {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, make(i));
        array_object_put_index(store, i, &v);
    }
    return array.object;
}

// Counts the calls of counting_compare. It runs on from one sort to the next, so it is set to 0
// before each sort that is measured.
int64_t s_comparisons = 0;
void counting_compare(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ++s_comparisons;
    // Reads the numbers without checking their kinds, so it suits only arrays of reals such as
    // filled() makes. The values used with it are whole, which keeps unequal elements at least 1
    // apart.
    value_set_real(result, argc >= 2 ? args[0].real - args[1].real : 0);
}

TEST(ArraySort, EqualValuesSortWithBoundedDepthAndComparisons)
{
    StdlibWorld w;
    // Large enough for a bad case to show: a sort that recursed once per equal element would go
    // 100000 calls deep.
    const int32_t n = 100000;
    ScriptObject* equal = filled(w, n, [](int32_t) { return 7.0; });
    ScriptValue self;
    value_set_object(&self, equal);
    // Sorts without a function first, which leaves the counter out of it; what is tested is that
    // the sort comes back at all.
    EXPECT_EQ(oracle::call_native(array_proto_sort, self, {}).kind, Result::OBJECT);

    // With a comparison function: a quadratic sort would make about n * n / 2 calls.
    ScriptObject* again = filled(w, n, [](int32_t) { return 7.0; });
    FunctionObject* compare = native_function_object_new(counting_compare, 2, false);
    w.keep(compare);
    ScriptValue f;
    value_set_object(&f, compare);
    value_set_object(&self, again);
    s_comparisons = 0;
    EXPECT_EQ(oracle::call_native(array_proto_sort, self, {f}).kind, Result::OBJECT);
    // The bound is 4 million calls. n * log2(n) is about 1.7 million for this n, which leaves room
    // for an ordinary n log n sort, while n * n / 2 would be 5 billion.
    EXPECT_LT(s_comparisons, int64_t(40) * n);

    // Already sorted and reversed inputs stay within the same bound.
    for (bool reversed : {false, true}) {
        // Rising values run from 0 to 99999 and falling ones from 100000 to 1, the two orders in
        // which a poor choice of pivot turns quadratic.
        ScriptObject* run = filled(w, n, [&](int32_t i) { return reversed ? double(n - i) : double(i); });
        value_set_object(&self, run);
        s_comparisons = 0;
        EXPECT_EQ(oracle::call_native(array_proto_sort, self, {f}).kind, Result::OBJECT);
        EXPECT_LT(s_comparisons, int64_t(40) * n);
        ScriptObject* store = object_element_store(run);
        // Asserting stops at the first pair out of order instead of reporting up to 99999 of them.
        for (int32_t i = 1; i < n; ++i) ASSERT_LE(store->slots[i - 1].real, store->slots[i].real) << i;
    }
}

// Callbacks that change the array they work on: they push an element or cut the length to 1.
ScriptObject* s_target = nullptr;
// Selects what meddle does: 0 pushes a 5 on every call, any other value sets the length to 1. It
// belongs together with s_target, and both are set before the native runs.
int s_mode = 0;
void meddle(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue v;
    value_set_released(&v);
    if (s_mode == 0) {
        value_set_real(&v, 5);
        ScriptValue out;
        value_set_released(&out);
        // Goes through the push native itself, so the store may have to grow while the outer
        // native is still in the middle of its loop.
        array_proto_push(&out, s_target, s_target, 1, &v);
        value_clear(&out);
    } else {
        value_set_real(&v, 1);
        // Sets the length as a property, as a script's assignment would. The first call drops all
        // but one of the 50 elements while the caller still has positions to visit.
        object_put(s_target, &v, "length", false);
    }
    // One callback serves all the natives, so what the arguments mean varies. sort passes two
    // elements and gets their difference; map passes an element and its index, so 37 at index 1
    // gives 36. Arguments that are not both numbers give 1.
    value_set_real(result, argc >= 2 && value_kind(&args[0]) == VALUE_REAL && value_kind(&args[1]) == VALUE_REAL
                               ? args[0].real - args[1].real
                               : 1);
}

TEST(ArraySort, NativesSurviveCallbacksThatChangeTheArray)
{
    StdlibWorld w;
    FunctionObject* f = native_function_object_new(meddle, 2, false);
    w.keep(f);
    ScriptValue callback;
    value_set_object(&callback, f);
    const NativeFunction natives[] = {array_proto_sort,   array_proto_every,  array_proto_some,
                                      array_proto_for_each, array_proto_map, array_proto_filter,
                                      array_proto_reduce, array_proto_reduce_right};
    for (int mode : {0, 1}) {
        // With mode 0 a native such as forEach or map would never finish if it read the length
        // anew on each pass, because each visit adds an element. Getting through the loop is thus
        // part of the test.
        for (NativeFunction native : natives) {
            s_mode = mode;
            // A fresh array for each native, as the last one was altered. 37 and 50 share no
            // factor, so the values are 0 to 49 once each in scattered order: 0, 37, 24, 11 and so
            // on.
            s_target = filled(w, 50, [](int32_t i) { return double((i * 37) % 50); });
            ScriptValue self;
            value_set_object(&self, s_target);
            ScriptValue copy;
            value_set_released(&copy);
            value_copy(&copy, &callback);
            const Result r = oracle::call_native(native, self, {copy});
            // The result's value is left unchecked, since it depends on when the array changed.
            // Only these two kinds count as failure.
            EXPECT_NE(r.kind, Result::RUNTIME_ERROR) << mode;
            EXPECT_NE(r.kind, Result::OTHER) << mode;
            // The array is still sound: its length is its store's count, within its capacity.
            ScriptObject* store = object_element_store(s_target);
            EXPECT_LE(store->slot_count, store->capacity);
        }
    }
}

}  // namespace
