// skeleton/skeleton_state.h: an instance's skeleton state — a posable skeleton of its sprite's
// definition with its animation mixer, mix table, hit polygons and custom attachments — and
// posing it from the instance's frame, position, scales and angle.
//
// Posing may run script code (the animation-update and animation-event events). A state that is
// destroyed meanwhile (the script changed the sprite) is taken apart only once its pose returns.
#pragma once
#include <cstdint>

struct Animation;
struct AnimationMixer;
struct HitPolygons;
struct Instance;
struct MixTable;
struct RegionAttachment;
struct Skeleton;
struct SkeletonAsset;
struct SkeletonDefinition;
struct Sprite;
struct TextureAtlas;

struct SkeletonSpriteState {
    float frame = 0.0f;          ///< the frame position of the last pose
    int32_t direction = 0;       ///< +1, 0 or -1: the direction of the last frame change
    bool show_bounds = false;    ///< drawing also outlines the hit polygons
    bool pose_dirty = false;     ///< the next pose runs even when nothing changed
    float root_scale_x = 1.0f, root_scale_y = 1.0f;
    int32_t custom_count = 0;
    RegionAttachment** custom = nullptr;     ///< custom region attachments (made from sprite frames)
    TextureAtlas** custom_atlases = nullptr; ///< their one-page atlases
    Skeleton* skeleton = nullptr;
    HitPolygons* hit = nullptr;
    Animation* current = nullptr;  ///< the animation last started on track 0
    AnimationMixer* mixer = nullptr;
    MixTable* table = nullptr;
    SkeletonDefinition* definition = nullptr;  ///< the asset's (not owned)
    int32_t posing = 0;    ///< poses under way (events may run script code meanwhile)
    int32_t held = 0;      ///< holds of callers that pose it and read it afterwards
    bool doomed = false;   ///< destroyed during a pose or hold: taken apart when the last one ends
};

/// The event-data map keys of an animation event.
constexpr const char* SKELETON_EVENT_KEY_NAME = "name";
constexpr const char* SKELETON_EVENT_KEY_TRACK = "track";
constexpr const char* SKELETON_EVENT_KEY_INTEGER = "integer";
constexpr const char* SKELETON_EVENT_KEY_FLOAT = "float";
constexpr const char* SKELETON_EVENT_KEY_STRING = "string";
/// The other-event numbers performed while posing.
constexpr int32_t SKELETON_ANIMATION_UPDATE_EVENT = 58;
constexpr int32_t SKELETON_ANIMATION_EVENT = 59;

/// The instance being posed (its animation events are delivered to it); null otherwise.
extern Instance* g_skeleton_current_instance;

/// A new state for the asset's definition (set up when there is one); null for a null asset.
SkeletonSpriteState* skeleton_state_init(SkeletonAsset* asset);
/// Sets up the skeleton, mixer, mix table and hit polygons for a definition.
void skeleton_state_setup(SkeletonSpriteState& state, SkeletonDefinition* definition);
/// Makes `state` (fresh) a copy of `source` and poses it where the source stands.
void skeleton_state_copy(SkeletonSpriteState& state, const SkeletonSpriteState& source);
/// Takes the state apart and frees it (after its pose or hold when one is under way). Null does nothing.
void skeleton_state_destroy(SkeletonSpriteState* state);
/// Keeps the state alive across a call that may run script code (a pose with an instance).
void skeleton_state_hold(SkeletonSpriteState& state);
/// Ends a hold; false when the state was destroyed meanwhile (it is freed now: do not touch it).
bool skeleton_state_release(SkeletonSpriteState* state);

/// Starts posing over from frame 0: the next pose measures how far to move the animation from
/// frame 0 (the first frame of an animation just started) instead of from the last pose's frame.
void skeleton_frame_restart(SkeletonSpriteState& state);

/// Seconds <-> frames: the room speed, or with the newer systems the sprite's own speed (when its
/// speed is in frames per second) else the frame timer's rate.
double skeleton_frame_rate(const Sprite* sprite);
/// Poses the skeleton for frame, position, scales and angle; with an instance performs its
/// animation-update event.
void skeleton_pose(SkeletonSpriteState& state, float frame, float x, float y, float x_scale, float y_scale,
                   float angle, Instance* instance, const Sprite* sprite);
/// Poses at a time in seconds (no instance); frame 0 without a current animation of positive length.
void skeleton_pose_at_time(SkeletonSpriteState& state, float seconds, float x, float y, float x_scale, float y_scale,
                           float angle);
float skeleton_track_length_frames(const SkeletonSpriteState& state, const Sprite* sprite, int32_t track);
int32_t skeleton_animation_frames(const SkeletonSpriteState& state, const char* name);
float skeleton_animation_duration(const SkeletonSpriteState& state, const char* name);
float skeleton_track_position_frames(const SkeletonSpriteState& state, int32_t track);
void skeleton_track_position_set(SkeletonSpriteState& state, int32_t track, float frame);
void skeleton_track_clear(SkeletonSpriteState& state, int32_t track);
/// The name of the animation on the track, or "".
const char* skeleton_track_animation_name(const SkeletonSpriteState& state, int32_t track);
/// Plays an animation (null: the first, on track 0 only) on a track, looping; track 0's becomes the
/// current animation. False when nothing was set (an unknown name, a track out of range).
bool skeleton_animation_set(SkeletonSpriteState& state, const char* name);
bool skeleton_track_animation_set(SkeletonSpriteState& state, const char* name, int32_t track);
void skeleton_skin_set(SkeletonSpriteState& state, const char* name);
void skeleton_mix_set(SkeletonSpriteState& state, const char* from, const char* to, float seconds);
