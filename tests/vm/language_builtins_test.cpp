// tests/vm/language_builtins_test.cpp: literals, new, instanceof, typeof, for-in and function values made from scripts, run as assembled byte code and compared with node on the same JavaScript.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/vm/stdlib_fixture.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/global_object.h"
#include "vm/text_helpers.h"
#include "vm/stdlib/language_builtins.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// Scripts 0 to 4, callable as function values through function_make (ids 100000 + index).
const std::vector<std::string> SCRIPTS = {"Point", "Other", "get_x", "set_x", "inner"};

// Arguments are pushed last first. new_point pushes 2, 1 and then the function, which stands for
// new Point(1, 2). An object literal takes name and value pairs the same way, so object_dup reads
// a: 1, b: "x", a: 3, and the three arguments of object_odd leave b without a value. A store to
// member.x takes the object from the top of the stack and the value below it. Script ids are
// 100000 plus the index in SCRIPTS, so reordering that list breaks the numbers written here. The
// inner script finds x through the scope chain of the code that made it.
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
.code Other
    push.d 1
    conv.d.v
    call.i self_object 0
    pop.v.v member.x
    push.d 2
    conv.d.v
    push.s "z"
    conv.s.v
    call.i object_literal 2
    ret.v
.code get_x
    push.d 42
    conv.d.v
    ret.v
.code set_x
.args 1
    push.v arg.0
    push.d 2
    conv.d.v
    mul.v.v
    call.i self_object 0
    pop.v.v member.y
    push.d 0
    conv.d.v
    ret.v
.code inner
.local args x
    push.v scopechain.x
    ret.v
.code maker
.local args x
    push.d 7
    conv.d.v
    pop.v.v local.x
    push.i 100004
    conv.i.v
    call.i function_make 1
    ret.v
.code maker_late
.local args x
    push.d 7
    conv.d.v
    pop.v.v local.x
    push.i 100004
    conv.i.v
    call.i function_make 1
    push.d 9
    conv.d.v
    pop.v.v local.x
    ret.v
.code object_dup
    push.d 3
    conv.d.v
    push.s "a"
    conv.s.v
    push.s "x"
    conv.s.v
    push.s "b"
    conv.s.v
    push.d 1
    conv.d.v
    push.s "a"
    conv.s.v
    call.i object_literal 6
    ret.v
.code object_odd
    push.s "b"
    conv.s.v
    push.d 1
    conv.d.v
    push.s "a"
    conv.s.v
    call.i object_literal 3
    ret.v
.code array_three
    push.b 1
    conv.b.v
    push.s "two"
    conv.s.v
    push.d 1
    conv.d.v
    call.i array_literal 3
    ret.v
.code accessors
    push.i 100002
    conv.i.v
    call.i function_make 1
    push.i 100003
    conv.i.v
    call.i function_make 1
    call.i accessor_literal 2
    push.s "x"
    conv.s.v
    call.i object_literal 2
    ret.v
.code accessor_number
    push.d 5
    conv.d.v
    push.i 100003
    conv.i.v
    call.i function_make 1
    call.i accessor_literal 2
    push.s "x"
    conv.s.v
    call.i object_literal 2
    ret.v
.code new_point
    push.d 2
    conv.d.v
    push.d 1
    conv.d.v
    push.i 100000
    conv.i.v
    call.i function_make 1
    call.i new 3
    ret.v
.code new_other
    push.i 100001
    conv.i.v
    call.i function_make 1
    call.i new 1
    ret.v
.code new_number_prototype
.local args f
    push.i 100000
    conv.i.v
    call.i function_make 1
    pop.v.v local.f
    push.d 5
    conv.d.v
    pushloc.v local.f
    pop.v.v member.prototype
    pushloc.v local.f
    call.i new 1
    ret.v
.code new_of_number
    push.d 5
    conv.d.v
    call.i new 1
    ret.v
.code new_of_unset
    push.v unset
    call.i new 1
    ret.v
.code new_of_plain_object
    call.i object_literal 0
    call.i new 1
    ret.v
.code new_of_native
    call.i global_object 0
    push.v member.parseInt
    call.i new 1
    ret.v
.code instanceof_point
.local args f
    push.i 100000
    conv.i.v
    call.i function_make 1
    pop.v.v local.f
    pushloc.v local.f
    call.i new 1
    pushloc.v local.f
    call.i instance_of 2
    ret.v
.code instanceof_plain
    call.i object_literal 0
    push.i 100000
    conv.i.v
    call.i function_make 1
    call.i instance_of 2
    ret.v
.code instanceof_number_right
    call.i object_literal 0
    push.d 5
    conv.d.v
    call.i instance_of 2
    ret.v
.code instanceof_unset_right
    call.i object_literal 0
    push.v unset
    call.i instance_of 2
    ret.v
.code instanceof_unset_left
    push.v unset
    push.i 100000
    conv.i.v
    call.i function_make 1
    call.i instance_of 2
    ret.v
.code instanceof_native
    call.i object_literal 0
    call.i global_object 0
    push.v member.parseInt
    call.i instance_of 2
    ret.v
.code forin_proto
.local args f o it n acc
    push.i 100000
    conv.i.v
    call.i function_make 1
    pop.v.v local.f
    push.d 9
    conv.d.v
    pushloc.v local.f
    push.v member.prototype
    pop.v.v member.z
    push.d 5
    conv.d.v
    pushloc.v local.f
    push.v member.prototype
    pop.v.v member.x
    push.d 2
    conv.d.v
    push.d 1
    conv.d.v
    pushloc.v local.f
    call.i new 3
    pop.v.v local.o
    pushloc.v local.o
    call.i property_iterator_new 1
    pop.v.v local.it
    push.s ""
    conv.s.v
    pop.v.v local.acc
loop:
    pushloc.v local.it
    call.i property_iterator_next 1
    pop.v.v local.n
    pushloc.v local.n
    call.i typeof 1
    push.s "undefined"
    conv.s.v
    cmp.v.v eq
    bt done
    pushloc.v local.acc
    pushloc.v local.n
    add.v.v
    push.s ","
    conv.s.v
    add.v.v
    pop.v.v local.acc
    b loop
done:
    pushloc.v local.it
    call.i property_iterator_free 1
    discard.v
    pushloc.v local.acc
    ret.v
.code typeof_nothing
    call.i typeof 0
    ret.v
.code function_make_nothing
    call.i function_make 0
    ret.v
.code forin_null
.local args it
    call.i null 0
    call.i property_iterator_new 1
    pop.v.v local.it
    pushloc.v local.it
    call.i property_iterator_free 1
    discard.v
    pushloc.v local.it
    call.i typeof 1
    ret.v
.code forin_empty
.local args it n
    call.i object_literal 0
    call.i property_iterator_new 1
    pop.v.v local.it
    pushloc.v local.it
    call.i property_iterator_next 1
    pop.v.v local.n
    pushloc.v local.it
    call.i property_iterator_free 1
    discard.v
    pushloc.v local.n
    ret.v
)";

// typeof of one pushed value each: (code name, the instructions that push it, the JavaScript).
struct TypeofRow {
    // Serves both as the name of the generated .code block and as the name the row is run by, so
    // it must not clash with a block in LISTING.
    const char* code;
    // Must leave exactly one value on the stack, because listing() appends a typeof call with one
    // argument straight after it.
    const char* push;
    const char* js;
    bool own_kind;  ///< a kind of the program's own, whose text is ours
};
// The undefined row gets its value by passing a real to value_free, whose result is undefined. The
// unset row stands for a name that was never declared, where JavaScript's typeof gives "undefined"
// instead of throwing.
const TypeofRow TYPEOF_ROWS[] = {
    {"typeof_real", "push.d 1.5\n conv.d.v", "typeof 1.5", false},
    {"typeof_int32", "push.i 3\n conv.i.v", "typeof 3", false},
    {"typeof_int64", "push.l 3\n conv.l.v", "typeof 3", false},
    {"typeof_string", "push.s \"s\"\n conv.s.v", "typeof 's'", false},
    {"typeof_bool", "push.b 1\n conv.b.v", "typeof true", false},
    {"typeof_undefined", "push.d 0\n conv.d.v\n call.i value_free 1", "typeof undefined", false},
    {"typeof_unset", "push.v unset", "typeof notDeclaredAnywhere", false},
    {"typeof_null", "call.i null 0", "typeof null", false},
    {"typeof_object", "call.i object_literal 0", "typeof {}", false},
    {"typeof_array", "call.i array_literal 0", "typeof []", false},
    {"typeof_function", "push.i 100000\n conv.i.v\n call.i function_make 1", "typeof Point", false},
    {"typeof_native", "call.i global_object 0\n push.v member.parseInt", "typeof parseInt", false},
    {"typeof_value_array", "call.i value_array_literal 0", "typeof []", true},
};

// Appends one block per typeof row to the fixed listing. A new row in TYPEOF_ROWS therefore needs
// no byte code of its own beyond the push.
std::string listing()
{
    std::string text = LISTING;
    for (const TypeofRow& r : TYPEOF_ROWS)
        text += std::string(".code ") + r.code + "\n " + r.push + "\n call.i typeof 1\n ret.v\n";
    return text;
}

// The JavaScript twins of the Point and Other blocks. keys() sorts and joins the names because
// sorted_names() does so on our side; the two formats must stay equal. Other returns an object of
// its own, so that node's new yields that object instead of the one under construction.
const char* const PRELUDE = R"(
function keys(o) { var r = []; for (var k in o) r.push(k); return r.sort().join(','); }
function Point(a, b) { this.x = a; this.y = b; }
function Other() { this.x = 1; return {z: 2}; }
)";

// Views: what is compared of the value a fixture returns (read on our side inside the
// interpreter, so getters run and exceptions are caught).
using View = std::function<void(const ScriptValue& value, ScriptValue* out)>;

// Copies rather than assigns, because the caller clears the value after the view has run and the
// output must keep its own hold.
void same_value(const ScriptValue& v, ScriptValue* out) { value_copy(out, &v); }

// The names for-in gives, sorted and joined by commas (enumeration order is the map's).
std::string sorted_names(std::string list)
{
    // An empty list gives no names and so an empty text; "y,x" comes back as "x,y". A property
    // name containing a comma would be split in two.
    std::vector<std::string> names;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Drives the three iterator built-ins directly in the order that byte code uses: new, next until
// the end, free. This way inherited and own names are gathered just as forin_proto gathers them.
void keys_view(const ScriptValue& v, ScriptValue* out)
{
    ScriptValue it, name;
    value_set_released(&it);
    value_set_released(&name);
    builtin_property_iterator_new(&it, nullptr, nullptr, 1, &v);
    std::string list;
    for (;;) {
        builtin_property_iterator_next(&name, nullptr, nullptr, 1, &it);
        // Names arrive as strings and the end as undefined, so the first value that isn't a string
        // stops the loop.
        if (value_kind(&name) != VALUE_STRING) break;
        list += (list.empty() ? "" : ",") + std::string(name.text->text);
        // Gives up the name's text before the next round writes into the same variable.
        value_clear(&name);
    }
    builtin_property_iterator_free(nullptr, nullptr, nullptr, 1, &it);
    value_set_string(out, sorted_names(list).c_str());
}

// The returned view keeps only the pointer, so the name must outlive it. The string literals in
// the row table do.
View property(const char* name)
{
    return [name](const ScriptValue& v, ScriptValue* out) {
        ScriptValue found;
        object_get_property_value(v.object, &found, name);
        // A property that isn't there can come back as unset. It is replaced before the copy, so
        // that index 3 of the three-element array, for example, can be compared with node's
        // undefined.
        if (value_kind(&found) == VALUE_UNSET) value_set_released(&found);
        value_copy(out, &found);
        value_clear(&found);
    };
}

void no_prototype_view(const ScriptValue& v, ScriptValue* out) { value_set_bool(out, v.object->prototype == nullptr); }

void sorted_text_view(const ScriptValue& v, ScriptValue* out)
{
    std::string list = v.text && v.text->text ? v.text->text : "";
    // The byte code adds a comma after every name, so a list such as "x,y,z," loses its last
    // character before it is sorted.
    if (!list.empty() && list.back() == ',') list.pop_back();
    value_set_string(out, sorted_names(list).c_str());
}

// A departure that applies to the cases whose input names it: the design prescribes what our
// side gives, written in the case's input after a colon.
oracle::Departure departure(const std::string& tag, const std::string& rests_on, oracle::Result prescribed)
{
    return {tag, rests_on, [tag, prescribed](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                // An empty answer means that the departure doesn't apply and the case has to agree
                // with node. The match is on the whole input text, so a tag must be spelled alike
                // in the row and in the whitelist.
                if (c.input != tag) return std::nullopt;
                return prescribed;
            }};
}

}  // namespace

// Each row runs a byte code block, reduces the returned value to something comparable through its
// view, and sets that against the JavaScript expression beside it. A row with a tag is expected to
// differ from node in the way the whitelist prescribes.
TEST(LanguageBuiltins, AssembledFixturesAgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not available";
    // Needs listing() rather than LISTING, as the typeof blocks exist only in the generated text.
    stdlibtest::Fixture w(listing(), SCRIPTS);
    struct Row {
        const char* code;
        View view;
        const char* js;
        // Empty for rows that must agree with node; otherwise the tag of a departure.
        const char* input = "";
    };
    std::vector<Row> rows = {
        {"object_dup", keys_view, "keys({a: 1, b: 'x', a: 3})"},
        {"object_dup", property("a"), "({a: 1, b: 'x', a: 3}).a"},
        {"object_dup", property("b"), "({a: 1, b: 'x', a: 3}).b"},
        {"object_odd", keys_view, "keys({a: 1, b: undefined})"},
        {"object_odd", property("b"), "({a: 1, b: undefined}).b"},
        {"array_three", property("length"), "[1, 'two', true].length"},
        {"array_three", property("1"), "[1, 'two', true][1]"},
        {"array_three", property("2"), "[1, 'two', true][2]"},
        {"array_three", property("3"), "[1, 'two', true][3]"},
        {"array_three", keys_view, "keys([1, 'two', true])"},
        {"accessors", property("x"), "({get x() { return 42; }, set x(v) { this.y = v * 2; }}).x"},
        {"accessors", keys_view, "keys({get x() { return 42; }, set x(v) { this.y = v * 2; }})"},
        {"accessors",
         [](const ScriptValue& v, ScriptValue* out) {
             // The store runs the setter, which doubles its argument: x = 5 leaves 10 in y. It is
             // done inside the view, where an exception would still be caught.
             ScriptValue five;
             value_set_released(&five);
             value_set_real(&five, 5);
             object_put(v.object, &five, "x", false);
             property("y")(v, out);
         },
         "(function () { var o = {get x() { return 42; }, set x(v) { this.y = v * 2; }}; o.x = 5; return o.y; })()"},
        {"accessor_number", property("x"), "({set x(v) { this.y = v * 2; }}).x"},
        {"new_point", keys_view, "keys(new Point(1, 2))"},
        {"new_point", property("y"), "new Point(1, 2).y"},
        {"new_point", [](const ScriptValue& v, ScriptValue* out) { value_set_string(out, v.object->class_name); },
         "Object.prototype.toString.call(new Point(1, 2)).slice(8, -1)"},
        {"new_other", keys_view, "keys(new Other())", "discarded"},
        {"new_number_prototype", no_prototype_view,
         "(function () { var F = function () {}; F.prototype = 5; return Object.getPrototypeOf(new F()) === null; })()",
         "no prototype"},
        {"new_of_number", same_value, "new 5"},
        {"new_of_unset", same_value, "new notDeclaredAnywhere()"},
        {"new_of_plain_object", same_value, "new ({})"},
        {"new_of_native", same_value, "new parseInt()"},
        {"instanceof_point", same_value, "new Point(1, 2) instanceof Point"},
        {"instanceof_plain", same_value, "({}) instanceof Point"},
        {"instanceof_number_right", same_value, "({}) instanceof 5"},
        {"instanceof_unset_right", same_value, "({}) instanceof notDeclaredAnywhere"},
        {"instanceof_unset_left", same_value, "notDeclaredAnywhere instanceof Point"},
        {"instanceof_native", same_value, "({}) instanceof parseInt"},
        {"forin_proto", sorted_text_view,
         "(function () { var P = function (a, b) { this.x = a; this.y = b; }; P.prototype.z = 9; P.prototype.x = 5; "
         "return keys(new P(1, 2)); })()"},
        {"forin_null", same_value, "(function () { for (var k in null) return 'entered'; return 'undefined'; })()"},
        {"forin_empty", same_value, "(function () { for (var k in {}) return k; })()"},
    };
    // The rows that differ only by kind get the "own kind" tag, so node's "object" for an array
    // isn't demanded of a value array.
    for (const TypeofRow& r : TYPEOF_ROWS) rows.push_back({r.code, same_value, r.js, r.own_kind ? "own kind" : ""});

    std::vector<oracle::Case> cases;
    for (const Row& r : rows) {
        // The block and its view run inside the same native call, so an exception from either one
        // becomes part of the result to compare. That is how the new and instanceof rows with a
        // bad operand can be matched with node's errors.
        oracle::Result ours = oracle::run_native([&](ScriptValue* out) {
            ScriptValue v = w.run(r.code);
            // After an exception there is no returned value worth viewing, and views such as
            // property() would follow an object pointer that was never set.
            if (!g_exception_thrown) r.view(v, out);
            value_clear(&v);
        });
        cases.push_back({r.code, r.js, ours, r.input});
    }
    // For new_other, node lists z, from the object the constructor returned, while our side lists
    // x, which was stored on the new object. For a prototype of 5, node falls back to
    // Object.prototype and answers false, where our side gives no prototype and answers true.
    const std::vector<oracle::Departure> whitelist = {
        departure("discarded", "script_function_construct step 3: the constructor's return value is always discarded",
                  oracle::Result::string("x")),
        departure("no prototype", "script_function_construct step 2: otherwise the new object has no prototype",
                  oracle::Result::boolean(true)),
        departure("own kind", "builtin_typeof: value arrays and the other kinds give one further text",
                  oracle::Result::string(VALUE_UNKNOWN_KIND_TEXT)),
    };
    const oracle::Summary s = oracle::compare(PRELUDE, cases, whitelist);
    EXPECT_EQ(s.failed, 0);
    // Guards against a case being dropped on the way, which would leave the failure count at 0.
    EXPECT_EQ(s.cases, int(rows.size()));
}

// A function value keeps the locals it captured after the code that made it has ended, through
// collections and the reuse of released objects, and gives them up once it is gone.
TEST(LanguageBuiltins, AFunctionValueOutlivesTheContextItCaptured)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    const char* const KEPT = "[[kept function]]";
    ScriptValue f = w.run("maker");
    FunctionObject* function = value_function_object(&f);
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(value_kind(&function->captured_scope), uint32_t(VALUE_OBJECT));
    // A bare pointer, which doesn't keep the locals alive. It serves only to ask the collector
    // about this object.
    ScriptObject* scope = function->captured_scope.object;
    // The function is stored on the global object before f is cleared, so there is no moment at
    // which nothing holds it.
    object_set_object(w.world().global(), KEPT, function, 0);
    value_clear(&f);

    // Churn: codes that release their locals at once, plain objects, and collections.
    for (int i = 0; i < 200; ++i) {
        ScriptValue o = w.run("object_dup");
        value_clear(&o);
        // Collects in rounds 0, 50, 100 and 150, so that released objects are reused between
        // collections.
        if (i % 50 == 0) gc_collect_full(nullptr);
    }
    // The collector is asked about one object and answers whether that object was collected. False
    // means that the locals survived.
    EXPECT_FALSE(gc_collect_full(scope)) << "the captured locals are reachable through the function";

    ScriptValue result;
    value_set_released(&result);
    EXPECT_EQ(function_object_call(nullptr, &result, function, 0, nullptr), 0);
    ASSERT_EQ(value_kind(&result), uint32_t(VALUE_REAL));
    // The 7 was stored by maker, which has long since returned; inner reads it through the
    // captured scope.
    EXPECT_EQ(result.real, 7.0);
    value_clear(&result);

    // Once nothing holds the function, its locals are unreachable too.
    ScriptValue none;
    value_set_released(&none);
    // Overwriting the property removes the last hold on the function, and through it the hold on
    // the captured locals.
    object_set_value(w.world().global(), KEPT, &none, 0);
    // From here on scope points to a collected object and must not be followed.
    EXPECT_TRUE(gc_collect_full(scope));
}

// The locals a function value captures are the making code's own: a store after the capture is
// what the function reads.
TEST(LanguageBuiltins, AFunctionValueSeesStoresMadeAfterItCapturedTheLocals)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    ScriptValue f = w.run("maker_late");
    FunctionObject* function = value_function_object(&f);
    ASSERT_NE(function, nullptr);
    ScriptValue result;
    value_set_released(&result);
    EXPECT_EQ(function_object_call(nullptr, &result, function, 0, nullptr), 0);
    ASSERT_EQ(value_kind(&result), uint32_t(VALUE_REAL));
    // maker_late stores 7, makes the function and then stores 9. Locals copied at the time of
    // capture would still give 7.
    EXPECT_EQ(result.real, 9.0);
    value_clear(&result);
    value_clear(&f);
}

TEST(LanguageBuiltins, LiteralShapes)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    // An array literal's element store: capacity 8 for 3 elements, exactly 20 for 20.
    for (int n : {3, 20}) {
        std::vector<ScriptValue> args(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            value_set_released(&args[size_t(i)]);
            value_set_real(&args[size_t(i)], i);
        }
        ScriptValue a;
        value_set_released(&a);
        // Calls the built-in directly with a C array, so the arguments are in reading order and
        // not pushed in reverse as in the listing.
        builtin_array_literal(&a, nullptr, nullptr, n, args.data());
        ScriptObject* store = object_element_store(a.object);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->slot_count, n);
        // Short literals get room for 8 elements, longer ones exactly what they need: 3 gives 8,
        // 20 gives 20.
        EXPECT_EQ(store->capacity, n > 8 ? n : 8);
        EXPECT_STREQ(a.object->class_name, ARRAY_CLASS_NAME);
        // Looks at the last slot, which shows that the flags reach the end of the store. Nothing
        // but the three low bits may be set.
        EXPECT_EQ(store->slots[n - 1].flags, 7u);
        value_clear(&a);
    }
    // A value-array literal holds its arguments in order.
    ScriptValue items[2];
    value_set_released(&items[0]);
    value_set_released(&items[1]);
    value_set_real(&items[0], 4);
    value_set_string(&items[1], "t");
    ScriptValue va;
    value_set_released(&va);
    builtin_value_array_literal(&va, nullptr, nullptr, 2, items);
    ASSERT_EQ(value_kind(&va), uint32_t(VALUE_ARRAY));
    EXPECT_TRUE(value_array_is_owner(&va));
    // The arguments lie side by side in a single row, not one row each.
    ASSERT_EQ(va.array->row_count, 1);
    EXPECT_EQ(va.array->rows[0].items[0].real, 4.0);
    EXPECT_STREQ(va.array->rows[0].items[1].text->text, "t");
    EXPECT_EQ(items[1].text->ref_count, 2) << "the literal holds its own reference";
    // Clearing the literal gives up its own reference to the text; items[1] still holds another
    // and is cleared separately.
    value_clear(&va);
    value_clear(&items[1]);

    // Object-literal properties are enumerable, configurable and writable.
    ScriptValue o = w.run("object_dup");
    // Only the three low bits are checked, so other flags on the property don't matter here.
    EXPECT_EQ(w.world().own(o.object, "a")->flags & 7, 7u);
    value_clear(&o);

    // The accessor literal keeps only function objects: a number argument leaves its slot empty.
    ScriptValue pair = w.run("accessor_number");
    ScriptValue* x = w.world().own(pair.object, "x");
    ASSERT_TRUE(value_is_accessor(x));
    // Slot 0 belongs to the getter and slot 1 to the setter. The setter is held under a kind of
    // its own, VALUE_ACCESSOR_REF, and not as an ordinary object value.
    EXPECT_EQ(value_kind(object_slot_at(x->object, 0)), uint32_t(VALUE_UNSET)) << "no getter";
    EXPECT_EQ(value_kind(object_slot_at(x->object, 1)), uint32_t(VALUE_ACCESSOR_REF)) << "the setter";
    value_clear(&pair);
    // Called with no arguments (they read as undefined), both slots stay empty.
    ScriptValue empty;
    value_set_released(&empty);
    // Goes through the padded call because the built-in reads two arguments however many are
    // passed, and here there isn't even an argument array.
    builtin_call_padded(builtin_accessor_literal, 2, &empty, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(value_kind(&empty), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(value_kind(object_slot_at(empty.object, 0)), uint32_t(VALUE_UNSET));
    EXPECT_EQ(value_kind(object_slot_at(empty.object, 1)), uint32_t(VALUE_UNSET));
    value_clear(&empty);
}

TEST(LanguageBuiltins, IteratorKindChecksAreRuntimeErrors)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    g_errors_trapped = 1;
    for (auto f : {builtin_property_iterator_next, builtin_property_iterator_free}) {
        g_error_happened = 0;
        ScriptValue result, five;
        value_set_released(&result);
        value_set_released(&five);
        // The 3 is a mark: if the built-in wrote to its result despite the error, the check below
        // would see another number.
        value_set_real(&result, 3);
        value_set_real(&five, 5);
        f(&result, nullptr, nullptr, 1, &five);
        EXPECT_EQ(g_error_happened, 1);
        EXPECT_EQ(result.real, 3.0) << "the result stays as it was";
    }
    // An iterator value that holds no iterator (read back from a saved value) is at its end.
    ScriptValue empty, name;
    value_set_released(&empty);
    value_set_released(&name);
    // The kind is written by hand to get an iterator value with nothing behind it, a state that
    // property_iterator_new isn't asked for here.
    empty.kind = VALUE_ITERATOR;
    g_error_happened = 0;
    builtin_property_iterator_next(&name, nullptr, nullptr, 1, &empty);
    EXPECT_EQ(value_kind(&name), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_error_happened, 0);
    // The error globals are shared by the whole test program, so they are put back for the tests
    // that run after this one.
    g_errors_trapped = 0;
    g_error_happened = 0;
}

TEST(LanguageBuiltins, RegisteredInTheFamilyOrderUnderTheirNames)
{
    // Other built-ins may already be in the table, so the checks below count from the length it
    // had before registration.
    const int32_t base = g_builtins.count;
    language_builtins_register();
    const char* const names[] = {"debug_print", "fatal_error", "error_fatal", "script_fatal_error", "game_fatal_error",
                                 "typeof", "new", "value_free", "try_handler_push", "try_handler_pop",
                                 "exception_throw", "exception_clear", "exception_take", "function_make",
                                 "instance_of", "self_object", "null", "other_object", "global_object",
                                 "value_array_literal", "array_literal", "object_literal", "accessor_literal",
                                 "property_iterator_new", "property_iterator_next", "property_iterator_free"};
    // Runs parallel to names. A 0 doesn't mean that a built-in takes no arguments: object_literal
    // is called with 0, 2, 3 and 6 in the listing, and new, listed with 1, is also called with 3.
    const int32_t counts[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Stops the test on a wrong number, since the loop below would otherwise read entries that
    // aren't there.
    ASSERT_EQ(g_builtins.count - base, 26);
    for (int32_t i = 0; i < 26; ++i) {
        EXPECT_STREQ(g_builtins.entries[base + i].name, names[i]);
        EXPECT_EQ(g_builtins.entries[base + i].argc, counts[i]) << names[i];
    }
    // The count-0 built-ins that read arguments read them as undefined when none are passed.
    EXPECT_EQ(g_builtins.entries[base + 13].reads, 1);
    // Index 13 is function_make and index 22 accessor_literal. An entry inserted before them
    // shifts these numbers as well as the two lists.
    EXPECT_EQ(g_builtins.entries[base + 22].reads, 2);
    // fatal_error and game_fatal_error are two names for the same function.
    EXPECT_EQ(g_builtins.entries[base + 1].function, g_builtins.entries[base + 4].function);
    builtins_free();
}

// A built-in called with fewer arguments than it reads finds undefined in their place, from byte
// code and through its function object alike, so the argument readers report the gap.
TEST(LanguageBuiltins, MissingArgumentsReadAsUndefined)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    // The block calls typeof with a count of 0, so the answer comes from the filled-in undefined.
    ScriptValue t = w.run("typeof_nothing");
    ASSERT_EQ(value_kind(&t), uint32_t(VALUE_STRING));
    EXPECT_STREQ(t.text->text, "undefined");
    value_clear(&t);

    g_errors_trapped = 1;
    g_error_happened = 0;
    // An undefined script id isn't a number the argument reader accepts, so the call ends in a
    // trapped error and makes no function.
    ScriptValue f = w.run("function_make_nothing");
    EXPECT_EQ(g_error_happened, 1) << "the reader reports the missing script id";
    EXPECT_EQ(value_kind(&f), uint32_t(VALUE_REAL)) << "no script: the result stays the call's real 0";
    g_errors_trapped = 0;
    g_error_happened = 0;

    // Takes the other route to the same built-in: through its function object, called with no
    // arguments and a null argument array.
    ScriptValue wrapper = w.world().get(g_builtins_object, "typeof");
    ASSERT_NE(value_function_object(&wrapper), nullptr);
    ScriptValue r;
    value_set_released(&r);
    function_object_call(nullptr, &r, value_function_object(&wrapper), 0, nullptr);
    ASSERT_EQ(value_kind(&r), uint32_t(VALUE_STRING));
    EXPECT_STREQ(r.text->text, "undefined");
    value_clear(&r);
    value_clear(&wrapper);
}

TEST(LanguageBuiltins, DebugPrintFatalErrorValueFreeAndTheNamedValues)
{
    stdlibtest::Fixture w(LISTING, SCRIPTS);
    // The text is written as it is, not as a format.
    TextBufferChannel log;
    text_builder_init(log);
    OutputChannel* saved = g_log_debug;
    // The debug channel is swapped only for the one call. It has to be restored before log goes
    // out of scope, or later output would go to a dead local.
    g_log_debug = &log;
    ScriptValue text = oracle::text("100% %s done");
    builtin_debug_print(nullptr, nullptr, nullptr, 1, &text);
    g_log_debug = saved;
    // The percent signs come through untouched and a line break is added at the end.
    EXPECT_EQ(std::string(log.text, log.length), "100% %s done\n");

    g_errors_trapped = 1;
    g_error_happened = 0;
    // With errors trapped the call returns to the test, which can then look at the error flag.
    builtin_fatal_error(nullptr, nullptr, nullptr, 1, &text);
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;
    g_error_happened = 0;

    // value_free releases what its argument holds and leaves both undefined.
    ScriptValue copy;
    value_set_released(&copy);
    value_copy(&copy, &text);
    // The copy shares the text instead of duplicating it, so the count goes from 1 to 2.
    EXPECT_EQ(text.text->ref_count, 2);
    // Starts as a real 1 so that the change to undefined can be seen.
    ScriptValue result = oracle::real(1);
    builtin_value_free(&result, nullptr, nullptr, 1, &copy);
    EXPECT_EQ(value_kind(&copy), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(value_kind(&result), uint32_t(VALUE_UNDEFINED));
    // Back to 1: value_free gave up only the copy's reference, and the original still holds the
    // text.
    EXPECT_EQ(text.text->ref_count, 1);
    value_clear(&text);

    // Two different objects, so that mixing up self and other would be noticed.
    ScriptObject* self = w.world().object();
    ScriptObject* other = w.world().object();
    builtin_self_object(&result, self, other, 0, nullptr);
    EXPECT_EQ(result.object, self);
    builtin_other_object(&result, self, other, 0, nullptr);
    EXPECT_EQ(result.object, other);
    builtin_global_object(&result, self, other, 0, nullptr);
    EXPECT_EQ(result.object, g_global_object);
    builtin_self_object(&result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(value_kind(&result), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(result.object, nullptr) << "no self: an object value holding none";
    builtin_null(&result, self, other, 0, nullptr);
    EXPECT_EQ(value_kind(&result), uint32_t(VALUE_NULL));
    // The payload is zero as well, so nothing is left of the object value that result held before.
    EXPECT_EQ(result.bits, 0u);
}
