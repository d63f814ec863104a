// skeleton/skeleton_data.h: the shared, read-only definition of a skeleton.
//
// A SkeletonDefinition holds bone, slot, skin, event, animation and constraint definitions.
// Every record is made zero-filled through runtime_alloc_zeroed, so fields that a constructor
// does not set start at 0, null or false. A list is a count plus an owned array of pointers;
// texts are owned NUL-terminated copies. The definition owns everything it lists, and its skins
// own their attachments; posable instances (skeleton/skeleton.h) only point into it.
#pragma once
#include <cstdint>

#include "skeleton/colour.h"

struct Animation;
struct Attachment;
struct Skeleton;

enum InheritMode : int32_t {
    INHERIT_NORMAL = 0,
    INHERIT_ONLY_TRANSLATION = 1,
    INHERIT_NO_ROTATION_OR_REFLECTION = 2,
    INHERIT_NO_SCALE = 3,
    INHERIT_NO_SCALE_OR_REFLECTION = 4,
};

/// How a slot's attachments blend when drawn: 0 normal, then the three special modes.
enum BlendMode : int32_t {
    BLEND_MODE_NORMAL = 0,
    BLEND_MODE_ADDITIVE = 1,
    BLEND_MODE_MULTIPLY = 2,
    BLEND_MODE_SCREEN = 3,
};

enum PositionMode : int32_t { POSITION_FIXED = 0, POSITION_PERCENT = 1 };
enum SpacingMode : int32_t { SPACING_LENGTH = 0, SPACING_FIXED = 1, SPACING_PERCENT = 2 };
enum RotateMode : int32_t { ROTATE_TANGENT = 0, ROTATE_CHAIN = 1, ROTATE_CHAIN_SCALE = 2 };

struct BoneDefinition {
    int32_t index;
    char* name;
    BoneDefinition* parent;
    float length;
    float x, y;
    float rotation;
    float scale_x, scale_y;
    float shear_x, shear_y;
    InheritMode inherit_mode;
};

struct SlotDefinition {
    int32_t index;
    char* name;
    BoneDefinition* bone;
    /// The attachment shown in the setup pose, or null.
    char* attachment_name;
    RgbaColor color;
    /// Owned; null when the slot has no second colour.
    RgbaColor* dark_color;
    BlendMode blend_mode;
};

struct SkinEntry {
    int32_t slot_index;
    char* name;
    Attachment* attachment;
    SkinEntry* next;
};

struct SkinBucketNode {
    SkinEntry* entry;
    SkinBucketNode* next;
};

constexpr int32_t SKIN_BUCKET_COUNT = 100;

struct Skin {
    char* name;
    /// Newest entry first.
    SkinEntry* entries;
    /// Bucket (slot index mod 100): chain of nodes, newest first.
    SkinBucketNode* buckets[SKIN_BUCKET_COUNT];
};

struct EventDefinition {
    char* name;
    int32_t int_value;
    float float_value;
    char* string_value;
    char* audio_path;
    float volume, balance;
};

/// A fired event: the values of its definition or of its key.
struct Event {
    EventDefinition* definition;
    float time;
    int32_t int_value;
    float float_value;
    char* string_value;
    float volume, balance;
};

struct IkConstraintDefinition {
    char* name;
    int32_t order;
    int32_t bones_count;
    BoneDefinition** bones;
    BoneDefinition* target;
    int32_t bend_direction;
    int32_t compress, stretch, uniform;
    float mix;
};

struct TransformConstraintDefinition {
    char* name;
    int32_t order;
    int32_t bones_count;
    BoneDefinition** bones;
    BoneDefinition* target;
    float rotate_mix, translate_mix, scale_mix, shear_mix;
    float offset_rotation, offset_x, offset_y, offset_scale_x, offset_scale_y, offset_shear_y;
    int32_t relative, local;
};

struct PathConstraintDefinition {
    char* name;
    int32_t order;
    int32_t bones_count;
    BoneDefinition** bones;
    /// The slot whose path attachment the bones follow.
    SlotDefinition* target;
    PositionMode position_mode;
    SpacingMode spacing_mode;
    RotateMode rotate_mode;
    float offset_rotation, position, spacing, rotate_mix, translate_mix;
};

struct SkeletonDefinition {
    char* version;
    char* hash;
    float width, height;
    int32_t bones_count;
    BoneDefinition** bones;
    int32_t slots_count;
    SlotDefinition** slots;
    int32_t skins_count;
    Skin** skins;
    /// One of skins, or null.
    Skin* default_skin;
    int32_t events_count;
    EventDefinition** events;
    int32_t animations_count;
    Animation** animations;
    int32_t ik_constraints_count;
    IkConstraintDefinition** ik_constraints;
    int32_t transform_constraints_count;
    TransformConstraintDefinition** transform_constraints;
    int32_t path_constraints_count;
    PathConstraintDefinition** path_constraints;
};

/// An empty definition with empty version and hash texts.
SkeletonDefinition* skeleton_definition_create();
/// Destroys bones, slots, skins (with their attachments), events, animations and the three
/// kinds of constraint definitions, then the texts and the record. Null does nothing.
void skeleton_definition_destroy(SkeletonDefinition* definition);

BoneDefinition* skeleton_definition_find_bone(const SkeletonDefinition* definition, const char* name);
int32_t skeleton_definition_find_bone_index(const SkeletonDefinition* definition, const char* name);
SlotDefinition* skeleton_definition_find_slot(const SkeletonDefinition* definition, const char* name);
int32_t skeleton_definition_find_slot_index(const SkeletonDefinition* definition, const char* name);
Skin* skeleton_definition_find_skin(const SkeletonDefinition* definition, const char* name);
EventDefinition* skeleton_definition_find_event(const SkeletonDefinition* definition, const char* name);
Animation* skeleton_definition_find_animation(const SkeletonDefinition* definition, const char* name);
IkConstraintDefinition* skeleton_definition_find_ik_constraint(const SkeletonDefinition* definition, const char* name);
TransformConstraintDefinition* skeleton_definition_find_transform_constraint(const SkeletonDefinition* definition,
                                                                             const char* name);
PathConstraintDefinition* skeleton_definition_find_path_constraint(const SkeletonDefinition* definition,
                                                                   const char* name);

/// Scale 1, inherit mode normal, everything else 0.
BoneDefinition* bone_definition_create(int32_t index, const char* name, BoneDefinition* parent);
void bone_definition_destroy(BoneDefinition* bone);

/// Colour white, no dark colour, blend mode normal.
SlotDefinition* slot_definition_create(int32_t index, const char* name, BoneDefinition* bone);
void slot_definition_destroy(SlotDefinition* slot);
/// Replaces the setup attachment name with a copy of name (null clears it).
void slot_definition_set_attachment_name(SlotDefinition* slot, const char* name);

Skin* skin_create(const char* name);
/// Releases every entry's attachment, the entries, the bucket nodes and the name.
void skin_destroy(Skin* skin);
/// Adds an entry (newest first) owning attachment.
void skin_add(Skin* skin, int32_t slot_index, const char* name, Attachment* attachment);
/// The attachment of the newest entry with that slot index and name, or null.
Attachment* skin_get(const Skin* skin, int32_t slot_index, const char* name);
/// The name of the n-th entry (from 0, newest first) with that slot index, or null.
const char* skin_name_at(const Skin* skin, int32_t slot_index, int32_t n);

EventDefinition* event_definition_create(const char* name);
void event_definition_destroy(EventDefinition* event);

Event* event_create(float time, EventDefinition* definition);
void event_destroy(Event* event);

/// Bend direction 1, mix 1.
IkConstraintDefinition* ik_constraint_definition_create(const char* name);
void ik_constraint_definition_destroy(IkConstraintDefinition* constraint);
TransformConstraintDefinition* transform_constraint_definition_create(const char* name);
void transform_constraint_definition_destroy(TransformConstraintDefinition* constraint);
PathConstraintDefinition* path_constraint_definition_create(const char* name);
void path_constraint_definition_destroy(PathConstraintDefinition* constraint);
