// tests/vm/translation_test.cpp: the translated form (specialised and fused handlers) against the plain form that runs every instruction by its own handler: the fixtures and generated programs give the same results, errors, variables and reference counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "runtime/builtin_registry.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/support/program_generator.h"
#include "tests/support/vm_programs.h"
#include "tests/vm/vm_test_util.h"
#include "vm/call_stack.h"
#include "vm/exceptions.h"

namespace {

// Shows a value exactly: reals with every digit, texts as they are, arrays element by element
// with their reference counts (an object only by its kind: its address differs between runs).
std::string show(const ScriptValue& v)
{
    char buf[64];
    switch (value_kind(&v)) {
    case VALUE_REAL: std::snprintf(buf, sizeof buf, "r%.17g", v.real); return buf;
    case VALUE_BOOL: std::snprintf(buf, sizeof buf, "b%.17g", v.real); return buf;
    case VALUE_INT32: return "i" + std::to_string(v.i32);
    case VALUE_INT64: return "l" + std::to_string(v.i64);
    case VALUE_STRING:
        return "s'" + std::string(v.text && v.text->text ? v.text->text : "") + "'#" +
               std::to_string(v.text ? v.text->ref_count : 0);
    case VALUE_ARRAY: {
        if (!v.array) return "a-";
        std::string out = "a#" + std::to_string(v.array->ref_count) + "[";
        for (int32_t r = 0; r < v.array->row_count; ++r) {
            out += "(";
            for (int32_t i = 0; i < v.array->rows[r].count; ++i) out += show(v.array->rows[r].items[i]) + ",";
            out += ")";
        }
        return out + "]";
    }
    default: return "k" + std::to_string(value_kind(&v));
    }
}

// What one run leaves: main's result, the error state, the globals and every instance's
// variables, and the tracked blocks still live once the world is gone.
struct Outcome {
    std::string text;
    int64_t blocks_left = 0;
};

void register_builtins(vmtest::World& w)
{
    const struct { const char* name; BuiltinFunction f; int32_t argc; } list[] = {
        {"try_handler_push", try_handler_push, 2},
        {"try_handler_pop", try_handler_pop, 0},
        {"exception_throw", exception_throw, 1},
        {"debug_call_stack", builtin_debug_call_stack, 0},
    };
    for (const auto& b : list) {
        if (builtin_find(b.name) < 0) builtin_register(b.name, b.f, b.argc);
        w.symbols.functions[b.name] = builtin_find(b.name);
    }
}

Outcome run_program(const program_generator::Program& p, const program_generator::Settings& settings, bool plain)
{
    Outcome o;
#if defined(__SANITIZE_ADDRESS__)
    // A run stopped by a trapped interpreter error leaves its with-block lists as they are (the
    // process normally ends there): what both forms leave is compared below instead.
    __lsan::ScopedDisabler leaks_compared_below;
#endif
    g_vm_plain_handlers = plain;
    const int64_t blocks_before = mem_stats().live_blocks;
    {
        vmtest::World w;
        register_builtins(w);
        for (size_t i = 0; i < p.scripts.size(); ++i) w.symbols.functions[p.scripts[i]] = CALL_ID_SCRIPT + int32_t(i);
        w.load(p.listing());
        w.scripts(p.scripts);
        std::vector<Instance*> crowd;
        for (int32_t i = 0; i < 3; ++i) crowd.push_back(w.instance(settings.first_id + i, settings.object));
        exceptions_reset();
        g_errors_trapped = 1;
        for (Instance* i : crowd) {
            g_error_happened = 0;
            vm_execute(w.code("init_vars"), i, i, nullptr, nullptr, 0, nullptr, nullptr);
        }
        g_error_happened = 0;
        ScriptValue result = w.run("main", crowd[0], crowd[1]);
        o.text = "result " + show(result) + " error " + std::to_string(g_error_happened) + "\n";
        value_clear(&result);
        for (const char* g : {"g0", "g1", "g2", "g3", "arr"}) {
            ScriptValue v = w.global(g);
            o.text += std::string(g) + " " + show(v) + "\n";
            value_clear(&v);
        }
        for (Instance* i : crowd) {
            for (const char* name : {"v0", "v1", "v2"}) {
                ScriptValue v = w.variable(i, name);
                o.text += std::string(name) + " " + show(v) + "\n";
                value_clear(&v);
            }
        }
        exceptions_reset();
    }
    o.blocks_left = mem_stats().live_blocks - blocks_before;
    g_vm_plain_handlers = false;
    return o;
}

// Answers whether the program ran without an interpreter error.
bool expect_same_both_ways(const program_generator::Program& p, const program_generator::Settings& settings,
                           const std::string& label)
{
    const Outcome plain = run_program(p, settings, true);
    const Outcome translated = run_program(p, settings, false);
    EXPECT_EQ(translated.text, plain.text) << label << "\n" << p.listing();
    EXPECT_EQ(translated.blocks_left, plain.blocks_left) << label << "\n" << p.listing();
    return plain.text.find(" error 0\n") != std::string::npos;
}


// Runs `listing` once in each form so that the process's lasting tables are made before a count.
void warm_up(const std::string& listing, const std::vector<std::string>& scripts)
{
    for (bool plain : {true, false}) {
        g_vm_plain_handlers = plain;
        vmtest::World w;
        for (size_t i = 0; i < scripts.size(); ++i) w.symbols.functions[scripts[i]] = CALL_ID_SCRIPT + int32_t(i);
        w.load(listing);
        if (!scripts.empty()) w.scripts(scripts);
        g_errors_trapped = 1;
        ScriptValue r = w.run("main");
        value_clear(&r);
        g_errors_trapped = 0;
        g_error_happened = 0;
        g_vm_plain_handlers = false;
    }
}

// Runs `listing`'s main in the plain form, then in the translated one, and expects the same
// answer, error and live blocks left; answers how many of `counted`'s instructions have a handler
// at `first_fused` or later once translated.
int expect_forms_agree(const std::string& listing, const std::vector<std::string>& scripts, const char* counted,
                       int first_fused)
{
    std::string seen[2];
    int64_t blocks[2] = {0, 0};
    int fused = 0;
    for (bool plain : {true, false}) {
        g_vm_plain_handlers = plain;
        const int64_t before = mem_stats().live_blocks;
        {
            vmtest::World w;
            for (size_t i = 0; i < scripts.size(); ++i) w.symbols.functions[scripts[i]] = CALL_ID_SCRIPT + int32_t(i);
            w.load(listing);
            if (!scripts.empty()) w.scripts(scripts);
            g_errors_trapped = 1;
            g_error_happened = 0;
            ScriptValue r = w.run("main");
            seen[plain] = show(r) + " error " + std::to_string(g_error_happened);
            value_clear(&r);
            g_errors_trapped = 0;
            g_error_happened = 0;
            if (!plain) {
                const CodeRecord* rec = w.code(counted)->record;
                for (int32_t i = 0; i < rec->instruction_count; ++i) fused += rec->handlers[i] >= first_fused;
            }
        }
        blocks[plain] = mem_stats().live_blocks - before;
        g_vm_plain_handlers = false;
    }
    EXPECT_EQ(seen[0], seen[1]) << listing;
    EXPECT_EQ(blocks[0], blocks[1]) << listing;
    return fused;
}

// Runs `listing`'s main for an instance in the plain form, then in the translated one, and
// expects the same answer, the same p and the same error; answers how many of main's
// instructions the translated form gives a handler that `counted` accepts.
int expect_self_forms_agree(const std::string& listing, bool (*counted)(uint8_t handler))
{
    std::string seen[2];
    int fused = 0;
    for (bool plain : {true, false}) {
        g_vm_plain_handlers = plain;
        vmtest::World w;
        w.load(listing);
        Instance* self = w.instance(100001, 7);
        g_errors_trapped = 1;
        g_error_happened = 0;
        ScriptValue r = w.run("main", self, self);
        ScriptValue v = w.variable(self, "p");
        seen[plain] = show(r) + " p " + show(v) + " error " + std::to_string(g_error_happened);
        value_clear(&r);
        value_clear(&v);
        g_errors_trapped = 0;
        g_error_happened = 0;
        if (!plain) {
            const CodeRecord* rec = w.code("main")->record;
            for (int32_t i = 0; i < rec->instruction_count; ++i) fused += counted(rec->handlers[i]);
        }
        g_vm_plain_handlers = false;
    }
    EXPECT_EQ(seen[0], seen[1]) << listing;
    return fused;
}

}  // namespace

// The fixed fixtures: loops, compares feeding branches, locals, calls, concatenation.
TEST(Translation, FixturesAgreeWithThePlainForm)
{
    const std::string listings[] = {
        vm_programs::sum_loop("main", "2000"),
        vm_programs::fib_calls("15"),
    };
    for (const std::string& listing : listings) {
        for (bool plain : {true, false}) {
            g_vm_plain_handlers = plain;
            vmtest::World w;
            w.symbols.functions["fib"] = CALL_ID_SCRIPT;
            w.symbols.functions["main"] = CALL_ID_SCRIPT + 1;
            w.load(listing);
            if (w.codes.count("fib")) w.scripts({"fib", "main"});
            ScriptValue r = w.run("main");
            EXPECT_EQ(value_kind(&r), uint32_t(VALUE_REAL));
            // sum over 1..2000, fib(15)
            EXPECT_TRUE(r.real == 2001000.0 || r.real == 610.0) << r.real << (plain ? " plain" : " translated");
            value_clear(&r);
            g_vm_plain_handlers = false;
        }
    }
}

// Generated programs over every item type: arithmetic and compares of every type pair, branches,
// locals, script calls with arguments, try and throw, with-blocks. Sharded by seed range.
class TranslationGenerated : public ::testing::TestWithParam<int> {};

TEST_P(TranslationGenerated, ProgramsAgreeWithThePlainForm)
{
    constexpr int PER_SHARD = 25;
    program_generator::Settings settings;
    // A first run makes the process's lasting tables (built-ins, names): not counted.
    run_program(program_generator::generate(0, settings), settings, true);
    int clean = 0;
    for (int k = 0; k < PER_SHARD; ++k) {
        const uint32_t seed = uint32_t(GetParam() * PER_SHARD + k + 1);
        const program_generator::Program p = program_generator::generate(seed, settings);
        clean += expect_same_both_ways(p, settings, "seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
    // Most programs run to their end: the comparison is not one of early errors.
    EXPECT_GT(clean, PER_SHARD / 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TranslationGenerated, ::testing::Range(0, 4));

// The fused runs of four (or three) instructions: a local against a constant feeding a branch,
// a local with a constant stored into a local, two locals combined (and stored). Each case sets
// the locals to a kind of its own (real, int32, text, unset) so that both the fused step and its
// fall-back to the instructions one by one run; a branch into the middle of a run must find the
// later instructions as they are.
TEST(Translation, FusedRunsAgreeWithThePlainForm)
{
    // Sets local.x (and local.y) before the body: each value as a listing fragment.
    const char* const kinds[] = {
        "    push.d 2.5\n    conv.d.v\n",
        "    push.i 7\n    conv.i.v\n",
        "    push.s \"t\"\n    conv.s.v\n",
        "    push.v arg.0\n",  // unset: main gets no argument
    };
    const std::string bodies[] = {
        // A local against constants, both ways, then the count of branches taken.
        "    pushloc.v local.x\n    push.d 3\n    cmp.d.v lt\n    bf skip\n"
        "    push.d 1\n    pop.v.d local.n\nskip:\n"
        "    pushloc.v local.x\n    push.d 2\n    cmp.d.v ge\n    bt hit\n    b done\nhit:\n"
        "    pushloc.v local.n\n    push.d 10\n    add.d.v\n    pop.v.v local.n\ndone:\n"
        "    pushloc.v local.n\n    ret.v\n",
        // A constant with a local into itself and into another local (which holds a text, so the
        // store has something to release).
        "    pushloc.v local.x\n    push.d 4\n    mul.d.v\n    pop.v.v local.x\n"
        "    push.s \"old\"\n    conv.s.v\n    pop.v.v local.n\n"
        "    pushloc.v local.x\n    push.d 0\n    div.d.v\n    pop.v.v local.n\n"
        "    pushloc.v local.x\n    pushloc.v local.n\n    add.v.v\n    ret.v\n",
        // Two locals combined: pushed, stored into a third, stored over a text.
        "    pushloc.v local.x\n    pushloc.v local.y\n    sub.v.v\n    pop.v.v local.n\n"
        "    pushloc.v local.x\n    pushloc.v local.x\n    mul.v.v\n"
        "    pushloc.v local.n\n    pushloc.v local.y\n    div.v.v\n    add.v.v\n"
        "    push.s \"old\"\n    conv.s.v\n    pop.v.v local.y\n"
        "    pushloc.v local.x\n    pushloc.v local.x\n    add.v.v\n    pop.v.v local.y\n"
        "    pushloc.v local.y\n    add.v.v\n    ret.v\n",
        // A constant with the value on top, and values combined into a local that holds a text,
        // then a number (nothing lies under an instruction that may fail: a stopped run leaves
        // such items as they are).
        "    push.s \"old\"\n    conv.s.v\n    pop.v.v local.n\n"
        "    pushloc.v local.x\n    push.d 1\n    add.d.v\n    pushloc.v local.y\n    div.v.v\n    pop.v.v local.n\n"
        "    pushloc.v local.n\n    push.d 3\n    sub.d.v\n    pushloc.v local.n\n    sub.v.v\n    pop.v.v local.n\n"
        "    pushloc.v local.n\n    ret.v\n",
        // A loop whose branch comes into the middle of a fused run (with a value already on the
        // stack the first time), counting local.n up to 5.
        "    push.d 0\n    pop.v.d local.n\n    pushloc.v local.x\n    b mid\nloop:\n"
        "    pushloc.v local.n\nmid:\n    push.d 5\n    cmp.d.v lt\n    bf out\n"
        "    pushloc.v local.n\n    push.d 1\n    add.d.v\n    pop.v.v local.n\n    b loop\nout:\n"
        "    pushloc.v local.n\n    ret.v\n",
    };
    int fused_ran = 0;
    // A first run of each form makes the process's lasting tables: not counted.
    warm_up(std::string("\n.code main\n.local x y n\n") + bodies[0], {});
    for (const char* x : kinds) {
        for (const char* y : kinds) {
            for (const std::string& body : bodies) {
                const std::string listing = std::string("\n.code main\n.local x y n\n") + x +
                                            "    pop.v.v local.x\n" + y + "    pop.v.v local.y\n" +
                                            "    push.d 0\n    pop.v.d local.n\n" + body;
                fused_ran += expect_forms_agree(listing, {}, "main", HANDLER_LOCAL_COMPARE_BRANCH);
            }
        }
    }
    // Every body has fused runs in its translated form.
    EXPECT_GE(fused_ran, 4 * 4 * 4);
}

// The fused runs on a variable of self: a local converted to an int32 item, and a variable of
// self against an immediate, feeding a branch or pushed for a later one (as a short-circuit "or"
// compiles), with a branch into the middle of a run. The variable holds each kind in turn.
TEST(Translation, SelfAndIndexRunsAgreeWithThePlainForm)
{
    const char* const kinds[] = {
        "    push.d 2.5\n    conv.d.v\n",
        "    push.i 7\n    conv.i.v\n",
        "    push.d -3.75\n    conv.d.v\n",
        "    push.s \"t\"\n    conv.s.v\n",
    };
    const std::string bodies[] = {
        "    push.v self.p\n    pushi.e 3\n    cmp.i.v lt\n    bt yes\n"
        "    push.v self.p\n    pushi.e 5\n    cmp.i.v gt\n    b join\nyes:\n    push.b 1\njoin:\n"
        "    bf done\n    push.d 1\n    pop.v.d local.n\ndone:\n"
        "    push.v self.p\n    pop.v.v local.x\n    pushloc.v local.x\n    conv.v.i\n    conv.i.v\n"
        "    pushloc.v local.n\n    add.v.v\n    ret.v\n",
        "    push.d 0\n    pop.v.d local.n\n    push.v self.p\n    b mid\nloop:\n"
        "    pushloc.v local.n\n    push.d 1\n    add.d.v\n    pop.v.v local.n\n"
        "    push.v self.p\n    push.d 1\n    add.d.v\n    pop.v.v self.p\n"
        "    push.v self.p\nmid:\n    pushi.e 4\n    cmp.i.v ge\n    bf loop\n    pushloc.v local.n\n    ret.v\n",
    };
    int fused_ran = 0;
    for (const char* p : kinds) {
        for (const std::string& body : bodies) {
            const std::string listing = std::string("\n.instvar p\n.code main\n.local x n\n") + p +
                                        "    pop.v.v self.p\n    push.d 0\n    pop.v.d local.n\n" + body;
            fused_ran += expect_self_forms_agree(listing, [](uint8_t h) { return h >= HANDLER_LOCAL_TO_INT; });
        }
    }
    EXPECT_GE(fused_ran, 4 * 3);
}

// y = y op v followed by a test of y against an immediate feeding a branch, in a loop entered at
// the test: the combined step and its fall-back to the runs one by one give the plain form's
// answers with reals, an int32 and a text in y, for each operator, compare and branch, alone and
// with a second test where the first leads (y < a || y > b, pushing its result or branching; and
// a test of another variable, which is looked up).
TEST(Translation, SelfStoreAndTestRunsAgreeWithThePlainForm)
{
    const char* const kinds[] = {
        "    push.d 2.5\n    conv.d.v\n",
        "    push.i 7\n    conv.i.v\n",
        "    push.s \"t\"\n    conv.s.v\n",
    };
    int fused = 0, listings = 0;
    for (const char* kind : kinds)
        for (const char* op : {"add", "sub", "mul"})
            for (const char* compare : {"lt", "gt"})
                for (const std::string& test : {
                         std::string("bt done\n"),
                         std::string("bf done\n"),
                         std::string("bt yes\n    push.v self.p\n    pushi.e -5\n    cmp.i.v lt\n    b join\n"
                                     "yes:\n    push.b 1\njoin:\n    bf go\n    b done\ngo:\n"),
                         std::string("bf go\n    push.v self.p\n    pushi.e 9\n    cmp.i.v gt\n    bt done\ngo:\n"),
                         std::string("bf go\n    push.v self.q\n    pushi.e 3\n    cmp.i.v lt\n    bt done\ngo:\n"),
                     }) {
                    const std::string listing =
                        std::string("\n.instvar p q\n.code main\n.local n\n") + kind +
                        "    pop.v.v self.p\n    push.d 3.25\n    conv.d.v\n    pop.v.v self.q\n"
                        "    push.d 0\n    pop.v.d local.n\n    b test\nloop:\n"
                        "    push.v self.p\n    push.v self.q\n    " + op + ".v.v\n    pop.v.v self.p\ntest:\n"
                        "    push.v self.p\n    pushi.e 20\n    cmp.i.v " + compare + "\n    " + test +
                        "    pushloc.v local.n\n    push.d 1\n    add.d.v\n    pop.v.v local.n\n"
                        "    pushloc.v local.n\n    push.d 4\n    cmp.d.v lt\n    bt loop\ndone:\n"
                        "    pushloc.v local.n\n    push.v self.p\n    add.v.v\n    ret.v\n";
                    ++listings;
                    fused += expect_self_forms_agree(listing,
                                                     [](uint8_t h) { return h == HANDLER_SELF_ARITH_STORE_TEST; });
                }
    EXPECT_EQ(fused, listings);
}

// The message pump at the first test's branch may change y (a debugger setting a variable): the
// second test then reads y again, as the plain form does.
TEST(Translation, ASecondTestAfterAPumpReadsTheVariableAgain)
{
    const std::string listing = "\n.instvar p v\n.code main\n"
                                "    push.v self.p\n    push.v self.v\n    add.v.v\n    pop.v.v self.p\n"
                                "    push.v self.p\n    pushi.e 0\n    cmp.i.v lt\n    bt yes\n"
                                "    push.v self.p\n    pushi.e 40\n    cmp.i.v gt\n    bt yes\n"
                                "    push.d 0\n    conv.d.v\n    ret.v\n"
                                "yes:\n    push.d 1\n    conv.d.v\n    ret.v\n";
    static Instance* pumped = nullptr;
    static int32_t p_id = 0;
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "translated");
        g_vm_plain_handlers = plain;
        vmtest::World w;
        w.load(listing);
        pumped = w.instance(100001, 7);
        p_id = VARIABLE_ID_USER_BASE + w.instance_slot("p");
        ScriptValue v = vmtest::real(10);
        variable_set_by_id(pumped, p_id, ARRAY_INDEX_NONE, &v);
        v = vmtest::real(0);
        variable_set_by_id(pumped, VARIABLE_ID_USER_BASE + w.instance_slot("v"), ARRAY_INDEX_NONE, &v);
        const VmWorldHooks saved = g_vm_world;
        g_vm_world.pump_messages = [] {
            ScriptValue moved = vmtest::real(100);
            variable_set_by_id(pumped, p_id, ARRAY_INDEX_NONE, &moved);
        };
        // The run's first branch (the test's bt) is the one that pumps.
        g_vm_branch_count = VM_PUMP_INTERVAL - 1;
        ScriptValue r = w.run("main", pumped, pumped);
        g_vm_world = saved;
        g_vm_plain_handlers = false;
        // p was 10 at the first test and 100 at the second.
        EXPECT_EQ(value_as_real(&r), 1.0) << listing;
        value_clear(&r);
    }
}

// x += n and x -= n on a global, with a real, an int32, a text and nothing in x: the fused step
// and its fall-back to the four instructions one by one give the plain form's answers; a store
// into another global is no such run.
TEST(Translation, GlobalStepsAgreeWithThePlainForm)
{
    const char* const kinds[] = {
        "    push.d 2.5\n    conv.d.v\n    pop.v.v global.g\n",
        "    push.i 7\n    conv.i.v\n    pop.v.v global.g\n",
        "    push.s \"t\"\n    conv.s.v\n    pop.v.v global.g\n",
        "",
    };
    int fused = 0;
    for (const char* kind : kinds)
        for (const char* op : {"add", "sub"})
            for (const char* target : {"g", "h"}) {
                const std::string listing = std::string(".global g h\n.code main\n") + kind +
                                            "    push.d 1\n    pop.v.d global.h\n    pushglb.v global.g\n    pushi.e 3\n    " +
                                            op + ".i.v\n    pop.v.v global." + target +
                                            "\n    pushglb.v global.g\n    pushglb.v global.h\n    add.v.v\n    ret.v\n";
                fused += expect_forms_agree(listing, {}, "main", HANDLER_GLOBAL_CONST_ADD);
            }
    EXPECT_EQ(fused, 4 * 2);
}

// The runs on a script's arguments: an argument against a constant feeding a branch, with a
// constant pushed, combined with the value on top, and pushed as it is, with a branch into the
// middle of a run. Each argument holds each kind in turn (real, int32, text, missing), so that both
// the fused step and its fall-back to the instructions one by one run.
TEST(Translation, ArgumentRunsAgreeWithThePlainForm)
{
    // Pushes an argument (empty: none, the call then passes one argument fewer).
    const char* const kinds[] = {
        "    push.d 2.5\n    conv.d.v\n",
        "    push.i 7\n    conv.i.v\n",
        "    push.s \"t\"\n    conv.s.v\n",
        "",
    };
    const std::string bodies[] = {
        "    push.v arg.0\n    push.d 3\n    cmp.d.v lt\n    bf skip\n"
        "    push.d 1\n    pop.v.d local.n\nskip:\n"
        "    push.v arg.1\n    push.d 2\n    cmp.d.v ge\n    bt hit\n    b done\nhit:\n"
        "    pushloc.v local.n\n    push.d 10\n    add.d.v\n    pop.v.v local.n\ndone:\n"
        "    pushloc.v local.n\n    ret.v\n",
        "    push.v arg.0\n    push.d 4\n    mul.d.v\n    push.v arg.1\n    sub.v.v\n"
        "    push.v arg.0\n    add.v.v\n    push.v arg.1\n    push.d 1\n    div.d.v\n    add.v.v\n    ret.v\n",
        "    push.v arg.0\n    b mid\nloop:\n    push.v arg.1\nmid:\n    push.d 5\n    cmp.d.v lt\n    bf out\n"
        "    pushloc.v local.n\n    push.d 1\n    add.d.v\n    pop.v.v local.n\n"
        "    pushloc.v local.n\n    push.d 5\n    cmp.d.v ge\n    bt out\n    b loop\nout:\n"
        "    pushloc.v local.n\n    ret.v\n",
        "    push.v arg.1\n    ret.v\n",
    };
    int fused_ran = 0;
    // A first run of each form makes the process's lasting tables: not counted.
    warm_up(std::string("\n.code f\n.args 2\n.local n\n    push.d 0\n    pop.v.d local.n\n") + bodies[1] +
                "\n.code main\n" + kinds[0] + kinds[0] + "    call.i f 2\n    ret.v\n", {"f"});
    for (const char* a : kinds) {
        for (const char* b : kinds) {
            if (!*a && *b) continue;  // arguments are missing from the last
            for (const std::string& body : bodies) {
                const int argc = (*a ? 1 : 0) + (*b ? 1 : 0);
                const std::string listing = std::string("\n.code f\n.args 2\n.local n\n    push.d 0\n    pop.v.d local.n\n") +
                                            body + "\n.code main\n" + b + a + "    call.i f " +
                                            std::to_string(argc) + "\n    ret.v\n";
                fused_ran += expect_forms_agree(listing, {"f"}, "f", HANDLER_PUSH_ARG);
            }
        }
    }
    EXPECT_GE(fused_ran, 13 * 4);
}

// The runs on a local array at a local index: an element read, an element written (pushloc.v,
// conv.v.i, then pushloc.v or pop.v.v on a[]), and a local combined with the value on top. The
// index local holds a real inside, past the end, negative, out of the int32 range, an int32 and a
// text; the array holds a text among its numbers, is shared with a second local (so a write must
// copy it first, and a write through the second copies it), or is not an array at all.
TEST(Translation, ArrayIndexRunsAgreeWithThePlainForm)
{
    const char* const indexes[] = {"1.75", "3", "-1", "1e10", "-2147483648.5"};
    const char* const index_kinds[] = {
        "    push.d %s\n    conv.d.v\n",
        "    push.i 2\n    conv.i.v\n",
        "    push.s \"t\"\n    conv.s.v\n",
    };
    // Sets local.a: three elements 10, 20 and a text (or a real, or shared with local.b).
    const char* const arrays[] = {
        "    push.d 10\n    conv.d.v\n    push.i 0\n    pop.v.v local.a[]\n"
        "    push.d 20\n    conv.d.v\n    push.i 1\n    pop.v.v local.a[]\n"
        "    push.s \"s\"\n    conv.s.v\n    push.i 2\n    pop.v.v local.a[]\n",
        "    push.d 10\n    conv.d.v\n    push.i 0\n    pop.v.v local.a[]\n"
        "    push.d 20\n    conv.d.v\n    push.i 1\n    pop.v.v local.a[]\n"
        "    push.d 30\n    conv.d.v\n    push.i 2\n    pop.v.v local.a[]\n"
        "    pushloc.v local.a\n    pop.v.v local.b\n",
        "    push.d 5\n    pop.v.d local.a\n",
    };
    // local.b: an array of its own, unless the case shares local.a with it.
    const std::string B_ARRAY = "    push.d 1\n    conv.d.v\n    push.i 0\n    pop.v.v local.b[]\n"
                                "    push.d 2\n    conv.d.v\n    push.i 1\n    pop.v.v local.b[]\n";
    const std::string body =
        "    pushloc.v local.x\n    conv.v.i\n    pushloc.v local.a[]\n    pushloc.v local.n\n    add.v.v\n"
        "    pushloc.v local.x\n    conv.v.i\n    pop.v.v local.a[]\n"
        "    push.d 7\n    conv.d.v\n    push.d 1\n    pop.v.d local.x\n"
        "    pushloc.v local.x\n    conv.v.i\n    pop.v.v local.a[]\n"
        "    pushloc.v local.x\n    conv.v.i\n    pushloc.v local.a[]\n"
        "    push.i 0\n    pushloc.v local.a[]\n    add.v.v\n    pushloc.v local.n\n    mul.v.v\n"
        "    pop.v.v local.n\n    push.d 9\n    conv.d.v\n    pushloc.v local.x\n    conv.v.i\n    pop.v.v local.b[]\n"
        "    push.i 1\n    pushloc.v local.a[]\n    push.i 1\n    pushloc.v local.b[]\n    sub.v.v\n"
        "    pushloc.v local.n\n    add.v.v\n    ret.v\n";
    int fused_ran = 0;
    // A first run of each form makes the process's lasting tables: not counted.
    warm_up(std::string("\n.code main\n.local x a b n\n") + B_ARRAY + arrays[1] +
                "    push.d 1\n    pop.v.d local.x\n    push.d 2\n    pop.v.d local.n\n" + body, {});
    for (const char* array : arrays) {
        for (const char* kind : index_kinds) {
            for (const char* index : indexes) {
                if (kind != index_kinds[0] && index != indexes[0]) continue;  // one index for the others
                char set_x[128];
                std::snprintf(set_x, sizeof set_x, kind, index);
                const std::string listing = std::string("\n.code main\n.local x a b n\n") + B_ARRAY + array + set_x +
                                            "    pop.v.v local.x\n    push.d 2\n    pop.v.d local.n\n" + body;
                fused_ran += expect_forms_agree(listing, {}, "main", HANDLER_LOCAL_ARITH);
            }
        }
    }
    EXPECT_GE(fused_ran, 7 * 7);
}

// A breakpoint's word inside a fused run is reached: patching gives the fused handlers back to
// their first instructions.
TEST(Translation, PatchedWordsUndoTheFusedRuns)
{
    vmtest::World w;
    w.load(vm_programs::sum_loop("main", "10"));
    CodeRecord* rec = w.code("main")->record;
    vm_predecode(rec);
    int fused = 0;
    for (int32_t i = 0; i < rec->instruction_count; ++i) fused += rec->handlers[i] >= HANDLER_COMPARE_BRANCH;
    EXPECT_GT(fused, 0);
    vm_decoded_unfuse(rec);
    for (int32_t i = 0; i < rec->instruction_count; ++i) {
        EXPECT_EQ(rec->handlers[i] >= HANDLER_COMPARE_BRANCH, false) << i;
        EXPECT_EQ(rec->decoded[i].handler, rec->handlers[i]) << i;
    }
    ScriptValue r = w.run("main");
    EXPECT_EQ(r.real, 55.0);
}

// Texts through the loop's own paths: locals pushed and stored over other texts, joined as value
// and value, and as value and text item. Every reference is accounted for (the sanitiser finds a
// text freed too early or left behind).
TEST(Translation, TextsKeepTheirReferencesThroughTheFastPaths)
{
    vmtest::World w;
    w.load(R"(
.code main
.local a b s
    push.s "ab"
    conv.s.v
    pop.v.v local.a
    push.s "cd"
    conv.s.v
    pop.v.v local.b
    pushloc.v local.a
    push.s "-"
    add.s.v
    pushloc.v local.b
    add.v.v
    pop.v.v local.s
    pushloc.v local.s
    pushloc.v local.a
    pop.v.v local.s
    pushloc.v local.s
    add.v.v
    pushloc.v local.b
    pop.v.v local.a
    ret.v
)");
    ScriptValue r = w.run("main");
    ASSERT_EQ(value_kind(&r), uint32_t(VALUE_STRING));
    EXPECT_EQ(std::string(r.text->text), "ab-cdab");
    EXPECT_EQ(r.text->ref_count, 1);
    value_clear(&r);
}
