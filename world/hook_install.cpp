// world/hook_install.cpp: filling the hook tables through which lower folders reach higher ones.
//
// The folders depend on each other one way (docs/architecture.md). Where a lower folder needs
// something only a higher one has, it declares a small hook table; this file, at the top of the
// order, is the one place that fills them all.
#include "world/hook_install.h"

#include "world/collector_roots.h"
#include "world/command_line.h"
#include "world/constant_families.h"
#include "world/builtin_variable_hooks.h"
#include "world/game_save.h"
#include "world/frame.h"
#include "world/game_run.h"
#include "world/room_change.h"
#include "world/room_layers.h"
#include "audio/audio_events.h"
#include "data/layer_manager.h"
#include "data/room_layer.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/file_builtins.h"
#include "world/instance_services.h"
#include "world/event_perform.h"
#include "world/instance_motion.h"
#include "world/instance_state.h"
#include "world/instance_tree.h"
#include "world/motion_grid.h"
#include "input/debug_builtins.h"
#include "input/dialogs.h"
#include "input/os_builtins.h"
#include "input/runtime_builtins.h"
#include "world/app_shell.h"
#include "world/startup.h"
#include "input/virtual_keys.h"
#include "data/data_file.h"

#include "audio/mixer/audio_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_hooks.h"
#include "audio/audio_update.h"
#include "audio/buffer_sounds.h"
#include "audio/legacy_sound.h"
#include "audio/sound_assets.h"
#include "assets/background.h"
#include "assets/font_store.h"
#include "assets/shader_store.h"
#include "draw/text_draw.h"
#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/load_error.h"
#include "data/object_table.h"
#include "data/path_store.h"
#include "data/post_load.h"
#include "net/extensions.h"
#include "vm/call.h"
#include "data/room.h"
#include "data/room_store.h"
#include "data/room_script_builtins.h"
#include "data/layer_manager.h"
#include "data/script_store.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/timeline.h"
#include "draw/frame_png.h"
#include "draw/room_draw.h"
#include "draw/sprite_builtins.h"
#include "draw/particle_system.h"
#include "world/layer_builtin_support.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/image.h"
#include "gfx/main_window.h"
#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/surface.h"
#include "gfx/vertex_batch.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_buffer.h"
#include "input/gamepad_poll.h"
#include "input/gesture_events.h"
#include "input/input_state.h"
#include "input/legacy_joystick.h"
#include "io/ds_json.h"
#include "io/stream_compression.h"
#include "input/os_constants.h"
#include "input/window_input.h"
#include "input/window_builtins.h"
#include "input/user_input_builtins.h"
#include "input/highscore_table.h"
#include "input/pointer_devices.h"
#include "gfx/view_ports.h"
#include "io/buffer_hooks.h"
#include "io/value_compare.h"
#include "draw/state_3d_builtins.h"
#include "net/debug_overlay.h"
#include "world/instance_collision.h"
#include "world/game_step.h"
#include "net/debugger_dispatch.h"
#include "net/debugger_link.h"
#include "net/net_events.h"
#include "net/extensions.h"
#include "net/profiler.h"
#include "net/http_client.h"
#include "assets/asset_web.h"
#include "physics/physics_body.h"
#include "physics/physics_step.h"
#include "physics/physics_variables.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "physics/physics_world.h"
#include "platform/window_events.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/instance_id_map.h"
#include "runtime/function_object.h"
#include "io/process.h"
#include "runtime/instance.h"
#include "runtime/variable_targets.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/run_state.h"
#include "vm/stdlib/value_order.h"
#include "runtime/variable_registry.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_state.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/function_code.h"
#include "vm/interp.h"
#include "vm/program_source.h"
#include "world/app_shell.h"
#include "world/event_dispatch.h"
#include "world/gesture_world.h"
#include "world/room_change.h"
#include "world/event_names.h"
#include "world/room_instances.h"
#include "world/startup.h"

namespace {

// Buffers and recordings reach a surface's pixels through its texture (whole surface, R, G, B, A
// bytes); without a device or a texture there is no surface to them.
Texture* buffer_surface_texture(int32_t id, int32_t* width = nullptr, int32_t* height = nullptr)
{
    // Readiness is tested first, so surface_get is asked nothing while there is no device. A null
    // surface then carries through as a null texture, which leaves callers one result to test.
    const Surface* s = gfx_device_ready() ? surface_get(id) : nullptr;
    Texture* texture = s ? texture_get(s->slot) : nullptr;
    // The sizes are written only when a texture was found. On failure the caller's variables keep
    // their old values, so the read and write hooks start theirs at 0 and test the pointer before
    // using them.
    if (texture && width) *width = s->width;
    if (texture && height) *height = s->height;
    return texture;
}

// The three hooks share buffer_surface_texture, so they agree on which ids count as a surface. For
// an id that does not, the size hook answers false, the read hook null, and the write hook does
// nothing. A new condition belongs in the shared helper, or the three would start to disagree.
void buffer_surface_hooks_install()
{
    g_buffer_hooks.surface_size = [](int32_t id, int32_t& width, int32_t& height) {
        return buffer_surface_texture(id, &width, &height) != nullptr;
    };
    g_buffer_hooks.surface_read = [](int32_t id) -> uint32_t* {
        int32_t w = 0, h = 0;
        Texture* texture = buffer_surface_texture(id, &w, &h);
        if (!texture) return nullptr;
        gfx_batch_flush();  // drawing still queued for the surface lands first
        return gfx_read_texture_region(texture, 0, 0, w, h);
    };
    g_buffer_hooks.surface_write = [](int32_t id, const uint32_t* pixels) {
        int32_t w = 0, h = 0;
        Texture* texture = buffer_surface_texture(id, &w, &h);
        if (!texture) return;
        // Drawing queued before this write has to reach the surface first. Left in the batch, it
        // would be drawn later and cover the pixels written here.
        gfx_batch_flush();
        gfx_write_texture_region(pixels, texture, 0, 0, w, h);
    };
}


// Variables reached through all instances or an object index walk the world's lists: the room's
// active list, the object's instances with its descendants', the instances created or changed
// this step and those waiting for (de)activation. The walks index afresh after every visit, so a
// write whose setter grows a list never reads freed storage.
void variable_target_hooks_install()
{
    // A visit that answers false ends the whole walk, which is how a caller stops at the first
    // match. The object index matters only for TARGET_LIST_OBJECT; the other lists ignore it.
    g_variable_targets.each = [](TargetList list, int32_t object_index, TargetVisit visit, void* user) {
        const std::vector<Instance*>* items = nullptr;
        switch (list) {
        case TARGET_LIST_ROOM:
            // This list is linked, so it has its own loop and returns without reaching the vector
            // loop below. The next link is read after the visit, so a visit must leave the current
            // instance valid and linked. Without a current room the walk is empty.
            for (Instance* i = g_current_room_ptr ? g_current_room_ptr->active.head : nullptr; i; i = i->room_next)
                if (!visit(i, user)) return;
            return;
        case TARGET_LIST_OBJECT: {
            ObjectInstances* lists = object_instances(object_index);
            // An object without instance lists leaves items null, and the loop below then visits
            // nothing.
            items = lists ? &lists->with_descendants : nullptr;
            break;
        }
        case TARGET_LIST_CREATED: items = &g_changed_instances; break;
        case TARGET_LIST_ACTIVATION: items = &g_pending_activations; break;
        }
        // The size is read again on each turn, so instances appended by a visit are visited too:
        // if a list of 3 grows to 4 while n is 1, the walk goes on to index 3. Caching the size or
        // an iterator would break this.
        for (size_t n = 0; items && n < items->size(); ++n)
            if (!visit((*items)[n], user)) return;
    };
    g_variable_targets.is_of_object = [](Instance* instance, int32_t object_index) {
        return object_has_ancestor(instance->object_index, object_index);
    };
    g_variable_targets.object_name = object_name;
}

// Functions whose signatures fit are stored directly. Lambdas adapt the others, or read a global
// such as g_current_room_ptr at the time of the call. None of the lambdas captures anything, so
// the hooks can be installed before there is a room and still see the current one later.
void runtime_hooks_install()
{
    g_run_state_hooks.pump_messages = window_pump_messages;
    collector_roots_install();  // instances, stand-ins and containers are collector roots
    g_buffer_hooks.sounds_release = audio_buffer_sounds_release;
    buffer_surface_hooks_install();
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
    g_vm_extension_call = [](int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result) {
        return extension_call(index, argc, args, result);
    };

    g_variable_name_hooks.script_find = script_find;
    g_variable_name_hooks.code_locals_find = code_locals_lookup;

    // The array is indexed by lookup kind, so the order of these lines does not matter. A new
    // asset kind needs its own entry here before its names can be found through this table.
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
    g_constant_hooks.register_families = constants_register_families;
    g_constant_hooks.register_family_groups = constants_register_family_groups;

    // Only six kinds get a count and name source here, against eleven finders above. Objects,
    // paths, timelines, scripts and rooms can be found by name through the finders but are given
    // no entry in this table.
    AssetNameSource* names = g_asset_name_sources;
    names[ASSET_LOOKUP_SPRITE] = {sprite_count, sprite_name};
    names[ASSET_LOOKUP_LEGACY_SOUND] = {legacy_sound_count, legacy_sound_name};
    names[ASSET_LOOKUP_SOUND] = {audio_sound_count, audio_sound_name_at};
    names[ASSET_LOOKUP_BACKGROUND] = {background_count, background_name};
    names[ASSET_LOOKUP_FONT] = {font_count, font_name};
    names[ASSET_LOOKUP_SHADER] = {shader_count, [](int32_t index) -> const char* {
                                      const Shader* s = shader_get(index);
                                      return s ? s->name : nullptr;
                                  }};

    g_instance_world.object_name = object_name;
    // A deleted instance leaves its object's lists, wherever it is deleted from.
    g_instance_world.object_remove_instance = [](ObjectDefinition* object, Instance* instance) {
        // Removal goes by object index, not by the definition pointer.
        // instance_pending_lists_remove makes the same call with the old object, for an instance
        // deleted before its change of object is finished.
        object_instances_remove(object->index, instance);
    };
    variable_target_hooks_install();
    g_instance_world.physics_body_free = physics_body_free;
    g_room_physics_hooks.create = physics_world_create_for_room;
    g_room_physics_hooks.copy = physics_world_init_copy;
    g_room_physics_hooks.free = physics_world_free;
    // When physics_world_step answers true, motion_step skips room_instances_move for that step.
    // Path movement in such a room therefore has to come through this hook.
    g_physics_world_hooks.path_step = instance_path_step;
    g_physics_world_hooks.event_perform = [](Instance* i, Instance* other, int32_t type, int32_t number) {
        world_event_perform(i, other, type, number);
    };
    g_physics_world_hooks.set_angle = instance_set_angle;
    g_physics_world_hooks.tree_touch = instance_tree_touch;
    g_physics_world_hooks.current_room = []() { return g_current_room_ptr; };
    // This picks the rate as motion_step does, so the two must be changed together. The conversion
    // drops the fraction: a fixed rate of 59.94 becomes 59, and in real time a last tick of 16667
    // us gives 59.9988, also 59.
    g_physics_world_hooks.update_speed = [](const Room* r) {
        return g_format.new_systems ? int32_t(frame_timer_get_rate(g_frame_timer)) : r->speed;
    };
    g_physics_world_hooks.collision_pair_count = []() { return int32_t(g_collision_pairs.size()); };
    // The index is used as it comes, so k must lie from 0 to collision_pair_count() - 1. Both
    // output pointers are written and must not be null.
    g_physics_world_hooks.collision_pair = [](int32_t k, int32_t* a, int32_t* b) {
        *a = g_collision_pairs[size_t(k)].a;
        *b = g_collision_pairs[size_t(k)].b;
    };
    g_instance_world.skeleton_state_init = skeleton_state_init;
    g_instance_world.skeleton_state_destroy = skeleton_state_destroy;
    // The kind is tested before the skeleton field is used, so an unknown sprite and a sprite of
    // another kind both answer null.
    g_instance_world.sprite_skeleton_data = [](int32_t index) -> SkeletonAsset* {
        const Sprite* s = sprite_get(index);
        return s && s->kind == SPRITE_SKELETON ? s->skeleton : nullptr;
    };
    skeleton_asset_hooks_install();
    // This follows the room's speed even with the newer systems, where the physics and particle
    // hooks use the frame timer. Without a room it answers 30, while room_speed_checked in the
    // frame function falls back to 60.
    g_skeleton_world.room_speed = [] { return g_current_room_ptr ? double(g_current_room_ptr->speed) : 30.0; };
    g_instance_world.builtin_variables = builtin_variables_table;

    g_function_code_hooks.run = vm_function_code_run;
    g_function_code_hooks.exception_pending = []() { return g_exception_pending; };
}

void vm_hooks_install()
{
    g_program_source.code_entry = code_entry_get;
    g_value_order_hook = value_compare;
    g_program_source.code_count = []() { return g_code_count; };
    g_program_source.string = string_get;
    // False means there is no such script, and *code is then left as it was. True says only that
    // the script exists; *code receives whatever its record holds.
    g_program_source.script_code = [](int32_t index, CodeObject** code) {
        Script* script = script_get(index);
        if (!script) return false;
        *code = script->code;
        return true;
    };
    g_program_source.object_exists = [](int32_t index) { return object_get(index) != nullptr; };

    // Filling these does not start sampling. frame_run also tests g_profiler_samples.on, and it
    // remembers whether it began a sample so that the matching end still runs if the profiler is
    // switched off during the frame.
    g_profiler_samples.begin = profiler_begin;
    g_profiler_samples.end = profiler_end;

    // The break handler's debugger link and its condition runner.
    g_vm_debug_hooks.link_exists = debugger_is_connected;
    g_vm_debug_hooks.code_run = debugger_condition_run;
    g_vm_debug_hooks.break_loop = debugger_break_loop;
    g_vm_debug_hooks.profiler_set_paused = profiler_set_paused;
    // What the debugger link asks of the world.
    g_debugger_paused = &g_debug_paused;
    // This does the part of game_start that is skipped while the debugger holds the start. The
    // hold is cleared first, even when there is no first room to enter. Unlike game_start, it does
    // not follow a further room request left by room_enter; that one waits for room_request_act in
    // the frame function.
    g_debugger_world.enter_first_room = [] {
        g_debugger_holds_start = false;
        const int32_t first = room_order_first();
        if (!room_exists(first)) return;
        // The request is set to the room being entered before room_enter, in the same order as in
        // game_start.
        g_room_request = first;
        room_enter(first, true);
    };
    g_debugger_world.pump_messages = window_pump_messages;
    g_debugger_world.window_front = window_bring_to_front;
    // While paused, a press picks the first active instance whose shape holds the point.
    g_debugger_world.pick_instance = [] {
        // The button state is kept between calls so that only the change from up to down counts.
        // For the states up, down, down, up on four calls, only the second is a press.
        static bool was_down = false;
        const bool down = g_input_pending.button_down[1] != 0;
        const bool pressed = down && !was_down;
        // The state is stored before the early return below. Stored after it, a release would
        // never be recorded and later presses would be missed.
        was_down = down;
        if (!pressed) return;
        // The old pick is dropped on each press, so a press on an empty spot leaves -1, meaning
        // nothing is picked.
        g_debugger_picked_id = -1;
        if (!g_current_room_ptr) return;
        int x = 0, y = 0;
        // The pointer is in window coordinates while instances are placed in the room, so it is
        // converted before the shapes are tested.
        window_to_room(g_input_pending.mouse_x, g_input_pending.mouse_y, x, y);
        for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) {
            // Destroyed instances can still be linked in the active list, because they are taken
            // out by room_purge_destroyed during a step and a paused frame runs none. Without this
            // test one of them could be picked.
            if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
            if (instance_collide_point(i, float(x), float(y), true)) {
                g_debugger_picked_id = i->id;
                return;
            }
        }
    };
    g_debugger_world.quitting = [] { return g_run_flag == 0; };
    // Switching pacing off makes frame_run skip its wait and also sets the device's frame rate to
    // 0, so presents are not held back either.
    g_debugger_world.set_pacing = [](bool on) { g_frame_pacing = on ? 1 : 0; };
    // This is the number of frames counted up to the last change of clock second, not a running
    // average. frame_run updates it when the whole-second number changes, for example from 1 to 2
    // between 1999000 and 2000500 us, and it is 0 after a timing reset until then.
    g_debugger_world.fps_last_second = [] { return g_fps; };
    g_debugger_world.bbox_refresh = instance_bbox_refresh;
    g_debugger_world.room_instances = []() -> Instance* { return g_current_room_ptr ? g_current_room_ptr->active.head : nullptr; };
    g_debugger_world.physics_read = [](Instance* i, int32_t k, double* out) {
        ScriptValue v;
        // The local value is made valid before the getter sees it, so that the kind test below has
        // something defined to read even if the getter stores nothing.
        value_init_unset(&v);
        physics_variable_get(i, k, ARRAY_INDEX_NONE, &v);
        const bool read = value_kind(&v) == VALUE_REAL;
        // Only a real number is passed on. For any other kind the hook answers false and *out
        // keeps its old content, so the caller must test the answer first.
        if (read) *out = value_get_real(&v);
        return read;
    };
    // The text goes through a "%s" format, so a percent sign inside it is sent as it stands and
    // not taken as a format. Without a debugger link the message is dropped.
    g_texture_flush_debugger_post = [](int code, const char* text) {
        if (g_debugger_link) debugger_message_post(code, "%s", text);
    };
    g_debug_message_post = [](int32_t code, const char* text) {
        if (g_debugger_link) debugger_message_post(code, "%s", text);
    };
    g_script_start_wait = [] {
        if (!g_debugger_link) return;
        // The callback keeps the window answering during the wait and reports a quit request. The
        // hold is dropped only when the wait answers true. Otherwise game_start skips the first
        // room, run_start pauses the game, and enter_first_room has to do the entering later.
        if (debugger_start_wait([] {
                window_pump_messages();
                return g_quit_seen != 0;
            }))
            g_debugger_holds_start = false;  // game_start enters the first room
    };
    g_script_run_service = [] {
        if (g_debugger_link) debugger_frame_update();
    };
    g_dialog_debugger.connected = [] { return g_debugger_link && debugger_is_connected(); };
    g_dialog_debugger.service_start = debugger_service_thread_start;
    g_dialog_debugger.service_stop = debugger_service_thread_stop;
    g_dialog_debugger.message_post = [](int32_t code, const char* text) {
        if (g_debugger_link) debugger_message_post(code, "%s", text);
    };
}

void data_hooks_install()
{
    g_builtins_register_all = builtins_register_all;
    g_room_live_hooks.release_instances = room_instances_release;
    g_room_live_hooks.destroy = room_live_destroy;
    g_room_live_hooks.instantiate = room_instantiate;
    // Destroying a layer destroys the instances on it, with their destroy events.
    g_layer_world.instance_destroy = [](int32_t id) {
        // The id is looked up at the time of the call, so an instance that no longer exists is
        // passed over. An earlier destroy event may already have removed it.
        if (Instance* i = instance_find_by_id(id)) instance_destroy_with_events(i);
    };
    // The layer script instance belongs to no room: it is simply deleted.
    g_layer_world.instance_release = [](Instance* instance) { instance_delete(instance); };
    g_options_window_apply = [](uint32_t colour, bool show_cursor, bool fullscreen_switch) {
        window_set_colour(colour);
        window_set_options(show_cursor, fullscreen_switch);
    };
    g_post_load_extensions_bind = extension_bind_all;
    g_post_load_sound_open = []() {
        // The output device, the engine on it and the sounds of group 0.
        g_audio_off = g_command_line_settings.audio_off;
        legacy_audio_init();
        legacy_sounds_prepare();
        audio_prepare_all();
    };
    audio_chunk_readers_install();
    // Fades of the older sound path count frames: the frame timer's rate with the newer systems,
    // else the current room's speed.
    g_legacy_frame_rate = []() -> int32_t {
        // The fraction is dropped here as in the physics hook, so fades count whole frames per
        // second. Before the first measured tick in real time the timer reports its default of 60.
        if (g_format.new_systems) return int32_t(frame_timer_get_rate(g_frame_timer));
        return g_current_room_ptr ? g_current_room_ptr->speed : 30;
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
    g_window_input.input_clear = window_activation_changed;
    g_window_input.os_state_refresh = os_state_refresh;
    g_window_input.devices_changed = [] {
        joystick_check_presence();
        gamepads_devices_changed();
    };

    g_device_overlay.init = debug_overlay_init;
    g_device_overlay.markers_reset = debug_markers_reset;
    // A frame picture asked for (tests and tools) is taken again once the overlay is on it.
    g_device_overlay.frame = [] {
        debug_overlay_frame();
        frame_png_after_overlay();
    };
    g_debug_overlay_world.paused = [] { return g_debug_paused != 0; };
    g_debug_overlay_world.loader_marker = [] { return g_object_sprite_marker != 0; };
    // The header's second line: the data file's overlay text and the build number and revision
    // of its options, once the header has been read.
    g_debug_overlay_world.info_line = []() -> const char* {
        // The string is static because its character pointer is returned and must outlive the
        // call. The next call rebuilds it, so a caller must use or copy the text before asking
        // again.
        static std::string line;
        if (!g_general_info_read) return nullptr;
        // With the overlay text "Demo", build 12 and revision 3, the line reads "Demo  build 12
        // revision 3".
        line = g_game_overlay_text + "  build " + std::to_string(g_overlay_build_number) + " revision " +
               std::to_string(g_overlay_build_revision);
        return line.c_str();
    };
    g_virtual_keys_draw_rect = debug_overlay_key_rect;
    // Vertex buffers take the same texture values as the other primitives: slots and page entries.
    g_vbuffer_texture_hook = [](int32_t value) { return texture_get(texture_value_slot(value)); };
    // Images stored in streams: a new image reads itself (a BMP file) from the inflated block; a
    // block that did not inflate leaves it empty.
    g_stream_image_reader = [](BinaryStream* inflated) -> Image* {
        Image* image = image_new();
        if (inflated && inflated->data) image->load_bmp(inflated->data, size_t(inflated->size));
        return image;
    };
}

void camera_hooks_install()
{
    g_camera_hooks.first_live_instance = [](int32_t object) -> Instance* {
        const ObjectInstances* lists = object_instances(object);
        if (!lists) return nullptr;
        // This searches the object's own list, whereas the variable walks use with_descendants.
        // The first entry that is neither destroyed nor deactivated wins, so list order decides
        // between several live instances.
        for (Instance* i : lists->own)
            if ((i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0) return i;
        return nullptr;
    };
    g_camera_hooks.find_instance = instance_find_by_id;
    g_camera_hooks.refresh_bbox = instance_bbox_refresh;
    g_camera_hooks.current_room = []() { return g_current_room_ptr; };
    g_camera_hooks.run_script = [](int32_t script, int32_t owner, ScriptObject* self) {
        // The script runs with the given owner in the event context. The old owner is put back
        // afterwards, so a camera script run in the middle of an event does not change whose event
        // the rest of it belongs to.
        const int32_t saved = g_event_context.owner;
        g_event_context.owner = owner;
        ScriptValue result;
        // The result must be a valid empty value before script_call writes to it. It is cleared
        // afterwards because nobody uses it, and whatever it holds would otherwise stay held.
        value_set_released(&result);
        script_call(script, self, self, 0, &result, nullptr);
        value_clear(&result);
        g_event_context.owner = saved;
    };
    // Under the collector camera scripts run for the global object, as room creation code does.
    g_camera_hooks.global_instance = []() -> ScriptObject* { return g_gc_enabled ? g_global_object : nullptr; };

    // A camera that could not be made is reported as id -1, and the clone hook below keeps to the
    // same rule.
    g_room_camera_hooks.create_from_view = [](const RoomView& view) {
        const Camera* camera = g_camera_manager.create_from_view(view);
        return camera ? camera->id() : -1;
    };
    g_room_camera_hooks.clone = [](int32_t id) {
        const Camera* camera = g_camera_manager.clone(id);
        return camera ? camera->id() : -1;
    };
    g_room_camera_hooks.chunk_read = []() { g_camera_manager.set_first_search_index(g_camera_manager.cached_index()); };
    g_room_builtin_hooks.camera_keep = [](int32_t id) {
        if (Camera* camera = g_camera_manager.get(id)) camera->set_room_owned(false);
    };
    g_room_builtin_hooks.background_exists = background_exists;
    // A new main pass starts with no cameras (the room chunk makes the data file's).
    auto cameras_free = []() { g_camera_manager.free_all(); };
    // The same function is given for both hooks, so the cameras are freed at either point. It
    // captures nothing and works on the global manager, so it stays usable after this installer
    // returns.
    asset_store_hooks_add(cameras_free, cameras_free);
}

// The world's services that the built-in variables, the instance built-ins and the audio engine
// reach through their tables: saving and loading, the asynchronous map, layers, audio events.
void world_services_install()
{
    g_game_save_hooks.game_save_file = game_save_file;
    g_game_save_hooks.game_load_file = game_load_file;
    g_game_save_hooks.game_save_buffer = game_save_to_buffer;
    g_game_save_hooks.game_load_buffer = game_load_buffer;
    // The map id is read on each call because it changes while the game runs. A copy taken at
    // installation would go stale.
    g_game_save_hooks.async_map = []() -> int32_t { return g_async_map; };
    g_audio_event_hooks.post = [](int32_t map, int32_t event) { async_event_post(map, event); };
    g_audio_event_hooks.post_with_buffer = [](int32_t map, int32_t event, int32_t buffer) {
        async_event_post_with_buffer(map, event, buffer);
    };
    room_layers_state_install();
    gesture_world_hooks_install();
    g_instance_layer_hooks.layer_exists = [](int32_t id) {
        return g_current_room_ptr && layer_find_by_id(g_current_room_ptr, id) != nullptr;
    };
    // This is stricter than layer_exists: a dynamic layer exists but is not usable. Both answer
    // false without a current room.
    g_instance_layer_hooks.layer_usable = [](int32_t id) {
        const Layer* layer = g_current_room_ptr ? layer_find_by_id(g_current_room_ptr, id) : nullptr;
        return layer && !layer->dynamic;
    };
    g_instance_layer_hooks.detach = [](Instance* instance) {
        if (g_current_room_ptr) room_instance_layer_detach(g_current_room_ptr, instance);
    };
    g_instance_layer_hooks.attach = [](Instance* instance, int32_t id) {
        if (!g_current_room_ptr) return;
        // An unknown layer id adds the instance to nothing and reports nothing. Code that moves an
        // instance should check the target layer before detaching it from the old one.
        if (Layer* layer = layer_find_by_id(g_current_room_ptr, id)) layer_add_instance(g_current_room_ptr, layer, instance);
    };
}

void room_draw_hooks_install()
{
    g_text_font_lookup = font_get;
    g_room_draw_hooks.perform = [](Instance* instance, int32_t type, int32_t number) {
        event_perform(instance, instance, type, number);
    };
    g_room_draw_hooks.any_handler = [](int32_t type, int32_t number) {
        return !event_list_objects(type, number).empty();
    };
    // Unlike the camera's script hook, this leaves the event context's owner alone, so the script
    // runs under the owner already set by the drawing code.
    g_room_draw_hooks.run_script = [](int32_t script, ScriptObject* self) {
        ScriptValue result;
        value_set_released(&result);
        script_call(script, self, self, 0, &result, nullptr);
        value_clear(&result);
    };
    room_draw_install_surface_hooks();
    g_particle_world.current_room = [] { return g_current_room_ptr; };
    g_particle_world.layer_room = [] { return layer_target_room(); };
    g_particle_world.target_rate = [] {
        // The rate keeps its fraction here, so a fixed rate of 59.94 stays 59.94, unlike in the
        // physics and fade hooks.
        if (g_format.new_systems) return frame_timer_get_rate(g_frame_timer);
        return g_current_room_ptr ? double(g_current_room_ptr->speed) : 30.0;
    };
    // The measured rate can be 0, after a timing reset and until the first change of clock second.
    // Code that divides by it has to allow for that.
    g_particle_world.measured_rate = [] { return double(g_fps); };
    g_sprite_builtin_hooks.current_room = [] { return g_current_room_ptr; };
    g_sprite_builtin_hooks.image_index = instance_image_index_get;
}

// The window and pointer built-ins' view of the room drawing's GUI settings.
void dialog_input_hooks_install()
{
    // The table holds addresses of the room drawing's variables, so a change made through it takes
    // effect there directly. The values are matched to the fields by position: a field added or
    // moved in the struct needs the same change here.
    g_gui_layer = {&g_gui_wanted_width, &g_gui_wanted_height, &g_gui_maximised, &g_gui_scale_x,
                   &g_gui_scale_y,      &g_gui_offset_x,      &g_gui_offset_y,  GUI_OFFSET_UNSET,
                   g_gui_inverse_matrix, gui_projection_set};
    g_view_mouse_window_position = pointer_device_window_position;
    g_run_state_hooks.quit_requested = [] { return g_quit_seen != 0; };
    // Newer data files end the user-input family with the gesture settings.
    g_gesture_settings_register = builtins_register_gestures;
    g_highscore_hooks.draw_text = [](double x, double y, const char* text) { draw_text(x, y, text, -1, -1); };
    g_highscore_hooks.text_width = [](const char* text) { return text_width(text, -1, -1); };
    g_highscore_hooks.current_score = [] { return g_game_tally; };
}

// The runtime and debug built-ins of input/ reach events, alarms, the frame timer and the
// world's counts through their tables.
void os_services_hooks_install()
{
    g_options_virtual_keys_load = virtual_keys_load_settings;
    // A started program waited for keeps the window answering.
    g_process_wait_pump = window_pump_messages;
    // A long load keeps the window answering too, and stops at a quit request.
    g_load_quit_check = [] {
        // Messages are pumped before the flag is read, so a close request waiting in the queue
        // stops the load on this call and not on the next.
        window_pump_messages();
        return g_quit_seen != 0;
    };
    // The variant switch rebinds the vertex-buffer writers with the grid cell built-ins.
    g_vbuffer_builtins_rebind = vbuffer_builtins_rebind;
    // Nothing is switched at once. frame_run sees the pending flag after the current step,
    // replaces the room request with a quit request, and room_request_act then clears the run
    // flag. A room change asked for in the same step is therefore dropped.
    g_os_world_hooks.game_change = [](const std::string& file, const std::string& parameter) {
        g_game_change.requested = true;
        g_game_change.file = file;
        g_game_change.parameter = parameter;
        g_game_change_pending = 1;
    };
    g_os_world_hooks.restarted = []() { return g_first_pass == 0; };
    g_os_world_hooks.launch_parameter = []() { return g_command_line_settings.game_parameter; };
    g_runtime_world_hooks.event_perform = event_perform;
    g_runtime_world_hooks.event_perform_object = event_perform_object;
    g_runtime_world_hooks.alarm_get = instance_alarm_get;
    g_runtime_world_hooks.alarm_set = instance_alarm_set;
    g_runtime_world_hooks.frame_rate_get = []() { return frame_timer_get_rate(g_frame_timer); };
    // Setting a rate also resets the timer, even when the rate is unchanged: the total and last
    // delta return to 0 and a pause is lifted. A rate of 0 or less selects real time.
    g_runtime_world_hooks.frame_rate_set = [](double rate) { frame_timer_set_rate(g_frame_timer, rate); };
    g_debug_statistics_hooks.motion_grids = motion_grids_count;
    g_debug_statistics_hooks.particle_systems = particle_system_count;
    g_debug_statistics_hooks.particle_types = particle_type_count;
    g_debug_statistics_hooks.particle_emitters = emitter_live_count;
    g_debug_statistics_hooks.sounds = []() -> int32_t {  // the audio engine's live sound records
        int32_t n = 0;
        // The count covers slots, some of which may be empty, so only those that hold a record are
        // added: 5 slots with 2 empty give 3.
        for (int32_t k = 0; k < g_audio_assets.count; ++k) n += g_audio_assets.at(k) ? 1 : 0;
        return n;
    };
    g_debug_statistics_hooks.room_instances = []() -> int32_t {
        int32_t n = 0;
        // Only the active list is walked. Deactivated instances are kept out of it and not
        // counted, while destroyed ones count until they are purged.
        if (g_current_room_ptr)
            for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) ++n;
        return n;
    };
}

}  // namespace

// This has to run before the tables are used. Two groups fill g_run_state_hooks, the runtime one
// and the dialog one, so its fields are set one by one; assigning the whole table in either place
// would wipe what the other had set.
void hooks_install()
{
    runtime_hooks_install();
    vm_hooks_install();
    data_hooks_install();
    gfx_hooks_install();
    camera_hooks_install();
    world_services_install();
    room_draw_hooks_install();
    dialog_input_hooks_install();
    os_services_hooks_install();
    g_command_line_tokens = &g_command_line_args;
    // Networking events run at once on every instance, from inside the socket poll.
    g_net_event_fire = [](int32_t number) { event_perform_all(EVENT_OTHER, number); };
    // The address is handed over, not the value, so a reader gets the map id that is current while
    // the event runs.
    g_ds_network_event_map_id = &g_net_event_map;
    // Sprites and backgrounds named by web addresses download through the HTTP client.
    g_asset_web.get = [](const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data) {
        http_get(url, process, cleanup, user_data);
    };
    // The fields are copied into the asset side's own struct, so that folder needs no type from
    // the HTTP client.
    g_asset_web.response_of = [](AsyncNode* node) {
        const HttpResponse r = http_response_of(node);
        return AssetWebResponse{r.completed, r.bytes, r.size};
    };
    g_asset_web.mark_used = [] { g_http_used = true; };
}

// The window is pumped on every call, while the debugger is serviced only when a link exists and
// its service is due. This keeps frequent calls cheap on the debugger's side.
void vm_pump_and_service()
{
    window_pump_messages();
    if (g_debugger_link) debugger_service_if_due();
}
