// skeleton/skeleton_builtins.h: the skeleton-sprite built-ins scripts call (registered by the
// drawing family). Most act on the calling instance's skeleton state.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

#define SKELETON_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// The runtime error text of the listing built-ins for a sprite that is not a skeleton sprite.
constexpr const char* SKELETON_NOT_SKELETON_SPRITE = "%s: sprite %d is not a skeleton sprite";

SKELETON_BUILTIN(builtin_skeleton_set_animation);
SKELETON_BUILTIN(builtin_skeleton_get_track_animation);
SKELETON_BUILTIN(builtin_skeleton_set_mix);
SKELETON_BUILTIN(builtin_skeleton_set_track_animation);
SKELETON_BUILTIN(builtin_skeleton_animation_seconds);
SKELETON_BUILTIN(builtin_skeleton_animation_frame_count);
SKELETON_BUILTIN(builtin_skeleton_clear_track);
SKELETON_BUILTIN(builtin_skeleton_set_skin);
SKELETON_BUILTIN(builtin_skeleton_get_skin);
SKELETON_BUILTIN(builtin_skeleton_set_slot_attachment);
SKELETON_BUILTIN(builtin_skeleton_get_slot_attachment);
/// A custom attachment from a bitmap sprite's frame: white and opaque, or (tinted) colour and alpha.
SKELETON_BUILTIN(builtin_skeleton_attachment_from_sprite);
SKELETON_BUILTIN(builtin_skeleton_attachment_from_sprite_tinted);
SKELETON_BUILTIN(builtin_skeleton_show_bounds);
SKELETON_BUILTIN(builtin_skeleton_draw_posed);
SKELETON_BUILTIN(builtin_skeleton_draw_at_time);
SKELETON_BUILTIN(builtin_skeleton_draw_like_instance);
SKELETON_BUILTIN(builtin_skeleton_draw_hit_bounds);
SKELETON_BUILTIN(builtin_skeleton_list_animations);
SKELETON_BUILTIN(builtin_skeleton_list_skins);
SKELETON_BUILTIN(builtin_skeleton_list_bones);
SKELETON_BUILTIN(builtin_skeleton_list_slots);
SKELETON_BUILTIN(builtin_skeleton_set_slot_colour);
SKELETON_BUILTIN(builtin_skeleton_get_slot_colour);
SKELETON_BUILTIN(builtin_skeleton_get_slot_alpha);
SKELETON_BUILTIN(builtin_skeleton_get_track_frame);
SKELETON_BUILTIN(builtin_skeleton_set_track_frame);
SKELETON_BUILTIN(builtin_skeleton_hit_box);
SKELETON_BUILTIN(builtin_skeleton_hit_count);
SKELETON_BUILTIN(builtin_skeleton_hit_polygon);
SKELETON_BUILTIN(builtin_skeleton_slots_under_point);
SKELETON_BUILTIN(builtin_skeleton_read_bone_data);
SKELETON_BUILTIN(builtin_skeleton_write_bone_data);
SKELETON_BUILTIN(builtin_skeleton_read_bone_state);
SKELETON_BUILTIN(builtin_skeleton_write_bone_state);
SKELETON_BUILTIN(builtin_skeleton_list_slot_data);
SKELETON_BUILTIN(builtin_skeleton_list_slot_state);

/// The map keys of the slot listings and the attachment text of a slot that shows none.
constexpr const char* SKELETON_SLOT_KEY_NAME = "name";
constexpr const char* SKELETON_SLOT_KEY_BONE = "bone";
constexpr const char* SKELETON_SLOT_KEY_ATTACHMENT = "attachment";
constexpr const char* SKELETON_NO_ATTACHMENT = "(none)";
/// Sprite-frame queries: a bitmap frame's texture coordinates, offset and scale; its texture value.
SKELETON_BUILTIN(builtin_sprite_frame_coords);
SKELETON_BUILTIN(builtin_sprite_frame_texture);
