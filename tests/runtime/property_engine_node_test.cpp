// tests/runtime/property_engine_node_test.cpp: random definition, assignment, deletion and for-in sequences over a three-object prototype chain, compared with node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"

namespace {

using oracle::Result;

// node keeps the chain o[0] -> o[1] -> o[2] and runs every operation in strict code, so each
// refusal is a TypeError, as on our strict and throwing paths.
const char* const PRELUDE = R"JS(
'use strict';
var o = [];
function reset() { o[2] = Object.create(null); o[1] = Object.create(o[2]); o[0] = Object.create(o[1]); return 'ok'; }
function def(i, k, v, w) {
    Object.defineProperty(o[i], k, {value: v, writable: !!(w & 4), enumerable: !!(w & 1), configurable: !!(w & 2)});
    return 'ok';
}
function put(i, k, v) { o[i][k] = v; return 'ok'; }
function del(i, k) { return delete o[i][k]; }
function seal(i) { Object.preventExtensions(o[i]); return 'ok'; }
function keys(i) { var a = []; for (var k in o[i]) a.push(k); return a.sort().join(','); }
function get(i, k) { return o[i][k]; }
)JS";

// Raised by the throw hook, which returns instead of unwinding, so the engine call runs to its end
// and the step reads this afterwards. It must be cleared before each step, or one refusal would
// mark the following puts and deletes as thrown too.
bool g_type_error = false;

class PropertyEngineNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 4);
        // Mechanism test: the thrown errors are a fake that records them instead of unwinding.
        g_property_engine_hooks.throw_type_error = [](const char*) { g_type_error = true; };
    }
    // The chains of all sequences stay alive until here. The walk covers the table's capacity and
    // skips null entries, and the default hooks come back only after the objects are released.
    void TearDown() override
    {
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (ScriptObject* o = g_live_objects.objects[i]) object_release(o, false);
        object_free_list_clear();
        g_property_engine_hooks = PropertyEngineHooks{};
        variable_tables_free();
    }
};

// One value that both sides can build: make turns it into an engine value and js into source text
// for node. Only is_text decides which of the other two fields is read.
struct Value {
    bool is_text;
    double number;
    const char* text;
};
// The test picks an entry with rng() % 7, so that divisor must change along with this table.
const Value VALUES[] = {{false, 0, nullptr},  {false, 1, nullptr},   {false, 2, nullptr},
                        {false, -5, nullptr}, {false, 1.5, nullptr}, {true, 0, "x"},
                        {true, 0, "y"}};
// Just four names, so that steps often hit a property that already exists or is shadowed along the
// chain.
const char* const NAMES[] = {"a", "b", "c", "d"};

// The attribute word uses the bits that def in PRELUDE decodes: 1 enumerable, 2 configurable, 4
// writable. It is stored after the value, so it holds whatever the setter did to the flags. The
// caller clears the result.
ScriptValue make(const Value& v, uint32_t attributes)
{
    ScriptValue out;
    value_init_unset(&out);
    if (v.is_text) value_set_string(&out, v.text);
    else value_set_real(&out, v.number);
    out.flags = attributes;
    return out;
}

// %g keeps six significant digits and the quotes are not escaped. That is exact for the table's -5
// and 1.5, but a longer number or a text with a quote in it would give node a different value.
std::string js(const Value& v)
{
    if (v.is_text) return std::string("'") + v.text + "'";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v.number);
    return buf;
}

// The objects of one sequence, with what our side needs to stay away from the departures the
// design prescribes (checked by the edge table instead): a define that drops the enumerable bit of
// a non-configurable property.
struct Chain {
    // Same order as in PRELUDE: o[0] inherits from o[1], and o[1] from o[2], which has no
    // prototype.
    ScriptObject* o[3];
};

// Builds from the end of the chain, since each object needs its prototype to exist already.
Chain chain_new()
{
    Chain c{};
    for (int i = 2; i >= 0; --i) {
        ScriptObject* x = object_alloc(0, VALUE_UNSET, false);
        x->class_name = OBJECT_CLASS_NAME;
        object_hooks_set_standard(x);
        x->prototype = i < 2 ? c.o[i + 1] : nullptr;
        c.o[i] = x;
    }
    return c;
}

Result ok_or_thrown(bool thrown) { return thrown ? Result::thrown("TypeError") : Result::string("ok"); }

// Inherited names are included, because follow_prototypes is set. Sorting and joining with commas
// mirrors keys in PRELUDE, so the enumeration order itself is not compared.
std::string own_keys(ScriptObject* object)
{
    PropertyIterator it;
    property_iterator_init(&it, object);
    it.follow_prototypes = 1;
    std::vector<std::string> names;
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        // The text is copied before value_clear gives up the iterator's reference to it.
        names.emplace_back(name.text->text);
        value_clear(&name);
    }
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
    return s;
}

TEST_F(PropertyEngineNode, RandomSequencesOverAThreeObjectChainAgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    const uint32_t seed = 0x5eed2190;
    std::mt19937 rng(seed);
    // Our side runs at once, while node replays the collected calls in one go at the end. A step
    // that changes our chain must therefore push its call here, or the two states drift apart for
    // the rest of the sequence.
    std::vector<oracle::Case> cases;
    for (int sequence = 0; sequence < 250; ++sequence) {
        Chain c = chain_new();
        cases.push_back({"reset", "reset()", Result::string("ok"), ""});
        for (int step = 0; step < 40; ++step) {
            const int i = int(rng() % 3);
            const char* name = NAMES[rng() % 4];
            const Value& v = VALUES[rng() % 7];
            const std::string label = "sequence " + std::to_string(sequence) + " step " + std::to_string(step);
            const std::string at = std::to_string(i) + ", '" + name + "'";
            ScriptObject* o = c.o[i];
            g_type_error = false;
            // Define and put each take two of eight draws; delete, seal, keys and get take one
            // each.
            switch (rng() % 8) {
            case 0:
            case 1: {
                const uint32_t w = rng() % 8;
                ScriptValue current;
                object_get_own_first_hook(o, &current, name);
                const uint32_t cw = current.flags & 7;
                // For example, an existing word of 1 (enumerable, not configurable) and a new word
                // of 4 would drop the enumerable bit. The step is then left before either side has
                // acted, so both chains still match.
                const bool dropping_enumerable = value_kind(&current) != VALUE_UNSET && !(cw & 2) && (cw & 1) &&
                                                 !(w & 1);
                value_clear(&current);
                if (dropping_enumerable) break;
                ScriptValue value = make(v, w);
                const int32_t r = object_define_own_property(o, name, &value, true);
                value_clear(&value);
                // With the throw flag set, a refused define is recognised by its return code 2;
                // g_type_error is not consulted here.
                cases.push_back({label, "def(" + at + ", " + js(v) + ", " + std::to_string(w) + ")", ok_or_thrown(r == 2),
                                 ""});
                break;
            }
            case 2:
            case 3: {
                // The value carries word 0, while node creates an assigned property with all three
                // attributes on. A later keys, define or delete would show it if the engine took
                // the word from the value.
                ScriptValue value = make(v, 0);
                object_put(o, &value, name, true);
                value_clear(&value);
                cases.push_back({label, "put(" + at + ", " + js(v) + ")", ok_or_thrown(g_type_error), ""});
                break;
            }
            case 4: {
                ScriptValue out;
                value_set_released(&out);
                object_hook_delete(o, &out, name, true);
                // The out value counts only when nothing was raised, because in strict code node
                // throws instead of returning false.
                cases.push_back({label, "del(" + at + ")",
                                 g_type_error ? Result::thrown("TypeError") : Result::boolean(out.real != 0), ""});
                break;
            }
            case 5:
                // Sealing lasts for the rest of the sequence, so only a quarter of these draws do
                // it. The others push no case.
                if (rng() % 4 == 0) {
                    // Clearing this flag is our counterpart of Object.preventExtensions: new names
                    // are refused, while existing properties can still change.
                    o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
                    cases.push_back({label, "seal(" + std::to_string(i) + ")", Result::string("ok"), ""});
                }
                break;
            case 6: cases.push_back({label, "keys(" + std::to_string(i) + ")", Result::string(own_keys(o)), ""}); break;
            default: {
                ScriptValue out;
                object_get_property_value(o, &out, name);
                // The result is converted before value_clear releases the copy it is made from.
                cases.push_back({label, "get(" + at + ")", oracle::from_value(out), ""});
                value_clear(&out);
                break;
            }
            }
        }
    }
    const oracle::Summary s = oracle::compare(PRELUDE, cases, {});
    EXPECT_EQ(s.failed, 0) << "seed " << seed;
    // 250 sequences give 250 resets and 10,000 steps. Seal draws that do nothing and skipped
    // defines push no case, so the bound sits well below 10,250 but still catches a run that
    // compared too little.
    EXPECT_GT(s.cases, 8000);
}

}  // namespace
