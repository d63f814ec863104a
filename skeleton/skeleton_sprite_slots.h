// skeleton/skeleton_sprite_slots.h: what scripts change and read on a skeleton state's slots and
// bounds: attachments by name, slot colours (0xBBGGRR with a separate alpha), the skin name and
// the hit polygons' box, custom region attachments made from sprite frames.
//
// A custom attachment keeps a one-page atlas of its own: the page is named after the sprite and
// draws from the frame's texture slot (not owned: the sprite keeps it), the region is named after
// the attachment and covers the frame's source rectangle.
#pragma once
#include <cstdint>

struct Attachment;
struct RegionAttachment;
struct HitPolygon;
struct SkeletonSpriteState;
struct Sprite;
struct TextureAtlas;

/// Shows the named attachment on the named slot: the current skin's, else the first other skin's
/// that has one, else (also with custom only) a custom attachment of that name; null clears.
void skeleton_slot_attachment_set(SkeletonSpriteState& state, const char* slot, const char* name, bool custom_only);
/// The name of the attachment shown by that name on the slot: a skin's (any skin of the definition),
/// else a custom attachment's; null when there is none (or no such slot).
const char* skeleton_attachment_find(const SkeletonSpriteState& state, const char* slot, const char* name);
/// Makes a custom region attachment from a frame of a bitmap sprite (frame modulo the frame count):
/// texture coordinates from the frame's page entry, position (x, y) less the entry's target offset,
/// colour 0xBBGGRR with alpha. False (a line on the error log) when the frame has no usable entry.
bool skeleton_attachment_add_from_sprite(SkeletonSpriteState& state, const char* name, const Sprite& sprite,
                                         int32_t frame, float x, float y, float x_scale, float y_scale, float rotation,
                                         int32_t colour, float alpha);
/// Re-creates another state's custom attachment (with its own one-page atlas) on this state.
void skeleton_attachment_copy(SkeletonSpriteState& state, const RegionAttachment& source, const TextureAtlas& atlas);
/// The slot's attachment name, or "".
const char* skeleton_slot_attachment_name(const SkeletonSpriteState& state, const char* slot);
/// The current skin's name, or "".
const char* skeleton_skin_name(const SkeletonSpriteState& state);
/// 0xFF000000 | b << 16 | g << 8 | r of the clamped slot colour; -1 for an unknown slot.
int64_t skeleton_slot_colour(const SkeletonSpriteState& state, const char* slot);
/// The slot's alpha; 1 for an unknown slot.
float skeleton_slot_alpha(const SkeletonSpriteState& state, const char* slot);
void skeleton_slot_colour_set(SkeletonSpriteState& state, const char* slot, int32_t colour);
void skeleton_slot_alpha_set(SkeletonSpriteState& state, const char* slot, float alpha);
/// The hit polygons' common box (left, top, right, bottom) after a refresh; false without polygons.
bool skeleton_bounds_box(SkeletonSpriteState& state, float box[4]);
/// The number of hit polygons after a refresh.
int32_t skeleton_bounds_count(SkeletonSpriteState& state);
/// Hit polygon i after the same refresh as the box (world transforms first), with its attachment's
/// name ("" when none); null for i outside 0 .. count - 1.
const HitPolygon* skeleton_bounds_polygon(SkeletonSpriteState& state, int32_t i, const char** name);

/// Map keys of the bone data and bone state maps.
namespace skeleton_bone_key {
constexpr const char* LENGTH = "length";
constexpr const char* X = "x";
constexpr const char* Y = "y";
constexpr const char* ANGLE = "angle";
constexpr const char* X_SCALE = "xscale";
constexpr const char* Y_SCALE = "yscale";
constexpr const char* PARENT = "parent";
constexpr const char* WORLD_X = "worldx";
constexpr const char* WORLD_Y = "worldy";
constexpr const char* WORLD_ANGLE_X = "worldanglex";
constexpr const char* WORLD_ANGLE_Y = "worldangley";
constexpr const char* WORLD_X_SCALE = "worldxscale";
constexpr const char* WORLD_Y_SCALE = "worldyscale";
constexpr const char* APPLIED_ANGLE = "appliedangle";
}  // namespace skeleton_bone_key

/// The bone definition's length, x, y, angle, scales and parent name into the map (cleared first).
bool skeleton_bone_data_get(SkeletonSpriteState& state, const char* bone, int64_t map);
/// The bone definition's values from the keys present (shared by every instance of the asset).
bool skeleton_bone_data_set(SkeletonSpriteState& state, const char* bone, int64_t map);
/// The bone's local values, world values, applied angle and parent name into the map (cleared first).
bool skeleton_bone_state_get(SkeletonSpriteState& state, const char* bone, int64_t map);
/// The bone's local x, y, angle and scales from the keys present.
bool skeleton_bone_state_set(SkeletonSpriteState& state, const char* bone, int64_t map);
