// tests/support/test_main.cpp: the entry of every test executable: headless
// defaults for SDL, sanitizer options, the hook tables, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

// Read by the sanitizer runtimes before main; the environment still wins.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:allow_user_segv_handler=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// The system D-Bus library keeps a buffer for the life of the process once SDL's X11 video has
// started (the tests that run under a real X server): not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// The cases of an executable share one process, as the passes of a game share the player's: each
// case ends as a pass does, the run words (run flag, quit seen, ...) and the error state going
// back to where the player's next pass starts from.
class PassEnd : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { run_state_init(); }
};

}  // namespace

int main(int argc, char** argv)
{
    // Tests never open a real window or sound device unless told to.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Mesa's software renderer draws on the calling thread: its worker threads, still winding
    // down at exit, crash LeakSanitizer's stop-the-world tracer in the player processes that
    // tests start (they inherit this environment).
    setenv("LP_NUM_THREADS", "0", 0);
    // Mesa's shader disk cache writes from a thread of its own: with it on, LeakSanitizer's
    // stop-the-world tracer crashed at exit in test processes that made GL contexts.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    mkdir(PLAYER_TEST_RUNTIME_DIR, 0700);
    setenv("XDG_RUNTIME_DIR", PLAYER_TEST_RUNTIME_DIR, 0);
    setenv("PLAYER_SOURCE_DIR", PLAYER_TEST_SOURCE_DIR, 0);
    setenv("PLAYER_BINARY_DIR", PLAYER_TEST_BINARY_DIR, 0);
    // The lower folders reach the higher ones through hook tables, filled as the program's own
    // entry fills them.
    hooks_install();
    // The cases of an executable share its process, and one may leave a worker thread behind (a
    // stream, the mixer): a death test re-runs the executable for its child instead of forking a
    // process that has threads. The command line still wins.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PassEnd);
    return RUN_ALL_TESTS();
}
