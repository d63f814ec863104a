// world/hooks/hook_install.cpp: filling the hook tables through which lower folders reach higher ones.
//
// The folders depend on each other one way (docs/architecture.md). Where a lower folder needs
// something only a higher one has, it declares a small hook table; the world, at the top of the
// order, fills them all here, at start-up, and nowhere else. The questions most folders ask (the
// room in play, the frame rate, running an event, telling the debugger) are one table of world
// services, filled below; the tables of each folder are filled by its part in
// world/hooks/hook_install_<folder>.cpp. scripts/check-hooks keeps the list of hook points and their
// fillers (docs/architecture.md) true.
#include "world/hooks/hook_install.h"

#include "data/room.h"
#include "gfx/main_window.h"
#include "diagnostics/debugger_link.h"
#include "platform/window_events.h"
#include "runtime/instance.h"
#include "runtime/world_services.h"
#include "world/start/app_shell.h"
#include "world/events/event_perform.h"
#include "world/frame/frame.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

void world_services_install()
{
    g_world_services.current_room = []() { return g_current_room_ptr; };
    g_world_services.frame_rate = []() { return frame_timer_get_rate(g_frame_timer); };
    g_world_services.frame_rate_set = [](double rate) { frame_timer_set_rate(g_frame_timer, rate); };
    g_world_services.frames_per_second = []() { return g_fps; };
    g_world_services.event_perform = event_perform;
    g_world_services.event_perform_all = event_perform_all;
    g_world_services.debugger_post = world_debugger_post;
}

}  // namespace

void hooks_install()
{
    world_services_install();
    hooks_install_platform();
    hooks_install_runtime();
    hooks_install_vm();
    hooks_install_io();
    hooks_install_data();
    hooks_install_gfx();
    hooks_install_assets();
    hooks_install_input();
    hooks_install_audio();
    hooks_install_net();
    hooks_install_diagnostics();
    hooks_install_physics();
    hooks_install_draw();
}

void hooks_install_platform() { g_window_event_handler = main_window_event; }

void vm_pump_and_service()
{
    window_pump_messages();
    if (g_debugger_link) debugger_service_if_due();
}
