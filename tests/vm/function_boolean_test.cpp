// tests/vm/function_boolean_test.cpp: Function.prototype's apply, call, bind and toString, the Function constructor and the Boolean object, compared with node.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/vm/stdlib_fixture.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/boolean_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/function_prototype.h"
#include "vm/stdlib/language_builtins.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/script_function.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// Tests the natives of Function.prototype, the Function constructor and the Boolean object, with
// node as the reference. LISTING holds small functions as byte code and PRELUDE holds the same
// functions in JavaScript, so a pair must be changed together. The comparison tests call the
// natives while they build a table of cases, then pass table, prelude and expected departures to
// oracle::compare. A departure applies to a case when the case's last field equals its tag. The
// two shape tests need no node: they read slots, attribute bits and prototype links directly. This
// list goes to the fixture along with the listing.
const std::vector<std::string> SCRIPTS = {"Point"};

// The bodies are chosen so that the result shows where each argument went. pair(1, 2) computes 1 *
// 10 + 2 = 12, and tagged3 puts the self's tag in the thousands and its three arguments in the
// digits below. call_value has no JavaScript twin: it calls the function it is given with the
// single argument 2, pushing the argument first, then self, then the function.
const char* const LISTING = R"(
.code Point
.args 2
    push.v arg.0
    call.i self_object 0
    pop.v.v member.x
    push.v arg.1
    call.i self_object 0
    pop.v.v member.y
    push.d 0
    conv.d.v
    ret.v
.code sum3
.args 3
    push.v arg.0
    push.v arg.1
    add.v.v
    push.v arg.2
    add.v.v
    ret.v
.code second
.args 2
    push.v arg.1
    ret.v
.code pair
.args 2
    push.v arg.0
    push.d 10
    conv.d.v
    mul.v.v
    push.v arg.1
    add.v.v
    ret.v
.code tagged3
.args 3
    push.v self.tag
    push.d 1000
    conv.d.v
    mul.v.v
    push.v arg.0
    push.d 100
    conv.d.v
    mul.v.v
    add.v.v
    push.v arg.1
    push.d 10
    conv.d.v
    mul.v.v
    add.v.v
    push.v arg.2
    add.v.v
    ret.v
.code self_tag
    push.v self.tag
    ret.v
.code self_of
    call.i self_object 0
    ret.v
.code call_value
.args 1
    push.d 2
    conv.d.v
    call.i self_object 0
    push.v arg.0
    call.v 1
    ret.v
)";

// These functions must stay out of strict mode. The cases rely on a missing or null this becoming
// the global object and on a boolean this being wrapped in an object, and strict mode does
// neither.
const char* const PRELUDE = R"(
function keys(o) { var r = []; for (var k in o) r.push(k); return r.sort().join(','); }
function Point(a, b) { this.x = a; this.y = b; }
function sum3(a, b, c) { return a + b + c; }
function second(a, b) { return b; }
function pair(a, b) { return a * 10 + b; }
function tagged3(a, b, c) { return this.tag * 1000 + a * 100 + b * 10 + c; }
function self_tag() { return this.tag; }
function self_of() { return this; }
)";

using oracle::boolean;
using oracle::real;
using oracle::text;
using oracle::undefined;

ScriptValue object_value(ScriptObject* o)
{
    ScriptValue v;
    // Puts the local into a defined state first, so the setter is not handed uninitialised memory.
    value_set_released(&v);
    value_set_object(&v, o);
    return v;
}

// Makes a departure whose title is also its key, so the tag in a case's last field must be spelled
// exactly as it is here.
oracle::Departure departure(const std::string& tag, const std::string& rests_on, oracle::Result prescribed)
{
    // Captures the tag and the result by value, because the function is called long after these
    // parameters are gone.
    return {tag, rests_on, [tag, prescribed](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                if (c.input != tag) return std::nullopt;
                return prescribed;
            }};
}

// The world of these tests: script functions made from the listing, and a few plain objects.
struct Functions {
    stdlibtest::Fixture fixture{LISTING, SCRIPTS};
    // Makes a new function object around a code of the listing and hands it to the world's keep. A
    // property set on one function, such as extra on pair below, therefore does not show on
    // another.
    FunctionObject* make(const char* code)
    {
        FunctionObject* f = script_function_object_new(fixture.code(code), nullptr);
        fixture.world().keep(f);
        return f;
    }
    // Takes over the values it is given: each is stored on the object and then cleared, so callers
    // can build them inline.
    ScriptObject* object_with(std::vector<std::pair<const char*, ScriptValue>> properties)
    {
        ScriptObject* o = fixture.world().object();
        for (auto& [name, value] : properties) {
            // 7 sets all three attribute bits, the ones the shape tests mask with & 7, which makes
            // these ordinary properties like those of a JavaScript literal.
            object_set_value(o, name, &value, 7);
            value_clear(&value);
        }
        return o;
    }
};

}  // namespace

TEST(FunctionPrototype, ApplyCallAndBindAgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not available";
    Functions w;
    FunctionObject* sum3 = w.make("sum3");
    FunctionObject* second = w.make("second");
    FunctionObject* pair = w.make("pair");
    FunctionObject* tagged3 = w.make("tagged3");
    FunctionObject* self_tag = w.make("self_tag");
    FunctionObject* self_of = w.make("self_of");
    FunctionObject* point = w.make("Point");
    // Set before the table is built, because bind copies the target's own properties when it runs.
    // The 5 comes back in the departure tagged copies.
    object_set_real(pair, "extra", 5, 7);

    // A native called on a function with literal arguments, inside the interpreter.
    auto call = [](NativeFunction native, FunctionObject* f, std::vector<ScriptValue> args) {
        // The function under test is the native's self. For apply and call the first of the
        // arguments is the this value, which is why most cases start with null.
        return oracle::call_native(native, object_value(f), std::move(args));
    };
    // bind, then call the bound function from native code with `args`.
    auto bound_call = [](FunctionObject* f, std::vector<ScriptValue> bind_args, std::vector<ScriptValue> args) {
        oracle::Result r = oracle::run_native([&](ScriptValue* out) {
            ScriptValue bound;
            value_set_released(&bound);
            // Called directly and not through run on byte code, so the first of the bound
            // arguments is the new self and the rest are placed before those of the later call.
            function_proto_bind(&bound, f, f, int32_t(bind_args.size()), bind_args.data());
            // If bind has thrown, bound holds no function to call. Returning leaves the exception
            // in place for run_native to turn into the Result.
            if (g_exception_thrown) return;
            function_object_call(nullptr, out, value_function_object(&bound), int32_t(args.size()), args.data());
            // The bound function is released only after the call through it has finished.
            value_clear(&bound);
        });
        // Both lists belong to this helper and are cleared once the Result has been taken.
        for (ScriptValue& a : bind_args) value_clear(&a);
        for (ScriptValue& a : args) value_clear(&a);
        return r;
    };
    // A property of the bound function.
    auto bound_property = [](FunctionObject* f, std::vector<ScriptValue> bind_args, const char* name) {
        oracle::Result r = oracle::run_native([&](ScriptValue* out) {
            ScriptValue bound;
            value_set_released(&bound);
            function_proto_bind(&bound, f, f, int32_t(bind_args.size()), bind_args.data());
            object_get_property_value(bound.object, out, name);
            // A lookup that finds nothing can leave the slot marked VALUE_UNSET. It is put back to
            // the released state that the result slots here start from, so the marker does not
            // reach the Result.
            if (value_kind(out) == VALUE_UNSET) value_set_released(out);
            value_clear(&bound);
        });
        for (ScriptValue& a : bind_args) value_clear(&a);
        return r;
    };
    ScriptValue list[3] = {real(1), real(2), real(3)};
    ScriptValue array;
    value_set_released(&array);
    array_object_from_values(&array, 3, list);
    // The world keeps the object for the cases below, while the value itself is cleared at the end
    // of the test.
    w.fixture.world().keep(array.object);
    // A fractional length is cut to a whole number: 2.7 gives 2, so second receives a and b and
    // returns b.
    ScriptObject* like = w.object_with({{"length", real(2.7)}, {"0", text("a")}, {"1", text("b")}, {"2", text("c")}});
    // A negative length counts as 0, so no argument is passed and second returns undefined
    // although index 1 exists.
    ScriptObject* negative = w.object_with({{"length", real(-1)}, {"0", text("a")}, {"1", text("b")}});
    // The length decides, not the properties present: only index 0 is passed, and the b at index 1
    // must not reach second.
    ScriptObject* one = w.object_with({{"length", real(1)}, {"0", text("a")}, {"1", text("b")}});
    // Far more arguments than a call can take. The native has to end the way node does instead of
    // trying to build the list.
    ScriptObject* huge = w.object_with({{"length", real(1e9)}});
    // 1e300 does not fit even a 64-bit integer, so this also exercises the conversion of the
    // length to a count.
    ScriptObject* enormous = w.object_with({{"length", real(1e300)}});
    // The tags differ from object to object, so a result shows which self the function ran on.
    ScriptObject* tagged4 = w.object_with({{"tag", real(4)}});
    ScriptObject* tagged7 = w.object_with({{"tag", real(7)}});
    ScriptObject* tagged1 = w.object_with({{"tag", real(1)}});
    ScriptObject* tagged9 = w.object_with({{"tag", real(9)}});

    // A case holds a label, the JavaScript expression, our result and the departure tag. The
    // elements of a braced list are evaluated from left to right, so the natives run in the order
    // written, and all of our results exist before node is asked. For apply, a primitive such as 5
    // or a text is refused as an argument list, while null or a missing one means no arguments.
    std::vector<oracle::Case> cases = {
        {"apply an array", "sum3.apply(null, [1, 2, 3])", call(function_proto_apply, sum3, {oracle::null(), object_value(array.object)}), ""},
        {"apply length 2.7", "second.apply(null, {length: 2.7, 0: 'a', 1: 'b', 2: 'c'})",
         call(function_proto_apply, second, {oracle::null(), object_value(like)}), ""},
        {"apply length -1", "second.apply(null, {length: -1, 0: 'a', 1: 'b'})",
         call(function_proto_apply, second, {oracle::null(), object_value(negative)}), ""},
        {"apply length 1", "second.apply(null, {length: 1, 0: 'a', 1: 'b'})",
         call(function_proto_apply, second, {oracle::null(), object_value(one)}), ""},
        {"apply a number", "second.apply(null, 5)", call(function_proto_apply, second, {oracle::null(), real(5)}), ""},
        {"apply a text", "second.apply(null, 'ab')", call(function_proto_apply, second, {oracle::null(), text("ab")}), ""},
        {"apply length 1e9", "second.apply(null, {length: 1e9})",
         call(function_proto_apply, second, {oracle::null(), object_value(huge)}), ""},
        {"apply length 1e300", "second.apply(null, {length: 1e300})",
         call(function_proto_apply, second, {oracle::null(), object_value(enormous)}), ""},
        {"apply without arguments", "second.apply()", call(function_proto_apply, second, {}), ""},
        {"apply null", "second.apply(null, null)", call(function_proto_apply, second, {oracle::null(), oracle::null()}), ""},
        {"apply on an object", "Function.prototype.apply.call({}, null, [])",
         oracle::call_native(function_proto_apply, object_value(w.fixture.world().object()), {oracle::null()}), ""},
        {"call without arguments runs on the global object", "self_of.call() === globalThis",
         oracle::run_native([&](ScriptValue* out) {
             ScriptValue r;
             value_set_released(&r);
             function_proto_call(&r, self_of, self_of, 0, nullptr);
             // Identity is decided here and turned into a boolean, to match the === in the
             // expression; the object itself is not compared with node's.
             value_set_bool(out, value_kind(&r) == VALUE_OBJECT && r.object == g_global_object);
         }), ""},
        {"call with null runs on the global object", "self_of.call(null) === globalThis",
         oracle::run_native([&](ScriptValue* out) {
             ScriptValue r, n = oracle::null();
             value_set_released(&r);
             // An explicit null must lead to the same self as no argument at all, although here
             // the count is 1.
             function_proto_call(&r, self_of, self_of, 1, &n);
             value_set_bool(out, value_kind(&r) == VALUE_OBJECT && r.object == g_global_object);
         }), ""},
        {"call with an object", "self_tag.call({tag: 4})", call(function_proto_call, self_tag, {object_value(tagged4)}), ""},
        {"call with arguments", "second.call(null, 'p', 'q')",
         call(function_proto_call, second, {oracle::null(), text("p"), text("q")}), ""},
        {"call on an object", "Function.prototype.call.call({})",
         oracle::call_native(function_proto_call, object_value(w.fixture.world().object()), {}), ""},
        {"bound arguments come first", "pair.bind(null, 1)(2)", bound_call(pair, {oracle::null(), real(1)}, {real(2)}), ""},
        {"a bound function from byte code", "pair.bind(null, 1)(2)", oracle::run_native([&](ScriptValue* out) {
             ScriptValue bound, one_arg = real(1), none = oracle::null();
             value_set_released(&bound);
             // Argument 0 is the self to bind and the number after it is the first bound argument.
             ScriptValue bind_args[2] = {none, one_arg};
             function_proto_bind(&bound, pair, pair, 2, bind_args);
             // The interpreter makes the call here, where the case before it calls from native
             // code. call_value passes 2 after the bound 1, so pair must give 12 on both paths.
             ScriptValue r = w.fixture.run("call_value", {bound});
             // The result is copied out before r is cleared.
             value_copy(out, &r);
             value_clear(&r);
             value_clear(&bound);
         }), ""},
        {"bound length", "pair.bind(null, 1).length", bound_property(pair, {oracle::null(), real(1)}, "length"), ""},
        {"bound length never below 0", "pair.bind(null, 1, 2, 3).length",
         bound_property(pair, {oracle::null(), real(1), real(2), real(3)}, "length"), ""},
        {"bound length without arguments", "pair.bind().length", bound_property(pair, {}, "length"), ""},
        {"bound caller", "pair.bind(null).caller", bound_property(pair, {oracle::null()}, "caller"), ""},
        {"bound arguments property", "pair.bind(null).arguments", bound_property(pair, {oracle::null()}, "arguments"), ""},
        {"bound self", "self_tag.bind({tag: 7})()", bound_call(self_tag, {object_value(tagged7)}, {}), ""},
        {"bound self of a boolean", "Object.prototype.toString.call(self_of.bind(true)()).slice(8, -1)",
         oracle::run_native([&](ScriptValue* out) {
             ScriptValue bound, yes = boolean(true), r;
             value_set_released(&bound);
             value_set_released(&r);
             // The bound self is a primitive. self_of has to receive it wrapped in an object, as a
             // JavaScript function outside strict mode does.
             function_proto_bind(&bound, self_of, self_of, 1, &yes);
             function_object_call(nullptr, &r, value_function_object(&bound), 0, nullptr);
             // Gives the bare class name, which the slice in the expression cuts out of [object
             // Boolean]. A self that stayed primitive gives ? and so cannot match.
             value_set_string(out, value_kind(&r) == VALUE_OBJECT ? r.object->class_name : "?");
             value_clear(&r);
             value_clear(&bound);
         }), ""},
        {"bind of a bound function", "tagged3.bind({tag: 1}, 2).bind({tag: 9}, 3)(4)",
         oracle::run_native([&](ScriptValue* out) {
             ScriptValue first, second_bound;
             value_set_released(&first);
             value_set_released(&second_bound);
             // The first bind fixes the self with tag 1 and the argument 2.
             ScriptValue a1[2] = {object_value(tagged1), real(2)};
             function_proto_bind(&first, tagged3, tagged3, 2, a1);
             ScriptValue a2[2] = {object_value(tagged9), real(3)};
             // The second bind adds 3, but its self must be ignored, since the first one is
             // already fixed. Calling with 4 gives 1 * 1000 + 2 * 100 + 3 * 10 + 4 = 1234; if the
             // later self won, the result would be 9234.
             function_proto_bind(&second_bound, first.object, first.object, 2, a2);
             ScriptValue four = real(4);
             function_object_call(nullptr, out, value_function_object(&second_bound), 1, &four);
             // The first bound function is held until the call is over, because the second one
             // calls through it.
             value_clear(&first);
             value_clear(&second_bound);
         }), ""},
        {"bound functions copy own properties", "pair.extra = 5, pair.bind(null).extra",
         bound_property(pair, {oracle::null()}, "extra"), "copies"},
        {"new on a bound function", "(function () { var o = new (Point.bind(null, 1))(2); return o.x + ',' + o.y; })()",
         oracle::run_native([&](ScriptValue* out) {
             ScriptValue bound, made;
             value_set_released(&bound);
             value_set_released(&made);
             ScriptValue a[2] = {oracle::null(), real(1)};
             function_proto_bind(&bound, point, point, 2, a);
             // builtin_new takes the constructor as argument 0 and the constructor's own arguments
             // after it. With 1 bound and 2 passed, Point stores x = 1 and y = 2.
             ScriptValue call_args[2] = {bound, real(2)};
             builtin_new(&made, nullptr, nullptr, 2, call_args);
             ScriptValue x;
             object_get_property_value(made.object, &x, "x");
             ScriptValue y;
             object_get_property_value(made.object, &y, "y");
             // The cast to int matters: std::to_string on a double would write 1.000000, while
             // node's text is 1,2.
             value_set_string(out, (std::to_string(int(x.real)) + "," + std::to_string(int(y.real))).c_str());
             value_clear(&made);
             value_clear(&bound);
         }),
         ""},
        {"bind on an object", "Function.prototype.bind.call({})",
         oracle::call_native(function_proto_bind, object_value(w.fixture.world().object()), {}), ""},
        {"Function called", "Function()", oracle::call_native(function_constructor, undefined(), {}), "compiles nothing"},
        {"Function constructed", "new Function('return 1')",
         oracle::call_native(function_constructor, undefined(), {text("return 1")}), "compiles nothing"},
        {"the Function prototype called", "Function.prototype()",
         oracle::call_native(function_proto_native, object_value(g_function_prototype), {}), ""},
        {"toString of an object", "Function.prototype.toString.call({})",
         oracle::call_native(function_proto_to_string, object_value(w.fixture.world().object()), {}), ""},
        {"toString of the Function prototype", "Function.prototype.toString()",
         oracle::call_native(function_proto_to_string, object_value(g_function_prototype), {}), "prototype toString"},
        {"toString of a native", "parseInt.toString()", oracle::run_native([&](ScriptValue* out) {
             ScriptValue parse = w.fixture.world().get(g_global_object, "parseInt");
             // A native prints its name and a fixed body, in the same form as node, so parseInt
             // needs no departure.
             function_proto_to_string(out, parse.object, nullptr, 0, nullptr);
             value_clear(&parse);
         }), ""},
    };
    // The natives' own lengths.
    for (const char* name : {"apply", "call", "bind", "toString"}) {
        const std::string js = std::string("Function.prototype.") + name + ".length";
        cases.push_back({js, js, oracle::run_native([&](ScriptValue* out) {
                             // The method is fetched from the prototype and then its length from
                             // the method, so this reads what a script would see. Node gives 2 for
                             // apply, 1 for call and bind and 0 for toString; only apply differs
                             // here, with 1, and so only apply is tagged.
                             ScriptValue method = w.fixture.world().get(g_function_prototype, name);
                             ScriptValue length = w.fixture.world().get(method.object, "length");
                             value_copy(out, &length);
                             value_clear(&length);
                             value_clear(&method);
                         }),
                         std::string(name) == "apply" ? "natives' length" : ""});
    }
    // Where these cases part from node: node's bind does not copy extra, its Function constructor
    // returns a function, its Function.prototype.toString() returns text, and its apply has length
    // 2.
    const std::vector<oracle::Departure> whitelist = {
        departure("copies", "bind step 2: copy the target's own properties into it", oracle::Result::number(5)),
        departure("compiles nothing", "the Function constructor does nothing", oracle::Result::undefined()),
        departure("prototype toString", "toString step 1: the Function prototype itself has another class-name text, so its own toString throws",
                  oracle::Result::thrown("TypeError")),
        departure("natives' length", "Data model: apply (length 1)", oracle::Result::number(1)),
    };
    const oracle::Summary s = oracle::compare(PRELUDE, cases, whitelist);
    EXPECT_EQ(s.failed, 0);
    value_clear(&array);
}

TEST(FunctionPrototype, ShapeOfThePrototypeAndTheConstructor)
{
    Functions w;
    ScriptObject* p = g_function_prototype;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->class_name, FUNCTION_PROTOTYPE_CLASS_NAME);
    EXPECT_EQ(p->prototype, g_object_prototype);
    // The cast relies on the prototype being a function object itself, which is also why the case
    // above can call it. It has no instance check of its own.
    EXPECT_EQ(static_cast<FunctionObject*>(p)->has_instance, nullptr);
    for (const char* name : {"toString", "apply", "call", "bind"}) {
        ScriptValue* slot = w.fixture.world().own(p, name);
        ASSERT_NE(slot, nullptr) << name;
        // 6 means that the lowest of the three attribute bits is clear and the other two are set;
        // the mask leaves out any further flags in the word.
        EXPECT_EQ(slot->flags & 7, 6u) << name;
        // The methods are function objects too, so they inherit from the very prototype that holds
        // them.
        EXPECT_EQ(value_function_object(slot)->prototype, p) << name;
    }
    EXPECT_EQ(w.fixture.world().own(p, "length")->flags & 7, 0u);
    ScriptValue* constructor = w.fixture.world().own(p, "constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->flags & 7, 0u);
    ScriptValue* bound = w.fixture.world().own(g_global_object, "Function");
    ASSERT_NE(bound, nullptr);
    // The constructor property and the global Function must lead to one object, and that object's
    // prototype must lead back to p, which closes the circle.
    EXPECT_EQ(bound->object, constructor->object);
    EXPECT_EQ(bound->flags & 7, 0u);
    ScriptValue* its_prototype = w.fixture.world().own(bound->object, "prototype");
    ASSERT_NE(its_prototype, nullptr);
    EXPECT_EQ(its_prototype->object, p);
    EXPECT_EQ(its_prototype->flags & 7, 6u);

    // A script function names its code; a native its name; an address never shows.
    FunctionObject* pair = w.make("pair");
    ScriptValue text;
    value_set_released(&text);
    function_proto_to_string(&text, pair, nullptr, 0, nullptr);
    EXPECT_STREQ(text.text->text, "function pair() { [script code] }");
    ScriptValue apply = w.fixture.world().get(p, "apply");
    // The slot still holds the text from the call before; it is passed again without a clear, and
    // the native replaces what it holds.
    function_proto_to_string(&text, apply.object, nullptr, 0, nullptr);
    EXPECT_STREQ(text.text->text, "function apply() { [native code] }");
    value_clear(&apply);
    value_clear(&text);
}

TEST(BooleanObject, EdgeCasesAgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not available";
    Functions w;
    // Makes a wrapper with the construct hook and calls the given method on it. With a null method
    // it reports the typeof of the wrapper instead, which must be object even for new
    // Boolean(false).
    auto construct_then = [](std::vector<ScriptValue> args, NativeFunction method) {
        oracle::Result r = oracle::run_native([&](ScriptValue* out) {
            ScriptValue made;
            value_set_released(&made);
            boolean_constructor_construct(&made, nullptr, nullptr, int32_t(args.size()), args.data());
            if (method) method(out, made.object, made.object, 0, nullptr);
            else builtin_typeof(out, nullptr, nullptr, 1, &made);
            // The wrapper is cleared after the method has written its result.
            value_clear(&made);
        });
        for (ScriptValue& a : args) value_clear(&a);
        return r;
    };
    ScriptValue error;
    value_set_released(&error);
    // An object of another class, made once outside the table, for the case where valueOf has to
    // refuse a self that is not a Boolean object.
    error_constructor(&error, nullptr, nullptr, 0, nullptr);
    w.fixture.world().keep(error.object);
    // The conversions to watch are NaN, negative zero and null, which are false, and the text 0
    // and an empty object, which are true. Called on the prototype, both methods must work,
    // because in JavaScript Boolean.prototype is itself a Boolean object holding false.
    const std::vector<oracle::Case> cases = {
        {"Boolean()", "Boolean()", oracle::call_native(boolean_constructor_call, undefined(), {}), ""},
        {"Boolean(NaN)", "Boolean(NaN)", oracle::call_native(boolean_constructor_call, undefined(), {real(NAN)}), ""},
        {"Boolean(2)", "Boolean(2)", oracle::call_native(boolean_constructor_call, undefined(), {real(2)}), ""},
        {"Boolean(-0)", "Boolean(-0)", oracle::call_native(boolean_constructor_call, undefined(), {real(-0.0)}), ""},
        {"Boolean('')", "Boolean('')", oracle::call_native(boolean_constructor_call, undefined(), {text("")}), ""},
        {"Boolean('0')", "Boolean('0')", oracle::call_native(boolean_constructor_call, undefined(), {text("0")}), ""},
        {"Boolean(null)", "Boolean(null)", oracle::call_native(boolean_constructor_call, undefined(), {oracle::null()}), ""},
        {"Boolean({})", "Boolean({})",
         oracle::call_native(boolean_constructor_call, undefined(), {object_value(w.fixture.world().object())}), ""},
        {"the prototype's toString", "Boolean.prototype.toString()",
         oracle::call_native(boolean_proto_to_string, object_value(g_boolean_prototype), {}), ""},
        {"the prototype's valueOf", "Boolean.prototype.valueOf()",
         oracle::call_native(boolean_proto_value_of, object_value(g_boolean_prototype), {}), ""},
        {"new Boolean(false) is an object", "typeof new Boolean(false)", construct_then({boolean(false)}, nullptr), ""},
        {"its valueOf", "new Boolean(false).valueOf()", construct_then({boolean(false)}, boolean_proto_value_of), ""},
        {"its toString", "new Boolean(false).toString()", construct_then({boolean(false)}, boolean_proto_to_string), ""},
        {"new Boolean(1)", "new Boolean(1).valueOf()", construct_then({real(1)}, boolean_proto_value_of), ""},
        {"new Boolean()", "new Boolean().toString()", construct_then({}, boolean_proto_to_string), ""},
        {"its class", "Object.prototype.toString.call(new Boolean(true)).slice(8, -1)",
         oracle::run_native([](ScriptValue* out) {
             ScriptValue made, yes = boolean(true);
             value_set_released(&made);
             boolean_constructor_construct(&made, nullptr, nullptr, 1, &yes);
             // The class name is read straight from the object and written to the result before
             // the wrapper is cleared.
             value_set_string(out, made.object->class_name);
             value_clear(&made);
         }), ""},
        {"toString of an object", "Boolean.prototype.toString.call({})",
         oracle::call_native(boolean_proto_to_string, object_value(w.fixture.world().object()), {}), ""},
        {"valueOf of an error", "Boolean.prototype.valueOf.call(new Error())",
         oracle::call_native(boolean_proto_value_of, object_value(error.object), {}), ""},
        {"a primitive boolean as this", "Boolean.prototype.toString.call(true)",
         oracle::call_native(boolean_proto_to_string, boolean(true), {}), "primitive this"},
    };
    // In node a method called on true accepts the primitive and gives the text true. Here the
    // native requires an object as self and throws.
    const std::vector<oracle::Departure> whitelist = {
        departure("primitive this", "toString step 1: a primitive bool is therefore not accepted as self",
                  oracle::Result::thrown("TypeError")),
    };
    const oracle::Summary s = oracle::compare(PRELUDE, cases, whitelist);
    EXPECT_EQ(s.failed, 0);
}

TEST(BooleanObject, ShapeAndAttributes)
{
    Functions w;
    ScriptObject* p = g_boolean_prototype;
    ASSERT_NE(p, nullptr);
    // The prototype carries the class name of the Boolean objects themselves. Function.prototype
    // differs in this: it has a class name of its own.
    EXPECT_STREQ(p->class_name, BOOLEAN_CLASS_NAME);
    EXPECT_EQ(p->prototype, g_object_prototype);
    for (const char* name : {"toString", "valueOf", "constructor"}) {
        ScriptValue* slot = w.fixture.world().own(p, name);
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot->flags & 7, 0u) << name << ": read-only, hidden and fixed";
    }
    ScriptValue* ctor = w.fixture.world().own(g_global_object, "Boolean");
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(w.fixture.world().own(p, "constructor")->object, ctor->object);
    // The cases above call this function directly, so they would not notice a constructor wired to
    // another hook; this line does.
    EXPECT_EQ(value_function_object(ctor)->construct, boolean_constructor_construct);

    // valueOf reads the stored bits: a negative zero stored as the value is true; toString
    // takes either zero as false. Without a stored value toString has its own text.
    ScriptObject* o = boolean_object_new(false);
    w.fixture.world().keep(o);
    // The wrapped boolean lives in an own property, and the pointer leads to the slot itself, so
    // the test can store values there that the constructor would not.
    ScriptValue* stored = w.fixture.world().own(o, PRIMITIVE_VALUE_PROPERTY);
    ASSERT_NE(stored, nullptr);
    // Negative zero equals zero in a comparison, but its sign bit is set. A test of the bits
    // therefore takes it as true, and a numeric test takes it as false.
    stored->real = -0.0;
    ScriptValue r;
    value_set_released(&r);
    boolean_proto_value_of(&r, o, o, 0, nullptr);
    EXPECT_EQ(r.real, 1.0);
    // The same slot is read again, now by value, so the two methods disagree about one stored
    // number.
    boolean_proto_to_string(&r, o, o, 0, nullptr);
    EXPECT_STREQ(r.text->text, "false");
    // The old value is released first and the slot is then marked unset. The property stays in
    // place but holds no value.
    value_clear(stored);
    value_init_unset(stored);
    boolean_proto_to_string(&r, o, o, 0, nullptr);
    EXPECT_STREQ(r.text->text, BOOLEAN_NO_VALUE_TEXT);
    // The slot holds text at this point, so it is released before the number is written.
    value_clear(&r);
    // 3 is a marker that no boolean conversion could produce. If it is still there after the call,
    // valueOf has not written to the result, so a caller must give the slot a value beforehand.
    value_set_real(&r, 3);
    boolean_proto_value_of(&r, o, o, 0, nullptr);
    EXPECT_EQ(r.real, 3.0) << "without a stored value the result stays as it was";
}
