// tests/vm/object_constructor_test.cpp: the Object constructor's natives and the Object prototype's natives against node, step by step over kept objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/script_literal.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/object_constructor.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

using oracle::Result;

// Each name serves twice: as the key by which a step finds its native and as the JavaScript
// expression that node evaluates. It must therefore be the full path as script code would write
// it. The lengths test also splits it at its dots.
const std::vector<oracle::NamedNative> NATIVES = {
    {"Object", object_constructor_call},
    {"Object.getPrototypeOf", object_get_prototype_of},
    {"Object.getOwnPropertyDescriptor", object_get_own_property_descriptor},
    {"Object.getOwnPropertyNames", object_get_own_property_names},
    {"Object.create", object_create},
    {"Object.defineProperty", object_define_property},
    {"Object.defineProperties", object_define_properties},
    {"Object.seal", object_seal},
    {"Object.freeze", object_freeze},
    {"Object.preventExtensions", object_prevent_extensions},
    {"Object.isSealed", object_is_sealed},
    {"Object.isFrozen", object_is_frozen},
    {"Object.isExtensible", object_is_extensible},
    {"Object.keys", object_keys},
    {"Object.prototype.toString", object_proto_to_string},
    {"Object.prototype.toLocaleString", object_proto_to_locale_string},
    {"Object.prototype.valueOf", object_proto_value_of},
    {"Object.prototype.hasOwnProperty", object_proto_has_own_property},
    {"Object.prototype.isPrototypeOf", object_proto_is_prototype_of},
    {"Object.prototype.propertyIsEnumerable", object_proto_property_is_enumerable},
};
NativeFunction native_of(const std::string& name) { return oracle::native_named(NATIVES, name); }

// One step: a native on a receiver with arguments; `keep` keeps the result as V.<keep>, and
// `departure` names the whitelist row that prescribes `prescribed` instead of node's result.
struct Step {
    // Must match a name in NATIVES exactly, since the same text goes to native_of and into node's
    // script.
    const char* native;
    // Script text, like the arguments, so one spelling describes the value for both engines. "V.o"
    // refers to an object that an earlier step kept.
    const char* receiver;
    std::vector<std::string> args;
    // A name used again replaces nothing in the table below: every kept object there has its own,
    // so later steps can rely on what V.o or V.s refers to.
    const char* keep = "";
    // Empty when node's own result is expected. Otherwise it must equal the name of a row in
    // whitelist().
    const char* departure = "";
    // Written in the notation of the printed results, where T, F and u stand for true, false and
    // undefined. It is used only when a departure is named.
    const char* prescribed = "";
};

const char* const D = "{value:1, writable:true, enumerable:true, configurable:true}";

// The order matters, because steps change the kept objects and later ones depend on that. For
// example, V.o gets a property c with only {value:3}, so it is neither writable nor configurable:
// redefining it with the value 4 must fail, with the same value 3 must succeed, and making it
// enumerable must fail. A step inserted between these, or one that changes V.o earlier, alters
// what the name lists and descriptors further down show.
const Step STEPS[] = {
    // Descriptors in and out.
    {"Object", "undefined", {"{a:1, b:'x'}"}, "o"},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'a'"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'zz'"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"{u:undefined}", "'u'"}, "", "undefined-no-descriptor", "u | u"},
    {"Object.getOwnPropertyDescriptor", "undefined", {"7", "'a'"}, "", "primitive-refused", "TypeError"},
    {"Object.defineProperty", "undefined", {"V.o", "'c'", "{value:3}"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'c'"}},
    {"Object", "undefined", {"{a:1}"}, "r"},
    {"Object.defineProperty", "undefined", {"V.r", "'a'", "{value:2}"}, "", "absent-fields-false", "{} | u"},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.r", "'a'"}, "", "absent-fields-false",
     "{configurable:F,enumerable:F,value:2,writable:F} | u"},
    {"Object.defineProperty", "undefined", {"V.o", "'c'", "{value:4}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'c'", "{value:3}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'c'", "{enumerable:true}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'d'", "{value:1, get:sub}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'d'", "{get:7}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'d'", "{writable:false, set:sub}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'d'", "7"}},
    {"Object.defineProperty", "undefined", {"7", "'d'", "{}"}},
    {"Object.defineProperty", "undefined", {"V.o", "'g'", "{get:self, enumerable:true}"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'g'"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'g'"}},
    {"Object.defineProperties", "undefined", {"V.o", "{p:{value:'p', enumerable:true}, q:{value:'q'}}"}},
    {"Object.keys", "undefined", {"V.o"}},
    {"Object.getOwnPropertyNames", "undefined", {"V.o"}},
    {"Object.defineProperties", "undefined", {"V.o", "{r:{value:1}, s:7}"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.o", "'r'"}},
    {"Object.keys", "undefined", {"7"}, "", "primitive-refused", "TypeError"},
    {"Object.keys", "undefined", {"['a',,'c']"}},
    {"Object.defineProperty", "undefined", {"['a','b']", "'1'", "{value:'x', enumerable:true}"}},
    {"Object.defineProperty", "undefined", {"['a']", "'3'", "{value:'x', writable:true}"}, "", "holes-become-undefined",
     "['a',u,u,'x'] | u"},
    {"Object.getOwnPropertyDescriptor", "undefined", {"['a','b']", "'1'"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"['a','b']", "'length'"}, "", "length-accessor",
     "{configurable:T,enumerable:F,get:f,set:f} | u"},
    {"Object.getOwnPropertyNames", "undefined", {"['a','b']"}, "", "array-prototype-slot",
     "['length','prototype','0','1'] | u"},
    // create and getPrototypeOf.
    {"Object.create", "undefined", {"V.o"}, "c"},
    {"Object.getPrototypeOf", "undefined", {"V.c"}, "p"},
    {"Object.prototype.isPrototypeOf", "V.o", {"V.c"}},
    {"Object.prototype.isPrototypeOf", "V.c", {"V.o"}},
    {"Object.prototype.hasOwnProperty", "V.c", {"'b'"}},
    {"Object.create", "undefined", {"null", "{x:{value:1, enumerable:true}}"}, "n"},
    {"Object.getPrototypeOf", "undefined", {"V.n"}},
    {"Object.create", "undefined", {"7"}},
    {"Object.create", "undefined", {"V.o", "{y:{value:2}}"}, "c2"},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.c2", "'y'"}},
    {"Object.getPrototypeOf", "undefined", {"'text'"}, "", "primitive-refused", "TypeError"},
    // seal, freeze, preventExtensions and their tests.
    {"Object", "undefined", {"{a:1, b:2}"}, "s"},
    {"Object.isSealed", "undefined", {"V.s"}},
    {"Object.isExtensible", "undefined", {"V.s"}},
    {"Object.seal", "undefined", {"V.s"}},
    {"Object.isSealed", "undefined", {"V.s"}},
    {"Object.isFrozen", "undefined", {"V.s"}},
    {"Object.isExtensible", "undefined", {"V.s"}},
    {"Object.defineProperty", "undefined", {"V.s", "'z'", "{value:1}"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.s", "'a'"}},
    {"Object", "undefined", {"{a:1}"}, "f"},
    {"Object.freeze", "undefined", {"V.f"}},
    {"Object.isFrozen", "undefined", {"V.f"}},
    {"Object.getOwnPropertyDescriptor", "undefined", {"V.f", "'a'"}},
    {"Object.defineProperty", "undefined", {"V.f", "'a'", "{value:2}"}},
    {"Object", "undefined", {"{}"}, "e"},
    {"Object.preventExtensions", "undefined", {"V.e"}},
    {"Object.isExtensible", "undefined", {"V.e"}},
    {"Object.isSealed", "undefined", {"V.e"}},
    {"Object.isFrozen", "undefined", {"V.e"}},
    {"Object", "undefined", {"{a:1}"}, "h"},
    {"Object.defineProperty", "undefined", {"V.h", "'hidden'", "{value:1, writable:true, configurable:true}"}},
    {"Object.preventExtensions", "undefined", {"V.h"}},
    {"Object.isSealed", "undefined", {"V.h"}},
    {"Object.seal", "undefined", {"V.h"}},
    {"Object.isSealed", "undefined", {"V.h"}},
    {"Object.defineProperty", "undefined", {"V.h", "'a'", "{writable:false}"}, "", "absent-fields-false", "{} | u"},
    {"Object.isFrozen", "undefined", {"V.h"}, "", "sealed-frozen-enumerable-only", "T | u"},
    {"Object.isSealed", "undefined", {"7"}, "", "primitive-refused", "TypeError"},
    {"Object.seal", "undefined", {"7"}, "", "primitive-refused", "TypeError"},
    {"Object.freeze", "undefined", {"'t'"}, "", "primitive-refused", "TypeError"},
    // The prototype's natives.
    {"Object.prototype.toString", "{}", {}},
    {"Object.prototype.toString", "[1]", {}},
    {"Object.prototype.toString", "undefined", {}},
    {"Object.prototype.toLocaleString", "[1,2]", {}},
    {"Object.prototype.valueOf", "V.o", {}},
    {"Object.prototype.hasOwnProperty", "V.o", {"'a'"}},
    {"Object.prototype.hasOwnProperty", "V.o", {"'toString'"}},
    {"Object.prototype.hasOwnProperty", "['a']", {"'0'"}},
    {"Object.prototype.hasOwnProperty", "['a']", {"'1'"}},
    {"Object.prototype.hasOwnProperty", "'ab'", {"'1'"}},
    {"Object.prototype.hasOwnProperty", "'ab'", {"'length'"}},
    {"Object.prototype.propertyIsEnumerable", "V.o", {"'a'"}},
    {"Object.prototype.propertyIsEnumerable", "V.o", {"'c'"}},
    {"Object.prototype.propertyIsEnumerable", "['a']", {"'0'"}},
    {"Object.prototype.propertyIsEnumerable", "['a']", {"'length'"}},
    {"Object.prototype.propertyIsEnumerable", "'ab'", {"'0'"}},
    {"Object.prototype.isPrototypeOf", "V.o", {"7"}},
    // The Object function itself.
    {"Object", "undefined", {"null"}},
    {"Object", "undefined", {}},
    {"Object", "undefined", {"'ab'"}},
    {"Object", "undefined", {"[1]"}},
};

// Builds the accepted differences from node, each with the rule it rests on. One row recognises
// its cases by the script text; the others apply to steps that name them.
std::vector<oracle::Departure> whitelist()
{
    // The rows can work together. In the steps on V.h, redefining a with {writable:false} also
    // clears its enumerable flag under the first row. No enumerable property is then left to
    // examine, so isFrozen answers T under the second row, while node still sees the writable
    // property hidden and answers false. For the array row, storing index 3 into ['a'] gives
    // ['a',u,u,'x'], where node leaves holes at 1 and 2.
    const std::pair<const char*, const char*> rows[] = {
        {"absent-fields-false", "property_descriptor_from_object: out starts with flags 0; only present true fields "
                                "set bits, also when an existing property is redefined"},
        {"sealed-frozen-enumerable-only", "isSealed and isFrozen look at the enumerable properties only"},
        {"primitive-refused", "value_require_object: any value that is not an object gives 1 (a TypeError), "
                              "where node converts primitives"},
        {"holes-become-undefined", "array_object_put_index: every unset element below the stored index becomes "
                                   "undefined"},
        {"length-accessor", "array objects: an own property length holding an accessor object (attribute word 6)"},
        {"array-prototype-slot", "array objects: slot 0 (variable id 0) holds a plain object whose constructor "
                                 "refers back to the array"},
        {"undefined-no-descriptor", "an own property holding undefined counts as not present"},
    };
    std::vector<oracle::Departure> list;
    // This row needs no mark in the steps: it finds its cases by the native's name in the script
    // and derives the expected text from node's answer, so a wrong answer about enumerability
    // still fails.
    list.push_back({"enumerable-real", "propertyIsEnumerable answers 1 or 0 as a real",
                    [](const oracle::Case& c, const Result& node) -> std::optional<Result> {
                        if (c.js.find("propertyIsEnumerable") == std::string::npos || node.kind != Result::STRING)
                            return std::nullopt;
                        std::string text = node.text;
                        // rfind with position 0 tests only the start of the text. Just the first
                        // character is replaced, so "T | x" becomes "1 | x" and whatever follows
                        // the bar is still compared with node. A text that starts with neither T
                        // nor F goes through unchanged.
                        if (text.rfind("T |", 0) == 0) text.replace(0, 1, "1");
                        else if (text.rfind("F |", 0) == 0) text.replace(0, 1, "0");
                        return Result::string(text);
                    }});
    // The names here and the part before "=>" in a case's input must agree, since that input is
    // how a step points to its row.
    for (const auto& [name, rests_on] : rows) list.push_back(oracle::departure_in_input(name, rests_on));
    return list;
}

// Runs each step at once in our own engine and collects the matching script text for node, which
// is compared in a single call at the end. Both sides must go through the whole table in the same
// order, because the kept objects carry state from step to step.
TEST(ObjectConstructor, NativesAgreeWithNodeOrTheirWhitelistRow)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::vector<oracle::Case> cases;
    for (const Step& step : STEPS) {
        // The label joins the native and its first argument, if there is one, so that a failing
        // case can be recognised. js_call and call get the same texts and the same keep name,
        // which keeps the two sets of kept objects in step.
        oracle::Case c{std::string(step.native) + " " + (step.args.empty() ? "" : step.args[0]),
                       literal::js_call(step.native, step.receiver, step.args, step.keep),
                       literal::call(w, native_of(step.native), step.receiver, step.args, step.keep), ""};
        // Joins the row's name and the prescribed text, for example
        // "primitive-refused=>TypeError". Steps without a departure keep an empty input.
        if (*step.departure) c.input = std::string(step.departure) + "=>" + step.prescribed;
        cases.push_back(c);
    }
    // The kept objects are let go while the world still exists. The results have already been
    // turned into text, so the comparison below no longer needs them.
    literal::clear_kept();
    // Name lists come in map storage order: compared as sets.
    std::vector<oracle::Departure> rows = whitelist();
    // Added here and not in whitelist() because it looks at our own result as well: it accepts our
    // text if it differs from node's only in order.
    rows.push_back({"name-lists-as-sets", "the natives list names in map storage order",
                    [](const oracle::Case& c, const Result& node) -> std::optional<Result> {
                        if (node.kind != Result::STRING || c.ours.kind != Result::STRING) return std::nullopt;
                        // Takes the text by value, so sorting leaves both results untouched. It
                        // sorts characters and not names: "['a','b']" and "['b','a']" turn into
                        // the same sequence, while a missing or additional name changes the
                        // length.
                        auto sorted = [](std::string s) {
                            std::sort(s.begin(), s.end());
                            return s;
                        };
                        // Limits the row to getOwnPropertyNames and Object.keys. For other natives
                        // the order of the printed text has to match node's.
                        if (c.js.find("Names") == std::string::npos && c.js.find("keys") == std::string::npos)
                            return std::nullopt;
                        // Returning our own text makes it the expected one; without a match the
                        // row does not apply and the difference stands.
                        return sorted(node.text) == sorted(c.ours.text) ? std::optional<Result>(c.ours) : std::nullopt;
                    }});
    const oracle::Summary s = oracle::compare(literal::PRELUDE, cases, rows);
    EXPECT_EQ(s.failed, 0);
}

// Reads each native's length property through the global Object, as a script would, and not from
// the NATIVES table. It therefore also depends on the natives being installed under their names.
TEST(ObjectConstructor, NativesHaveTheirLengths)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::vector<oracle::Case> cases;
    for (const oracle::NamedNative& n : NATIVES) {
        // The bare constructor has no dot in its name, so the split below could not separate a
        // holder from a property.
        if (std::string(n.name) == "Object") continue;
        const std::string name = n.name;
        const size_t dot = name.rfind('.');
        // Fetched anew for every native and cleared at the end of the round, so no reference is
        // carried from one round to the next.
        ScriptValue holder = w.get(g_global_object, "Object");
        ScriptObject* object = holder.object;
        // "Object.prototype.valueOf" is looked up on the prototype, "Object.keys" on the
        // constructor itself. The raw pointer is still used after p is cleared, so it relies on
        // the constructor's prototype property keeping that object; holder is cleared only at the
        // end of the round.
        if (name.find(".prototype.") != std::string::npos) {
            ScriptValue p = w.get(object, "prototype");
            object = p.object;
            value_clear(&p);
        }
        // Takes the part after the last dot, so "Object.prototype.valueOf" yields "valueOf". The
        // next line reads f.object, which requires that the lookup found a function.
        ScriptValue f = w.get(object, name.substr(dot + 1));
        ScriptValue length = w.get(f.object, "length");
        // The value is converted to a Result before length is cleared, so the case does not depend
        // on the script value any more.
        cases.push_back({name, name + ".length", oracle::from_value(length), ""});
        value_clear(&length);
        value_clear(&f);
        value_clear(&holder);
    }
    const std::vector<oracle::Departure> rows = {
        {"prototype-natives-length-0", "the Object prototype's natives have the length 0",
         [](const oracle::Case& c, const Result&) -> std::optional<Result> {
             // The row covers the prototype's natives alone, where node reports 1 for
             // hasOwnProperty, for example, and 0 is prescribed. The constructor's natives get no
             // allowance and must match node, such as 3 for Object.defineProperty.
             if (c.js.find(".prototype.") == std::string::npos) return std::nullopt;
             return Result::number(0);
         }}};
    const oracle::Summary s = oracle::compare("", cases, rows);
    EXPECT_EQ(s.failed, 0);
}

}  // namespace
