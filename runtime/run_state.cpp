// runtime/run_state.cpp: the run state of the game, its hooks into the main loop, and ending the game.
#include "runtime/run_state.h"

#include "runtime/convert.h"
#include "runtime/value.h"

// Keeps the run state in plain globals and passes main-loop requests to whatever hooks are
// installed. A missing hook turns a request into no action and a question into false. Ending the
// game is the exception: without its hook, game_end writes the room request itself.
int32_t g_room_request = ROOM_REQUEST_NONE;
int32_t g_current_room = -1;
int32_t g_exit_code = 0;
int32_t g_relaunch_mode = 0;
RunStateHooks g_run_state_hooks;

void run_state_pump_messages()
{
    if (g_run_state_hooks.pump_messages) g_run_state_hooks.pump_messages();
}

void run_state_post_quit()
{
    if (g_run_state_hooks.post_quit) g_run_state_hooks.post_quit();
}

bool run_state_quit_pending()
{
    if (!g_run_state_hooks.quit_pending || !g_run_state_hooks.quit_pending()) return false;
    run_state_pump_messages();
    return true;
}
bool run_state_quit_requested() { return g_run_state_hooks.quit_requested && g_run_state_hooks.quit_requested(); }

void game_end(int32_t count, const ScriptValue* values)
{
    if (count >= 1 && values != nullptr) {
        switch (value_kind(values)) {
        case VALUE_REAL:
        // A bool shares the real field, holding 1.0 or 0.0, so true gives exit code 1.
        case VALUE_BOOL: g_exit_code = real_to_int32_trunc(values->real); break;
        case VALUE_INT32: g_exit_code = values->i32; break;
        // Keeps the low 32 bits: 4294967297 gives 1.
        case VALUE_INT64: g_exit_code = static_cast<int32_t>(values->i64); break;
        default: break;
        }
    }
    if (g_run_state_hooks.game_end_request) g_run_state_hooks.game_end_request();
    else g_room_request = ROOM_REQUEST_END_GAME;
}
