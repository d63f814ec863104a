// tests/vm/value_compare_test.cpp: strict and abstract equality and the relational comparison over every ordered pair of a value table, compared with node, conversion-method calls counted.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/value_compare.h"

namespace {

using oracle::Result;

// ---- Conversion methods that count their calls ------------------------------------------------

int g_calls = 0;

// Script-side conversion method that leaves its mark in g_calls before answering. The prelude's v5
// does the same with its own counter, so the two totals can be compared for each operator and
// pair.
void answer_5(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    value_set_real(r, 5);
}
void answer_text_10(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    value_set_string(r, "10");
}
void answer_text_abc(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    value_set_string(r, "abc");
}
void answer_text_7(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    value_set_string(r, "7");
}
// Answers with an object, which is no primitive, so conversion has to go on to toString. With the
// 7 from answer_text_7, one conversion of that entry costs two counted calls.
void answer_object(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    value_set_object(r, plain_object_new());
}
// Counts before it throws, as vthrow does in the prelude, so a conversion that fails still shows
// up in the total. The result slot is left unwritten.
void answer_throw(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_calls;
    script_throw_range_error("conversion method");
}

// ---- The value table ----------------------------------------------------------------------------

// One entry: how node writes it, and how our side makes it. `text` is the primitive text a
// string (or an object converting to one) orders by; `number` the numeric value of a number
// or boolean.
struct Entry {
    // Serves both as the JavaScript source of the element in V and as part of the case label. For
    // int64 entries make() also looks at its first character.
    const char* js;
    char kind;  // n real, i int32, l int64, b bool, s text, u undefined, z null, o object, a value array
    // A double, so the int64 entry 9007199254740993 is already rounded to 9007199254740992 here;
    // make() takes the exact value from a literal instead.
    double number = 0;
    // Null keeps the entry out of the code point ordering rule. The object whose valueOf throws
    // has null here although its toString would give text, because conversion never gets that far.
    const char* text = nullptr;
    NativeFunction value_of = nullptr;
    NativeFunction to_string = nullptr;
};

// An entry's index is its identity throughout: the same number selects it in values, in the V
// array on the node side and in the input string that pair_of reads back.
const std::vector<Entry>& table()
{
    // Some entries share their JavaScript text but differ in kind, such as the three written 5:
    // node sees one number while our side compares a real, an int32 and an int64.
    static const std::vector<Entry> entries = {
        {"0", 'n', 0.0},
        {"-0", 'n', -0.0},
        {"NaN", 'n', std::nan("")},
        {"Infinity", 'n', INFINITY},
        {"-Infinity", 'n', -INFINITY},
        {"5", 'i', 5},
        {"-7", 'i', -7},
        {"5", 'l', 5},
        {"9007199254740993", 'l', 9007199254740993.0},
        {"5", 'n', 5},
        {"0.5", 'n', 0.5},
        {"1", 'n', 1},
        {"10", 'n', 10},
        {"true", 'b', 1},
        {"false", 'b', 0},
        {"null", 'z'},
        {"undefined", 'u'},
        {"''", 's', 0, ""},
        {"'5'", 's', 0, "5"},
        {"' 5 '", 's', 0, " 5 "},
        {"'10'", 's', 0, "10"},
        {"'abc'", 's', 0, "abc"},
        {"'a'", 's', 0, "a"},
        {"'ab'", 's', 0, "ab"},
        {"'0x10'", 's', 0, "0x10"},
        {"'1e3'", 's', 0, "1e3"},
        // A letter above the surrogates (private-use characters such as U+E000 are white space
        // to ToNumber, which node does not share).
        {"'\\uFF21'", 's', 0, "\xEF\xBC\xA1"},
        {"'\\uFFFD'", 's', 0, "\xEF\xBF\xBD"},
        {"'\\u{10000}'", 's', 0, "\xF0\x90\x80\x80"},
        {"'x\\u{1F600}'", 's', 0, "x\xF0\x9F\x98\x80"},
        {"'x\\uFFFD'", 's', 0, "x\xEF\xBF\xBD"},
        {"obj(v5, null)", 'o', 0, nullptr, answer_5, nullptr},
        {"obj(vtext10, null)", 'o', 0, "10", answer_text_10, nullptr},
        {"obj(null, tabc)", 'o', 0, "abc", nullptr, answer_text_abc},
        {"obj(vthrow, tabc)", 'o', 0, nullptr, answer_throw, answer_text_abc},
        {"obj(null, tthrow)", 'o', 0, nullptr, nullptr, answer_throw},
        {"obj(vobj, t7)", 'o', 0, "7", answer_object, answer_text_7},
        {"obj(null, null)", 'o'},
        {"[1]", 'a'},
    };
    return entries;
}

// obj builds on Object.create(null), so an entry has just the conversion methods given to it and
// none inherited. counted resets the counter and swallows exceptions, so a comparison that throws
// still yields its number of calls.
const char* const PRELUDE = R"JS(
var calls = 0;
function obj(v, t) { var o = Object.create(null); if (v) o.valueOf = v; if (t) o.toString = t; return o; }
function v5() { calls++; return 5; }
function vtext10() { calls++; return '10'; }
function tabc() { calls++; return 'abc'; }
function t7() { calls++; return '7'; }
function vobj() { calls++; return {}; }
function vthrow() { calls++; throw new RangeError('conversion method'); }
var tthrow = vthrow;
function counted(f) { calls = 0; try { f(); } catch (e) {} return calls; }
)JS";

// Our side's value of an entry (objects are made once per world and kept by it).
ScriptValue make(const Entry& e, StdlibWorld& world)
{
    ScriptValue v;
    // Puts the value in a defined state before the switch; an undefined entry keeps this state, as
    // its case sets nothing.
    value_set_released(&v);
    switch (e.kind) {
    case 'n': value_set_real(&v, e.number); break;
    case 'i': value_set_int32(&v, int32_t(e.number)); break;
    // 2^53 + 1 has no exact double, so going through number would store 9007199254740992. The
    // leading 9 picks out that entry, and another int64 entry starting with 9 would receive the
    // same literal.
    case 'l': value_set_int64(&v, e.js[0] == '9' ? 9007199254740993LL : int64_t(e.number)); break;
    case 'b': value_set_bool(&v, e.number != 0); break;
    case 's': value_set_string(&v, e.text); break;
    case 'z': value_set_null(&v); break;
    case 'u': break;
    case 'a': value_make_real_array(&v, 1, 1.0); break;
    case 'o': {
        ScriptObject* o = world.object();
        // Matches Object.create(null) in the prelude, so an entry with neither method has nothing
        // to convert with on either side.
        o->prototype = nullptr;
        if (e.value_of) object_set_object(o, "valueOf", native_function_object_new(e.value_of, 0, false), 7);
        if (e.to_string) object_set_object(o, "toString", native_function_object_new(e.to_string, 0, false), 7);
        value_set_object(&v, o);
        break;
    }
    }
    return v;
}

// The order matters: values index OP_JS, the test loops from STRICT to GE, and op >= LT stands for
// the relational operators.
enum Op { STRICT, LOOSE, LT, GT, LE, GE };
const char* const OP_JS[] = {"===", "==", "<", ">", "<=", ">="};

// What the comparison instruction does with the three algorithms for each operator.
void compare(Op op, const ScriptValue* x, const ScriptValue* y, ScriptValue* result)
{
    if (op == STRICT) {
        value_set_bool(result, value_strict_equals(x, y));
        return;
    }
    if (op == LOOSE) {
        double eq = 0;
        // With a nonzero status the result stays unwritten, so a failed conversion isn't mistaken
        // for false.
        if (value_loose_equals(&eq, x, y) == 0) value_set_bool(result, eq != 0);
        return;
    }
    ScriptValue out;
    value_set_released(&out);
    // One less-than serves four operators: x > y is y < x, x <= y is not (y < x), and x >= y is
    // not (x < y). The flag is false when the operands are swapped, since the language still
    // converts the written left operand first. For obj(vthrow, tabc) > obj(v5, null) that means
    // one call, not two.
    const bool left_first = op == LT || op == GE;
    const int32_t status = left_first ? value_less_than(&out, x, y, true) : value_less_than(&out, y, x, false);
    if (status == 0) {
        // Undefined means unordered, as with NaN, and gives false for all four operators. It has
        // to be tested before the negation, or NaN <= 5 would become true.
        const bool undefined = value_kind(&out) == VALUE_UNDEFINED;
        const bool less = !undefined && out.real != 0;
        value_set_bool(result, undefined ? false : (op == LT || op == GT) ? less : !less);
    }
    value_clear(&out);
}

// ---- Departures the comparison rules prescribe ------------------------------------------------------

struct Pair {
    Op op;
    size_t a, b;
    bool counting;
};
// Reads back the input built by the test. For example "0 11 13 0" is STRICT on entries 11 and 13,
// that is 1 === true, with the last 0 marking the outcome and not the call count.
Pair pair_of(const oracle::Case& c)
{
    Pair p{};
    int op = 0, counting = 0;
    std::sscanf(c.input.c_str(), "%d %zu %zu %d", &op, &p.a, &p.b, &counting);
    p.op = Op(op);
    p.counting = counting != 0;
    return p;
}
bool numeric(const Entry& e) { return e.kind == 'n' || e.kind == 'i' || e.kind == 'l' || e.kind == 'b'; }

// Each rule gives the result expected of our side, or nullopt where it doesn't apply. Rules work
// from the table entries and ignore the Result passed in; none accepts a difference in call
// counts.
const std::vector<oracle::Departure> WHITELIST = {
    {"booleans strictly equal numbers",
     "\"a kind of the numeric family: compare the two numeric values as doubles ... So 1 === true is true\"",
     [](const oracle::Case& c, const Result&) -> std::optional<Result> {
         const Pair p = pair_of(c);
         const Entry &a = table()[p.a], &b = table()[p.b];
         // The last test lets through just the pairs with exactly one boolean; two numbers or two
         // booleans follow node.
         if (p.counting || p.op != STRICT || !numeric(a) || !numeric(b) || (a.kind == 'b') == (b.kind == 'b'))
             return std::nullopt;
         return Result::boolean(a.number == b.number);
     }},
    {"texts order by code point",
     "\"Texts are thus ordered by Unicode code points, not by UTF-16 code units as in ES5\"",
     [](const oracle::Case& c, const Result&) -> std::optional<Result> {
         const Pair p = pair_of(c);
         const Entry &a = table()[p.a], &b = table()[p.b];
         if (p.counting || p.op == STRICT || p.op == LOOSE || !a.text || !b.text) return std::nullopt;
         // U+FFFD against U+10000 shows the difference: node compares the code units FFFD and D800
         // and puts U+10000 first, while by code point FFFD is smaller. Objects take part through
         // the text they convert to.
         const int32_t order = utf8_compare(a.text, b.text);
         const bool lt = order < 0, gt = order > 0;
         switch (p.op) {
         case LT: return Result::boolean(lt);
         case GT: return Result::boolean(gt);
         case LE: return Result::boolean(!gt);
         default: return Result::boolean(!lt);
         }
     }},
    {"== converts objects with the number hint",
     "both conversions use the number hint, where ES5 uses no hint: a Date object is converted through its "
     "valueOf first here too (no Date objects in the table yet: it applies once they join it)",
     [](const oracle::Case&, const Result&) -> std::optional<Result> { return std::nullopt; }},
    {"value arrays are never equal",
     "\"any other kind (VALUE_ARRAY, ...): false, even for two values with the same payload\"",
     [](const oracle::Case& c, const Result&) -> std::optional<Result> {
         const Pair p = pair_of(c);
         if (p.counting || (p.op != STRICT && p.op != LOOSE)) return std::nullopt;
         // One array in the pair is enough. Node finds [1] == 1 true by conversion and an array
         // equal to itself; both are expected to be false here.
         if (table()[p.a].kind != 'a' && table()[p.b].kind != 'a') return std::nullopt;
         return Result::boolean(false);
     }},
};

TEST(ValueCompare, EveryPairOfTheValueTableAgreesWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    std::vector<ScriptValue> values;
    // Values are built once and reused for all operators, so an entry paired with itself is the
    // same object on both sides, as V[a] is in node.
    for (const Entry& e : table()) values.push_back(make(e, world));
    std::vector<oracle::Case> cases;
    for (int op = STRICT; op <= GE; ++op) {
        for (size_t a = 0; a < values.size(); ++a) {
            for (size_t b = 0; b < values.size(); ++b) {
                // Value arrays have no relational order in the program's kinds: the conversion
                // of one is a runtime error, not a comparison.
                if (op >= LT && (table()[a].kind == 'a' || table()[b].kind == 'a')) continue;
                const std::string js = std::string("V[") + std::to_string(a) + "] " + OP_JS[op] + " V[" +
                                       std::to_string(b) + "]";
                const std::string label = std::string(table()[a].js) + " " + OP_JS[op] + " " + table()[b].js;
                const std::string input = std::to_string(op) + " " + std::to_string(a) + " " + std::to_string(b);
                // Must be reset right before the comparison, because the second case pushed below
                // reads the total as this pair's call count.
                g_calls = 0;
                const Result r = oracle::run_native([&](ScriptValue* result) { compare(Op(op), &values[a], &values[b], result); });
                cases.push_back({label, js, r, input + " 0"});
                // Node evaluates the expression again inside counted, giving a second case for the
                // same pair; the trailing 1 in its input keeps the departure rules away from it.
                cases.push_back({label + " (conversion calls)", "counted(function () { " + js + "; })",
                                 Result::number(g_calls), input + " 1"});
            }
        }
    }
    std::string prelude = PRELUDE;
    // V follows the obj definitions it calls and keeps table order. The trailing comma adds no
    // element in JavaScript.
    prelude += "var V = [";
    for (const Entry& e : table()) prelude += std::string(e.js) + ", ";
    prelude += "];\n";
    const oracle::Summary s = oracle::compare(prelude, cases, WHITELIST);
    EXPECT_EQ(s.failed, 0);
    // Guards against a rule that silently stops matching. The number hint rule isn't checked, as
    // it always returns nullopt.
    EXPECT_GT(s.by_departure.count("booleans strictly equal numbers"), 0u);
    EXPECT_GT(s.by_departure.count("texts order by code point"), 0u);
    EXPECT_GT(s.by_departure.count("value arrays are never equal"), 0u);
    for (ScriptValue& v : values) value_clear(&v);
}

// Two different byte sequences that decode to the same code points cannot be ordered: the
// comparison reports it and takes the left text as the smaller.
TEST(ValueCompare, MalformedTextsThatDecodeAlikeAreReported)
{
    StdlibWorld world;
    ScriptValue a, b, out;
    value_set_released(&a);
    value_set_released(&b);
    value_set_released(&out);
    value_set_string(&a, "\xC1\x81");  // an over-long 'A'
    // Decodes to the same 'A': C1 81 gives 1 * 64 + 1 = 65, and E0 81 81 gives 0 * 4096 + 1 * 64 +
    // 1 = 65.
    value_set_string(&b, "\xE0\x81\x81");
    g_errors_trapped = 1;
    // Cleared first, so that the 1 expected below can come only from this comparison.
    g_error_happened = 0;
    // Status 0 shows that the report doesn't make the comparison fail; an answer is still
    // delivered in out.
    EXPECT_EQ(value_less_than(&out, &a, &b, true), 0);
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_EQ(out.real, 1.0);
    value_clear(&a);
    value_clear(&b);
    value_clear(&out);
}

}  // namespace
