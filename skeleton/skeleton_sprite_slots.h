// skeleton/skeleton_sprite_slots.h: what scripts change and read on a skeleton state's slots and
// bounds: attachments by name, slot colours (0xBBGGRR with a separate alpha), the skin name and
// the hit polygons' box.
//
// Not built yet: custom attachments made from sprite frames and the bone data and state maps.
#pragma once
#include <cstdint>

struct SkeletonSpriteState;

/// Shows the named attachment on the named slot: the current skin's, else the first other skin's
/// that has one, else (also with custom only) a custom attachment of that name; null clears.
void skeleton_slot_attachment_set(SkeletonSpriteState& state, const char* slot, const char* name, bool custom_only);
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
