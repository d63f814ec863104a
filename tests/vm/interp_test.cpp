// tests/vm/interp_test.cpp: running assembled byte code: loops in locals, every instance specifier, text ownership, nested runs, stack growth and load checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/memory.h"
#include "runtime/profiler_samples.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "vm/code_run.h"
#include "vm/instruction.h"
#include "vm/stack_pool.h"
#include "tests/support/vm_programs.h"
#include "tests/vm/vm_test_util.h"
#include "tools/game_listing/script_compiler.h"
#include "tests/support/hook_table_scope.h"

using vmtest::real;
using vmtest::real_of;
using vmtest::World;

namespace {

// Sums 1 + 2 + ... + 100,000 in locals (bench/vm_bench times the long run).
const std::string SUM_LOOP = vm_programs::sum_loop("sum", "100000");

}  // namespace

TEST(Interp, SumsInLocals)
{
    World w;
    w.load(SUM_LOOP);
    ScriptValue r = w.run("sum");
    EXPECT_EQ(real_of(r), 5000050000.0);
}

TEST(Interp, RunLeavesResultUntouchedWhenTheStackIsEmpty)
{
    World w;
    w.load(".code empty\n push.d 1\n discard.d\n");
    ScriptValue r = real(7);
    vm_execute(w.code("empty"), nullptr, nullptr, &r, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(real_of(r), 7.0);
    // Running off the end with a value on top hands that value back.
    w.load(".code top\n push.d 5\n conv.d.v\n");
    vm_execute(w.code("top"), nullptr, nullptr, &r, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(real_of(r), 5.0);
}

// Reads and writes through every instance specifier of the variable instructions.
class Specifiers : public ::testing::Test {
protected:
    World w;
    Instance* self = nullptr;
    Instance* other = nullptr;
    Instance* third = nullptr;
    ScriptObject* obj = nullptr;

    void SetUp() override
    {
        w.load(R"(
.global pad g obj arr ptr
.instvar hp name
)");
        self = w.instance(100001, 7);
        other = w.instance(100002, 7);
        third = w.instance(100003, 8);
        set(self, "hp", 1);
        set(other, "hp", 2);
        set(third, "hp", 3);
        self->x = 1.5f;
        ScriptValue v = real(4);
        global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("g"), ARRAY_INDEX_NONE, &v);
        obj = object_alloc(8, int32_t(VALUE_UNSET), false);
        set(obj, "hp", 5);
        ScriptValue o;
        value_set_released(&o);
        value_set_object(&o, obj);
        global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("obj"), ARRAY_INDEX_NONE, &o);
        ScriptValue a;
        value_set_released(&a);
        value_make_real_array(&a, 2, 10.0, 11.0);
        global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("arr"), ARRAY_INDEX_NONE, &a);
        value_clear(&a);
        ScriptValue p;
        value_set_released(&p);
        value_set_pointer(&p, reinterpret_cast<void*>(uintptr_t(0x1234)));
        global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("ptr"), ARRAY_INDEX_NONE, &p);
    }

    void set(ScriptObject* target, const char* name, double d)
    {
        ScriptValue v = real(d);
        ASSERT_TRUE(variable_set_by_id(target, VARIABLE_ID_USER_BASE + w.instance_slot(name), ARRAY_INDEX_NONE, &v));
    }
    double get(ScriptObject* target, const char* name)
    {
        ScriptValue v = w.variable(target, name);
        double d = real_of(v);
        value_clear(&v);
        return d;
    }
    double global(const char* name)
    {
        ScriptValue v = w.global(name);
        double d = real_of(v);
        value_clear(&v);
        return d;
    }
    ScriptValue run(const std::string& body, std::vector<ScriptValue> args = {})
    {
        static int n = 0;
        const std::string name = "case" + std::to_string(++n);
        w.load(".code " + name + "\n.local loc\n" + body);
        return w.run(name, self, other, std::move(args));
    }
};

TEST_F(Specifiers, ReadEverySpecifier)
{
    variable_flag_set(VARIABLE_ID_USER_BASE + w.global_slot("g"));
    struct Case {
        const char* body;
        double expected;
    };
    const Case cases[] = {
        {"push.v self.hp", 1},
        {"push.v other.hp", 2},
        {"push.v all.hp", 1},  // the room's first active instance
        {"push.v 8.hp", 3},
        {"push.v 7.hp", 1},
        {"push.v 100002.hp", 2},
        {"push.i 100003\n push.v stack.hp", 3},
        {"push.v global.g", 4},
        {"pushglb.v global.g", 4},
        {"push.v globalorself.g", 4},      // flagged: a plain global
        {"push.v globalorself.hp", 1},     // not flagged: self
        {"push.d 9\n pop.v.d local.loc\n push.v local.loc", 9},
        {"push.d 9\n pop.v.d local.loc\n pushloc.v local.loc", 9},
        {"push.d 9\n pop.v.d local.loc\n push.v localorself.loc", 9},
        {"push.v localorself.hp", 1},      // no such local: self
        {"push.v global.obj\n push.v member.hp", 5},
        {"push.i 1\n conv.i.v\n push.v global.arr\n push.v memberkey.hp", 11},
        {"push.s \"hp\"\n conv.s.v\n push.v global.obj\n push.v memberkey.hp", 5},
        {"push.v globalchain.g", 4},
        {"push.d 8\n pop.v.d local.loc\n push.v scopechain.loc", 8},
        {"push.v arg.1", 200},
        {"push.i 1\n push.v global.arr[]", 11},
        {"push.v self.x", 1.5},             // built-in variable of an instance
        {"pushbltn.v self.lives", 3},       // built-in variable without an instance
        {"push.v self.fixed", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ScriptValue r = run(std::string(c.body) + "\n ret.v\n", {real(100), real(200)});
        EXPECT_EQ(real_of(r), c.expected);
        value_clear(&r);
        EXPECT_EQ(g_error_happened, 0);
    }
    // An argument that was not passed reads as undefined; the unset specifier pushes the marker.
    ScriptValue r = run("push.v arg.5\n ret.v\n", {real(1)});
    EXPECT_EQ(value_kind(&r), VALUE_UNDEFINED);
    r = run("push.v unset\n ret.v\n");
    EXPECT_EQ(value_kind(&r), VALUE_UNSET);
}

TEST_F(Specifiers, WriteEverySpecifier)
{
    variable_flag_set(VARIABLE_ID_USER_BASE + w.global_slot("g"));
    ScriptValue r = run(R"(
    push.d 21
    pop.v.d self.hp
    push.d 22
    pop.v.d other.hp
    push.d 25
    pop.v.d 100003.hp
    push.d 26
    pop.v.d global.g
    push.d 31
    push.v global.obj
    pop.v.d member.hp
    push.d 32
    push.i 0
    conv.i.v
    push.v global.arr
    pop.v.d memberkey.hp
    push.d 33
    push.s "name"
    conv.s.v
    push.v global.obj
    pop.v.d memberkey.hp
    push.d 2.5
    pop.v.d self.x
    push.d 7
    pop.v.d self.lives
    push.d 36
    pop.v.d arg.0
    push.v arg.0
    ret.v
)", {real(1)});
    EXPECT_EQ(real_of(r), 36.0);
    EXPECT_EQ(get(self, "hp"), 21);
    EXPECT_EQ(get(other, "hp"), 22);
    EXPECT_EQ(get(third, "hp"), 25);
    EXPECT_EQ(global("g"), 26);
    EXPECT_EQ(get(obj, "hp"), 31);
    EXPECT_EQ(get(obj, "name"), 33);
    EXPECT_EQ(self->x, 2.5f);
    EXPECT_EQ(vmtest::g_lives, 7);
    ScriptValue arr = w.global("arr");
    ScriptValue e0;
    value_set_released(&e0);
    value_array_get(&e0, &arr, 0);
    EXPECT_EQ(real_of(e0), 32.0);
    value_clear(&e0);
    value_clear(&arr);

    // An object index writes every active instance of the object; the others stay.
    run("push.d 24\n pop.v.d 7.hp\n");
    EXPECT_EQ(get(self, "hp"), 24);
    EXPECT_EQ(get(other, "hp"), 24);
    EXPECT_EQ(get(third, "hp"), 25);
    // Global-or-self: flagged globals go to the global container, others to self.
    run("push.d 27\n pop.v.d globalorself.g\n push.d 28\n pop.v.d globalorself.hp\n");
    EXPECT_EQ(global("g"), 27);
    EXPECT_EQ(get(self, "hp"), 28);
    // The global chain and the scope chain write where the variable lives.
    run("push.d 34\n pop.v.d globalchain.g\n");
    EXPECT_EQ(global("g"), 34);
    r = run("push.d 1\n pop.v.d local.loc\n push.d 35\n pop.v.d scopechain.loc\n push.v local.loc\n ret.v\n");
    EXPECT_EQ(real_of(r), 35.0);
    EXPECT_EQ(g_error_happened, 0);
}

// A store to an argument with an index writes that element, as for any other variable; the
// rest of the argument stays.
TEST_F(Specifiers, AnIndexedArgumentStoreWritesOneElement)
{
    ScriptValue r = run(R"(
    push.d 5
    push.i 1
    pop.v.d arg.0[]
    push.d 7
    push.i 2
    pop.v.d arg.0[]
    push.i 1
    push.v arg.0[]
    push.i 2
    push.v arg.0[]
    push.d 10
    mul.d.v
    add.v.v
    ret.v
)", {real(1)});
    EXPECT_EQ(real_of(r), 75.0);
    EXPECT_EQ(g_error_happened, 0);
}

TEST_F(Specifiers, DeleteFormAnswersWhetherItDeleted)
{
    // A new global gets the flags 7 and may be deleted; a local stored with bit 28 may not.
    ScriptValue r = run("push.d 1\n pop.v.d globalchain.g\n pop.v.x globalchain.g\n ret.v\n");
    EXPECT_EQ(value_kind(&r), VALUE_BOOL);
    EXPECT_EQ(r.real, 1.0);
    r = run("push.d 1\n pop.v.d ~local.loc\n pop.v.x local.loc\n ret.v\n");
    EXPECT_EQ(value_kind(&r), VALUE_BOOL);
    EXPECT_EQ(r.real, 0.0);
    r = run("push.d 3\n pop.v.d ~local.loc\n pop.v.x local.loc\n discard.v\n push.v local.loc\n ret.v\n");
    EXPECT_EQ(real_of(r), 3.0);
}

TEST_F(Specifiers, RefusedAccessStopsTheRun)
{
    // With errors trapped an interpreter error only marks the error and ends the run.
    const char* cases[] = {
        "push.v local.loc",                 // never assigned, collector off
        "pushloc.v local.loc",
        "push.v noone.hp",
        "push.v 9.hp",                      // no instance of object 9
        "push.d 1\n pop.v.d all.hp",
        "push.d 1\n pop.v.d noone.hp",
        "push.d 1\n pop.v.d arg.3",         // beyond the argument count
        "push.d 1\n pop.v.d self.fixed",    // read-only built-in
        "push.i 5\n push.v global.arr[]",   // outside the array
        "pushbltn.v self.#77",
        "push.v global.ptr\n push.v member.hp",  // a pointer that is no object
        "push.d -9\n conv.d.i\n push.v stack.hp\n discard.v",  // a member access needs its base in the word
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        g_errors_trapped = 1;
        g_error_happened = 0;
        ScriptValue r = run(std::string(body) + "\n push.d 99\n conv.d.v\n ret.v\n", {real(1)});
        g_errors_trapped = 0;
        EXPECT_EQ(g_error_happened, 1);
        EXPECT_NE(value_kind(&r), VALUE_REAL) << "the run went on after the error";
        value_clear(&r);
    }
    EXPECT_EQ(g_running_context, nullptr);
    // Malformed code that would consume past the frame (the arguments or beyond) never runs:
    // it is refused when its code object is made.
    const char* malformed[] = {
        "push.d 1\n conv.d.v\n dup.v 3", "discard.v", "pop.v.v local.loc", "pop.v.d self.hp", "push.d 1\n add.v.d",
        "add.v.v", "cmp.d.v lt", "bt here\nhere:", "swap.v", "conv.i.v", "push.v stack.hp", "ret.v",
    };
    for (const char* body : malformed) {
        AsmModule m;
        AsmError err;
        ASSERT_TRUE(asm_assemble(std::string(".code bad\n") + body + "\n push.d 99\n conv.d.v\n ret.v\n", w.symbols,
                                 m, err))
            << body << ": " << err.message;
        std::string why;
        CodeObject* code = code_object_from_bytes("bad", m.codes[0].bytes.data(), int32_t(m.codes[0].bytes.size()),
                                                  1, 0, 0, why);
        EXPECT_EQ(code, nullptr) << body;
        EXPECT_NE(why.find("offset "), std::string::npos) << body << ": " << why;
        delete code;
    }
}

TEST(InterpDeath, ErrorNamesTheVariableAndEndsTheProcess)
{
    EXPECT_EXIT(
        {
            World w;
            w.load(".code reader\n.local count\n push.v local.count\n ret.v\n");
            w.run("reader");
        },
        ::testing::ExitedWithCode(255), "count");
}

// A text item owns one reference; the string table keeps its own.
TEST(Interp, TextItemsOwnOneReference)
{
    World w;
    w.load(R"(
.global g h
.code texts
    push.s "hello"
    dup.s 0
    discard.s
    discard.s
    push.s "hello"
    pop.v.s global.h
    push.s "hello"
    conv.s.v
    pop.v.v global.g
    push.s "hello"
    push.s " world"
    add.s.s
    conv.s.v
    ret.v
)");
    TextObject* hello = vm_string_get(0);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->ref_count, 1);
    ScriptValue r = w.run("texts");
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "hello world");
    EXPECT_EQ(r.text->ref_count, 1);
    EXPECT_EQ(hello->ref_count, 3);  // the table, global g and global h
    value_clear(&r);
    ScriptValue g = w.global("g");
    EXPECT_EQ(g.text, hello);
    value_clear(&g);
    ScriptValue none;
    value_init_unset(&none);
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("g"), ARRAY_INDEX_NONE, &none);
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("h"), ARRAY_INDEX_NONE, &none);
    EXPECT_EQ(hello->ref_count, 1);
}

// `s += t` (and `s = s + t`) stored back into the variable that held the left text may extend
// that text in place; every other holder (a second variable, the string table's constant, the
// right operand itself) keeps what it saw. Locals, self's variables and globals each take the
// path; the code runs twice, so a constant changed in place would show in the second run.
TEST(Interp, TextAppendsChangeNoTextAnotherHolderSees)
{
    game_listing::Names names;
    const std::string listing = game_listing::compile("appends", R"(
        var s = 'ab';
        var keep = s;
        s += 'c';
        for (var i = 0; i < 300; i++) s += 'x';
        s = s + '!';
        global.local_text = s;
        global.local_kept = keep;
        var d = 'de';
        d += d;
        global.doubled = d;
        global.g = 'gh';
        global.g_kept = global.g;
        global.g += 'i';
        for (i = 0; i < 300; i++) global.g += 'y';
        self.v = 'uv';
        global.v_kept = self.v;
        self.v += 'w';
        for (i = 0; i < 300; i++) self.v += 'z';
        global.v_text = self.v;
    )", names);
    World w;
    w.load(listing);
    Instance* self = w.instance(100001, 7);
    const auto text_of = [&](const std::string& name) {
        ScriptValue v = w.global(name);
        std::string out = value_kind(&v) == VALUE_STRING && v.text && v.text->text ? v.text->text : "<not a text>";
        value_clear(&v);
        return out;
    };
    for (int run = 0; run < 2; ++run) {
        ScriptValue r = w.run("appends", self);
        value_clear(&r);
        EXPECT_EQ(text_of("local_text"), "abc" + std::string(300, 'x') + "!") << run;
        EXPECT_EQ(text_of("local_kept"), "ab") << run;
        EXPECT_EQ(text_of("doubled"), "dede") << run;
        EXPECT_EQ(text_of("g"), "ghi" + std::string(300, 'y')) << run;
        EXPECT_EQ(text_of("g_kept"), "gh") << run;
        EXPECT_EQ(text_of("v_text"), "uvw" + std::string(300, 'z')) << run;
        EXPECT_EQ(text_of("v_kept"), "uv") << run;
    }
    // The built-up texts have their holders alone: the global and the instance variable.
    ScriptValue g = w.global("g");
    EXPECT_EQ(g.text->ref_count, 2);  // the global and this copy
    value_clear(&g);
}

// A text that `+=` joins and stores back into the variable that held it grows in place, whoever
// holds that variable: a local, the running instance (by the variable's plain name and as self.v),
// the instance a with-block visits (by its id), other, and the struct a with-block visits. 2,000 appends of
// one character then allocate a few dozen times (the text moving to a larger allocation now and
// then), not once per append, and the text comes out whole.
TEST(Interp, TextAppendsStoredBackGrowInPlaceWhoeverHoldsTheVariable)
{
    struct Form {
        const char* name;
        const char* code;
    };
    const Form forms[] = {
        {"local", "var v = ''; for (var i = 0; i < 2000; i++) v += 'z'; global.out = v;"},
        {"plain name", "v = ''; for (var i = 0; i < 2000; i++) v += 'z'; global.out = v;"},
        {"self", "self.v = ''; for (var i = 0; i < 2000; i++) self.v += 'z'; global.out = self.v;"},
        {"with", "with (100002) { v = ''; for (var i = 0; i < 2000; i++) v += 'z'; global.out = v; }"},
        {"other", "other.v = ''; for (var i = 0; i < 2000; i++) other.v += 'z'; global.out = other.v;"},
        {"with struct", "with struct (global.st) { v = ''; for (var i = 0; i < 2000; i++) v += 'z'; global.out = v; }"},
    };
    game_listing::Names names;
    std::string listing;
    for (size_t i = 0; i < std::size(forms); ++i)
        listing += game_listing::compile("form" + std::to_string(i), forms[i].code, names);
    World w;
    w.load(listing);
    Instance* self = w.instance(100001, 7);
    Instance* other = w.instance(100002, 7);
    ScriptValue st;
    value_set_released(&st);
    value_set_object(&st, object_alloc(4, int32_t(VALUE_UNSET), false));
    global_variable_set(VARIABLE_ID_USER_BASE + w.global_slot("st"), ARRAY_INDEX_NONE, &st);
    for (size_t i = 0; i < std::size(forms); ++i) {
        const int64_t before = mem_stats().total_allocations;
        ScriptValue r = w.run("form" + std::to_string(i), self, other);
        value_clear(&r);
        EXPECT_LT(mem_stats().total_allocations - before, 100) << forms[i].name;
        ScriptValue out = w.global("out");
        ASSERT_EQ(value_kind(&out), VALUE_STRING) << forms[i].name;
        EXPECT_EQ(std::string(out.text->text), std::string(2000, 'z')) << forms[i].name;
        value_clear(&out);
    }
}

// A run nested inside a built-in must not rewind scratch texts the built-in still holds.
namespace {
CodeObject* g_nested_code = nullptr;
char* g_outer_text = nullptr;
bool g_cursor_kept = false;
bool nested_getter(Instance*, int32_t, ScriptValue* out)
{
    g_outer_text = static_cast<char*>(scratch_alloc(16));
    std::strcpy(g_outer_text, "outer text");
    char* cursor = g_scratch_pool.cursor;
    ScriptValue inner;
    value_set_released(&inner);
    vm_execute(g_nested_code, nullptr, nullptr, &inner, nullptr, 0, nullptr, nullptr);
    g_cursor_kept = g_scratch_pool.cursor == cursor && std::strcmp(g_outer_text, "outer text") == 0;
    char* next = static_cast<char*>(scratch_alloc(16));
    g_cursor_kept = g_cursor_kept && next != g_outer_text;
    value_set_real(out, inner.real);
    return true;
}
}  // namespace

TEST(Interp, NestedRunKeepsCallersScratchTexts)
{
    World w;
    w.load(".code inner\n push.d 5\n conv.d.v\n ret.v\n.code outer\n push.v self.fixed\n ret.v\n");
    g_nested_code = w.code("inner");
    vmtest::g_builtins[2].getter = nested_getter;
    scratch_reset();
    ScriptValue r = w.run("outer");
    vmtest::g_builtins[2].getter = vmtest::builtin_fixed_get;
    EXPECT_EQ(real_of(r), 5.0);
    EXPECT_TRUE(g_cursor_kept);
    // The outermost run rewinds the pool when it ends.
    EXPECT_EQ(g_scratch_pool.cursor, g_scratch_pool.base);
}

// Native recursion past the stack limit ends with the overflow report and status 1.
namespace {
CodeObject* g_recursive_code = nullptr;
bool recursive_getter(Instance*, int32_t, ScriptValue* out)
{
    volatile char pad[512];
    pad[0] = 1;
    vm_execute(g_recursive_code, nullptr, nullptr, out, nullptr, 0, nullptr, nullptr);
    return pad[0] == 1;
}
}  // namespace

TEST(InterpDeath, NativeRecursionReportsStackOverflow)
{
    EXPECT_EXIT(
        {
            World w;
            w.load(".code recurse\n push.v self.fixed\n ret.v\n");
            g_recursive_code = w.code("recurse");
            vmtest::g_builtins[2].getter = recursive_getter;
            w.run("recurse");
        },
        ::testing::ExitedWithCode(1), "stack overflow while running recurse");
}

TEST(Interp, PumpsMessagesEvery4096Branches)
{
    World w;
    w.load(R"(
.code spin
.local n
    push.d 0
    pop.v.d local.n
top:
    pushloc.v local.n
    push.d 1
    add.d.v
    pop.v.v local.n
    pushloc.v local.n
    push.d 5000
    cmp.d.v lt
    bt top
)");
    static int pumps = 0;
    pumps = 0;
    // Mechanism test: the message pump is a fake that counts its calls.
    HookTableScope world_hooks_scope(g_vm_world);
    g_vm_world.pump_messages = [] { ++pumps; };
    g_vm_branch_count = 0;
    w.run("spin");
    EXPECT_EQ(g_vm_branch_count, 5000u);
    EXPECT_EQ(pumps, 1);
}

TEST(Interp, DeepStackMovesIntoALargerBlock)
{
    // 6000 doubles (48 KB) do not fit a 32 KiB block: the stack grows while one function runs
    // and every item stays intact (the sum needs each of them in its place).
    World w;
    std::string listing = ".code deep\n";
    for (int i = 1; i <= 6000; ++i) listing += "    push.d " + std::to_string(i) + "\n";
    for (int i = 1; i < 6000; ++i) listing += "    add.d.d\n";
    listing += "    conv.d.v\n    ret.v\n";
    w.load(listing);
    const int32_t used = g_vm_stack_pool.used;
    ScriptValue r = w.run("deep");
    EXPECT_EQ(real_of(r), 6000.0 * 6001.0 / 2.0);
    EXPECT_EQ(g_vm_stack_pool.used, used);

    // One dup of 256 values (4 KiB at once) on a nearly full block: the room is made first.
    std::string dup = ".code dup\n.local sum\n";
    for (int i = 0; i < 3500; ++i) dup += "    push.d 0\n";
    for (int i = 1; i <= 256; ++i) dup += "    push.d " + std::to_string(i) + "\n    conv.d.v\n";
    dup += "    dup.v 255\n";
    for (int i = 1; i < 512; ++i) dup += "    add.v.v\n";
    dup += "    pop.v.v local.sum\n";
    for (int i = 0; i < 3500; ++i) dup += "    discard.d\n";
    dup += "    pushloc.v local.sum\n    ret.v\n";
    w.load(dup);
    r = w.run("dup");
    EXPECT_EQ(real_of(r), 256.0 * 257.0);
}

// Blocks are carved from a chunk as they are taken: each is 32 KiB aligned and apart from every
// other, a fresh one holds the fill pattern end to end, a block given back comes out again first,
// and taking one more than are free adds a chunk. Mechanism test: it takes and gives blocks by hand.
TEST(Interp, StackPoolHandsOutFilledBlocksAsTaken)
{
    VmStackPool& pool = g_vm_stack_pool;
    const int32_t chunks = pool.chunk_count, used = pool.used;
    std::vector<uint8_t*> taken;
    for (int32_t i = 0, n = pool.free + 1; i < n; ++i) taken.push_back(vm_stack_pool_take());
    EXPECT_EQ(pool.chunk_count, chunks + 1);
    const uint8_t* fresh = taken.back();
    EXPECT_TRUE(std::all_of(fresh, fresh + VM_STACK_BLOCK_SIZE, [](uint8_t b) { return b == 0x78; }));
    std::vector<uint8_t*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sorted[i]) % VM_STACK_BLOCK_SIZE, 0u);
        EXPECT_TRUE(vm_stack_pool_owns(sorted[i]));
        if (i > 0) {
            EXPECT_GE(sorted[i] - sorted[i - 1], VM_STACK_BLOCK_SIZE);
        }
    }
    uint8_t* last = taken.back();
    last[VM_STACK_BLOCK_SIZE - 1] = 1;
    EXPECT_TRUE(vm_stack_pool_give(last));
    EXPECT_EQ(vm_stack_pool_take(), last);
    EXPECT_EQ(last[VM_STACK_BLOCK_SIZE - 1], 1) << "a block taken again keeps what it holds";
    for (uint8_t* b : taken) EXPECT_TRUE(vm_stack_pool_give(b));
    EXPECT_EQ(pool.used, used);
}

TEST(Interp, CodeRunByKind)
{
    World w;
    w.load(".code five\n push.d 5\n conv.d.v\n ret.v\n");
    ScriptValue r = real(1);
    EXPECT_TRUE(code_run(nullptr, nullptr, w.code("five"), &r));
    EXPECT_EQ(real_of(r), 5.0);
    g_code_enabled = false;
    value_set_real(&r, 1);
    EXPECT_TRUE(code_run(nullptr, nullptr, w.code("five"), &r));
    g_code_enabled = true;
    EXPECT_EQ(real_of(r), 1.0);
    // A stored-value code hands back a copy with one more reference.
    CodeObject stored;
    stored.kind = CODE_KIND_STORED;
    value_make_string(&stored.stored_value, "kept");
    EXPECT_TRUE(code_run(nullptr, nullptr, &stored, &r));
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_EQ(r.text, stored.stored_value.text);
    EXPECT_EQ(r.text->ref_count, 2);
    value_clear(&r);
    // A code object without a record runs nothing.
    CodeObject empty;
    value_set_real(&r, 3);
    EXPECT_TRUE(code_run(nullptr, nullptr, &empty, &r));
    EXPECT_EQ(real_of(r), 3.0);
}

// While the profiler runs, each run of byte code is one sample of kind 1 for the code index; a
// sample begun is ended even when the profiler stops during the run.
TEST(Interp, CodeRunSamplesForTheProfiler)
{
    static std::vector<std::pair<int, int>> begun;
    static int ended = 0;
    begun.clear();
    ended = 0;
    const ProfilerSampleHooks saved = g_profiler_samples;
    // Mechanism test: the profiler's sample hooks are fakes that record the samples.
    g_profiler_samples.begin = [](int kind, int id) { begun.push_back({kind, id}); };
    g_profiler_samples.end = [] { ++ended; };
    World w;
    w.load(".code five\n push.d 5\n conv.d.v\n ret.v\n");
    CodeObject* five = w.code("five");
    ScriptValue r = real(0);
    code_run(nullptr, nullptr, five, &r);  // not running: no sample
    EXPECT_TRUE(begun.empty());
    g_profiler_samples.on = true;
    code_run(nullptr, nullptr, five, &r);
    EXPECT_EQ(begun, (std::vector<std::pair<int, int>>{{1, five->index}}));
    EXPECT_EQ(ended, 1);
    CodeObject empty;  // nothing to run: no sample
    code_run(nullptr, nullptr, &empty, &r);
    EXPECT_EQ(begun.size(), 1u);
    g_profiler_samples = saved;
}

// Byte code is checked once, when its code object is made.
TEST(CodeCheck, RefusesCodeTheLoopCannotRun)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        const char* says;
    };
    const Case cases[] = {
        {"branch past the end", {0xB6000002u}, "branch"},
        {"branch before the start", {0xB67FFFFEu}, "branch"},
        {"branch into an operand", {0xC0020000u, 0, 0xB67FFFFFu}, "branch"},
        {"operand cut by the end", {0xC0000000u, 0}, "past the end"},
        {"push without operand", {0x80020000u}, "push"},
        {"pop of a float reference", {0x45010000u, 0}, "pop"},
        {"odd stack exchange", {0x055F0003u}, "exchange"},
        {"branch word without the form", {0x16000000u}, "branch"},
        {"call of nothing", {0x99020000u}, "call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        CodeObject* code = code_object_from_bytes("bad", reinterpret_cast<const uint8_t*>(c.words.data()),
                                                  int32_t(c.words.size() * 4), 0, 0, 0, why);
        EXPECT_EQ(code, nullptr);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        delete code;
    }
    // A branch to the very end, and the most negative reach inside a long code, are fine.
    const uint32_t to_end[] = {0xB6000001u};
    std::string why;
    CodeObject* ok = code_object_from_bytes("ok", reinterpret_cast<const uint8_t*>(to_end), 4, 0, 0, 0, why);
    EXPECT_NE(ok, nullptr) << why;
    delete ok;
}

TEST(CodeCheck, PredecodeChoosesSpecialisedHandlers)
{
    World w;
    w.load(".code shapes\n.local a\n push.d 1\n pop.v.d local.a\n pushi.i 3\n conv.i.v\n pop.v.v local.a\n");
    CodeRecord* record = w.code("shapes")->record;
    vm_predecode(record);
    ASSERT_EQ(record->instruction_count, 5);
    EXPECT_EQ(record->handlers[1], OP_POP);  // pop.v.d stays generic
    EXPECT_EQ(record->handlers[3], HANDLER_CONV_I2V);
    EXPECT_EQ(record->handlers[4], HANDLER_POP_LOCAL);
    EXPECT_EQ(record->instruction_index[record->length / 4], 5);  // the spare entry
    EXPECT_EQ(record->instruction_index[20 / 4], 2);
    EXPECT_EQ(record->instruction_index[16 / 4], 5);  // not an instruction start
    EXPECT_EQ(record->decoded[5].handler, HANDLER_END);
    EXPECT_EQ(record->decoded[5].offset, record->length);
    EXPECT_EQ(record->decoded[1].aux, 0xA0000000u | 100000u);  // the operand word, kept for the loop
}

TEST(CodeCheck, CodeTableHoldsNullForMissingCode)
{
    std::string why;
    const int32_t before = g_code_table.count;
    const int32_t slot = code_table_add(-1, 0, why);
    EXPECT_EQ(slot, before);
    EXPECT_EQ(code_get(slot), nullptr);
    EXPECT_EQ(code_get(-1), nullptr);
    EXPECT_EQ(code_get(g_code_table.count), nullptr);
    code_table_clear();
    EXPECT_EQ(g_code_table.count, 0);
}
