// world/hook_install.cpp: filling the hook tables through which lower folders reach higher ones.
//
// The folders depend on each other one way (docs/architecture.md). Where a lower folder needs
// something only a higher one has, it declares a small hook table; this file, at the top of the
// order, is the one place that fills them all.
#include "world/hook_install.h"

#include "audio/sound_assets.h"
#include "data/background_store.h"
#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/font_store.h"
#include "data/game_options.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "data/shader_store.h"
#include "assets/sprite_store.h"
#include "data/timeline.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "input/input_clear.h"
#include "io/ds_gc_visit.h"
#include "io/ds_json.h"
#include "io/value_compare.h"
#include "input/os_constants.h"
#include "input/window_input.h"
#include "net/debug_overlay.h"
#include "net/debugger_link.h"
#include "net/extensions.h"
#include "net/profiler.h"
#include "physics/physics_body.h"
#include "platform/window_events.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/run_state.h"
#include "vm/stdlib/value_order.h"
#include "runtime/variable_registry.h"
#include "skeleton/skeleton_state.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/function_code.h"
#include "vm/program_source.h"
#include "world/app_shell.h"
#include "world/event_names.h"
#include "world/room_instances.h"
#include "world/startup.h"

namespace {

void runtime_hooks_install()
{
    g_run_state_hooks.pump_messages = window_pump_messages;
    ds_gc_install();  // containers are collector roots
    ds_json_install();  // JSON follows the nested-container markers
    g_run_state_hooks.post_quit = window_post_quit;

    g_error_report_hooks.room_name = room_name;
    g_error_report_hooks.object_name = object_name;
    g_error_report_hooks.timeline_name = timeline_name;
    g_error_report_hooks.event_name = event_name;
    g_error_report_hooks.input_clear = input_clear;
    g_error_report_hooks.debugger_show_error = debugger_show_error;

    g_log_debugger_append = debugger_log_append;

    g_function_name_hooks.script_find = script_find;
    g_function_name_hooks.extension_find = extension_find_id;
    g_function_name_hooks.extension_argc = extension_arg_count;

    g_variable_name_hooks.script_find = script_find;
    g_variable_name_hooks.code_locals_find = code_locals_lookup;

    AssetFindFunction* find = g_constant_hooks.asset_find;
    find[ASSET_LOOKUP_SPRITE] = sprite_find;
    find[ASSET_LOOKUP_LEGACY_SOUND] = legacy_sound_find;
    find[ASSET_LOOKUP_OBJECT] = object_find;
    find[ASSET_LOOKUP_SOUND] = audio_sound_find;
    find[ASSET_LOOKUP_BACKGROUND] = background_find;
    find[ASSET_LOOKUP_PATH] = path_find;
    find[ASSET_LOOKUP_FONT] = font_find;
    find[ASSET_LOOKUP_TIMELINE] = timeline_find;
    find[ASSET_LOOKUP_SCRIPT] = script_find;
    find[ASSET_LOOKUP_ROOM] = room_find;
    find[ASSET_LOOKUP_SHADER] = shader_find;
    g_constant_hooks.register_os_constants = constants_register_os;

    g_instance_world.object_name = object_name;
    g_instance_world.physics_body_free = physics_body_free;
    g_instance_world.skeleton_state_init = skeleton_state_init;
    g_instance_world.skeleton_state_destroy = skeleton_state_destroy;

    g_function_code_hooks.run = vm_function_code_run;
    g_function_code_hooks.exception_pending = []() { return g_exception_pending; };
}

void vm_hooks_install()
{
    g_program_source.code_entry = code_entry_get;
    g_value_order_hook = value_compare;
    g_program_source.code_count = []() { return g_code_count; };
    g_program_source.string = string_get;
    g_program_source.script_code = [](int32_t index, CodeObject** code) {
        Script* script = script_get(index);
        if (!script) return false;
        *code = script->code;
        return true;
    };
    g_program_source.object_exists = [](int32_t index) { return object_get(index) != nullptr; };

    g_profiler_samples.begin = profiler_begin;
    g_profiler_samples.end = profiler_end;
}

void data_hooks_install()
{
    g_builtins_register_all = builtins_register_all;
    g_room_live_hooks.release_instances = room_instances_release;
    g_room_live_hooks.destroy = room_live_destroy;
    g_room_live_hooks.instantiate = room_instantiate;
    g_options_window_apply = [](uint32_t colour, bool show_cursor, bool fullscreen_switch) {
        window_set_colour(colour);
        window_set_options(show_cursor, fullscreen_switch);
    };
}

void gfx_hooks_install()
{
    g_window_event_handler = main_window_event;

    g_window_input.key_down = window_key_down_with_modifiers;
    g_window_input.key_up = window_key_up_with_modifiers;
    g_window_input.mouse_move = window_mouse_move;
    g_window_input.mouse_button_down = window_mouse_button_down;
    g_window_input.mouse_button_up = window_mouse_button_up;
    g_window_input.mouse_wheel = window_mouse_wheel;
    g_window_input.char_typed = input_char_msg;
    g_window_input.input_clear = input_clear;
    g_window_input.os_state_refresh = os_state_refresh;

    g_device_overlay.init = debug_overlay_init;
    g_device_overlay.markers_reset = debug_markers_reset;
    g_device_overlay.frame = debug_overlay_frame;
}

}  // namespace

void hooks_install()
{
    runtime_hooks_install();
    vm_hooks_install();
    data_hooks_install();
    gfx_hooks_install();
}
