// runtime/run_state.h: the pending room request of the frame loop and ending the game.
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

/// Ends the game: with one or more values the exit code becomes the first one's integer; then
/// the room request becomes ROOM_REQUEST_END_GAME.
/// Seam: the game's end code is not run (there is no game world yet), and the first value is
/// read as a plain number (kind real, int32, int64 or bool), any other kind leaving the exit code.
void game_end(int32_t count, const ScriptValue* values);
