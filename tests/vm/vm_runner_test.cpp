// tests/vm/vm_runner_test.cpp: one code run for many selves in turn inside one interpreter entry:
// each run sees its own self and fresh locals, the caller's `advance` follows every run (with the
// run's context unlinked unless it only finds the next self), a run that ends in an error gives
// way to a fresh run for the next, and each run is begun and ended as a single run of the code is
// (its profiler sample; none while game code is switched off).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/profiler_samples.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "tests/vm/vm_test_util.h"

using vmtest::real;
using vmtest::World;

namespace {

// The selves of a run_each: a list walked in order; every end of a run records what it saw, and
// `switch_off_after` ends switch game code off after that many ends. Asked with the run's context
// still linked, the list answers LATER unless `quick`, when it gives the next self there and then
// (and LATER at its end, as the last end must come unlinked).
struct ListSelves : VmRunSelves {
    std::vector<Instance*> list;
    size_t at = 1;  // the first is given to vm_runner_run_each itself
    bool quick = false;
    int ended_count = 0;
    int in_run_ends = 0;  // ends made with the context linked, each seeing it linked
    std::vector<int> errors;  // g_error_happened at each end
    bool linked_at_an_end = false;
    int switch_off_after = -1;
};

VmAdvance list_advance(VmRunSelves& selves, ScriptObject*& self, ScriptObject*& other, bool in_run)
{
    auto& s = static_cast<ListSelves&>(selves);
    if (in_run && (!s.quick || s.at >= s.list.size())) return VmAdvance::LATER;
    ++s.ended_count;
    s.errors.push_back(g_error_happened);
    if (in_run) s.in_run_ends += g_running_context ? 1 : 1000;
    else if (g_running_context) s.linked_at_an_end = true;
    if (s.ended_count == s.switch_off_after) g_code_enabled = false;
    if (s.at >= s.list.size()) return VmAdvance::END;
    self = other = s.list[s.at++];
    return VmAdvance::NEXT;
}

// `first` > 0 sets the local t; every run then stores t into self.out and self.a * self.b into
// self.y. A run whose `first` is 0 reads t unset: the error stops that run alone.
const char* const EACH = R"(
.instvar first out a b y
.code each
.local t
    push.v self.first
    push.d 0
    cmp.d.v gt
    bf skip
    push.v self.first
    pop.v.v local.t
skip:
    pushloc.v local.t
    pop.v.v self.out
    push.v self.a
    push.v self.b
    mul.v.v
    pop.v.v self.y
)";

// Both ways of asking the selves (unlinked only, or first with the context linked) give the same
// runs; runs 1, 2 and 4 end cleanly with a next self, so a quick list ends those three linked.
TEST(VmRunner, RunsOfOneCodeEachSeeTheirOwnSelfAndFreshLocalsAndAnErrorStopsOnlyItsRun)
{
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick" : "unlinked");
        World w;
        w.load(EACH);
        CodeObject* code = w.code("each");
        ASSERT_NE(code, nullptr);
        // first: 1, 2, 0 (reads t unset), 4, 0, 6; the variables hold numbers.
        const double firsts[] = {1, 2, 0, 4, 0, 6};
        ListSelves s;
        s.advance = list_advance;
        s.quick = quick;
        for (int n = 0; n < 6; ++n) {
            Instance* i = w.instance(100001 + n, 0);
            for (const char* name : {"first", "out", "a", "b", "y"}) {
                ScriptValue v = real(std::string(name) == "first" ? firsts[n] : std::string(name) == "a" ? n + 1 : 2);
                variable_set_by_id(i, VARIABLE_ID_USER_BASE + w.instance_slot(name), ARRAY_INDEX_NONE, &v);
            }
            s.list.push_back(i);
        }
        g_errors_trapped = 1;
        VmRunner runner;
        ASSERT_TRUE(vm_runner_begin(runner, code));
        vm_runner_run_each(runner, s.list[0], s.list[0], s);
        vm_runner_end(runner);
        g_errors_trapped = 0;
        g_error_happened = 0;

        EXPECT_EQ(s.ended_count, 6);
        EXPECT_EQ(s.errors, (std::vector<int>{0, 0, 1, 0, 1, 0}));
        EXPECT_FALSE(s.linked_at_an_end);
        EXPECT_EQ(s.in_run_ends, quick ? 3 : 0);
        EXPECT_EQ(g_running_context, nullptr);
        for (int n = 0; n < 6; ++n) {
            ScriptValue out = w.variable(s.list[n], "out"), y = w.variable(s.list[n], "y");
            // A run stopped by the error stored nothing; the others their own t and a * b.
            EXPECT_EQ(value_as_real(&out), firsts[n] > 0 ? firsts[n] : 2.0) << n;
            EXPECT_EQ(value_as_real(&y), firsts[n] > 0 ? (n + 1) * 2.0 : 2.0) << n;
            value_clear(&out);
            value_clear(&y);
        }
    }
}

// The same code for three selves, counting the runs through a variable: each run holds one profiler
// sample of the code, ended before the caller's end; game code switched off by an end leaves the
// later selves ended without a run.
TEST(VmRunner, EachRunHoldsItsOwnSampleAndNoneRunsOnceGameCodeIsSwitchedOff)
{
    World w;
    w.load(R"(
.instvar runs
.code count
    push.d 1
    pop.v.d self.runs
)");
    CodeObject* code = w.code("count");
    ASSERT_NE(code, nullptr);
    static std::vector<std::string> calls;
    struct Case {
        int switch_off_after;
        int runs;
    } const cases[] = {{-1, 3}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        calls.clear();
        ListSelves s;
        s.advance = [](VmRunSelves& selves, ScriptObject*& self, ScriptObject*& other, bool in_run) {
            const VmAdvance a = list_advance(selves, self, other, in_run);
            if (a != VmAdvance::LATER) calls.push_back("ended");
            return a;
        };
        s.switch_off_after = c.switch_off_after;
        for (int n = 0; n < 3; ++n) {
            Instance* i = w.instance(100001 + n, 0);
            ScriptValue zero = real(0);
            variable_set_by_id(i, VARIABLE_ID_USER_BASE + w.instance_slot("runs"), ARRAY_INDEX_NONE, &zero);
            s.list.push_back(i);
        }
        const ProfilerSampleHooks saved = g_profiler_samples;
        g_profiler_samples.begin = [](int kind, int id) { calls.push_back("begin " + std::to_string(kind) + ":" + std::to_string(id)); };
        g_profiler_samples.end = [] { calls.push_back("end"); };
        g_profiler_samples.on = true;
        VmRunner runner;
        ASSERT_TRUE(vm_runner_begin(runner, code));
        vm_runner_run_each(runner, s.list[0], s.list[0], s);
        vm_runner_end(runner);
        g_profiler_samples = saved;
        g_code_enabled = true;

        EXPECT_EQ(s.ended_count, 3) << c.switch_off_after;
        std::vector<std::string> want;
        const std::string begin = "begin " + std::to_string(PROFILE_KIND_CODE) + ":" + std::to_string(code->index);
        for (int n = 0; n < 3; ++n) {
            if (n < c.runs) want.insert(want.end(), {begin, "end"});
            want.push_back("ended");
        }
        EXPECT_EQ(calls, want) << c.switch_off_after;
        for (int n = 0; n < 3; ++n) {
            ScriptValue runs = w.variable(s.list[size_t(n)], "runs");
            EXPECT_EQ(value_as_real(&runs), n < c.runs ? 1.0 : 0.0)
                << c.switch_off_after << " " << n;
            value_clear(&runs);
        }
    }
}

}  // namespace
