// skeleton/skeleton_sprite_slots.cpp: slot attachments, slot colours and bounds of skeleton states.
#include "skeleton/skeleton_sprite_slots.h"

#include <algorithm>
#include <cstring>

#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/value.h"
#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_state.h"

namespace {

Slot* find_slot(const SkeletonSpriteState& state, const char* name)
{
    return state.skeleton && name ? skeleton_find_slot(state.skeleton, name) : nullptr;
}

}  // namespace

void skeleton_slot_attachment_set(SkeletonSpriteState& state, const char* slot_name, const char* name, bool custom_only)
{
    Slot* slot = find_slot(state, slot_name);
    if (!slot) return;
    if (!name) {
        slot_set_attachment(slot, nullptr);
        return;
    }
    const int32_t index = slot->definition->index;
    Attachment* found = nullptr;
    if (!custom_only) {
        if (state.skeleton->skin) found = skin_get(state.skeleton->skin, index, name);
        for (int32_t k = 0; !found && k < state.definition->skins_count; ++k)
            if (state.definition->skins[k] != state.skeleton->skin) found = skin_get(state.definition->skins[k], index, name);
    }
    for (int32_t k = 0; !found && k < state.custom_count; ++k)
        if (state.custom[k] && std::strcmp(reinterpret_cast<Attachment*>(state.custom[k])->name, name) == 0)
            found = reinterpret_cast<Attachment*>(state.custom[k]);
    if (found) slot_set_attachment(slot, found);
}

const char* skeleton_slot_attachment_name(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    return slot && slot->attachment && slot->attachment->name ? slot->attachment->name : "";
}

const char* skeleton_skin_name(const SkeletonSpriteState& state)
{
    return state.skeleton && state.skeleton->skin && state.skeleton->skin->name ? state.skeleton->skin->name : "";
}

int64_t skeleton_slot_colour(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    if (!slot) return -1;
    const auto byte = [](float v) { return uint32_t(real_to_int32_trunc(double(std::clamp(v, 0.0f, 1.0f)) * 255.0)); };
    return int64_t(0xFF000000u | byte(slot->color.b) << 16 | byte(slot->color.g) << 8 | byte(slot->color.r));
}

float skeleton_slot_alpha(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    return slot ? slot->color.a : 1.0f;
}

void skeleton_slot_colour_set(SkeletonSpriteState& state, const char* slot_name, int32_t colour)
{
    if (Slot* slot = find_slot(state, slot_name)) {
        slot->color.r = float(colour & 0xFF) / 255.0f;
        slot->color.g = float(colour >> 8 & 0xFF) / 255.0f;
        slot->color.b = float(colour >> 16 & 0xFF) / 255.0f;
    }
}

void skeleton_slot_alpha_set(SkeletonSpriteState& state, const char* slot_name, float alpha)
{
    if (Slot* slot = find_slot(state, slot_name)) slot->color.a = alpha;
}

bool skeleton_bounds_box(SkeletonSpriteState& state, float box[4])
{
    if (!state.skeleton || !state.hit) return false;
    skeleton_update_world_transform(state.skeleton);
    hit_polygons_refresh(state.hit, state.skeleton, true);
    if (state.hit->count <= 0) return false;
    box[0] = state.hit->min_x;
    box[1] = state.hit->min_y;
    box[2] = state.hit->max_x;
    box[3] = state.hit->max_y;
    return true;
}

int32_t skeleton_bounds_count(SkeletonSpriteState& state)
{
    if (!state.skeleton || !state.hit) return 0;
    hit_polygons_refresh(state.hit, state.skeleton, true);
    return state.hit->count;
}

namespace {

Bone* find_bone(const SkeletonSpriteState& state, const char* name)
{
    return state.skeleton && name ? skeleton_find_bone(state.skeleton, name) : nullptr;
}

void put_real(DsMap* map, const char* key, double value) { ds_map_add_named_pair(map, key, value, nullptr); }

// Reads a real value of the map into `out` when the key is there.
void read_float(DsMap* map, const char* key, float& out)
{
    ScriptValue k;
    value_set_released(&k);
    value_set_string(&k, key);
    if (const DsMapEntry* e = ds_map_find(map, &k);
        e && (value_kind(&e->value) == VALUE_REAL || value_kind(&e->value) == VALUE_INT32 ||
              value_kind(&e->value) == VALUE_INT64 || value_kind(&e->value) == VALUE_BOOL))
        out = float(value_as_real(&e->value));
    value_clear(&k);
}

const char* parent_name(const BoneDefinition* d) { return d->parent && d->parent->name ? d->parent->name : ""; }

}  // namespace

bool skeleton_bone_data_get(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    ds_map_clear(map);
    const BoneDefinition* d = bone->definition;
    put_real(map, key::LENGTH, d->length);
    put_real(map, key::X, d->x);
    put_real(map, key::Y, d->y);
    put_real(map, key::ANGLE, d->rotation);
    put_real(map, key::X_SCALE, d->scale_x);
    put_real(map, key::Y_SCALE, d->scale_y);
    ds_map_add_named_pair(map, key::PARENT, 0, parent_name(d));
    return true;
}

bool skeleton_bone_data_set(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    BoneDefinition* d = bone->definition;
    read_float(map, key::LENGTH, d->length);
    read_float(map, key::X, d->x);
    read_float(map, key::Y, d->y);
    read_float(map, key::ANGLE, d->rotation);
    read_float(map, key::X_SCALE, d->scale_x);
    read_float(map, key::Y_SCALE, d->scale_y);
    return true;
}

bool skeleton_bone_state_get(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    ds_map_clear(map);
    put_real(map, key::X, bone->x);
    put_real(map, key::Y, bone->y);
    put_real(map, key::ANGLE, bone->rotation);
    put_real(map, key::X_SCALE, bone->scale_x);
    put_real(map, key::Y_SCALE, bone->scale_y);
    put_real(map, key::WORLD_X, bone->world_x);
    put_real(map, key::WORLD_Y, bone->world_y);
    put_real(map, key::WORLD_ANGLE_X, bone_world_rotation_x(bone));
    put_real(map, key::WORLD_ANGLE_Y, bone_world_rotation_y(bone));
    put_real(map, key::WORLD_X_SCALE, bone_world_scale_x(bone));
    put_real(map, key::WORLD_Y_SCALE, bone_world_scale_y(bone));
    put_real(map, key::APPLIED_ANGLE, bone->applied_rotation);
    ds_map_add_named_pair(map, key::PARENT, 0, parent_name(bone->definition));
    return true;
}

bool skeleton_bone_state_set(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    read_float(map, key::X, bone->x);
    read_float(map, key::Y, bone->y);
    read_float(map, key::ANGLE, bone->rotation);
    read_float(map, key::X_SCALE, bone->scale_x);
    read_float(map, key::Y_SCALE, bone->scale_y);
    return true;
}
