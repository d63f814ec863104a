// tests/games/diagnostics_crash_game_test.cpp: a native fault under the batch option prints the
// script call stack and ends the process with status 1; without the option the signal ends it.
// The faults are real ones of the C library, called as native functions from a script: strlen
// of the address 1 (SIGSEGV) and abort (SIGABRT).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"

namespace {

std::string push_real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string push_text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }

// The create event calls the script "faulty", whose code defines the C library's function and
// calls it (strlen with one text argument given a pointer, or abort without arguments).
std::string game(bool segv)
{
    const std::string define =
        segv ? push_real(1) + push_real(1) + push_real(2) + push_real(0) + push_text("strlen") + push_text("libc.so.6") +
                   "call.i native_define 6\n"
             : push_real(0) + push_real(2) + push_real(0) + push_text("abort") + push_text("libc.so.6") +
                   "call.i native_define 5\n";
    const std::string call = segv ? push_real(1) + "call.i ptr 1\npush.v global.f\ncall.i native_call 2\n"
                                  : "push.v global.f\ncall.i native_call 1\n";
    return "header name=crash\nfunction debug_message\nfunction game_end\nfunction native_define\nfunction native_call\n"
           "function ptr\nfunction faulty\nasm\n.global f\n.code faulty_code\n" + define + "pop.v.v global.f\n" +
           listing::say("calling") + call + "discard.v\n" + listing::say("survived") + "exit.i\n"
           ".code create\ncall.i faulty 0\ndiscard.v\ncall.i game_end 0\ndiscard.v\nexit.i\nend\n"
           "script faulty faulty_code\nobject o\nevent create 0 create\nroom only\ninstance 0 0 o\n";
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
            if (script == lines.size() && lines[i].find("faulty_code") == 0) script = i;
            if (script < i && caller == lines.size() && lines[i].find("create") == 0) caller = i;
        }
        EXPECT_LT(script, lines.size()) << r.describe();
        EXPECT_LT(caller, lines.size()) << r.describe();
        EXPECT_TRUE(has_line(r, "Running code: faulty_code")) << r.describe();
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
