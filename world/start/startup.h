// world/start/startup.h: start-up, the loading sequence, shut-down and the relaunch with another game file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern uint8_t g_run_flag;          // 1 while the main loop runs
extern bool g_startup_failed;       // start-up ended with a load error: no game-end code runs
extern int64_t g_start_time;        // calendar time recorded by game_startup
extern int32_t g_load_error_count;  // load errors counted by the loader
extern std::string g_load_error_last;

// A request of the game to run another game file (the game-change built-in).
struct GameChangeRequest {
    bool requested = false;
    std::string file;
    std::string parameter;  // optional; empty when none
};
extern GameChangeRequest g_game_change;

bool runtime_init();
void game_startup();
bool game_load();
void shutdown_input_audio_profiler();
// Calls every built-in registration routine in its fixed order (the family table); the data
// file's pre-pass runs it right after the header chunk (data/chunk_container.h).
void builtins_register_all();
void runtime_shutdown();
// Prepares the next pass of the restart loop: a new argument list naming
// the next game file (as separate arguments), the relaunch mode and the
// restart flag.
void relaunch_prepare();
// Sets the relaunch mode to `value`; the first argument is not read.
void relaunch_mode_set(int32_t ignored, int32_t value);
void run_state_init();
void run_state_free();
// Frees what the pass holds (rooms in play, carried instances, then everything runtime_shutdown
// frees) when the process ends from inside a frame on a fatal error; no script code runs. It is
// the runtime's fatal-exit hook: outside a pass (before runtime_init, after run_state_free, or
// once it has run) it does nothing.
void fatal_exit_free();

// Reports a load error of the data file: message, then exit status 1 (or,
// in relaunch mode, the game-end path so the process stays alive).
void startup_load_failed();
