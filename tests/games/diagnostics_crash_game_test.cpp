// tests/games/diagnostics_crash_game_test.cpp: a native fault under the batch option prints the
// script call stack and ends the process with status 1; without the option the signal ends it.
// The faults are real ones of the C library, called as native functions from a script: strlen
// of the address 1 (SIGSEGV) and abort (SIGABRT).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// The create event calls the script "faulty", which defines the C library's function and calls it
// (strlen with one text argument given a pointer, or abort without arguments).
std::string game(bool segv)
{
    const std::string define = segv ? "global.f = native_define('libc.so.6', 'strlen', 0, 2, 1, 1);\n"
                                    : "global.f = native_define('libc.so.6', 'abort', 0, 2, 0);\n";
    const std::string call = segv ? "native_call(global.f, ptr(1));\n" : "native_call(global.f);\n";
    return game_listing::GameText("name=crash")
        .script("faulty", 0, define + "debug_message('calling');\n" + call + "debug_message('survived');\n")
        .code("create", "faulty(); game_end();")
        .lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n")
        .text();
}

bool has_line(const GameResult& r, const std::string& part)
{
    for (const std::string& line : r.lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(DiagnosticsCrashGame, ANativeFaultUnderTheBatchOptionPrintsTheCallStackAndExitsWithStatusOne)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Case {
        bool segv;
        const char* name;
    };
    for (const Case& c : {Case{true, "SIGSEGV"}, Case{false, "SIGABRT"}}) {
        SCOPED_TRACE(c.name);
        GameOptions options;
        options.args = {"-batch"};
        // The sanitizers of the test build leave these signals to the program's own handlers.
        options.env = {{"ASAN_OPTIONS", "allow_user_segv_handler=1:handle_abort=0:detect_leaks=0"}};
        const GameResult r = game_play(std::string("crash_") + c.name, game(c.segv), options);
        EXPECT_EQ(r.signal, 0) << r.describe();
        EXPECT_EQ(r.exit_code, 1) << r.describe();
        EXPECT_TRUE(has_line(r, "calling")) << r.describe();
        EXPECT_FALSE(has_line(r, "survived")) << r.describe();
        EXPECT_TRUE(has_line(r, "The program stopped on a native fault.")) << r.describe();
        // The call stack names the script's code, then the event code that called it.
        std::vector<std::string> lines = r.lines();
        size_t script = lines.size(), caller = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (script == lines.size() && lines[i].find("faulty") == 0) script = i;
            if (script < i && caller == lines.size() && lines[i].find("create") == 0) caller = i;
        }
        EXPECT_LT(script, lines.size()) << r.describe();
        EXPECT_LT(caller, lines.size()) << r.describe();
        EXPECT_TRUE(has_line(r, "Running code: faulty")) << r.describe();
        EXPECT_TRUE(has_line(r, std::string("native fault ") + c.name)) << r.describe();
    }
    // Without the option the fault is the signal's: the process ends by it.
    GameOptions plain;
    plain.env = {{"ASAN_OPTIONS", "handle_abort=0:detect_leaks=0"}};
    const GameResult r = game_play("crash_plain", game(false), plain);
    EXPECT_EQ(r.signal, SIGABRT) << r.describe();
    EXPECT_FALSE(has_line(r, "The program stopped on a native fault.")) << r.describe();
}

}  // namespace
