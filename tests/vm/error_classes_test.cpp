// tests/vm/error_classes_test.cpp: the seven error classes against node, errors thrown by the throw helpers and caught by byte code, and the report of an uncaught one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/stdlib_world.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/exceptions.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

using oracle::Result;

// Checks the error constructors, their prototypes and the throw helpers. The first test makes
// errors through the native hooks in a StdlibWorld, pairs every observed result with a JavaScript
// expression and gives the pairs to oracle::compare, with WHITELIST naming the differences that
// are expected. The later tests assemble the CATCHING listing, run it in a CatchWorld where the
// throw helpers are registered as built-ins, and look at the caught object or at how the process
// ends. A case and its departure are tied only by a tag, so the text in a case's input and in the
// WHITELIST lambda must stay equal.
const char* const CLASSES[] = {"Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError"};

// Goes through the global object by name, so the binding that scripts see is what gets tested, not
// a C++ pointer.
FunctionObject* constructor_of(StdlibWorld& w, const std::string& name)
{
    ScriptValue v = w.get(w.global(), name);
    return value_function_object(&v);
}

ScriptObject* prototype_of(StdlibWorld& w, const std::string& name)
{
    ScriptValue p = w.get(constructor_of(w, name), "prototype");
    // Only an object value has a usable object pointer; a prototype property of another kind gives
    // null, and the identity comparisons then come out false.
    return value_kind(&p) == VALUE_OBJECT ? p.object : nullptr;
}

// An error made by a constructor, called through `new` (its construct hook) or as a function.
ScriptObject* make_error(StdlibWorld& w, const std::string& cls, std::vector<ScriptValue> args, bool with_new)
{
    FunctionObject* f = constructor_of(w, cls);
    ScriptValue out;
    value_set_released(&out);
    // The two hooks stand for the two ways a script can call the class: construct for new, native
    // for a plain call.
    NativeFunction run = with_new ? f->construct : f->native;
    // With no arguments the constructor gets count 0 and a null pointer, so it must check the
    // count before it reads argument 0.
    run(&out, f, nullptr, int32_t(args.size()), args.empty() ? nullptr : args.data());
    // The helper takes over the arguments and releases them once the constructor has run, so
    // callers build them inline and never clear them.
    for (ScriptValue& a : args) value_clear(&a);
    // The object is handed to the world's keep, which lets the callers hold a bare pointer with no
    // value of their own to clear.
    return w.keep(out.object);
}

// Calls the shared native directly with the object as self, without looking up toString on it, so
// the result does not depend on which prototype supplies the method.
Result to_string(ScriptObject* self)
{
    ScriptValue s;
    value_set_released(&s);
    value_set_object(&s, self);
    return oracle::call_native(error_proto_to_string, s, {});
}

Result property(StdlibWorld& w, ScriptObject* o, const char* name)
{
    ScriptValue v = w.get(o, name);
    // The Result is taken before the value is cleared, because the value may hold the text the
    // Result is made from.
    const Result r = oracle::from_value(v);
    value_clear(&v);
    return r;
}

// The case's input names the departure that may explain it.
std::optional<Result> when(const oracle::Case& c, const char* tag, Result prescribed)
{
    // The whole input must match. A case tagged own gets the prescribed result of that departure,
    // and for the other departures nullopt says that they do not apply.
    if (c.input != tag) return std::nullopt;
    return prescribed;
}

// An entry holds a title, the rule it rests on, and a function that gives the prescribed result
// for a case or nullopt. A new tag in the test below needs an entry here.
const std::vector<oracle::Departure> WHITELIST = {
    {"own read-only name and message",
     "\"own properties with attribute word 0: message = ...; name = the class's name text; the call-stack property\"",
     [](const oracle::Case& c, const Result&) -> std::optional<Result> {
         // In node an instance inherits name from its prototype, so hasOwnProperty gives false,
         // and message is writable. Here both are own slots with no attribute bits, hence true for
         // own and false for read-only.
         if (auto r = when(c, "own", Result::boolean(true))) return r;
         return when(c, "read-only", Result::boolean(false));
     }},
    {"every prototype has its own toString",
     "\"Every prototype has its own toString, not only the Error prototype.\"",
     [](const oracle::Case& c, const Result&) { return when(c, "own toString", Result::boolean(true)); }},
    {"toString refuses the prototypes",
     "\"Self must be an error object: its class-name text must equal the Error name text ... (So the native refuses "
     "the error prototypes themselves, whose class-name text differs.)\"",
     [](const oracle::Case& c, const Result&) { return when(c, "refuses", Result::thrown("TypeError")); }},
    {"length 0", "the constructor is a native function object whose length is 0",
     [](const oracle::Case& c, const Result&) { return when(c, "length", Result::number(0)); }},
    {"the error object's prototype object",
     "\"slot 0 holds a new plain object ... whose constructor property (attribute word 6) refers back to the error "
     "object\"",
     [](const oracle::Case& c, const Result&) { return when(c, "prototype", Result::object("Object")); }},
    {"an undefined message argument ends in the reader's kind error",
     "the message is argument 0 read as text (arg_string), and that reader refuses undefined",
     [](const oracle::Case& c, const Result&) { return when(c, "reader", Result::runtime_error()); }},
};

TEST(ErrorClasses, EdgeListAgreesWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::vector<oracle::Case> cases;
    // The JavaScript text doubles as the case's label, and the tag goes into input, where the
    // WHITELIST functions look for it.
    auto add = [&](const std::string& js, Result ours, const char* tag = "") { cases.push_back({js, js, ours, tag}); };
    for (const char* cls : CLASSES) {
        const std::string C = cls;
        // In JavaScript the error classes give the same kind of object with or without new, so
        // both forms run through the same checks.
        for (bool with_new : {true, false}) {
            ScriptObject* e = make_error(w, C, {oracle::text("x")}, with_new);
            const std::string made = with_new ? "new " + C + "('x')" : C + "('x')";
            add(made + ".name", property(w, e, "name"));
            add(made + ".message", property(w, e, "message"));
            add(made + ".toString()", to_string(e));
            // Built from class_name rather than by calling the native. Node prints [object Error]
            // for all seven classes, so the class name must be the common one even on a
            // RangeError.
            add("Object.prototype.toString.call(" + made + ")", Result::string(std::string("[object ") + e->class_name + "]"));
            add("Object.getPrototypeOf(" + made + ") === " + C + ".prototype",
                Result::boolean(e->prototype == prototype_of(w, C)));
            ScriptValue ev;
            value_set_released(&ev);
            value_set_object(&ev, e);
            add(made + " instanceof " + C, Result::boolean(function_has_instance(constructor_of(w, C), &ev) == 1));
            // For the six derived classes this succeeds only if the prototype chain is followed
            // one link further, from the class's prototype to Error's.
            add(made + " instanceof Error", Result::boolean(function_has_instance(constructor_of(w, "Error"), &ev) == 1));
            add(made + ".hasOwnProperty('name')", Result::boolean(w.own(e, "name") != nullptr), "own");
            add("Object.getOwnPropertyDescriptor(" + made + ", 'message').writable",
                Result::boolean(w.own(e, "message")->flags & VALUE_FLAG_WRITABLE), "read-only");
            // Node finds no prototype property on an instance and gives undefined; here the error
            // carries a plain object in it.
            add(made + ".prototype", property(w, e, "prototype"), "prototype");
        }
        // Without a message the message reads as empty text and toString gives the class name
        // alone, with no colon after it.
        ScriptObject* plain = make_error(w, C, {}, true);
        add("new " + C + "().message", property(w, plain, "message"));
        add("new " + C + "().toString()", to_string(plain));
        add(C + ".length", property(w, constructor_of(w, C), "length"), "length");
        add(C + ".prototype.name", property(w, prototype_of(w, C), "name"));
        add(C + ".prototype.message", property(w, prototype_of(w, C), "message"));
        add(C + ".prototype.toString.call(" + C + ".prototype)", to_string(prototype_of(w, C)), "refuses");
        // Error.prototype inherits from Object.prototype, while the other six prototypes inherit
        // from Error.prototype.
        add("Object.getPrototypeOf(" + C + ".prototype) === " + (C == "Error" ? "Object" : "Error") + ".prototype",
            Result::boolean(prototype_of(w, C)->prototype == (C == "Error" ? g_object_prototype : g_error_prototype)));
        add(C + ".prototype.constructor === " + C,
            Result::boolean(w.get(prototype_of(w, C), "constructor").object == constructor_of(w, C)));
        // Error.prototype has its own toString in node too, so that case must agree without a
        // departure; for the other six classes node answers false.
        add(C + ".prototype.hasOwnProperty('toString')", Result::boolean(w.own(prototype_of(w, C), "toString") != nullptr),
            C == "Error" ? "" : "own toString");
    }
    // An empty name gives the message alone; both empty give the empty text. Scripts cannot
    // write the read-only name, so the test writes the slot itself.
    ScriptObject* e = make_error(w, "RangeError", {oracle::text("x")}, true);
    // Written straight into the own slot, which bypasses the read-only attribute. With the message
    // still x, toString must give x without a leading colon.
    value_set_string(w.own(e, "name"), "");
    add("(function () { var e = new RangeError('x'); e.name = ''; return e.toString(); })()", to_string(e));
    value_set_string(w.own(e, "message"), "");
    add("(function () { var e = new RangeError(''); e.name = ''; return e.toString(); })()", to_string(e));
    // A text message is kept byte for byte; a number message becomes its text.
    ScriptObject* u = make_error(w, "Error", {oracle::text("caf\xC3\xA9 \xF0\x9F\x98\x80")}, true);
    // The C++ literal spells the text as UTF-8 bytes, two for U+00E9 and four for U+1F600, while
    // the JavaScript side uses escapes, so the expression sent to node is plain ASCII.
    add("new Error('caf\\u00e9 \\u{1F600}').message", property(w, u, "message"));
    ScriptObject* n = make_error(w, "Error", {oracle::real(1.5)}, true);
    add("new Error(1.5).message", property(w, n, "message"));
    // Runs inside run_native because the constructor is expected to fail here, and the failure has
    // to come back as a Result; make_error has no such wrapper.
    add("new Error(undefined).message",
        oracle::run_native([&](ScriptValue* r) {
            ScriptValue arg = oracle::undefined();
            error_constructor(r, nullptr, nullptr, 1, &arg);
        }),
        "reader");
    // Thrown by each helper: the class's error with the message.
    struct Thrower {
        const char* cls;
        // A helper takes only the message and fixes the class itself, so cls serves to write the
        // JavaScript side and to label a failure.
        void (*thrower)(const char*);
    } throwers[] = {{"RangeError", script_throw_range_error},
                    {"ReferenceError", script_throw_reference_error},
                    {"SyntaxError", script_throw_syntax_error},
                    {"TypeError", script_throw_type_error}};
    for (const Thrower& t : throwers) {
        Result r = oracle::run_native([&](ScriptValue*) { t.thrower("boom"); });
        // The text is checked on our side directly, so this does not depend on what compare looks
        // at in a thrown result.
        EXPECT_EQ(r.message, "boom") << t.cls;
        add(std::string("(function () { throw new ") + t.cls + "('boom'); })()", r);
    }
    const oracle::Summary s = oracle::compare("", cases, WHITELIST);
    EXPECT_EQ(s.failed, 0);
}

// ---- Thrown by the helpers, caught by byte code ---------------------------------------------------

void throw_range(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) { script_throw_range_error("r message"); }
// The throwing built-ins have no use for the result slot, self or arguments. Their messages
// differ, so a mix-up between two of them shows in the caught error.
void throw_reference(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    script_throw_reference_error("ref message");
}
void throw_syntax(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) { script_throw_syntax_error("s message"); }
void throw_type(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) { script_throw_type_error("t message"); }

const char* const CATCHING = R"(
.code catch_range
    push.d -1
    conv.d.v
    push.i =caught
    conv.i.v
    call.i try_push 2
    discard.v
    call.i throw_range 0
    discard.v
    push.d 0
    conv.d.v
    ret.v
caught:
    ret.v
.code catch_reference
    push.d -1
    conv.d.v
    push.i =caught
    conv.i.v
    call.i try_push 2
    discard.v
    call.i throw_reference 0
    discard.v
    push.d 0
    conv.d.v
    ret.v
caught:
    ret.v
.code catch_syntax
    push.d -1
    conv.d.v
    push.i =caught
    conv.i.v
    call.i try_push 2
    discard.v
    call.i throw_syntax 0
    discard.v
    push.d 0
    conv.d.v
    ret.v
caught:
    ret.v
.code catch_type
    push.d -1
    conv.d.v
    push.i =caught
    conv.i.v
    call.i try_push 2
    discard.v
    call.i throw_type 0
    discard.v
    push.d 0
    conv.d.v
    ret.v
caught:
    ret.v
.code uncaught
    call.i throw_type 0
    discard.v
    push.d 7
    conv.d.v
    ret.v
)";

// The standard library, five built-ins and the assembled codes above.
struct CatchWorld {
    std::unique_ptr<StdlibWorld> stdlib;
    // Owns the code objects, keyed by the names after .code in the listing; the destructor deletes
    // them.
    std::map<std::string, CodeObject*> codes;
    CatchWorld()
    {
        StdlibWorld::Options o;
        AsmSymbols symbols;
        o.before_setup = [&symbols] {
            // New built-ins get indices from the current count upwards. If 40 are registered
            // already, try_push is 40 and throw_type is 44, so names must list them in the order
            // of the registrations.
            const int32_t base = g_builtins.count;
            builtin_register("try_push", try_handler_push, 2);
            builtin_register("throw_range", throw_range, 0);
            builtin_register("throw_reference", throw_reference, 0);
            builtin_register("throw_syntax", throw_syntax, 0);
            builtin_register("throw_type", throw_type, 0);
            const char* names[] = {"try_push", "throw_range", "throw_reference", "throw_syntax", "throw_type"};
            for (int i = 0; i < 5; ++i) symbols.functions[names[i]] = base + i;
        };
        // Building the world runs the hook, which fills symbols. This must come before the
        // assembly, since the listing calls the built-ins by name.
        stdlib = std::make_unique<StdlibWorld>(o);
        AsmModule module;
        AsmError err;
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(asm_assemble(CATCHING, symbols, module, err)) << err.line << ": " << err.message;
        for (const AsmCode& c : module.codes) {
            std::string why;
            codes[c.name] = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                   int32_t(c.locals_count), c.argument_word(), 0, why);
            EXPECT_NE(codes[c.name], nullptr) << why;
        }
    }
    ~CatchWorld()
    {
        // The body of a destructor runs before the members are destroyed, so the codes go while
        // the library still exists. A code that failed to build is null, and deleting null does
        // nothing.
        for (auto& [name, code] : codes) delete code;
    }
    // The result belongs to the caller, who clears it. The name must be one from the listing,
    // because indexing the map with another name inserts a null code.
    ScriptValue run(const std::string& name)
    {
        ScriptValue result;
        value_set_released(&result);
        vm_execute(codes[name], nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }
};

TEST(ErrorClasses, EachThrowHelperIsCaughtWithItsClassAndMessage)
{
    // Must come before the table, which copies the prototype pointers out of globals that belong
    // to the library's setup.
    CatchWorld w;
    struct Row {
        const char* code;
        const char* cls;
        ScriptObject* prototype;
        const char* message;
    } rows[] = {{"catch_range", "RangeError", g_range_error_prototype, "r message"},
                {"catch_reference", "ReferenceError", g_reference_error_prototype, "ref message"},
                {"catch_syntax", "SyntaxError", g_syntax_error_prototype, "s message"},
                {"catch_type", "TypeError", g_type_error_prototype, "t message"}};
    for (const Row& r : rows) {
        ScriptValue caught = w.run(r.code);
        // Fatal, because the next lines read the object pointer; a plain 0 from the fall-through
        // path stops the test here.
        ASSERT_EQ(value_kind(&caught), uint32_t(VALUE_OBJECT)) << r.code;
        ScriptObject* e = caught.object;
        EXPECT_EQ(e->prototype, r.prototype) << r.code;
        // All four classes share this class name, so the prototype and the name property are what
        // tell them apart.
        EXPECT_STREQ(e->class_name, ERROR_CLASS_NAME);
        ScriptValue message = w.stdlib->get(e, "message");
        EXPECT_STREQ(message.text->text, r.message) << r.code;
        ScriptValue name = w.stdlib->get(e, "name");
        EXPECT_STREQ(name.text->text, r.cls) << r.code;
        ScriptValue stack = w.stdlib->get(e, "stack");
        EXPECT_NE(std::string(stack.text->text).find(r.code), std::string::npos) << "the call stack names the code";
        value_clear(&message);
        value_clear(&name);
        value_clear(&stack);
        value_clear(&caught);
        // Clears the exception state left by this row so that the next throw starts afresh.
        exceptions_reset();
    }
}

TEST(ErrorClassesDeathTest, AnUncaughtErrorIsReportedWithItsMessageAndStatusOne)
{
    // In this style the child process runs the test binary again from the start instead of going
    // on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The world is built inside the statement, so it exists only in the child. The child must exit
    // with status 1 and its stderr must match the pattern; if run returned normally, the test
    // would fail.
    EXPECT_EXIT(
        {
            CatchWorld w;
            w.run("uncaught");
        },
        ::testing::ExitedWithCode(1), "TypeError: t message");
}

}  // namespace
