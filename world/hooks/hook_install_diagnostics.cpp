// world/hooks/hook_install_diagnostics.cpp: the hook tables of diagnostics/: what the debugger link and
// the debug overlay ask of the world (entering the held first room, picking an instance, the window, the
// frame pacing, physics values, the overlay's header line).
#include "world/hooks/hook_install.h"

#include <string>

#include "data/game_options.h"
#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/main_window.h"
#include "gfx/view_ports.h"
#include "input/input_state.h"
#include "diagnostics/debug_overlay.h"
#include "diagnostics/debugger_link.h"
#include "physics/physics_variables.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

void debugger_world_install()
{
    g_debugger_paused = &g_debug_paused;
    g_debugger_world.enter_first_room = [] {
        g_debugger_holds_start = false;
        const int32_t first = room_order_first();
        if (!room_exists(first)) return;
        g_room_request = first;
        room_enter(first, true);
    };
    g_debugger_world.window_front = window_bring_to_front;
    // While paused, a press picks the first active instance whose shape holds the point.
    g_debugger_world.pick_instance = [] {
        static bool was_down = false;
        const bool down = g_input_pending.button_down[1] != 0;
        const bool pressed = down && !was_down;
        was_down = down;
        if (!pressed) return;
        g_debugger_picked_id = -1;
        if (!g_current_room_ptr) return;
        int x = 0, y = 0;
        window_to_room(g_input_pending.mouse_x, g_input_pending.mouse_y, x, y);
        for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) {
            if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
            if (instance_collide_point(i, float(x), float(y), true)) {
                g_debugger_picked_id = i->id;
                return;
            }
        }
    };
    g_debugger_world.quitting = [] { return g_run_flag == 0; };
    g_debugger_world.set_pacing = [](bool on) { g_frame_pacing = on ? 1 : 0; };
    g_debugger_world.bbox_refresh = instance_bbox_refresh;
    g_debugger_world.physics_read = [](Instance* i, int32_t k, double* out) {
        ScriptValue v;
        value_init_unset(&v);
        physics_variable_get(i, k, ARRAY_INDEX_NONE, &v);
        const bool read = value_kind(&v) == VALUE_REAL;
        if (read) *out = value_get_real(&v);
        return read;
    };
}

void debug_overlay_world_install()
{
    g_debug_overlay_world.paused = [] { return g_debug_paused != 0; };
    g_debug_overlay_world.loader_marker = [] { return g_object_sprite_marker != 0; };
    // The header's second line: the data file's overlay text and the build number and revision
    // of its options, once the header has been read.
    g_debug_overlay_world.info_line = []() -> const char* {
        static std::string line;
        if (!g_general_info_read) return nullptr;
        line = g_game_overlay_text + "  build " + std::to_string(g_overlay_build_number) + " revision " +
               std::to_string(g_overlay_build_revision);
        return line.c_str();
    };
}

}  // namespace

void hooks_install_diagnostics()
{
    debugger_world_install();
    debug_overlay_world_install();
}
