// world/frame/game_run.cpp: starting the run, starting (or restarting) the game and ending it.
#include "world/instances/instance_services.h"
#include "world/instances/instance_tree.h"
#include "world/frame/game_run.h"

#include "audio/audio_update.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/object_builtins.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "data/load_error.h"
#include "data/room_store.h"
#include "input/window_builtins.h"
#include "gfx/draw_state.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "net/net_poll.h"
#include "diagnostics/profiler.h"
#include "world/start/command_line.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/random.h"
#include "world/start/app_shell.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/frame/frame.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/start/startup.h"

GameRunHooks g_game_run_test_seam;
int32_t g_game_tally = 0;
int32_t g_game_counter = -1;
int32_t g_room_change_mode = 0;
bool g_debugger_holds_start = false;

namespace {

// Ends the run because the game cannot go on: a message, and exit status 1.
bool run_fail(const char* message)
{
    load_log_error("%s", message);
    g_run_flag = 0;
    g_exit_code = 1;
    return false;
}

}  // namespace

void run_start()
{
    if (g_run_flag == 0) {
        g_run_flag = 1;
        if (!game_start()) return;
    }
    g_run_flag = 1;
    // A close or termination request taken by a message pump during start-up still ends the
    // run: the game goes through its game-end path instead of running on.
    if (g_quit_seen) g_run_flag = 0;
    g_debug_paused = 0;
    frame_timing_reset();
    const CommandLineSettings& options = g_command_line_settings;
    profiler_init(options.profile_file.empty() ? nullptr : options.profile_file.c_str(), options.profile_interval);
    if (g_debugger_holds_start) g_debug_paused = 1;
}

bool game_start()
{
    if (g_format.new_systems) {
        draw_set_colour(uint32_t(g_options_draw_colour));
        frame_timer_set_rate(g_frame_timer, g_frame_rate);
    }
    random_seed(0);
    event_lists_build();
    g_game_tally = 0;
    g_game_counter = -1;
    g_cursor_sprite = -1;
    g_step_count = 0;
    g_room_change_mode = 0;
    // Every start and restart begins with the GUI layer's defaults; the built-ins change them later.
    gui_layer_reset();
    bool extensions_ok = g_game_run_test_seam.extensions_init ? g_game_run_test_seam.extensions_init() : extensions_init_all();
    // Without its extensions the game cannot run: end the run rather than loop with no room.
    if (!extensions_ok) return run_fail("An extension failed to initialise: the game cannot start");
    window_set_cursor(option_flag(OPTION_SHOW_CURSOR) ? 0 : -1);
    gpu_set_tex_filter(g_tex_interpolation_default);
    rooms_in_play_free();
    g_rooms_in_play.assign(size_t(room_count()), nullptr);
    carry_over_free();
    if (!g_debugger_holds_start) {
        int32_t first = room_order_first();
        if (!room_exists(first)) return run_fail("The game has no first room to start in");
        g_room_request = first;
        room_enter(first, true);
        if (g_room_request >= 0) {
            int32_t target = g_room_request;
            if (!room_exists(target)) return run_fail("The first room asked for a room that does not exist");
            world_debugger_notice(2, "Room change: %s to %s", room_get(first)->name.c_str(), room_get(target)->name.c_str());
            room_leave(false);
            room_enter(target, false);
        }
    }
    return true;
}

void game_end_run()
{
    if (g_current_room_ptr)
        g_log_debug->print("Game ended at step %lld, %lld us\n", static_cast<long long>(g_step_count),
                           static_cast<long long>(frame_clock_now()));
    room_leave(true);
    // The game is over: the persistent instances that just left have no room to go to.
    carry_over_free();
    rooms_in_play_free();
    bool final_ok = g_game_run_test_seam.extensions_final ? g_game_run_test_seam.extensions_final() : extensions_final_all();
    if (!final_ok) return;
    window_set_cursor(0);
    audio_stop_all_voices();
    draw_reset_defaults();
    g_render_states.reset_defaults();
    instance_tree_free();
    if (g_gc_enabled) gc_collect_full(nullptr);
}
