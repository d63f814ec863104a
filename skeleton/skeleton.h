// skeleton/skeleton.h: posable skeleton instances — bones with world transforms, slots, skins,
// constraint records and the update order.
//
// A Skeleton is made from a SkeletonDefinition and points into it. Animations write local bone
// values and slot state; skeleton_update_world_transform walks the update order, computing each
// bone's 2x3 world matrix after its parent's and running constraints where they belong. What a
// constraint does when its entry is reached is skeleton_apply_constraint's job
// (skeleton/constraint_apply.cpp).
#pragma once
#include <cstdint>

#include "skeleton/colour.h"
#include "skeleton/skeleton_data.h"

struct Attachment;
struct Skeleton;

/// Thresholds of the world-transform maths (no-rotation-or-reflection test, no-scale
/// normalisation, applied-values fallback).
constexpr float BONE_EPSILON = 0.0001f;

struct Bone {
    BoneDefinition* definition;
    Skeleton* skeleton;
    Bone* parent;
    int32_t children_count;
    Bone** children;
    /// Local values: what animations write.
    float x, y, rotation, scale_x, scale_y, shear_x, shear_y;
    /// The local values the last world update used.
    float applied_x, applied_y, applied_rotation, applied_scale_x, applied_scale_y, applied_shear_x,
        applied_shear_y;
    int32_t applied_valid;
    /// A bone-space point (px, py) is at (a px + b py + world_x, c px + d py + world_y).
    float a, b, c, d, world_x, world_y;
    /// Scratch of the update-order sort.
    int32_t sorted;
};

struct Slot {
    SlotDefinition* definition;
    Bone* bone;
    RgbaColor color;
    /// Owned when the definition has a dark colour, else null.
    RgbaColor* dark_color;
    /// Points into a skin, or null.
    Attachment* attachment;
    /// Per-vertex offsets or positions written by deform timelines; count 0: no deform.
    int32_t deform_capacity;
    int32_t deform_count;
    float* deform;
    /// The skeleton time when the attachment last changed.
    float attachment_time;
};

struct IkConstraint {
    IkConstraintDefinition* definition;
    int32_t bones_count;
    Bone** bones;
    Bone* target;
    int32_t bend_direction;
    int32_t compress, stretch;
    float mix;
};

struct TransformConstraint {
    TransformConstraintDefinition* definition;
    int32_t bones_count;
    Bone** bones;
    Bone* target;
    float rotate_mix, translate_mix, scale_mix, shear_mix;
};

/// A scratch float array of a path constraint: reallocated only when the needed count changes.
struct PathScratch {
    int32_t count;
    float* items;
};

struct PathConstraint {
    PathConstraintDefinition* definition;
    int32_t bones_count;
    Bone** bones;
    Slot* target;
    float position, spacing, rotate_mix, translate_mix;
    PathScratch spaces, positions, world, curves, lengths;
    float segments[10];
};

enum UpdateEntryKind : int32_t {
    UPDATE_BONE = 0,
    UPDATE_IK_CONSTRAINT = 1,
    UPDATE_PATH_CONSTRAINT = 2,
    UPDATE_TRANSFORM_CONSTRAINT = 3,
};

struct UpdateCacheEntry {
    UpdateEntryKind kind;
    /// A Bone, IkConstraint, PathConstraint or TransformConstraint by kind.
    void* object;
};

struct Skeleton {
    SkeletonDefinition* definition;
    int32_t bones_count;
    Bone** bones;
    Bone* root;
    int32_t slots_count;
    Slot** slots;
    /// The slots in the order they are drawn.
    Slot** draw_order;
    int32_t ik_constraints_count;
    IkConstraint** ik_constraints;
    int32_t transform_constraints_count;
    TransformConstraint** transform_constraints;
    int32_t path_constraints_count;
    PathConstraint** path_constraints;
    Skin* skin;
    RgbaColor color;
    float time;
    float scale_x, scale_y;
    float x, y;
    int32_t update_cache_count, update_cache_capacity;
    UpdateCacheEntry* update_cache;
    /// Bones whose applied values are reset from their local values before each world update.
    int32_t reset_count, reset_capacity;
    Bone** reset_list;
};

/// Whether world y grows downwards (negates the skeleton's y factor in every world update).
void runtime_set_y_down(bool y_down);
bool runtime_get_y_down();

Skeleton* skeleton_create(SkeletonDefinition* definition);
/// Null does nothing.
void skeleton_destroy(Skeleton* skeleton);
/// Rebuilds the update order and reset list from the bones and constraints.
void skeleton_update_cache(Skeleton* skeleton);
/// Resets the reset list's applied values, then walks the update order.
void skeleton_update_world_transform(Skeleton* skeleton);
/// Runs one constraint entry of the update order.
void skeleton_apply_constraint(Skeleton* skeleton, const UpdateCacheEntry* entry);
void skeleton_set_bones_to_setup_pose(Skeleton* skeleton);
void skeleton_set_slots_to_setup_pose(Skeleton* skeleton);
void skeleton_set_to_setup_pose(Skeleton* skeleton);
Bone* skeleton_find_bone(const Skeleton* skeleton, const char* name);
int32_t skeleton_find_bone_index(const Skeleton* skeleton, const char* name);
Slot* skeleton_find_slot(const Skeleton* skeleton, const char* name);
int32_t skeleton_find_slot_index(const Skeleton* skeleton, const char* name);
IkConstraint* skeleton_find_ik_constraint(const Skeleton* skeleton, const char* name);
TransformConstraint* skeleton_find_transform_constraint(const Skeleton* skeleton, const char* name);
PathConstraint* skeleton_find_path_constraint(const Skeleton* skeleton, const char* name);
/// Changes the skin (null clears it and leaves the slots alone).
void skeleton_set_skin(Skeleton* skeleton, Skin* skin);
/// Null clears the skin; false (and no change) for an unknown name.
bool skeleton_set_skin_by_name(Skeleton* skeleton, const char* name);
/// The attachment from the current skin, then the default skin; null for slot index -1.
Attachment* skeleton_get_attachment(const Skeleton* skeleton, int32_t slot_index, const char* name);
Attachment* skeleton_get_attachment_by_slot_name(const Skeleton* skeleton, const char* slot_name, const char* name);
/// Shows the named attachment on the named slot (null name: none). False when the slot or the
/// attachment is not found.
bool skeleton_set_attachment(Skeleton* skeleton, const char* slot_name, const char* attachment_name);
/// Advances the skeleton's time.
void skeleton_update(Skeleton* skeleton, float delta);

/// For each entry of old_skin whose attachment a slot shows, the slot takes new_skin's
/// attachment of the same slot index and name when it has one.
void skin_attach_all(const Skin* new_skin, Skeleton* skeleton, const Skin* old_skin);

void bone_set_to_setup_pose(Bone* bone);
/// World transform from the bone's own local values.
void bone_update_world_transform(Bone* bone);
void bone_update_world_transform_with(Bone* bone, float x, float y, float rotation, float scale_x, float scale_y,
                                      float shear_x, float shear_y);
/// Recomputes the applied values from the world matrix and the parent's.
void bone_update_applied_transform(Bone* bone);
float bone_world_rotation_x(const Bone* bone);
float bone_world_rotation_y(const Bone* bone);
float bone_world_scale_x(const Bone* bone);
float bone_world_scale_y(const Bone* bone);
void bone_world_to_local(const Bone* bone, float world_x, float world_y, float* local_x, float* local_y);
void bone_local_to_world(const Bone* bone, float local_x, float local_y, float* world_x, float* world_y);
float bone_world_to_local_rotation(const Bone* bone, float world_rotation);
float bone_local_to_world_rotation(const Bone* bone, float local_rotation);
/// Turns the world matrix by degrees; the applied values become invalid.
void bone_rotate_world(Bone* bone, float degrees);

void slot_set_to_setup_pose(Slot* slot);
/// Nothing when it is already shown; else shows it, stamps the time and empties the deform.
void slot_set_attachment(Slot* slot, Attachment* attachment);
float slot_get_attachment_time(const Slot* slot);
void slot_set_attachment_time(Slot* slot, float time);
