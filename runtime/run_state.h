// runtime/run_state.h: the run state of the game that every folder may read or set: the pending
// room request, the process exit code, how the game was started, and ending the game.
//
// The game world drives the run; what lower folders must ask of it (pumping the window's
// messages during a wait, stopping the main loop) goes through the hooks below, which the
// program fills at start-up.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Room request values the frame loop acts on after each frame.
constexpr int32_t ROOM_REQUEST_NONE = -1;
constexpr int32_t ROOM_REQUEST_END_GAME = -100;
constexpr int32_t ROOM_REQUEST_QUIT = -400;  ///< leave the main loop

/// The pending request: a room index, or one of the negative requests above.
extern int32_t g_room_request;

/// Index of the room being run, -1 before the first room (read for messages).
extern int32_t g_current_room;

/// The process exit status app_main answers.
extern int32_t g_exit_code;

/// 1 while this pass runs a game file that the previous game changed to (its errors end the
/// game, not the process).
extern int32_t g_relaunch_mode;

/// What lower folders ask of the main loop. Until the program installs them nothing is pumped
/// and nothing is stopped.
struct RunStateHooks {
    /// Handles the window's pending messages (main thread only; others return at once).
    void (*pump_messages)() = nullptr;
    /// Stops the main loop after this frame (the quit message of the window).
    void (*post_quit)() = nullptr;
    /// Ends the game through the game world (its game-end code runs first); null: the room
    /// request alone ends it.
    void (*game_end_request)() = nullptr;
    /// Whether the player asked to close the window (the main loop ends after this frame); null:
    /// never.
    bool (*quit_requested)() = nullptr;
    /// Whether the user asked to quit (the window closed, SIGINT or SIGTERM, seen by a pump or
    /// not yet) and the running script code is to stop; false on other threads. Null: never.
    bool (*quit_pending)() = nullptr;
};
extern RunStateHooks g_run_state_hooks;

/// Pumps the window's messages through the installed hook; nothing without one.
void run_state_pump_messages();
/// Stops the main loop through the installed hook; nothing without one.
void run_state_post_quit();
/// For work that grows with a game's input (repeats, fills, texts of hundreds of megabytes) and
/// for what a runaway game repeats (error reports): asked between slices of the work, answers
/// whether the user asked to quit, and then first pumps the messages, so that the running script
/// code stops as soon as the work returns to it. The caller then gives up its work, leaving a
/// valid result. Cheap enough to ask every million or so steps.
bool run_state_quit_pending();
/// Steps of long work (elements, cells, values) between two looks for a quit request.
constexpr int32_t QUIT_CHECK_INTERVAL = 1 << 20;
/// Whether the player asked to close the window, through the installed hook; false without one.
bool run_state_quit_requested();

/// Ends the game: with one or more values the exit code becomes the first one's integer; then
/// the game world's end request runs (the game-end code, then ROOM_REQUEST_END_GAME).
/// The first value is read as a plain number (kind real, int32, int64 or bool), any other kind
/// leaving the exit code.
void game_end(int32_t count, const ScriptValue* values);
