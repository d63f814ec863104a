// world/hooks/hook_install_input.cpp: the hook tables of input/: the window built-ins' view of the room
// drawing's GUI, gestures, the high-score table, dialogs and the debugger link, the operating-
// system built-ins' game change, the event and alarm built-ins, the debug statistics and the
// virtual keys' drawing.
#include "world/hooks/hook_install.h"

#include <string>

#include "audio/audio_engine.h"
#include "audio/sound_assets.h"
#include "draw/particle_system.h"
#include "draw/room_draw.h"
#include "draw/text_draw.h"
#include "gfx/vertex_buffer.h"
#include "system/debug_builtins.h"
#include "system/dialogs.h"
#include "input/gesture_events.h"
#include "system/highscore_table.h"
#include "system/os_builtins.h"
#include "system/runtime_builtins.h"
#include "system/user_input_builtins.h"
#include "input/virtual_keys.h"
#include "input/window_builtins.h"
#include "diagnostics/debug_overlay.h"
#include "diagnostics/debugger_link.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "world/events/event_perform.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/events/gesture_world.h"
#include "world/instances/instance_state.h"
#include "world/instances/motion_grid.h"
#include "world/start/startup.h"

namespace {

void window_and_gesture_install()
{
    g_gui_layer = {&g_gui_wanted_width, &g_gui_wanted_height, &g_gui_maximised, &g_gui_scale_x,
                   &g_gui_scale_y,      &g_gui_offset_x,      &g_gui_offset_y,  GUI_OFFSET_UNSET,
                   g_gui_inverse_matrix, gui_projection_set};
    // Newer data files end the user-input family with the gesture settings.
    g_gesture_settings_register = builtins_register_gestures;
    g_gesture_world.instances_at = gesture_instances_at;
    g_gesture_world.perform = gesture_event_perform;
    g_virtual_keys_draw_rect = debug_overlay_key_rect;
}

void dialogs_and_scores_install()
{
    g_highscore_hooks.draw_text = [](double x, double y, const char* text) { draw_text(x, y, text, -1, -1); };
    g_highscore_hooks.text_width = [](const char* text) { return text_width(text, -1, -1); };
    g_highscore_hooks.current_score = [] { return g_game_tally; };
    g_dialog_debugger.connected = [] { return g_debugger_link && debugger_is_connected(); };
    g_dialog_debugger.service_start = debugger_service_thread_start;
    g_dialog_debugger.service_stop = debugger_service_thread_stop;
}

void runtime_builtins_install()
{
    // The variant switch rebinds the vertex-buffer writers with the grid cell built-ins.
    g_vbuffer_builtins_rebind = vbuffer_builtins_rebind;
    g_os_world_hooks.game_change = [](const std::string& file, const std::string& parameter) {
        g_game_change.requested = true;
        g_game_change.file = file;
        g_game_change.parameter = parameter;
        g_game_change_pending = 1;
    };
    g_os_world_hooks.restarted = []() { return g_first_pass == 0; };
    g_os_world_hooks.launch_parameter = []() { return g_command_line_settings.game_parameter; };
    g_runtime_world_hooks.event_perform_object = event_perform_object;
    g_runtime_world_hooks.alarm_get = instance_alarm_get;
    g_runtime_world_hooks.alarm_set = instance_alarm_set;
    g_debug_statistics_hooks.motion_grids = motion_grids_count;
    g_debug_statistics_hooks.particle_systems = particle_system_count;
    g_debug_statistics_hooks.particle_types = particle_type_count;
    g_debug_statistics_hooks.particle_emitters = emitter_live_count;
    g_debug_statistics_hooks.sounds = []() -> int32_t {  // the audio engine's live sound records
        int32_t n = 0;
        for (int32_t k = 0; k < g_audio_assets.count; ++k) n += g_audio_assets.at(k) ? 1 : 0;
        return n;
    };
}

}  // namespace

void hooks_install_input()
{
    window_and_gesture_install();
    dialogs_and_scores_install();
    runtime_builtins_install();
}
