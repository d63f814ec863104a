// tests/system/os_stubs_test.cpp: the warning, retired, stub and unsupported built-ins: what each
// answers, what it writes and which argument faults it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/os_event_queue.h"
#include "system/os_stubs.h"
#include "io/async_request.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "tests/input/builtin_call.h"

using namespace input_test;

namespace {

// Registers the 72 stub rows and 18 warning rows under their own names and calls them through the
// registry, as a script would. The first test walks a table of calls and holds each to its answer,
// its error flag and its debug text. The second empties the registry again and uses the group
// registration functions, because it checks entry positions and counts. Errors are trapped so that
// a fault is left in g_error_happened, which is cleared before each table row. The registry, the
// error flags and the event queue switch are global and are reset after each test.
struct StubsTest : testing::Test {
    void SetUp() override
    {
        builtins_free();
        for (int n = 1; n <= 72; ++n) {
            const BuiltinRow r = os_stub_row(n);
            builtin_register(r.name, r.function, r.argc);
        }
        for (int n = 1; n <= 18; ++n) {
            const BuiltinRow r = os_warn_row(n);
            builtin_register(r.name, r.function, r.argc);
        }
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        builtins_free();
        g_errors_trapped = 0;
        g_error_happened = 0;
        os_event_queue_enable(true);
    }
};

// The search goes on one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". The messages must be non-empty.
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(StubsTest, StubAndWarnerRows)
{
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        const char* result;     // the answer's text form: a number, or "'text'"
        bool error;             // a runtime error is raised
        const char* debug;      // text expected on the debug log ("" none)
    };
    // Case keeps bare character pointers, so this text needs a variable that outlives the table. A
    // temporary string would be gone before its row is run.
    const std::string own17 = "os_warn_17: expects one text\n";
    std::vector<Case> cases;
    // The first rows take no arguments and show the three plain answers: 0, -1 and an empty text.
    cases.push_back({"os_stub_01", {}, "0", false, ""});
    cases.push_back({"os_stub_46", {}, "-1", false, ""});
    cases.push_back({"os_stub_60", {}, "''", false, ""});
    cases.push_back({"os_stub_72", {}, "''", false, ""});
    cases.push_back({"os_stub_21", {real(1)}, "'unavailable'", false, ""});
    // Stub 23 takes 4 but not 5, and a call without the argument passes as well. The pairs of rows
    // here sit on both sides of such a limit.
    cases.push_back({"os_stub_23", {real(4)}, "0", false, ""});
    cases.push_back({"os_stub_23", {real(5)}, "", true, ""});
    cases.push_back({"os_stub_23", {}, "0", false, ""});
    cases.push_back({"os_stub_28", {real(-1)}, "", true, ""});
    cases.push_back({"os_stub_30", {real(1), real(2), real(3)}, "0", false, ""});
    cases.push_back({"os_stub_30", {real(1), real(2), real(9)}, "", true, ""});
    cases.push_back({"os_stub_08", {real(1), text("x")}, "0", false, ""});
    cases.push_back({"os_stub_68", {text("not a number")}, "", true, ""});  // the int reader's own error
    cases.push_back({"os_stub_03", {text("a"), real(1.5)}, "0", false, ""});
    // A missing or wrongly typed argument raises an error, yet the answer is still 0. The rows
    // with an empty result are different: there only the error is checked.
    cases.push_back({"os_stub_03", {text("a")}, "0", true, ""});
    cases.push_back({"os_stub_04", {real(1), real(1)}, "0", true, ""});
    cases.push_back({"os_stub_05", {text("a"), text("b")}, "0", true, ""});
    cases.push_back({"os_stub_19", {text("a"), real(2)}, "0", false, ""});
    cases.push_back({"os_stub_19", {real(1), real(2)}, "0", true, ""});
    // A file that cannot be found is no runtime error for stub 18, only a line in the debug log.
    cases.push_back({"os_stub_18", {text("no_such_file.txt"), text("x")}, "0", false, "does not exist"});
    cases.push_back({"os_stub_20", {}, "0", false, ""});
    cases.push_back({"os_stub_70", {text("event"), text("k"), real(1), text("ignored")}, "0", false, ""});
    cases.push_back({"os_warn_02", {}, "0", false, OS_WARN_COMMON_TEXT});
    cases.push_back({"os_warn_03", {text("t")}, "0", false, OS_WARN_COMMON_TEXT});
    // Given a number in place of its text, warner 03 writes its own message and not the common
    // one, and raises nothing. Warner 17 does the same below but raises an error as well.
    cases.push_back({"os_warn_03", {real(1)}, "0", false, "os_warn_03: expects one text\n"});
    cases.push_back({"os_warn_13", {real(1)}, "0", false, OS_WARN_COMMON_TEXT});
    cases.push_back({"os_warn_17", {text("a"), real(1), text("b")}, "0", false, OS_WARN_COMMON_TEXT});
    cases.push_back({"os_warn_17", {real(1)}, "0", true, own17.c_str()});
    // The request stubs answer the running request id counter: the rows see it at 0, set by hand
    // here and put back at the end.
    const int32_t counter = g_async_node_counter;
    g_async_node_counter = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_error_happened = 0;
        // The capture is made anew for every row, so its text holds only what this one call wrote.
        LogCapture log(g_log_debug);
        ScriptValue r = call(c.name, std::move(c.args));
        EXPECT_EQ(g_error_happened != 0, c.error);
        std::string got;
        if (value_kind(&r) == VALUE_STRING) got = "'" + std::string(r.text && r.text->text ? r.text->text : "") + "'";
        else if (value_kind(&r) == VALUE_REAL) got = r.real == int(r.real) ? std::to_string(int(r.real)) : "?";
        value_release(&r);
        // An empty result means that the answer is not checked. An empty text answer is written as
        // two quotes, so it still is.
        if (*c.result) {
            EXPECT_EQ(got, c.result);
        }
        // An empty debug text is a real demand, unlike an empty result: the call must leave the
        // log silent.
        if (*c.debug) {
            EXPECT_NE(log.text().find(c.debug), std::string::npos) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
    }
    // They leave the counter as it was.
    g_async_node_counter = 41;
    for (const char* name : {"os_stub_19", "os_stub_20"}) {
        SCOPED_TRACE(name);
        // Stub 19 gets a text as its second argument here, where the table gave it a number. Both
        // forms must answer the counter, and 41 tells that apart from a fixed 0.
        ScriptValue r = std::string(name) == "os_stub_19" ? call(name, {text("a"), text("b")}) : call(name, {});
        EXPECT_EQ(value_kind(&r), VALUE_REAL);
        EXPECT_EQ(r.real, 41);
        value_release(&r);
    }
    EXPECT_EQ(g_async_node_counter, 41);
    g_async_node_counter = counter;
    // Stub 70 with a pair whose value is a text shows the (non-fatal) error message.
    g_error_shown = 0;
    // The table calls this stub with a number as the pair's value and expects silence. Here the
    // value is a text, which is what brings up the message.
    call("os_stub_70", {text("event"), text("k"), text("v")});
    EXPECT_EQ(g_error_shown, 1);
    // The error-channel warner writes to the error log, every call.
    LogCapture errors(g_log_error);
    call("os_warn_01", {text("x")});
    call("os_warn_01", {text("x")});
    EXPECT_EQ(count_of(errors.text(), OS_WARN_01_TEXT), 2);
}

TEST_F(StubsTest, WarningsRetiredAndUnsupportedGroups)
{
    // The rows from SetUp would shift the positions and counts checked below, so the registry
    // starts empty here.
    builtins_free();
    {
        LogCapture info(g_log_info);
        builtins_register_stubs();
        builtins_register_warning_stubs();
        builtins_register_warning_stubs_15();
        // Comparing the whole text shows that the notice is written exactly once, although three
        // groups are registered.
        EXPECT_EQ(info.text(), RETIRED_NOTICE_TEXT);
    }
    EXPECT_EQ(g_builtins.count, 6 + 56 + 15);
    int32_t per_count[10] = {};
    // An argument count of -1 is possible, so every count is stored one place higher and index 0
    // stands for -1. The first six entries are left out, which leaves 56 + 15 = 71, the sum of the
    // wanted numbers.
    for (int i = 6; i < g_builtins.count; ++i) ++per_count[g_builtins.entries[i].argc + 1];
    const int32_t want[10] = {0, 5 + 6 + 4, 14 + 13 + 6, 4 + 2 + 4, 6, 3, 0, 1, 1, 2};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(per_count[c], want[c]) << "count " << c - 1;
    {
        LogCapture debug(g_log_debug);
        LogCapture errors(g_log_error);
        // Every warner is called twice, so one that spoke up only the first time would be counted
        // once and fail.
        for (int i = 0; i < 2; ++i) {
            call("warn_debug_a_01");
            call("warn_debug_b_21", {real(1), real(2), real(3), real(4), real(5), real(6), real(7), real(8)});
            call("warn_error_channel_15", {real(1), real(2)});
            call("retired_warn", {real(1), real(2), real(3), real(4)});
        }
        EXPECT_EQ(count_of(debug.text(), WARN_DEBUG_A_TEXT), 2);
        EXPECT_EQ(count_of(debug.text(), WARN_DEBUG_B_TEXT), 2);
        EXPECT_EQ(count_of(debug.text(), RETIRED_WARN_TEXT), 2);
        EXPECT_EQ(count_of(errors.text(), WARN_ERROR_CHANNEL_TEXT), 2);
    }
    for (const char* r : {"retired_a", "retired_b", "retired_c", "retired_d", "retired_e"})
        EXPECT_EQ(call_real(r, {text("anything")}), -1) << r;

    // Every unsupported name answers -1 and writes nothing, whatever it is given.
    int32_t counts[10] = {};
    LogCapture debug(g_log_debug);
    LogCapture errors(g_log_error);
    for (int i = 0; i < OS_UNSUPPORTED_TOTAL; ++i) {
        char name[64];
        int32_t argc = 0;
        os_unsupported_name(i, name, sizeof name, &argc);
        ++counts[argc + 1];
        builtin_register(name, builtin_os_unsupported, argc);
        EXPECT_EQ(call_real(name, {text("x"), real(3)}), -1) << name;
    }
    // The names give their own argument counts, and the tally by count must agree with the
    // published table, again with index 0 for -1.
    for (int c = 0; c < 10; ++c) EXPECT_EQ(counts[c], OS_UNSUPPORTED_COUNTS[c]);
    EXPECT_EQ(debug.text() + errors.text(), "");
}

}  // namespace
