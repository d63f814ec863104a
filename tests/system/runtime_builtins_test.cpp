// tests/system/runtime_builtins_test.cpp: the runtime family's own members: events through the
// world's table, alarms, the game speed, the options query and the process priority.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/data_file.h"
#include "system/runtime_builtins.h"
#include "io/ini_file.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/world_services.h"
#include "tests/input/builtin_call.h"

using namespace input_test;

namespace {

// Calls the runtime built-ins by name while the world behind them is replaced by fakes that record
// or answer. Both hook tables are copied whole before a test and put back afterwards, so a test
// may overwrite single entries freely. Options are read from a small ini text put in place of the
// real one. The priority tests change the nice value only in child processes, because an ordinary
// process cannot take such a change back.
struct RuntimeTest : testing::Test {
    void SetUp() override
    {
        saved = g_runtime_world_hooks;
        saved_services = g_world_services;
        builtins_free();
        runtime_event_builtins_register();
        runtime_alarm_builtins_register();
        runtime_speed_options_register();
        runtime_priority_caption_register();
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        g_runtime_world_hooks = saved;
        g_world_services = saved_services;
        builtins_free();
        g_errors_trapped = 0;
        g_error_happened = 0;
    }
    RuntimeWorldHooks saved;
    WorldServices saved_services;
};

// The fakes capture nothing, so the calls they receive and the frame rate they serve are kept at
// namespace scope.
std::vector<std::vector<int32_t>> g_performed;
double g_rate = 0;

TEST_F(RuntimeTest, EventsGoToTheWorld)
{
    g_performed.clear();
    // Mechanism test: the world's event calls and frame rate are fakes that record what the builtins ask for.
    g_world_services.event_perform = [](Instance*, ScriptObject*, int32_t type, int32_t number) {
        g_performed.push_back({type, number});
        return true;
    };
    g_runtime_world_hooks.event_perform_object = [](Instance*, ScriptObject*, int32_t object, int32_t type, int32_t number) {
        g_performed.push_back({object, type, number});
        return true;
    };
    call("event_user", {real(3)});
    call("event_perform", {real(2), real(5)});
    call("event_perform_object", {real(4), real(1), real(0)});
    // User event 3 arrives as type 7 with number 10 + 3 = 13. The object form puts the object in
    // front, which makes its record three long, and the comparison also fixes the order of the
    // calls.
    const std::vector<std::vector<int32_t>> want = {{7, 13}, {2, 5}, {4, 1, 0}};
    EXPECT_EQ(g_performed, want);
}

TEST_F(RuntimeTest, GameSpeedAndAlarms)
{
    g_rate = 30;
    g_world_services.frame_rate = []() { return g_rate; };
    g_world_services.frame_rate_set = [](double r) { g_rate = r; };
    struct Step {
        double value;
        int unit;
        double rate_after;
    };
    // Unit 0 is frames per second and unit 1 is microseconds per frame, so 50000 gives 1000000 /
    // 50000 = 20. An unknown unit or a negative speed leaves the rate alone, and 0 microseconds
    // gives 0. The steps build on each other: the second and third expect 60 because the first one
    // set it.
    const Step steps[] = {{60, 0, 60}, {30, 2, 60}, {-5, 0, 60}, {50000, 1, 20}, {0, 1, 0}, {25, 0, 25}};
    for (const Step& s : steps) {
        call("game_speed_set", {real(s.value), real(s.unit)});
        EXPECT_EQ(g_rate, s.rate_after) << s.value << " " << s.unit;
    }
    g_rate = 60;
    EXPECT_EQ(call_real("game_speed_get", {real(0)}), 60);
    // Reading in microseconds turns the rate round again, so 60 frames per second is about
    // 16666.67.
    EXPECT_DOUBLE_EQ(call_real("game_speed_get", {real(1)}), 1000000.0 / 60);
    g_rate = 0;
    EXPECT_EQ(call_real("game_speed_get", {real(0)}), 0);
    // Without an instance (or outside 0..11) an alarm reads -1 and setting it does nothing.
    EXPECT_EQ(call_real("alarm_get", {real(12)}), -1);
    EXPECT_EQ(call_real("alarm_get", {real(0)}), -1);
}

TEST_F(RuntimeTest, OptionsRead)
{
    IniFile* saved_ini = g_options_ini;
    IniFile* ini = ini_parse_text("[Graphics]\nscale=2\n[Empty]\n");
    g_options_ini = ini;
    struct Case {
        std::vector<std::string> args;
        const char* want;
        bool error;
    };
    // Section and key names match without regard to case. A missing key in a known section gives
    // the default without an error, while an unknown section or a missing argument raises one and
    // answers an empty text.
    const Case cases[] = {
        {{"Graphics", "scale"}, "2", false},
        {{"graphics", "SCALE"}, "2", false},
        {{"Graphics", "missing"}, OPTIONS_READ_DEFAULT, false},
        {{"Nowhere", "scale"}, "", true},
        {{"Graphics"}, "", true},
    };
    for (const Case& c : cases) {
        g_error_happened = 0;
        std::vector<ScriptValue> args;
        for (const std::string& a : c.args) args.push_back(text(a));
        EXPECT_EQ(call_text("options_read", args), c.want) << c.args[0];
        EXPECT_EQ(g_error_happened != 0, c.error) << c.args[0];
    }
    g_options_ini = nullptr;
    EXPECT_EQ(call_text("options_read", {text("Graphics"), text("scale")}), "");
    EXPECT_EQ(g_error_happened, 1);
    // The global goes back to its old file before this one is closed, so it never points at a
    // closed ini.
    g_options_ini = saved_ini;
    ini_close(ini);
}

// Runs the priority built-in in a child (a nice value cannot be lowered again without the
// capability); answers the child's nice value afterwards, as python's os.getpriority reads it.
int nice_after(int level)
{
    int pipe_fds[2];
    // A nice value lies between -20 and 19, so -1000 cannot be mistaken for one and marks a failed
    // pipe or read.
    if (pipe(pipe_fds) != 0) return -1000;
    const pid_t pid = fork();
    if (pid == 0) {
        call("process_priority_set", {real(level)});
        errno = 0;
        const int n = getpriority(PRIO_PROCESS, 0);
        // The child leaves through _exit, so it neither returns into the test runner nor runs the
        // exit handlers inherited from the parent.
        if (write(pipe_fds[1], &n, sizeof n) != sizeof n) _exit(2);
        _exit(0);
    }
    // The parent has to give up its own write end. Otherwise a child that died without writing
    // would leave the read below waiting forever.
    close(pipe_fds[1]);
    int n = -1000;
    if (read(pipe_fds[0], &n, sizeof n) != sizeof n) n = -1000;
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    return n;
}

TEST_F(RuntimeTest, PriorityBecomesNiceValues)
{
    const int base = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(nice_after(-3), PRIORITY_NICE_IDLE);
    // A level outside the known range counts as normal when it is too high, and as idle when too
    // low in the check above. Lowering a nice value needs privilege, so a run started above normal
    // stays where it is unless it runs as root.
    EXPECT_EQ(nice_after(7), base <= PRIORITY_NICE_NORMAL || geteuid() == 0 ? PRIORITY_NICE_NORMAL : base);
}

// Run by RaiseWithoutTheCapabilityIsLogged without the capability to raise priorities.
TEST_F(RuntimeTest, RaiseRefusedChild)
{
    // In an ordinary run this case skips itself, because the refusal can only be seen after the
    // capability has been dropped.
    if (!std::getenv("RUNTIME_PRIORITY_CHILD")) GTEST_SKIP() << "run by RaiseWithoutTheCapabilityIsLogged";
    const int before = getpriority(PRIO_PROCESS, 0);
    LogCapture log(g_log_debug);
    call("process_priority_set", {real(3)});
    call("process_priority_set", {real(2)});
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
    // The whole log is compared, so the two calls together may leave this one line and no other.
    EXPECT_EQ(log.text(), "The process priority could not be changed (nice -20): not permitted\n");
}

TEST_F(RuntimeTest, RaiseWithoutTheCapabilityIsLogged)
{
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    char self[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the size one short of it make sure that
    // the path ends.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The child runs the one case it names: the GoogleTest shard this process may be running in
    // is not passed on to it.
    const std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") +
                                "RUNTIME_PRIORITY_CHILD=1 /usr/bin/setpriv --bounding-set -sys_nice " +
                                "--inh-caps -sys_nice " + self + " --gtest_filter=RuntimeTest.RaiseRefusedChild 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) out.append(buffer, n);
    EXPECT_EQ(pclose(child), 0) << out;
    // A skipped case also ends with status 0, so the exit code alone proves too little. The
    // summary line must say that one test really passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
