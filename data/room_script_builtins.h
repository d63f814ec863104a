// data/room_script_builtins.h: the script built-ins over room templates, scripts and asset names.
#pragma once
#include <cstdint>

#include "runtime/constants.h"

struct ScriptObject;
struct ScriptValue;

/// The factor that maps a tile alpha of 1.0 to a full high colour byte.
inline constexpr float TILE_ALPHA_FACTOR = 255.0f;

/// What the room built-ins need of folders above the reader; filled at start-up. Empty entries:
/// no background exists, and no camera is kept.
struct RoomBuiltinHooks {
    bool (*background_exists)(int32_t index) = nullptr;
    /// Clears the room-scoped mark of camera `id` when it exists, so that room end keeps it.
    void (*camera_keep)(int32_t id) = nullptr;
};
extern RoomBuiltinHooks g_room_builtin_hooks;

#define ROOM_SCRIPT_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

ROOM_SCRIPT_BUILTIN(builtin_script_exists);
ROOM_SCRIPT_BUILTIN(builtin_script_get_name);
ROOM_SCRIPT_BUILTIN(builtin_script_get_text);
/// Runs the script named by argument 0 (or calls the function object it holds under the
/// collector) with at most 15 further arguments. Without any argument it reports a runtime
/// error and leaves the result.
ROOM_SCRIPT_BUILTIN(builtin_script_execute);

ROOM_SCRIPT_BUILTIN(builtin_room_get_name);
ROOM_SCRIPT_BUILTIN(builtin_room_exists);
ROOM_SCRIPT_BUILTIN(builtin_room_set_width);
ROOM_SCRIPT_BUILTIN(builtin_room_set_height);
ROOM_SCRIPT_BUILTIN(builtin_room_set_caption);
ROOM_SCRIPT_BUILTIN(builtin_room_set_persistent);
ROOM_SCRIPT_BUILTIN(builtin_room_set_code);
ROOM_SCRIPT_BUILTIN(builtin_room_set_background_colour);
ROOM_SCRIPT_BUILTIN(builtin_room_set_background);
ROOM_SCRIPT_BUILTIN(builtin_room_set_view);
ROOM_SCRIPT_BUILTIN(builtin_room_set_viewport);
ROOM_SCRIPT_BUILTIN(builtin_room_get_viewport);
ROOM_SCRIPT_BUILTIN(builtin_room_set_view_enabled);
ROOM_SCRIPT_BUILTIN(builtin_room_add);
ROOM_SCRIPT_BUILTIN(builtin_room_duplicate);
ROOM_SCRIPT_BUILTIN(builtin_room_assign);
ROOM_SCRIPT_BUILTIN(builtin_room_add_instance);
ROOM_SCRIPT_BUILTIN(builtin_room_clear_instances);
ROOM_SCRIPT_BUILTIN(builtin_room_add_tile);
ROOM_SCRIPT_BUILTIN(builtin_room_add_tile_ext);
ROOM_SCRIPT_BUILTIN(builtin_room_clear_tiles);
ROOM_SCRIPT_BUILTIN(builtin_room_get_camera);
ROOM_SCRIPT_BUILTIN(builtin_room_set_camera);
ROOM_SCRIPT_BUILTIN(builtin_asset_get_index);
ROOM_SCRIPT_BUILTIN(builtin_asset_get_type);

/// The kind of the first store (objects, sprites, sounds, backgrounds, paths, fonts, timelines,
/// scripts, rooms, shaders) that has an asset of that name; ASSET_KIND_NONE when none has.
int32_t asset_kind_by_name(const char* name);
