// tests/support/test_main.cpp: the entry of every test executable: headless
// defaults for SDL, sanitizer options, the hook tables, then GoogleTest.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

#include "tests/support/hook_tables.inc"

#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

// LeakSanitizer scans, as roots, the dynamic thread-local blocks it saw handed out. This runtime
// guesses a block's bounds from the 16 bytes in front of it when the block starts 16 bytes into a
// page; a block the allocator placed there (the GL driver's, in a process that made a context)
// gives garbage bounds, and the leak check's tracer crashes at exit. Whether it happens depends on
// the memory layout (a longer path in the environment can bring it on), so the blocks are not
// recorded: the driver's blocks hold no pointer to ours that nothing else holds.
#define NO_DYNAMIC_TLS_SCAN "intercept_tls_get_addr=0"

// Read by the sanitizer runtimes before main; the environment still wins.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:allow_user_segv_handler=1:" NO_DYNAMIC_TLS_SCAN; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// The system D-Bus library keeps a buffer for the life of the process once SDL's X11 video has
// started (the tests that run under a real X server): not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Every hook table (and test seam) with its bytes as start-up left them. A case that replaces one
// for its mechanism and leaves it changed would silently break the later cases of the process that
// run game code (the order is shuffled and sharded), so each case's end compares them all. The
// parts that the built-ins' registration and the standard objects' set-up fill are left out: the
// player fills them again for every game it loads, and so does every case that loads one.
struct HookTableState {
    const char* name;
    unsigned char* table;
    std::size_t size;
    std::vector<unsigned char> start;
    std::vector<bool> registered;  // per byte: filled again for each loaded game
};

std::vector<HookTableState>& hook_table_states()
{
    static std::vector<HookTableState> states;
    return states;
}

HookTableState* hook_table_state(const char* name)
{
    for (HookTableState& state : hook_table_states())
        if (std::strcmp(state.name, name) == 0) return &state;
    return nullptr;
}

void hook_table_registered(const char* name, std::size_t offset, std::size_t size)
{
    HookTableState* state = hook_table_state(name);
    for (std::size_t i = offset; state && i < offset + size && i < state->size; ++i)
        state->registered[i] = true;
}

void hook_tables_snapshot()
{
    // Plain data only: comparing and putting back the bytes is then comparing and putting back
    // the table.
#define HOOK_TABLE_SNAPSHOT(name)                                                                   \
    static_assert(std::is_trivially_copyable_v<std::remove_all_extents_t<decltype(name)>>, #name); \
    hook_table_states().push_back({#name, reinterpret_cast<unsigned char*>(&name), sizeof(name),   \
                                   {reinterpret_cast<const unsigned char*>(&name),                  \
                                    reinterpret_cast<const unsigned char*>(&name) + sizeof(name)},  \
                                   std::vector<bool>(sizeof(name), false)});
    HOOK_TABLES(HOOK_TABLE_SNAPSHOT)
#undef HOOK_TABLE_SNAPSHOT
#define HOOK_TABLE_REGISTERED(name) hook_table_registered(#name, 0, sizeof(name));
    HOOK_TABLES_REGISTERED(HOOK_TABLE_REGISTERED)
#undef HOOK_TABLE_REGISTERED
#define HOOK_FIELD_REGISTERED(name, field) \
    hook_table_registered(#name, offsetof(decltype(name), field), sizeof(name.field));
    HOOK_FIELDS_REGISTERED(HOOK_FIELD_REGISTERED)
#undef HOOK_FIELD_REGISTERED
}

// Fails the case for each table it left changed, naming it, then puts the table back as start-up
// filled it so that one case's fault does not spread to the cases after it.
void hook_tables_check()
{
    for (HookTableState& state : hook_table_states()) {
        bool changed = false;
        for (std::size_t i = 0; i < state.size; ++i) {
            if (state.registered[i] || state.table[i] == state.start[i]) continue;
            changed = true;
            state.table[i] = state.start[i];
        }
        if (changed) ADD_FAILURE() << "the case left hook table " << state.name << " changed";
    }
}

// The cases of an executable share one process, as the passes of a game share the player's: each
// case ends as a pass does, the run words (run flag, quit seen, ...) and the error state going
// back to where the player's next pass starts from. End events reach this listener before the
// default printer, and a failure raised here belongs to the case that just ended.
class PassEnd : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        hook_tables_check();
        run_state_init();
    }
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
    // The player processes tests start take the same sanitizer setting (see NO_DYNAMIC_TLS_SCAN).
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (!asan || !std::strstr(asan, "intercept_tls_get_addr"))
        setenv("ASAN_OPTIONS", (asan && *asan ? std::string(asan) + ":" : std::string()).append(NO_DYNAMIC_TLS_SCAN).c_str(), 1);
    mkdir(PLAYER_TEST_RUNTIME_DIR, 0700);
    setenv("XDG_RUNTIME_DIR", PLAYER_TEST_RUNTIME_DIR, 0);
    setenv("PLAYER_SOURCE_DIR", PLAYER_TEST_SOURCE_DIR, 0);
    setenv("PLAYER_BINARY_DIR", PLAYER_TEST_BINARY_DIR, 0);
    // The lower folders reach the higher ones through hook tables, filled as the program's own
    // entry fills them.
    hooks_install();
    hook_tables_snapshot();
    // The cases of an executable share its process, and one may leave a worker thread behind (a
    // stream, the mixer): a death test re-runs the executable for its child instead of forking a
    // process that has threads. The command line still wins.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PassEnd);
    return RUN_ALL_TESTS();
}
