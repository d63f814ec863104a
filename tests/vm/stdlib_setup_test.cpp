// tests/vm/stdlib_setup_test.cpp: the global object after the standard-library set-up, the built-ins object behind it, and the callability and instance-of tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/global_object.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// The tests compare this function's address with the `native` pointer and never call it. options()
// registers it with 2 arguments and the next one with any count, which covers both forms of
// `length`.
void builtin_alpha(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) { value_set_real(r, 1); }
void builtin_omega(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) { value_set_real(r, 2); }

// State behind room_speed, shared by the whole test process. The test that writes 50 through the
// scope chain puts 30 back, because its own first read expects 30.
double g_room_speed = 30;
bool room_speed_get(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_room_speed);
    return true;
}
bool room_speed_set(Instance*, int32_t, ScriptValue* in)
{
    // Takes the real member as it stands, with no conversion, so the value written must already be
    // a real.
    g_room_speed = in->real;
    return true;
}
bool fps_get(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, 60);
    return true;
}
bool x_get(Instance* self, int32_t, ScriptValue* out)
{
    // Without an instance there is nothing to read, and the routine reports failure and leaves
    // `out` untouched.
    if (!self) return false;
    value_set_real(out, 1);
    return true;
}
// "x" is an instance variable; "room_speed" and "fps" are global ones (listed).
const BuiltinVariableEntry VARIABLES[] = {
    {"x", x_get, nullptr},
    {"room_speed", room_speed_get, room_speed_set},
    {"fps", fps_get, nullptr},
};

// The registrations sit in the hook that runs ahead of the set-up, so the built-ins and constants
// exist by the time the built-ins object is filled from them.
StdlibWorld::Options options()
{
    StdlibWorld::Options o;
    o.before_setup = [] {
        builtin_register("alpha", builtin_alpha, 2);
        builtin_register("omega", builtin_omega, BUILTIN_ARGC_ANY);
        constant_add_real("half", 0.5);
        constant_add_string("greeting", "hello");
        // Clashes on purpose with the global object's own `global` property. The built-ins test
        // expects this constant to be left out of the built-ins object and the name to go on
        // giving the object, not 7.
        constant_add_real("global", 7);
    };
    o.variables = VARIABLES;
    // Has to match the rows of VARIABLES, since the array is handed over as a bare pointer without
    // its size.
    o.variable_count = 3;
    return o;
}

// The own property names of an object (every one: enumerable or not, internal names too).
std::set<std::string> own_names(ScriptObject* object)
{
    PropertyIterator it;
    object_slot_iterator_init(&it, object, false);
    // Set after the init call, which fills in the iterator, and before the first step, so that no
    // name is passed over.
    it.include_internal_names = 1;
    std::set<std::string> names;
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        // The set keeps its own copy of the bytes, so the name can be cleared before the next step
        // writes a new one into the same value.
        names.insert(name.text->text);
        value_clear(&name);
    }
    return names;
}

// Gives null when the holder has no own property of that name. Callers that dereference the result
// at once, as the parseInt check does, rely on an earlier assertion that the function is there.
FunctionObject* function_in(StdlibWorld& w, ScriptObject* holder, const char* name)
{
    ScriptValue* slot = w.own(holder, name);
    return slot ? value_function_object(slot) : nullptr;
}

// A missing or non-real `length` gives NaN, which equals nothing, itself included. Each EXPECT_EQ
// on the result then fails instead of matching by chance.
double length_of(StdlibWorld& w, ScriptObject* f)
{
    ScriptValue* slot = w.own(f, "length");
    return slot && value_kind(slot) == VALUE_REAL ? slot->real : std::nan("");
}

// NaN never compares equal to NaN, so the exact constant can only be checked through its bit
// pattern. memcpy reads the pattern without breaking the aliasing rules.
uint64_t bits_of(const ScriptValue* v)
{
    uint64_t b;
    std::memcpy(&b, &v->real, 8);
    return b;
}

// The global object's properties, in the order the set-up makes them. `built` is false for the
// rows whose set-up is not part of the standard library yet: flip it as each lands.
struct GlobalRow {
    const char* name;
    // The low three bits of the slot's flags; the test masks with 7 and ignores the higher bits.
    uint32_t attributes;
    const char* what;  // "value", "function", "constructor", "namespace", "builtins", "self"
    bool built;
};
const GlobalRow GLOBAL_TABLE[] = {
    {"Function", 0, "constructor", true},       {"undefined", 0, "value", true},
    {"NaN", 0, "value", true},                  {"Infinity", 0, "value", true},
    {"isNaN", 6, "function", true},             {"isFinite", 6, "function", true},
    {"parseInt", 6, "function", true},          {"parseFloat", 6, "function", true},
    {"decodeURI", 6, "function", true},         {"decodeURIComponent", 6, "function", true},
    {"encodeURI", 6, "function", true},         {"encodeURIComponent", 6, "function", true},
    {"builtins", 1, "builtins", true},          {"global", 1, "self", true},
    {"Object", 0, "constructor", true},         {"Array", 0, "constructor", true},
    {"String", 0, "constructor", true},         {"Math", 0, "namespace", true},
    {"Boolean", 0, "constructor", true},        {"Error", 0, "constructor", true},
    {"EvalError", 0, "constructor", true},      {"RangeError", 0, "constructor", true},
    {"ReferenceError", 0, "constructor", true}, {"SyntaxError", 0, "constructor", true},
    {"TypeError", 0, "constructor", true},      {"URIError", 0, "constructor", true},
    {"Number", 0, "constructor", true},         {"Date", 0, "constructor", true}, 
    {"RegExp", 0, "constructor", true},         {"JSON", 0, "namespace", true},
};

TEST(StdlibSetup, TheGlobalObjectHoldsTheTableOfItsProperties)
{
    StdlibWorld w(options());
    ScriptObject* global = w.global();
    std::set<std::string> expected;
    for (const GlobalRow& row : GLOBAL_TABLE) {
        // A row that is not built is kept out of `expected` too. If its property turns up while
        // the row still says false, the exact comparison of names after the loop fails, which is
        // the sign to flip it.
        if (!row.built) continue;
        expected.insert(row.name);
        ScriptValue* slot = w.own(global, row.name);
        ASSERT_NE(slot, nullptr) << row.name;
        EXPECT_EQ(slot->flags & 7, row.attributes) << row.name;
        // Copied to a std::string so that == compares characters and not pointers. Rows marked
        // "value" or "namespace" match no branch: they are checked for presence and attributes
        // here, and the values again after the loop.
        const std::string what = row.what;
        if (what == "function") {
            FunctionObject* f = value_function_object(slot);
            ASSERT_NE(f, nullptr) << row.name;
            // Expected to be 0 for each of these functions, whatever number of arguments it takes:
            // parseInt has 2 in ECMAScript and still shows 0 here.
            EXPECT_EQ(length_of(w, f), 0.0) << row.name;
            EXPECT_EQ(f->prototype, g_function_prototype) << row.name;
            EXPECT_EQ(f->has_instance, function_has_instance) << row.name;
            // A null `construct` is what separates a plain function row from a constructor row,
            // where the same field must be set.
            EXPECT_EQ(f->construct, nullptr) << row.name;
            EXPECT_STREQ(f->class_name, FUNCTION_CLASS_NAME);
        } else if (what == "constructor") {
            FunctionObject* f = value_function_object(slot);
            ASSERT_NE(f, nullptr) << row.name;
            EXPECT_NE(f->construct, nullptr) << row.name;
        } else if (what == "builtins") {
            EXPECT_EQ(slot->object, g_builtins_object);
        } else if (what == "self") {
            EXPECT_EQ(slot->object, global);
        }
    }
    // Works in both directions: a missing name and an unexpected one both fail. Both sides are
    // sorted sets, so the order in which the set-up made the properties is not tested.
    EXPECT_EQ(own_names(global), expected) << "the global object holds exactly the table's built rows";

    EXPECT_EQ(value_kind(w.own(global, "undefined")), uint32_t(VALUE_UNDEFINED));
    // A NaN with the sign clear and all other bits set, not just any quiet NaN. Infinity below has
    // all exponent bits set and a zero fraction.
    EXPECT_EQ(bits_of(w.own(global, "NaN")), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(bits_of(w.own(global, "Infinity")), 0x7FF0000000000000ull);
    // The pointers are used without a null check because the table loop has already asserted that
    // each of these rows holds a function.
    EXPECT_EQ(function_in(w, global, "parseInt")->native, global_parse_int);
    for (const char* uri : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        EXPECT_EQ(function_in(w, global, uri)->native, native_not_supported) << uri;

    // The global object's own shape.
    EXPECT_EQ(global->prototype, nullptr);
    EXPECT_STREQ(global->class_name, OBJECT_CLASS_NAME);
    EXPECT_TRUE(global->flags & OBJECT_FLAG_HOLDS_VARIABLES);
    EXPECT_EQ(global->get_own, object_hook_get_own);
}

TEST(StdlibSetup, TheBuiltinsObjectHoldsFunctionsConstantsAndGlobalVariables)
{
    StdlibWorld w(options());
    ScriptObject* b = g_builtins_object;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->prototype, nullptr);
    EXPECT_STREQ(b->class_name, OBJECT_CLASS_NAME);
    EXPECT_EQ(b->define_own, object_define_own_property);

    // Every registered built-in, with its registered count as `length` (-1 for any count).
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        // The expected values come from the registry itself, so this loop alone would also pass on
        // an empty registry. The checks of alpha and omega after it pin two entries that must be
        // there, with 2 and -1 as their counts.
        const BuiltinEntry& e = g_builtins.entries[i];
        FunctionObject* f = function_in(w, b, e.name);
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_EQ(f->native, e.function) << e.name;
        EXPECT_EQ(length_of(w, f), double(e.argc)) << e.name;
        EXPECT_EQ(w.own(b, e.name)->flags & 7, 1u) << e.name;
    }
    EXPECT_EQ(length_of(w, function_in(w, b, "alpha")), 2.0);
    EXPECT_EQ(length_of(w, function_in(w, b, "omega")), -1.0);

    // Constants but `global`, which keeps naming the global object.
    ASSERT_NE(w.own(b, "half"), nullptr);
    EXPECT_EQ(w.own(b, "half")->real, 0.5);
    EXPECT_EQ(w.own(b, "half")->flags & 7, 1u);
    EXPECT_STREQ(w.own(b, "greeting")->text->text, "hello");
    EXPECT_EQ(w.own(b, "global"), nullptr);
    // Had the constant of 7 replaced the property, this value would be a real and its object would
    // not be the global object.
    ScriptValue global = w.get(w.global(), "global");
    EXPECT_EQ(global.object, w.global());

    // Global built-in variables as accessors over their routines; instance ones are left out.
    EXPECT_EQ(w.own(b, "x"), nullptr);
    for (const char* name : {"room_speed", "fps"}) {
        ScriptValue* slot = w.own(b, name);
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_TRUE(value_is_accessor(slot)) << name;
        EXPECT_EQ(slot->flags & 7, 1u) << name;
        // An accessor slot refers to an object that holds the getter in slot 0 and the setter in
        // slot 1. The getter takes no argument and the setter takes one, which their lengths show.
        FunctionObject* getter = value_function_object(object_slot_at(slot->object, 0));
        ASSERT_NE(getter, nullptr) << name;
        EXPECT_EQ(length_of(w, getter), 0.0);
    }
    FunctionObject* setter = value_function_object(object_slot_at(w.own(b, "room_speed")->object, 1));
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(length_of(w, setter), 1.0);
    // The fps row of VARIABLES has a null set routine, and the pair's second slot then stays unset
    // rather than holding a function that fails.
    EXPECT_EQ(value_kind(object_slot_at(w.own(b, "fps")->object, 1)), uint32_t(VALUE_UNSET)) << "no setter";

    // Read and written through the scope chain, as a global name the global object lacks.
    EXPECT_EQ(w.global()->outer_scope, b);
    EXPECT_EQ(b->outer_scope, nullptr);
    // The chain functions take a variable id and not a name, so the id is made from the user base
    // plus the slot number found for the name.
    const int32_t id = VARIABLE_ID_USER_BASE + variable_slot_find(w.global(), "room_speed");
    ScriptValue read;
    value_set_released(&read);
    // The global object has no room_speed, so the read has to go on to its outer scope, the
    // built-ins object, and run the getter there. It gives the 30 held in g_room_speed.
    EXPECT_TRUE(global_chain_get(id, ARRAY_INDEX_NONE, &read));
    EXPECT_EQ(read.real, 30.0);
    ScriptValue fifty;
    value_set_released(&fifty);
    value_set_real(&fifty, 50);
    // The write takes the same path and must end in room_speed_set. The check reads g_room_speed
    // itself, so a new property made on the global object would not satisfy it.
    global_chain_set(id, ARRAY_INDEX_NONE, &fifty);
    EXPECT_EQ(g_room_speed, 50.0);
    g_room_speed = 30;
}

TEST(StdlibSetup, LookupsOnTheGlobalObjectNeverReachTheObjectPrototype)
{
    StdlibWorld w(options());
    ASSERT_NE(g_object_prototype, nullptr);
    // Plants a property that any lookup reaching the Object prototype would find. The global and
    // built-ins objects have no prototype, so their lookups must end unset.
    object_set_real(g_object_prototype, "hasOwnProperty", 1, 6);
    ScriptValue found;
    EXPECT_EQ(object_get_property(w.global(), &found, "hasOwnProperty"), uint32_t(VALUE_UNSET));
    EXPECT_EQ(object_get_property(g_builtins_object, &found, "hasOwnProperty"), uint32_t(VALUE_UNSET));
    // A plain object made afterwards does reach it.
    EXPECT_EQ(object_get_property(w.object(), &found, "hasOwnProperty"), uint32_t(VALUE_REAL));
    // Every chain is final: natives end in the Function prototype, then the Object prototype.
    EXPECT_EQ(g_function_prototype->prototype, g_object_prototype);
    EXPECT_EQ(g_error_prototype->prototype, g_object_prototype);
    EXPECT_EQ(g_type_error_prototype->prototype, g_error_prototype);
}

TEST(StdlibSetup, CallabilityAndInstanceOf)
{
    StdlibWorld w;
    // The pointer case below raises a runtime error. With trapping on, the test can read it from
    // g_error_happened and carry on.
    g_errors_trapped = 1;
    ScriptValue v;
    value_set_released(&v);
    value_set_pointer(&v, &v);
    g_error_happened = 0;
    EXPECT_FALSE(value_is_callable(&v));
    EXPECT_EQ(g_error_happened, 1) << "a pointer is a runtime error";
    for (uint32_t kind : {VALUE_REAL, VALUE_STRING, VALUE_UNDEFINED, VALUE_INT32, VALUE_INT64, VALUE_NULL, VALUE_BOOL,
                          VALUE_UNSET}) {
        ScriptValue plain;
        value_set_released(&plain);
        // Only the kind is changed, so the answer has to come from the kind alone: the
        // VALUE_STRING case, for example, was never given a text.
        plain.kind = kind;
        // Cleared for each kind, because these must give false quietly, unlike the pointer above,
        // which gives false and an error.
        g_error_happened = 0;
        EXPECT_FALSE(value_is_callable(&plain)) << kind;
        EXPECT_EQ(g_error_happened, 0) << kind;
    }
    ScriptValue parse_int = w.get(w.global(), "parseInt");
    EXPECT_TRUE(value_is_callable(&parse_int));
    ScriptValue object;
    value_set_released(&object);
    value_set_object(&object, w.object());
    EXPECT_FALSE(value_is_callable(&object));

    // instanceof: found on the chain 1, not found 0, not an object 0, `prototype` not an object 2.
    ScriptValue error_ctor = w.get(w.global(), "TypeError");
    ScriptObject* ctor = error_ctor.object;
    ScriptValue error;
    value_set_released(&error);
    // Calls the native directly, with no objects and no arguments, and gets a TypeError instance
    // in `error`. Its chain is the TypeError prototype, the Error prototype, then the Object
    // prototype.
    type_error_constructor(&error, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(function_has_instance(ctor, &error), 1);
    // Error's prototype is one step further up the same chain, so this is 1 as well. RangeError's
    // prototype is on a sibling branch that the chain never passes, hence 0.
    EXPECT_EQ(function_has_instance(w.get(w.global(), "Error").object, &error), 1);
    EXPECT_EQ(function_has_instance(w.get(w.global(), "RangeError").object, &error), 0);
    // parseInt is an object, but its chain runs through the Function prototype to the Object
    // prototype and never meets TypeError's.
    EXPECT_EQ(function_has_instance(ctor, &parse_int), 0);
    ScriptValue five;
    value_set_released(&five);
    value_set_real(&five, 5);
    EXPECT_EQ(function_has_instance(ctor, &five), 0);
    EXPECT_EQ(function_has_instance(parse_int.object, &error), 2) << "a native without a prototype object";
}

}  // namespace
