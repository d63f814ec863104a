// world/hooks/hook_install_gfx.cpp: the hook tables of gfx/: the main window's input handlers, the
// device's debug overlay, cameras that follow instances and run scripts, the surface stack's
// camera and GUI set-up, the pointer's window position, vertex-buffer textures and the texture
// groups' names.
#include "world/hooks/hook_install.h"

#include "assets/texture_group.h"
#include "assets/texture_page.h"
#include "data/script_store.h"
#include "draw/frame_png.h"
#include "draw/room_draw.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_buffer.h"
#include "gfx/view_ports.h"
#include "input/gamepad_poll.h"
#include "input/input_state.h"
#include "input/legacy_joystick.h"
#include "input/os_event_queue.h"
#include "input/pointer_devices.h"
#include "input/window_builtins.h"
#include "input/window_input.h"
#include "diagnostics/debug_overlay.h"
#include "runtime/event_context.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "world/events/event_dispatch.h"
#include "world/instances/instance_collision.h"

namespace {

void window_input_install()
{
    g_window_input.key_down = window_key_down_with_modifiers;
    g_window_input.key_up = window_key_up_with_modifiers;
    g_window_input.mouse_move = window_mouse_move;
    g_window_input.mouse_button_down = window_mouse_button_down;
    g_window_input.mouse_button_up = window_mouse_button_up;
    g_window_input.mouse_wheel = window_mouse_wheel;
    g_window_input.char_typed = input_char_msg;
    g_window_input.key_typed = window_key_typed;
    g_window_input.input_clear = window_activation_changed;
    g_window_input.os_state_refresh = os_state_refresh;
    g_window_input.devices_changed = [] {
        joystick_check_presence();
        gamepads_devices_changed();
    };
    g_view_mouse_window_position = pointer_device_window_position;
}

void camera_hooks_install()
{
    g_camera_hooks.first_live_instance = [](int32_t object) -> Instance* {
        const ObjectInstances* lists = object_instances(object);
        if (!lists) return nullptr;
        for (Instance* i : lists->own)
            if ((i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0) return i;
        return nullptr;
    };
    g_camera_hooks.refresh_bbox = instance_bbox_refresh;
    g_camera_hooks.run_script = [](int32_t script, int32_t owner, ScriptObject* self) {
        const int32_t saved = g_event_context.owner;
        g_event_context.owner = owner;
        ScriptValue result;
        value_set_released(&result);
        script_call(script, self, self, 0, &result, nullptr);
        value_clear(&result);
        g_event_context.owner = saved;
    };
    // Under the collector camera scripts run for the global object, as room creation code does.
    g_camera_hooks.global_instance = []() -> ScriptObject* { return g_gc_enabled ? g_global_object : nullptr; };
    // Surfaces set up the room draw's cameras and GUI projection when they are pushed and popped.
    g_surface_view_hooks.default_camera_setup_2d = default_camera_setup_2d;
    g_surface_view_hooks.camera_setup_2d = camera_setup_2d;
    g_surface_view_hooks.gui_projection_set = gui_projection_set;
}

}  // namespace

void hooks_install_gfx()
{
    window_input_install();
    camera_hooks_install();
    g_device_overlay.init = debug_overlay_init;
    g_device_overlay.markers_open = debug_markers_open;
    // A frame picture asked for (tests and tools) is taken again once the overlay is on it.
    g_device_overlay.frame = [] {
        debug_overlay_frame();
        frame_png_after_overlay();
    };
    // Vertex buffers take the same texture values as the other primitives: slots and page entries.
    g_vbuffer_texture_hook = [](int32_t value) { return texture_get(texture_value_slot(value)); };
    g_texture_slot_group_name = texture_group_name_of_slot;
}
