// world/hooks/hook_install_runtime.cpp: the hook tables of runtime/: the run state, error reports, names
// of functions, variables and constants, instances and the world's instance lists, the collector's
// roots, function objects and the profiler's samples.
#include "world/hooks/hook_install.h"

#include <vector>

#include "assets/background.h"
#include "assets/font_store.h"
#include "assets/shader_store.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "audio/legacy_sound.h"
#include "audio/sound_assets.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "input/input_state.h"
#include "diagnostics/debugger_link.h"
#include "net/extensions.h"
#include "diagnostics/profiler.h"
#include "physics/physics_body.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/run_state.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "skeleton/skeleton_state.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/function_code.h"
#include "world/start/app_shell.h"
#include "world/frame/collector_roots.h"
#include "world/builtins/constant_families.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_names.h"
#include "world/events/event_phases.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

void run_state_hooks_install()
{
    g_run_state_hooks.pump_messages = window_pump_messages;
    g_run_state_hooks.post_quit = window_post_quit;
    g_run_state_hooks.game_end_request = game_end_request;
    g_run_state_hooks.quit_requested = [] { return g_quit_seen != 0; };
    // Long built-ins and error reports stop on a quit request without waiting for the next pump.
    g_run_state_hooks.quit_pending = quit_pending_here;
    // A fatal error frees what the running pass holds before the process ends.
    g_fatal_exit_hook = fatal_exit_free;
}

void error_report_hooks_install()
{
    g_error_report_hooks.room_name = room_name;
    g_error_report_hooks.object_name = object_name;
    g_error_report_hooks.timeline_name = timeline_name;
    g_error_report_hooks.event_name = event_name;
    g_error_report_hooks.input_clear = input_clear;
    g_error_report_hooks.debugger_show_error = debugger_show_error;
    g_log_debugger_append = debugger_log_append;
}

void name_hooks_install()
{
    g_function_name_hooks.script_find = script_find;
    g_function_name_hooks.extension_find = extension_find_id;
    g_function_name_hooks.extension_argc = extension_arg_count;

    g_variable_name_hooks.script_find = script_find;
    g_variable_name_hooks.code_locals_find = code_locals_lookup;

    g_constant_hooks.asset_find[ASSET_LOOKUP_SPRITE] = sprite_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_LEGACY_SOUND] = legacy_sound_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_OBJECT] = object_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_SOUND] = audio_sound_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_BACKGROUND] = background_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_PATH] = path_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_FONT] = font_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_TIMELINE] = timeline_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_SCRIPT] = script_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_ROOM] = room_find;
    g_constant_hooks.asset_find[ASSET_LOOKUP_SHADER] = shader_find;
    g_constant_hooks.register_families = constants_register_families;
    g_constant_hooks.register_family_groups = constants_register_family_groups;
}

void instance_world_install()
{
    // An instance takes its defaults from its object (sprite, mask, depth, flags, collision
    // tree); the room puts it into its object's lists when it places it.
    g_instance_world.set_object = [](Instance* instance, int32_t object_index, bool) {
        instance_set_object(instance, object_index, false);
    };
    g_instance_world.pending_lists_remove = instance_pending_lists_remove;
    g_instance_world.tree_remove = instance_tree_remove;
    // A deleted instance leaves its object's lists, wherever it is deleted from. The lists are
    // found by the instance's object index: the object's definition may already be gone (a game
    // change frees the object table before the last instances).
    g_instance_world.object_remove_instance = [](ObjectDefinition*, Instance* instance) {
        object_instances_remove(instance->object_index, instance);
    };
    g_instance_world.object_name = object_name;
    g_instance_world.physics_body_free = physics_body_free;
    g_instance_world.skeleton_state_init = skeleton_state_init;
    g_instance_world.skeleton_state_destroy = skeleton_state_destroy;
    g_instance_world.sprite_skeleton_data = [](int32_t index) -> SkeletonAsset* {
        const Sprite* s = sprite_get(index);
        return s && s->kind == SPRITE_SKELETON ? s->skeleton : nullptr;
    };
    g_instance_world.builtin_variables = builtin_variables_table;
    g_instance_world.event_pass = []() -> uint64_t { return g_event_pass_stamp; };
}

// Variables reached through all instances or an object index walk the world's lists: the room's
// active list, the object's instances with its descendants', the instances created or changed
// this step and those waiting for (de)activation. The walks index afresh after every visit, so a
// write whose setter grows a list never reads freed storage.
void variable_targets_install()
{
    g_variable_targets.each = [](TargetList list, int32_t object_index, TargetVisit visit, void* user) {
        const std::vector<Instance*>* items = nullptr;
        switch (list) {
        case TARGET_LIST_ROOM:
            for (Instance* i = g_current_room_ptr ? g_current_room_ptr->active.head : nullptr; i; i = i->room_next)
                if (!visit(i, user)) return;
            return;
        case TARGET_LIST_OBJECT: {
            ObjectInstances* lists = object_instances(object_index);
            items = lists ? &lists->with_descendants : nullptr;
            break;
        }
        case TARGET_LIST_CREATED: items = &g_changed_instances; break;
        case TARGET_LIST_ACTIVATION: items = &g_pending_activations; break;
        }
        for (size_t n = 0; items && n < items->size(); ++n)
            if (!visit((*items)[n], user)) return;
    };
    g_variable_targets.is_of_object = [](Instance* instance, int32_t object_index) {
        return object_has_ancestor(instance->object_index, object_index);
    };
    g_variable_targets.object_name = object_name;
}

}  // namespace

void hooks_install_runtime()
{
    run_state_hooks_install();
    error_report_hooks_install();
    name_hooks_install();
    instance_world_install();
    variable_targets_install();
    // Instances, stand-ins and containers are the collector's roots.
    g_gc_root_gatherer = collector_roots_gather;
    g_function_code_hooks.run = vm_function_code_run;
    g_function_code_hooks.exception_pending = []() { return g_exception_pending; };
    g_profiler_samples.begin = profiler_begin;
    g_profiler_samples.end = profiler_end;
}
