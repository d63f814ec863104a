// world/frame/game_run.h: starting the run, starting (or restarting) the game and ending it.
#pragma once

#include <cstdint>

/// Extension init and final calls; tests may replace them.
struct GameRunHooks {
    bool (*extensions_init)() = nullptr;   ///< null: every extension's init function
    bool (*extensions_final)() = nullptr;  ///< null: every extension's final function
};
extern GameRunHooks g_game_run_test_seam;

extern int32_t g_game_tally;
extern int32_t g_game_counter;
extern int32_t g_cursor_sprite;  ///< defined with the room draw, which draws it
extern int32_t g_room_change_mode;
/// The debugger link holds the start: the first room is not entered.
extern bool g_debugger_holds_start;

/// Starts running after loading: the game starts unless it is running already.
void run_start();
/// Starts or restarts the game and enters the first room. False, with the run ended (message,
/// exit status 1), when the game cannot start.
bool game_start();
/// Ends the running game: leaves the room, frees the rooms in play and the carried instances.
void game_end_run();
