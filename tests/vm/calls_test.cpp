// tests/vm/calls_test.cpp: script, built-in and function-value calls, frames across stack growth, the single-step stack growth, returns, exceptions and with-blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/object_table.h"
#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/text.h"
#include "runtime/memory.h"
#include "vm/call.h"
#include "vm/call_stack.h"
#include "vm/code_run.h"
#include "vm/exceptions.h"
#include "vm/instruction.h"
#include "vm/stack_pool.h"
#include "vm/with_block.h"
#include "tests/support/vm_programs.h"
#include "tests/vm/vm_test_util.h"
#include "tests/support/hook_table_scope.h"

using vmtest::real;
using vmtest::real_of;
using vmtest::World;

namespace {

// Built-ins the fixtures call, registered once per process.
int32_t g_probe_max_block = 0;
int32_t g_builtin_base = -1;

void builtin_probe(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (g_running_context && g_running_context->block_size > g_probe_max_block)
        g_probe_max_block = g_running_context->block_size;
    value_set_real(result, argc > 0 ? args[0].real : 0);
}

void builtin_concat(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    std::string s;
    for (int32_t i = 0; i < argc; ++i)
        if (value_kind(&args[i]) == VALUE_STRING && args[i].text && args[i].text->text) s += args[i].text->text;
    value_set_released(result);
    value_make_string(result, s.c_str());
}

// Runs a nested run of the code named by the script index in argument 0 (native code calling script code).
void builtin_run_script(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t, const ScriptValue* args)
{
    Script* s = script_get(int32_t(args[0].real));
    if (s) vm_execute(s->code, self, other, result, nullptr, 0, nullptr, nullptr);
}

void builtin_self(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_released(result);
    value_set_object(result, self);
}

std::string g_stack_text;
void builtin_capture_stack(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    char* text = vm_call_stack_text();
    g_stack_text = text ? text : "";
    mem_free(text);
}

// The argument count of the script that calls it.
void builtin_argument_count(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, g_script_argc);
}

// The test's built-ins, appended to the table for one world: the world frees the table when it goes,
// as the player's shut-down does, so the next case finds it empty again.
void register_builtins()
{
    g_builtin_base = g_builtins.count;
    builtin_register("probe", builtin_probe, BUILTIN_ARGC_ANY);
    builtin_register("concat", builtin_concat, BUILTIN_ARGC_ANY);
    builtin_register("try_push", try_handler_push, 2);
    builtin_register("try_pop", try_handler_pop, 0);
    builtin_register("throw", exception_throw, 1);
    builtin_register("run_script", builtin_run_script, 1);
    builtin_register("self_object", builtin_self, 0);
    builtin_register("capture_stack", builtin_capture_stack, 0);
    builtin_register("refuse", native_throw_type_error, 0);
    builtin_register("exception_take", builtin_exception_take, 0);
    builtin_register("exception_clear", builtin_exception_clear, 0);
    builtin_register("argument_count", builtin_argument_count, 0);
}

// A world whose listing can call the test built-ins and scripts by name.
struct CallWorld : World {
    CallWorld()
    {
        register_builtins();
        const char* names[] = {"probe", "concat", "try_push", "try_pop", "throw", "run_script", "self_object",
                               "capture_stack", "refuse", "exception_take", "exception_clear", "argument_count"};
        for (int i = 0; i < int(std::size(names)); ++i) symbols.functions[names[i]] = g_builtin_base + i;
        exceptions_reset();
    }
    ~CallWorld()
    {
        exceptions_reset();
        builtins_free();
    }
    /// Declares scripts 0, 1, ... as call targets, loads the listing and installs them.
    void load_scripts(const std::vector<std::string>& names, const std::string& listing)
    {
        for (size_t i = 0; i < names.size(); ++i) symbols.functions[names[i]] = CALL_ID_SCRIPT + int32_t(i);
        load(listing);
        scripts(names);
    }
};

const std::string FIB = vm_programs::fib_calls("25");

}  // namespace

TEST(Calls, FibonacciThroughScriptCalls)
{
    CallWorld w;
    w.load_scripts({"fib", "main"}, FIB);
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 75025.0);
    // Called from native code with an argument, the same script gives the same numbers.
    ScriptValue r2 = w.run("fib", nullptr, nullptr, {real(20)});
    EXPECT_EQ(real_of(r2), 6765.0);
    // The same through the code-run entry that passes arguments.
    ScriptValue arg = real(10), r3 = real(-1);
    EXPECT_TRUE(code_run_with_arguments(nullptr, nullptr, w.code("fib"), &r3, 1, &arg));
    EXPECT_EQ(real_of(r3), 55.0);
    EXPECT_EQ(g_running_context, nullptr);
}

// Runs and script calls keep their locals on the stack: once the codes are prepared, running a
// code that calls a script with locals (texts among them) allocates nothing, and every text a
// local held is released at the return.
TEST(Calls, RunsAndScriptCallsWithPlainLocalsAllocateNothing)
{
    CallWorld w;
    w.load_scripts({"callee", "caller"}, R"(
.code callee
.args 3
.local a b t
    push.v arg.0
    push.v arg.1
    add.v.v
    pop.v.v local.a
    push.s "kept"
    conv.s.v
    pop.v.v local.t
    pushloc.v local.a
    push.v arg.2
    mul.v.v
    pop.v.v local.b
    pushloc.v local.b
    ret.v
.code caller
.local i total
    push.d 0
    conv.d.v
    pop.v.v local.total
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    pushloc.v local.i
    push.d 50
    cmp.d.v lt
    bf done
    push.d 2
    conv.d.v
    pushloc.v local.i
    pushloc.v local.i
    call.i callee 3
    pushloc.v local.total
    add.v.v
    pop.v.v local.total
    pushloc.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    pushloc.v local.total
    ret.v
)");
    // sum over i < 50 of (i + i) * 2
    ScriptValue first = w.run("caller");
    EXPECT_EQ(real_of(first), 4900.0);
    CodeObject* caller = w.code("caller");
    const MemStats before = mem_stats();
    ScriptValue again;
    value_set_released(&again);
    vm_execute(caller, nullptr, nullptr, &again, nullptr, 0, nullptr, nullptr);
    const MemStats after = mem_stats();
    EXPECT_EQ(real_of(again), 4900.0);
    EXPECT_EQ(after.total_allocations, before.total_allocations);
    EXPECT_EQ(after.live_blocks, before.live_blocks) << "a local's text outlived its call";
}

// A script that declares no locals keeps no local slot when called only if none of its
// instructions can reach the locals: each listing's verdict, and the call of one that keeps none.
TEST(Calls, ScriptsThatCannotReachLocalsKeepNoLocalSlot)
{
    const struct { const char* body; bool reaches; } cases[] = {
        {"    push.v arg.0\n    push.d 1\n    add.d.v\n    ret.v\n", false},
        {"    push.v self.x\n    pop.v.v global.g\n    push.v arg.0\n    call.i body 1\n    ret.v\n", false},
        {"    pushloc.v local.n\n    ret.v\n", true},
        {"    push.d 1\n    pop.v.d local.n\n    push.v arg.0\n    ret.v\n", true},
        {"    push.v localorself.n\n    ret.v\n", true},
        {"    push.v scopechain.n\n    ret.v\n", true},
        {"    push.v arg.0\n    call.i probe 1\n    ret.v\n", true},
        {"    push.i -1\n    pushenv end\nbody_start:\nend:\n    popenv body_start\n    push.v arg.0\n    ret.v\n", true},
    };
    for (const auto& k : cases) {
        CallWorld w;
        w.load_scripts({"body", "main"}, std::string("\n.global g\n.instvar x\n.code body\n.args 1\n.local n\n") +
                                             k.body + "\n.code main\n    push.d 4\n    conv.d.v\n    call.i body 1\n    ret.v\n");
        CodeObject* body = w.code("body");
        vm_predecode(body->record);
        EXPECT_EQ(vm_code_reaches_no_locals(body->record), !k.reaches) << k.body;
    }
    // Declaring no locals and reaching none, a called script keeps no slot and still runs.
    CallWorld w;
    w.load_scripts({"fib", "main"}, FIB);
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 75025.0);
    EXPECT_EQ(w.code("fib")->frame_locals, 0);
}

// 200 nested calls, each with four arguments and a local, overflow the first block: the
// stack moves while frames are live, and every level still sees its own arguments.
TEST(Calls, DeepRecursionKeepsFramesAndArgumentsAcrossStackGrowth)
{
    CallWorld w;
    w.load_scripts({"deep"}, R"(
.code deep
.args 4
.local t
    push.v arg.0
    push.d 0
    cmp.d.v eq
    bf more
    push.v arg.1
    call.i probe 1
    pop.v.v local.t
    push.d 0
    conv.d.v
    ret.v
more:
    push.v arg.3
    push.v arg.2
    push.v arg.1
    push.d 1
    add.d.v
    push.v arg.0
    push.d 1
    sub.d.v
    call.i deep 4
    pop.v.v local.t
    pushloc.v local.t
    push.v arg.1
    add.v.v
    push.v arg.0
    add.v.v
    ret.v
)");
    g_probe_max_block = 0;
    ScriptValue r = w.run("deep", nullptr, nullptr, {real(300), real(1), real(0), real(0)});
    // Each level adds its own n (300..1) and x (1..300).
    EXPECT_EQ(real_of(r), 90300.0);
    EXPECT_GT(g_probe_max_block, 0x8000) << "the stack never grew";
}

// The call-stack text walks the frames of script calls: three nested codes, innermost first.
TEST(Calls, CallStackNamesNestedFrames)
{
    CallWorld w;
    w.load_scripts({"first", "second", "third"}, R"(
.code first
    call.i second 0
.code second
    call.i third 0
.code third
    call.i capture_stack 0
)");
    g_stack_text.clear();
    ScriptValue r = w.run("first");
    value_clear(&r);
    const size_t a = g_stack_text.find("third"), b = g_stack_text.find("second"), c = g_stack_text.find("first");
    ASSERT_NE(a, std::string::npos) << g_stack_text;
    ASSERT_NE(b, std::string::npos) << g_stack_text;
    ASSERT_NE(c, std::string::npos) << g_stack_text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(std::count(g_stack_text.begin(), g_stack_text.end(), '\n'), 3) << g_stack_text;
}

// A script call and its return switch the running code in place: what runs after the return
// (a built-in that reads the call stack) finds the caller named again, not the callee.
TEST(Calls, TheCallerIsNamedAgainAfterAScriptReturns)
{
    CallWorld w;
    w.load_scripts({"caller_code", "callee_code"}, R"(
.code caller_code
.local x
    call.i callee_code 0
    pop.v.v local.x
    call.i capture_stack 0
.code callee_code
    push.d 5
    conv.d.v
    ret.v
)");
    g_stack_text.clear();
    ScriptValue r = w.run("caller_code");
    value_clear(&r);
    EXPECT_NE(g_stack_text.find("caller_code"), std::string::npos) << g_stack_text;
    EXPECT_EQ(g_stack_text.find("callee_code"), std::string::npos) << g_stack_text;
    EXPECT_EQ(std::count(g_stack_text.begin(), g_stack_text.end(), '\n'), 1) << g_stack_text;
}

// The loop keeps the code it found for a script index; when the script store is rebuilt with
// another code at that index (the old one destroyed), the same call site runs the new code.
TEST(Calls, AScriptGivenNewCodeIsTheOneCalled)
{
    CallWorld w;
    w.load_scripts({"target"}, R"(
.code target
    push.d 1
    conv.d.v
    ret.v
.code replacement
    push.d 2
    conv.d.v
    ret.v
.code main
    call.i target 0
    ret.v
)");
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 1.0);
    w.scripts({"replacement"});
    ScriptValue r2 = w.run("main");
    EXPECT_EQ(real_of(r2), 2.0);
}

TEST(Calls, BuiltinsScriptByArgumentAndRunningOffTheEnd)
{
    CallWorld w;
    w.load_scripts({"twice", "noresult", "main", "exits"}, R"(
.code twice
.args 1
    push.v arg.0
    push.v arg.0
    add.v.v
    ret.v
.code noresult
    push.d 1
    discard.d
.code exits
    exit.i
.code main
.local a b c d
    push.s "b"
    conv.s.v
    push.s "a"
    conv.s.v
    call.i concat 2
    pop.v.v local.a
    push.d 21
    conv.d.v
    push.d 0
    conv.d.v
    call.i 499999 2
    pop.v.v local.b
    call.i noresult 0
    pop.v.v local.c
    call.i exits 0
    pop.v.v local.d
    pushloc.v local.a
    call.i concat 1
    discard.v
    pushloc.v local.b
    pushloc.v local.c
    add.v.v
    pushloc.v local.d
    add.v.v
    call.i concat 0
    discard.v
    ret.v
)");
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 42.0);
}

TEST(Calls, FunctionValueGetsUndefinedForMissingArgumentsEvenWhenTheyOutgrowTheBlock)
{
    CallWorld w;
    w.load(R"(
.code wide
.args 1
    push.v arg.0
    push.v arg.255
    call.i concat 2
    ret.v
.code main
.global f
    push.s "x"
    conv.s.v
    call.i concat 1
    call.i self_object 0
    pushglb.v global.f
    call.v 1
    ret.v
)");
    FunctionObject* f = function_object_new(4, int32_t(VALUE_UNSET));
    f->code = w.code("wide");
    // 4000 declared parameters: the padded arguments need far more than the block has left.
    object_set_real(f, "length", 4000, 0);
    ScriptValue fv;
    value_set_released(&fv);
    value_set_object(&fv, f);
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("f"), ARRAY_INDEX_NONE, &fv);
    Instance* self = w.instance(100001, 1);
    ScriptValue r = w.run("main", self, self);
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "x");
    value_clear(&r);
}

// An array held by an element of another array keeps its element as owner while the row moves.
// The row grows (its storage is reallocated and freed), then a script call makes a one-slot
// locals container, which the allocator may place where the element used to be: a copy of the
// element stored in that local, written through, must not change the element's array.
TEST(Calls, ArrayOwnerMovedWithItsRowIsNotConfusedWithALocal)
{
    CallWorld w;
    w.load_scripts({"victim", "main"}, R"(
.global o a
.code victim
.local l
    push.i 0
    push.v global.o[]
    pop.v.v local.l
    push.d 99
    push.i 0
    pop.v.d local.l[]
.code main
    push.d 1
    push.i 0
    pop.v.d global.a[]
    pushglb.v global.a
    push.i 0
    pop.v.v global.o[]
    push.d 0
    pop.v.d global.a
    push.d 5
    push.i 0
    conv.i.v
    push.i 0
    push.v global.o[]
    pop.v.d memberkey.k
    push.d 0
    push.i 1000
    pop.v.d global.o[]
    call.i victim 0
    discard.v
    push.i 0
    conv.i.v
    push.i 0
    push.v global.o[]
    push.v memberkey.k
    ret.v
)");
    ScriptValue r = w.run("main");
    EXPECT_EQ(real_of(r), 5.0);
    value_clear(&r);
    EXPECT_EQ(g_error_happened, 0);
}

// A function value called with fewer arguments than its declared length is padded up to it
// under one cap, whether byte code or native code calls it.
TEST(Calls, FunctionValuePaddingHasOneCapOnBothCallPaths)
{
    CallWorld w;
    w.load(R"(
.code counted
    call.i argument_count 0
    ret.v
.code caller
.global f
    push.d 1
    conv.d.v
    call.i self_object 0
    pushglb.v global.f
    call.v 1
    ret.v
)");
    FunctionObject* f = function_object_new(4, int32_t(VALUE_UNSET));
    f->code = w.code("counted");
    ScriptValue fv;
    value_set_released(&fv);
    value_set_object(&fv, f);
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("f"), ARRAY_INDEX_NONE, &fv);
    Instance* self = w.instance(100001, 1);
    const struct {
        double length;
        double padded;
    } cases[] = {{0, 1}, {3, 3}, {FUNCTION_PADDING_MAX, FUNCTION_PADDING_MAX}, {FUNCTION_PADDING_MAX + 1, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        object_set_real(f, "length", k.length, 0);
        ScriptValue from_code = w.run("caller", self, self);
        EXPECT_EQ(real_of(from_code), k.padded);
        ScriptValue one = real(1), from_native = real(-1);
        EXPECT_EQ(function_object_call(self, &from_native, f, 1, &one), 0);
        EXPECT_EQ(real_of(from_native), k.padded);
    }
}

namespace {

const char* const THROWING = R"(
.code thrower
    push.s "boom"
    conv.s.v
    call.i throw 1
    discard.v
    push.d 99
    conv.d.v
    ret.v
.code inner
    push.d 1
    conv.d.v
    call.i thrower 1
    ret.v
.code outer
    push.d -1
    conv.d.v
    push.i =catch
    conv.i.v
    call.i try_push 2
    discard.v
    push.d 5
    conv.d.v
    push.d 1
    conv.d.v
    call.i run_script 1
    add.v.v
    ret.v
catch:
    ret.v
.code caller
    push.d -1
    conv.d.v
    push.i =catch
    conv.i.v
    call.i try_push 2
    discard.v
    push.s "below"
    conv.s.v
    call.i thrower 0
    add.v.v
    ret.v
catch:
    call.i concat 1
    ret.v
.code finally_only
    push.i =fin
    conv.i.v
    push.d -1
    conv.d.v
    call.i try_push 2
    discard.v
    call.i thrower 0
    ret.v
fin:
    ret.v
.code uncaught
    call.i thrower 0
    discard.v
    push.d 7
    conv.d.v
    ret.v
)";

}  // namespace

// The catch sits in an outer run; the throw happens in a script called by a nested run
// that native code started: the nested run ends and the outer one resumes at its catch
// with its own reference to the thrown text.
TEST(Exceptions, ThrowAcrossTwoRunningContextsResumesAtTheCatch)
{
    CallWorld w;
    w.load_scripts({"thrower", "inner", "outer", "caller", "finally_only", "uncaught"}, THROWING);
    ScriptValue r = w.run("outer");
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "boom");
    EXPECT_FALSE(g_exception_pending);
    EXPECT_EQ(g_running_context, nullptr);
    // The catch's value owns a reference of its own besides the held value's.
    TextObject* t = r.text;
    ASSERT_EQ(g_exception_value.text, t);
    const int32_t before = t->ref_count;
    value_clear(&r);
    EXPECT_EQ(t->ref_count, before - 1);
    exceptions_reset();
    EXPECT_EQ(t->ref_count, before - 2);
}

TEST(Exceptions, CatchInTheCallerReleasesItsItemsAboveTheTryAndFinallyGetsTheValue)
{
    CallWorld w;
    w.load_scripts({"thrower", "inner", "outer", "caller", "finally_only", "uncaught"}, THROWING);
    // The callee's frame is popped; the caller's text below the call lay above the stack its
    // try block began with: it is released, and the catch code starts with the thrown value alone.
    TextObject* below = vm_string_get(asm_string_index(w.module, "below"));
    ASSERT_NE(below, nullptr);
    const int32_t references = below->ref_count;
    ScriptValue r = w.run("caller");
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "boom");
    value_clear(&r);
    EXPECT_EQ(below->ref_count, references);
    ScriptValue f = w.run("finally_only");
    ASSERT_EQ(value_kind(&f), VALUE_STRING);
    EXPECT_STREQ(f.text->text, "boom");
    value_clear(&f);
}

TEST(Exceptions, UncaughtExceptionIsReportedAndStopsTheRun)
{
    CallWorld w;
    w.load_scripts({"thrower", "inner", "outer", "caller", "finally_only", "uncaught"}, THROWING);
    g_errors_trapped = 1;
    ScriptValue r = real(1);
    vm_execute(w.code("uncaught"), nullptr, nullptr, &r, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(real_of(r), 1.0) << "the code after the throw ran";
    EXPECT_TRUE(g_error_happened);
    EXPECT_FALSE(g_exception_pending);
    g_errors_trapped = 0;
}

namespace {

// A code that runs `body` inside a try block and returns what the catch received (or a marker
// text when nothing was thrown).
std::string guarded(const std::string& name, const std::string& body)
{
    return ".code " + name + R"(
    push.d -1
    conv.d.v
    push.i =catch
    conv.i.v
    call.i try_push 2
    discard.v
)" + body + R"(
    push.s "nothing thrown"
    conv.s.v
    ret.v
catch:
    ret.v
)";
}

}  // namespace

// The interpreter's TypeError and ReferenceError are script exceptions: each is caught by the
// running code's try block, with a value naming its class.
TEST(Exceptions, InterpreterTypeAndReferenceErrorsAreCaught)
{
    const struct {
        const char* what;
        const char* body;
        const char* error_class;
    } cases[] = {
        {"member read of undefined", "pop.v.u global.u\n push.v global.u\n push.v member.k\n discard.v", "TypeError"},
        {"member write of undefined", "pop.v.u global.u\n push.d 1\n push.v global.u\n pop.v.d member.k", "TypeError"},
        {"member read of unset", "push.v unset\n push.v member.k\n discard.v", "ReferenceError"},
        {"keyed read of unset", "push.i 0\n conv.i.v\n push.v unset\n push.v memberkey.k\n discard.v", "ReferenceError"},
        {"delete of a member of unset", "push.v unset\n pop.v.x member.k\n discard.v", "ReferenceError"},
        {"call of a number", "push.d 0\n conv.d.v\n push.d 3\n conv.d.v\n call.v 0\n discard.v", "TypeError"},
        {"call of unset", "push.d 0\n conv.d.v\n push.v unset\n call.v 0\n discard.v", "ReferenceError"},
        {"standard number conversion of an object", "push.v global.obj\n conv.v.d mode=2\n discard.v", "TypeError"},
        {"standard addition with unset", "push.v unset\n push.d 1\n conv.d.v\n add.v.v mode=1\n discard.v", "ReferenceError"},
        {"'in' with a number", "push.s \"k\"\n conv.s.v\n push.d 3\n conv.d.v\n cmp.v.v 11\n bt next\nnext:", "TypeError"},
        {"discard of unset", "push.v unset\n discard.v", "ReferenceError"},
        {"the refusing native", "call.i refuse 0\n discard.v", "TypeError"},
    };
    CallWorld w;
    std::string listing = ".global u obj\n";
    for (size_t i = 0; i < std::size(cases); ++i) listing += guarded("case" + std::to_string(i), cases[i].body);
    w.load(listing);
    // A plain object without conversion methods.
    ScriptValue obj;
    value_set_released(&obj);
    value_set_object(&obj, object_alloc(4, int32_t(VALUE_UNSET), false));
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("obj"), ARRAY_INDEX_NONE, &obj);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        ScriptValue r = w.run("case" + std::to_string(i));
        ASSERT_EQ(value_kind(&r), VALUE_STRING);
        const std::string text = r.text->text;
        EXPECT_EQ(text.rfind(std::string(cases[i].error_class) + ": ", 0), 0u) << text;
        value_clear(&r);
        EXPECT_FALSE(g_exception_pending);
        EXPECT_EQ(g_error_happened, 0);
        EXPECT_EQ(g_running_context, nullptr);
    }
}

// After a finally block, taking the exception passes it on to the next handler; once cleared,
// taking it does nothing and the code goes on.
TEST(Exceptions, FinallyPassesTheExceptionOnUnlessCleared)
{
    const std::string finally_block = R"(
    push.d -1
    conv.d.v
    push.i =outer
    conv.i.v
    call.i try_push 2
    discard.v
    push.i =fin
    conv.i.v
    push.d -1
    conv.d.v
    call.i try_push 2
    discard.v
    push.d 7
    conv.d.v
    call.i throw 1   ; its value would fall into the finally code where the thrown one lies
fin:
    discard.v
    call.i try_pop 0
    discard.v
)";
    CallWorld w;
    w.load(".code pass_on\n" + finally_block + R"(
    call.i exception_take 0
    discard.v
    push.s "went on"
    conv.s.v
    ret.v
outer:
    ret.v
.code cleared
)" + finally_block + R"(
    call.i exception_clear 0
    discard.v
    call.i exception_take 0
    discard.v
    push.s "went on"
    conv.s.v
    ret.v
outer:
    ret.v
)");
    ScriptValue r = w.run("pass_on");
    EXPECT_EQ(real_of(r), 7.0);
    EXPECT_FALSE(g_exception_pending);
    r = w.run("cleared");
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "went on");
    value_clear(&r);
    EXPECT_FALSE(g_exception_pending);
    EXPECT_FALSE(g_exception_thrown);
}

TEST(Exceptions, ObjectConversionOfTheObjectConstructor)
{
    g_errors_trapped = 1;
    g_error_happened = 0;
    ScriptValue result;
    value_set_released(&result);
    ScriptValue undefined, null_value, number, object, array;
    value_set_released(&undefined);
    value_set_released(&null_value);
    value_set_null(&null_value);
    value_set_released(&number);
    value_set_real(&number, 4);
    ScriptObject* o = object_alloc(1, int32_t(VALUE_UNSET), false);
    value_set_released(&object);
    value_set_object(&object, o);
    value_set_released(&array);
    value_make_real_array(&array, 1, 1.0);

    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &undefined), 1);
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &null_value), 1);
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(value_kind(&result), VALUE_UNDEFINED) << "the result is left alone";
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &object), 0);
    ASSERT_EQ(value_kind(&result), VALUE_OBJECT);
    EXPECT_EQ(result.object, o);
    // Numbers need the wrapper constructors of the standard library.
    const PrimitiveWrapperMaker installed = g_to_object_wrapper;
    g_to_object_wrapper = nullptr;
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &number), 1);
    g_to_object_wrapper = [](ScriptValue* dst, const ScriptValue*) {
        value_set_object(dst, object_alloc(1, int32_t(VALUE_UNSET), false));
        return CONVERT_DONE;
    };
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &number), 0);
    EXPECT_EQ(value_kind(&result), VALUE_OBJECT);
    EXPECT_NE(result.object, o);
    g_to_object_wrapper = installed;
    EXPECT_EQ(g_error_happened, 0);
    // Kinds without an object form are a runtime error.
    EXPECT_EQ(value_to_object_checked(&result, nullptr, nullptr, 1, &array), 1);
    EXPECT_EQ(g_error_happened, 1);
    value_clear(&array);
    g_errors_trapped = 0;
    g_error_happened = 0;
}

TEST(ExceptionsDeath, UncaughtInterpreterErrorIsReportedAndEndsWithStatusOne)
{
    EXPECT_EXIT(
        {
            CallWorld w;
            w.load(".code reader\n push.v unset\n push.v member.k\n ret.v\n");
            w.run("reader");
        },
        ::testing::ExitedWithCode(1), "Unhandled exception: ReferenceError: a member base is not set");
}

namespace {

// Each pass appends self's and other's tags to `order`; after the block `after` shows
// that self and other are restored.
// One pass of a with-block body: order = order * 100 + self.tag * 10 + other.tag.
const char* const APPEND_TAGS_TO_ORDER = R"(    pushglb.v global.order
    push.d 100
    mul.d.v
    push.v self.tag
    push.d 10
    mul.d.v
    add.v.v
    push.v other.tag
    add.v.v
    pop.v.v global.order
)";

// After the block: after = self.tag * 10 + other.tag.
const char* const STORE_TAGS_IN_AFTER = R"(    push.v self.tag
    push.d 10
    mul.d.v
    push.v other.tag
    add.v.v
    pop.v.v global.after
)";

std::string with_listing(const std::string& target)
{
    return R"(
.global order after
.instvar tag
.code with_block
    push.i )" + target + R"(
    pushenv end
body:
)" + APPEND_TAGS_TO_ORDER + R"(end:
    popenv body
)" + STORE_TAGS_IN_AFTER;
}

struct WithWorld : CallWorld {
    Instance* self = nullptr;
    Instance* other = nullptr;
    int32_t three = -1, two = -1;
    std::vector<Instance*> members;

    void build(const std::string& target_text)
    {
        load(with_listing(target_text));
        self = tagged(100001, 99, 9);
        other = tagged(100002, 99, 8);
        for (int i = 0; i < 3; ++i) members.push_back(tagged(100010 + i, three, 1 + i));
        for (int i = 0; i < 2; ++i) members.push_back(tagged(100020 + i, two, 4 + i));
        ScriptValue zero = real(0);
        global_variable_set(VARIABLE_ID_USER_BASE + global_slot("order"), ARRAY_INDEX_NONE, &zero);
    }
    Instance* tagged(int32_t id, int32_t object_index, double tag)
    {
        Instance* i = instance(id, object_index);
        ScriptValue v = real(tag);
        EXPECT_TRUE(variable_set_by_id(i, VARIABLE_ID_USER_BASE + instance_slot("tag"), ARRAY_INDEX_NONE, &v));
        return i;
    }
    double number(const char* name)
    {
        ScriptValue v = global(name);
        const double d = real_of(v);
        value_clear(&v);
        return d;
    }
    void run_block()
    {
        ScriptValue r = run("with_block", self, other);
        value_clear(&r);
    }
};

}  // namespace

TEST(WithBlocks, VisitTargetsInOrderWithSelfAndOtherSwitched)
{
    object_table_clear();
    const int32_t three = object_add_empty();
    const int32_t two = object_add_empty();
    struct Case {
        std::string target;
        double order;  // passes as (self tag, other tag) pairs, first pass leftmost
    } cases[] = {
        // Three instances A, B, C of one object: C, then B, then A.
        {std::to_string(three), 392'919},
        // Two instances: in list order.
        {std::to_string(two), 4959},
        // One instance by id; a missing id runs nothing.
        {"100011", 29},
        {"100099", 0},
        // self and other: one pass with other = self, or with the two exchanged.
        {"-1", 99},
        {"-2", 89},
        {"-4", 0},
    };
    for (const Case& k : cases) {
        WithWorld w;
        w.three = three;
        w.two = two;
        w.build(k.target);
        w.run_block();
        EXPECT_EQ(w.number("order"), k.order) << "target " << k.target;
        EXPECT_EQ(w.number("after"), 98.0) << "self and other were not restored, target " << k.target;
        EXPECT_EQ(with_list_length(), 0);
    }
    object_table_clear();
}

TEST(WithBlocks, DestroyedInstancesAreNotTargets)
{
    object_table_clear();
    const int32_t three = object_add_empty();
    WithWorld w;
    w.three = three;
    w.two = object_add_empty();
    w.build(std::to_string(three));
    w.members[1]->flags |= INSTANCE_DESTROYED;
    w.run_block();
    EXPECT_EQ(w.number("order"), 1939.0);  // two targets left: A, then C
    object_table_clear();
}

// A break out of a three-target body frees the list and restores self and other; a
// struct target runs once with the struct as self.
TEST(WithBlocks, LeavingEarlyAndStructTargets)
{
    object_table_clear();
    WithWorld w;
    w.three = object_add_empty();
    w.two = object_add_empty();
    w.build(std::to_string(w.three));
    w.load(R"(
.global st
.code leave_early
    push.i )" + std::to_string(w.three) + R"(
    pushenv end
body:
)" + APPEND_TAGS_TO_ORDER + R"(    popenv leave
    b after
end:
    popenv body
after:
)" + STORE_TAGS_IN_AFTER + R"(.code over_struct
    pushglb.v global.st
    pushenv.v send
sbody:
    push.v other.tag
    pop.v.v self.tag
send:
    popenv sbody
)");
    ScriptValue r = w.run("leave_early", w.self, w.other);
    value_clear(&r);
    EXPECT_EQ(w.number("order"), 39.0);  // only the first pass (C) ran
    EXPECT_EQ(w.number("after"), 98.0);
    EXPECT_EQ(with_list_length(), 0);

    ScriptObject* st = object_alloc(4, int32_t(VALUE_UNSET), false);
    ScriptValue sv;
    value_set_released(&sv);
    value_set_object(&sv, st);
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("st"), ARRAY_INDEX_NONE, &sv);
    r = w.run("over_struct", w.self, w.other);
    value_clear(&r);
    ScriptValue tag = w.variable(st, "tag");
    EXPECT_EQ(real_of(tag), 9.0);  // other inside the block was the entering self
    object_table_clear();
}

// Endless script recursion ends with a stack-overflow error instead of growing without bound.
TEST(Calls, EndlessRecursionIsAStackOverflowError)
{
    CallWorld w;
    w.load_scripts({"endless"}, R"(
.code endless
    push.d 1
    conv.d.v
    call.i endless 1
    ret.v
)");
    // Calls pump the window's messages now and then: the block sizes seen there show that the
    // stack doubles on its way to the limit instead of creeping up in small steps.
    static std::vector<int32_t> sizes;
    sizes.clear();
    // Mechanism test: the message pump is a fake that records the stack sizes it sees.
    HookTableScope world_hooks_scope(g_vm_world);
    g_vm_world.pump_messages = [] {
        const int32_t size = g_running_context->block_size;
        if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    };
    g_errors_trapped = 1;
    ScriptValue r = real(-1);
    vm_execute(w.code("endless"), nullptr, nullptr, &r, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(g_error_happened);
    EXPECT_EQ(real_of(r), -1.0);
    EXPECT_EQ(g_running_context, nullptr);
    g_errors_trapped = 0;
    ASSERT_GE(sizes.size(), 3u);
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(sizes[i] % sizes[i - 1], 0) << sizes[i - 1] << " to " << sizes[i];
    EXPECT_EQ(sizes.back(), VM_STACK_MAX_BYTES) << "the stack reached the limit";
    EXPECT_LE(sizes.size(), 9u) << "32 KiB doubles to 8 MiB in eight moves";
}

// The single-step growth a script call may ask for before pushing a frame. Mechanism test: the
// context is set up by hand over a pooled block, with a frame and arguments at its end.
TEST(Calls, StackGrowKeepsEveryPositionFromTheBlockEnd)
{
    VmContext c;
    c.code_name = "grow";
    c.block = vm_stack_pool_take();
    c.block_size = VM_STACK_BLOCK_SIZE;
    uint8_t* const end = c.block + c.block_size;
    for (int32_t i = 0; i < c.block_size; ++i) c.block[i] = uint8_t(i * 7);
    c.arguments = reinterpret_cast<ScriptValue*>(end - 48);
    c.frame_base = reinterpret_cast<VmFrame*>(end - 48 - int32_t(sizeof(VmFrame)));
    ScriptValue* const saved_args = g_script_args;
    g_script_args = c.arguments;

    // Room enough: nothing moves.
    uint8_t* sp = c.block + VM_STACK_MARGIN;
    EXPECT_EQ(vm_stack_grow(sp, &c), sp);
    EXPECT_EQ(c.block_size, VM_STACK_BLOCK_SIZE);

    // Too little: the block grows by one step and its pooled block goes back to the pool.
    const int32_t free_before = g_vm_stack_pool.free;
    sp = c.block + VM_STACK_MARGIN - 1;
    const int64_t sp_from_end = end - sp;
    std::vector<uint8_t> before(c.block, end);
    uint8_t* moved = vm_stack_grow(sp, &c);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(c.block_size, VM_STACK_BLOCK_SIZE + VM_STACK_GROW_STEP);
    uint8_t* const new_end = c.block + c.block_size;
    EXPECT_EQ(new_end - moved, sp_from_end);
    EXPECT_EQ(c.sp, moved);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), new_end - VM_STACK_BLOCK_SIZE));
    EXPECT_EQ(new_end - reinterpret_cast<uint8_t*>(c.arguments), 48);
    EXPECT_EQ(new_end - reinterpret_cast<uint8_t*>(c.frame_base), 48 + int64_t(sizeof(VmFrame)));
    EXPECT_EQ(g_script_args, c.arguments);
    EXPECT_EQ(g_vm_stack_pool.free, free_before + 1);

    // A block past the pool grows again by one step (the old one freed); past the limit the
    // growth is an interpreter error and nothing moves.
    moved = vm_stack_grow(c.block + 8, &c);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(c.block_size, VM_STACK_BLOCK_SIZE + 2 * VM_STACK_GROW_STEP);
    mem_free(c.block);
    c.block_size = int32_t(VM_STACK_MAX_BYTES - VM_STACK_GROW_STEP + 1);
    c.block = static_cast<uint8_t*>(mem_alloc(size_t(c.block_size)));
    g_errors_trapped = 1;
    g_error_happened = 0;
    uint8_t* const kept = c.block;
    EXPECT_EQ(vm_stack_grow(c.block, &c), nullptr);
    EXPECT_TRUE(g_error_happened);
    EXPECT_EQ(c.block, kept);
    g_errors_trapped = 0;
    g_error_happened = 0;
    mem_free(c.block);
    g_script_args = saved_args;
}
