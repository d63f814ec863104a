// tests/vm/breakpoints_test.cpp: breakpoints patched into assembled code, the break handler's
// stop with its condition, the table's rules and the array-index check word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/memory.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/instruction.h"
#include "tests/support/vm_programs.h"
#include "tests/vm/vm_test_util.h"
#include "tests/support/hook_table_scope.h"

using vmtest::real_of;
using vmtest::World;

namespace {

// The recording debugger link: counts break loops, checks that the code is unpatched while the
// game is held, and answers conditions with a set value (or an error).
struct FakeLink {
    int break_loops = 0;
    int condition_runs = 0;
    bool unpatched_during_break = true;
    double condition_value = 0;
    bool condition_fails = false;
    std::vector<uint8_t> original;
    const uint8_t* bytes = nullptr;
};
FakeLink* g_link = nullptr;

void install(FakeLink& link)
{
    g_link = &link;
    // Mechanism test: the debugger link and its break loop are fakes, to drive breakpoints without a peer.
    g_vm_debug_hooks.link_exists = [] { return true; };
    g_vm_debug_hooks.break_loop = [] {
        ++g_link->break_loops;
        if (std::memcmp(g_link->bytes, g_link->original.data(), g_link->original.size()) != 0)
            g_link->unpatched_during_break = false;
    };
    g_vm_debug_hooks.code_run = [](ScriptValue* result, const uint8_t*, int32_t) {
        ++g_link->condition_runs;
        if (g_link->condition_fails) g_error_happened = 1;
        else value_set_real(result, g_link->condition_value);
    };
}

class Breakpoints : public ::testing::Test {
protected:
    HookTableScope<VmDebugHooks> debug_hooks_scope{g_vm_debug_hooks};
    World w;
    FakeLink link;
    CodeObject* code = nullptr;

    void SetUp() override
    {
        vm_debug_state_init();
        g_breakpoints_off = 0;
        // 1 + 2 + ... + 10 = 55; its first word pushes a double operand.
        w.load(vm_programs::sum_loop("sum", "10"));
        code = w.code("sum");
        // Breakpoints find the decoded entries through the list of code objects.
        code->index = 1 << 30;
        code->unlisted = 0;
        code->next = g_code_list_head;
        g_code_list_head = code;
        ++g_code_list_count;
        link.bytes = code->record->bytes;
        link.original.assign(link.bytes, link.bytes + code->record->length);
        install(link);
    }
    void TearDown() override
    {
        for (int i = 0; i < BREAKPOINT_TABLE_SIZE; ++i)
            if (debug_breakpoint_entry(i).address != BREAKPOINT_FREE)
                debug_breakpoint_remove(debug_breakpoint_entry(i).address);
        g_format.new_systems = false;
        g_link = nullptr;
    }

    uintptr_t word_address(int32_t offset) const { return uintptr_t(code->record->bytes + offset); }

    // Offset of the first instruction whose word matches `pred`.
    template <class Pred>
    int32_t find_word(Pred pred) const
    {
        const CodeRecord* r = code->record;
        for (int32_t i = 0; i < r->instruction_count; ++i)
            if (pred(r->decoded[i].word)) return r->decoded[i].offset;
        return -1;
    }

    double run_sum()
    {
        ScriptValue r = w.run("sum");
        const double v = real_of(r);
        value_clear(&r);
        return v;
    }
};

TEST_F(Breakpoints, StopOnceThenRunTheReplacedInstructionWithItsOperand)
{
    // The first word pushes 0.0 from its 8-byte operand; the break must not lose it.
    // Patched before the code ever ran (its decoded form is made from the unpatched words).
    ASSERT_EQ(code->record->decoded, nullptr);
    uint32_t first = 0;
    std::memcpy(&first, code->record->bytes, 4);
    ASSERT_TRUE(instr_has_operand(first));
    debug_breakpoint_add(word_address(0), 0, nullptr);
    debug_breakpoints_patch();
    uint32_t patched = 0;
    std::memcpy(&patched, code->record->bytes, 4);
    EXPECT_EQ(patched, BREAK_WORD);

    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 1);
    EXPECT_TRUE(link.unpatched_during_break);
    // Still patched after the run: a second run stops again.
    std::memcpy(&patched, code->record->bytes, 4);
    EXPECT_EQ(patched, BREAK_WORD);
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 2);

    debug_breakpoints_unpatch();
    EXPECT_EQ(std::memcmp(code->record->bytes, link.original.data(), link.original.size()), 0);
    EXPECT_EQ(code->record->decoded[0].word, first);
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 2);
}

TEST_F(Breakpoints, BreakInsideALoopStopsOnEveryPass)
{
    // The loop's add of two values runs ten times.
    vm_predecode(code->record);
    const int32_t add = find_word([](uint32_t word) { return instr_opcode(word) == OP_ADD; });
    ASSERT_GE(add, 0);
    debug_breakpoint_add(word_address(add), 0, nullptr);
    debug_breakpoints_patch();
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 10);
    EXPECT_TRUE(link.unpatched_during_break);
}

TEST_F(Breakpoints, ConditionsStopAboveOneHalfOrOnAnError)
{
    g_format.new_systems = true;
    static const uint8_t condition[4] = {1, 2, 3, 4};
    debug_breakpoint_add(word_address(0), 4, condition);
    debug_breakpoints_patch();
    struct Case {
        double value;
        bool fails;
        int stops;
    } cases[] = {{0.5, false, 0}, {0.0, false, 0}, {0.5000001, false, 1}, {3, false, 1}, {0, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        link.break_loops = 0;
        link.condition_value = c.value;
        link.condition_fails = c.fails;
        EXPECT_EQ(run_sum(), 55.0);
        EXPECT_EQ(link.break_loops, c.stops);
        EXPECT_EQ(g_error_happened, 0) << "the condition's error is cleared";
    }
    // Older games ignore conditions and always stop.
    g_format.new_systems = false;
    link.break_loops = link.condition_runs = 0;
    link.condition_value = 0;
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 1);
    EXPECT_EQ(link.condition_runs, 0);
}

TEST_F(Breakpoints, OffFlagAndNoLinkMeanNoStop)
{
    debug_breakpoint_add(word_address(0), 0, nullptr);
    g_breakpoints_off = 1;
    debug_breakpoints_patch();
    EXPECT_EQ(std::memcmp(code->record->bytes, link.original.data(), link.original.size()), 0);
    g_breakpoints_off = 0;
    debug_breakpoints_patch();
    g_vm_debug_hooks.link_exists = [] { return false; };
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 0);
}

TEST_F(Breakpoints, AFreedCodeTakesItsBreakpointsAndStepStopsAlong)
{
    // A code over its own copy of the bytes (freed with it) and one sharing the fixture's bytes.
    std::string why;
    const CodeRecord* r = code->record;
    auto listed = [&](const char* name) {
        CodeObject* c = code_object_from_bytes(name, r->bytes, r->length, code->locals_count, r->argument_word, 0, why);
        EXPECT_NE(c, nullptr) << why;
        c->index = (1 << 30) + 1;
        c->unlisted = 0;
        c->next = g_code_list_head;
        g_code_list_head = c;
        ++g_code_list_count;
        vm_predecode(c->record);
        return c;
    };
    CodeObject* gone = listed("gone");
    CodeObject* twin = listed("twin");
    mem_free(const_cast<uint8_t*>(twin->record->bytes));
    twin->record->bytes = r->bytes;
    twin->record->owns_bytes = false;
    const uintptr_t gone_word = uintptr_t(gone->record->bytes);
    debug_breakpoint_add(gone_word, 0, nullptr);
    debug_breakpoint_add(word_address(0), 0, nullptr);
    ASSERT_TRUE(debug_step_stop_add(gone->record, gone->record->decoded[1].offset));
    debug_breakpoints_patch();

    delete gone;
    EXPECT_EQ(debug_breakpoint_find(gone_word), nullptr);
    EXPECT_EQ(debug_step_stop_count(), 0);
    delete twin;  // the fixture's code still holds the shared word: its breakpoint stays
    ASSERT_NE(debug_breakpoint_find(word_address(0)), nullptr);

    // Nothing is written into the freed bytes (ASan), and the breakpoint left still stops.
    debug_breakpoints_unpatch();
    debug_breakpoints_patch();
    EXPECT_EQ(run_sum(), 55.0);
    EXPECT_EQ(link.break_loops, 1);
    debug_breakpoints_unpatch();
    EXPECT_EQ(std::memcmp(r->bytes, link.original.data(), link.original.size()), 0);
}

TEST(BreakpointTable, DuplicatesKeepOneEntryAndAFullTableIgnoresMore)
{
    vm_debug_state_init();
    std::vector<uint32_t> words(300, 0x12345678u);
    auto address = [&](size_t i) { return uintptr_t(&words[i]); };
    debug_breakpoint_add(address(0), 0, nullptr);
    debug_breakpoint_add(address(0), 0, nullptr);
    int used = 0;
    for (int i = 0; i < BREAKPOINT_TABLE_SIZE; ++i) used += debug_breakpoint_entry(i).address != BREAKPOINT_FREE;
    EXPECT_EQ(used, 1);
    ASSERT_NE(debug_breakpoint_find(address(0)), nullptr);
    EXPECT_EQ(debug_breakpoint_find(address(0))->saved_word, 0x12345678u);

    for (size_t i = 1; i < words.size(); ++i) debug_breakpoint_add(address(i), 0, nullptr);
    EXPECT_NE(debug_breakpoint_find(address(BREAKPOINT_TABLE_SIZE - 1)), nullptr);
    EXPECT_EQ(debug_breakpoint_find(address(BREAKPOINT_TABLE_SIZE)), nullptr);

    // Removing frees the entry for the next addition; an unknown address changes nothing.
    debug_breakpoint_remove(address(3));
    debug_breakpoint_remove(uintptr_t(&used));
    EXPECT_EQ(debug_breakpoint_find(address(3)), nullptr);
    debug_breakpoint_add(address(BREAKPOINT_TABLE_SIZE), 0, nullptr);
    EXPECT_NE(debug_breakpoint_find(address(BREAKPOINT_TABLE_SIZE)), nullptr);

    // Patching and unpatching words outside any code only writes the words.
    debug_breakpoints_patch();
    EXPECT_EQ(words[0], BREAK_WORD);
    debug_breakpoints_unpatch();
    EXPECT_EQ(words[0], 0x12345678u);
    vm_debug_state_init();
    EXPECT_EQ(debug_breakpoint_find(address(0)), nullptr);
}

TEST(BreakIndexCheck, PassesZeroTo31999AndReportsTheRest)
{
    struct Case {
        int32_t index;
        bool error;
    } cases[] = {{0, false}, {31999, false}, {-1, true}, {32000, true}, {INT32_MIN, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        World w;
        w.load(".code check\n push.i " + std::to_string(c.index) +
               "\n break -1\n conv.i.v\n ret.v\n");
        g_errors_trapped = 1;
        g_error_happened = 0;
        ScriptValue r = w.run("check");
        g_errors_trapped = 0;
        EXPECT_EQ(g_error_happened, c.error ? 1 : 0);
        if (!c.error) {
            EXPECT_EQ(real_of(r), double(c.index)) << "the stack is unchanged";
        }
        value_clear(&r);
        g_error_happened = 0;
    }
}

}  // namespace
