// world/hooks/hook_install_data.cpp: the hook tables of data/: the built-in families, the live part of
// rooms (instances, cameras, physics worlds), layers' instances, the post-load steps, the asset
// built-in blocks of the folders that hold their stores, asset names for the constants, and the
// script store's debugger waits.
#include "world/hooks/hook_install.h"

#include "assets/background.h"
#include "assets/background_builtins.h"
#include "assets/font_builtins.h"
#include "assets/font_store.h"
#include "assets/shader_store.h"
#include "assets/sprite_builtins.h"
#include "assets/sprite_store.h"
#include "assets/texture_group.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_hooks.h"
#include "audio/audio_update.h"
#include "audio/legacy_sound.h"
#include "audio/legacy_sound_builtins.h"
#include "audio/sound_assets.h"
#include "data/asset_builtins.h"
#include "data/chunk_container.h"
#include "data/data_file.h"
#include "data/game_options.h"
#include "data/object_builtins.h"
#include "data/post_load.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "data/room_script_builtins.h"
#include "data/script_store.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/main_window.h"
#include "input/virtual_keys.h"
#include "diagnostics/debugger_link.h"
#include "net/extensions.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/instances/instance_services.h"
#include "world/rooms/room_instances.h"
#include "world/start/startup.h"

namespace {

void room_hooks_install()
{
    g_room_live_hooks.release_instances = room_instances_release;
    g_room_live_hooks.destroy = room_live_destroy;
    g_room_live_hooks.instantiate = room_instantiate;
    g_room_physics_hooks.create = physics_world_create_for_room;
    g_room_physics_hooks.copy = physics_world_init_copy;
    g_room_physics_hooks.free = physics_world_free;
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
    // Tiles and backgrounds scaled to the room need the background's size when the room is read.
    g_room_background_size = [](int32_t index, int32_t& width, int32_t& height) {
        const Background* b = background_get(index);
        if (b) {
            width = b->width;
            height = b->height;
        }
        return b != nullptr;
    };
    // Destroying a layer destroys the instances on it, with their destroy events.
    g_layer_world.instance_destroy = [](int32_t id) {
        if (Instance* i = instance_find_by_id(id)) instance_destroy_with_events(i);
    };
    // The layer script instance belongs to no room: it is simply deleted.
    g_layer_world.instance_release = [](Instance* instance) { instance_delete(instance); };
    // A new main pass starts with no cameras (the room chunk makes the data file's).
    auto cameras_free = []() { g_camera_manager.free_all(); };
    asset_store_hooks_add(cameras_free, cameras_free);
}

// The asset built-ins' blocks are registered by the folders that hold their stores, and the
// constants name the assets through their stores.
void asset_blocks_install()
{
    g_asset_block_registration.sprites = builtins_register_sprites;
    g_asset_block_registration.texture_groups = builtins_register_texture_groups;
    g_asset_block_registration.backgrounds = builtins_register_backgrounds;
    g_asset_block_registration.sounds = legacy_sound_builtins_register;
    g_asset_block_registration.fonts = builtins_register_fonts;
    g_asset_name_sources[ASSET_LOOKUP_SPRITE] = {sprite_count, sprite_name};
    g_asset_name_sources[ASSET_LOOKUP_LEGACY_SOUND] = {legacy_sound_count, legacy_sound_name};
    g_asset_name_sources[ASSET_LOOKUP_SOUND] = {audio_sound_count, audio_sound_name_at};
    g_asset_name_sources[ASSET_LOOKUP_BACKGROUND] = {background_count, background_name};
    g_asset_name_sources[ASSET_LOOKUP_FONT] = {font_count, font_name};
    g_asset_name_sources[ASSET_LOOKUP_SHADER] = {shader_count, [](int32_t index) -> const char* {
                                                     return shader_exists(index) ? shader_get(index)->name : nullptr;
                                                 }};
    // The older sound path's chunks and store.
    audio_chunk_readers_install();
}

void load_hooks_install()
{
    g_builtins_register_all = builtins_register_all;
    g_options_window_apply = [](uint32_t colour, bool show_cursor, bool fullscreen_switch) {
        window_set_colour(colour);
        window_set_options(show_cursor, fullscreen_switch);
    };
    g_options_virtual_keys_load = virtual_keys_load_settings;
    g_post_load_extensions_bind = extension_bind_all;
    g_post_load_sound_open = []() {
        // The output device, the engine on it and the sounds of group 0.
        g_audio_off = g_command_line_settings.audio_off;
        legacy_audio_init();
        legacy_sounds_prepare();
        audio_prepare_all();
    };
    // A change of handlers or parents at run time rebuilds the per-event object lists.
    g_object_event_lists_rebuild = event_lists_build;
    g_script_start_wait = [] {
        if (!g_debugger_link) return;
        if (debugger_start_wait([] {
                window_pump_messages();
                return g_quit_seen != 0;
            }))
            g_debugger_holds_start = false;  // game_start enters the first room
    };
    g_script_run_service = [] {
        if (g_debugger_link) debugger_frame_update();
    };
}

}  // namespace

void hooks_install_data()
{
    room_hooks_install();
    asset_blocks_install();
    load_hooks_install();
}
