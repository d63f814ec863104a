// skeleton/animation_state.h: the animation mixer — numbered tracks of entries that play,
// queue and cross-fade animations on one skeleton — and the mix table of cross-fade durations.
//
// Every frame the owner advances the mixer by the elapsed time and applies it to the skeleton.
// Starts, interruptions, ends, completions, disposals and fired events reach the listeners as
// notices, delivered in order once the operation that caused them is done.
#pragma once
#include <cstdint>

#include "skeleton/animation.h"

struct Animation;
struct Event;
struct Skeleton;
struct SkeletonDefinition;
struct AnimationMixer;
struct MixerTrack;

enum MixerNotice : int32_t {
    NOTICE_START = 0,
    NOTICE_INTERRUPT = 1,
    NOTICE_END = 2,
    NOTICE_COMPLETE = 3,
    NOTICE_DISPOSE = 4,
    NOTICE_EVENT = 5,
};

/// How an entry applies one of its timelines while entries are mixed.
enum TimelineMode : int32_t { MODE_BLEND = 0, MODE_SETUP = 1, MODE_HOLD = 2, MODE_HOLD_FADE = 3 };

/// Receives (mixer, notice, entry, event or null).
using MixerListener = void (*)(AnimationMixer* mixer, int32_t notice, MixerTrack* entry, Event* event);

/// Tracks run from 0 up to this limit (exclusive).
constexpr int32_t MIXER_TRACK_LIMIT = 1000;
/// The name of the animation the empty-animation operations play.
extern const char* const EMPTY_ANIMATION_NAME;

struct MixTableTo {
    Animation* to;
    float duration;
    MixTableTo* next;
};

struct MixTableFrom {
    Animation* from;
    MixTableTo* to;
    MixTableFrom* next;
};

struct MixTable {
    SkeletonDefinition* definition;
    float default_duration;
    MixTableFrom* from;
};

struct MixerTrack {
    Animation* animation;
    MixerTrack* next;
    MixerTrack* mixing_from;
    MixerTrack* mixing_to;
    MixerListener listener;
    int32_t track_index;
    bool loop;
    bool hold_previous;
    float event_threshold, attachment_threshold, draw_order_threshold;
    float animation_start, animation_end, animation_last, next_animation_last;
    float delay, track_time, track_last, next_track_last, track_end;
    float time_scale, alpha, mix_time, mix_duration, interrupt_alpha, total_alpha;
    MixBlend mix_blend;
    GrowArray<int32_t>* timeline_modes;
    GrowArray<MixerTrack*>* hold_mix;
    /// Per timeline: the total and last difference of the rotation mix.
    int32_t rotation_count;
    float* rotation_pairs;
};

struct MixerNoticeRecord {
    int32_t type;
    MixerTrack* entry;
    Event* event;
};

struct AnimationMixer {
    MixTable* table;
    int32_t tracks_count;
    MixerTrack** tracks;
    MixerListener listener;
    float time_scale;
    /// Kept for the host.
    void* owner;
    FiredEvents* fired;
    int32_t notices_count, notices_capacity;
    MixerNoticeRecord* notices;
    bool draining;
    int32_t property_count, property_capacity;
    int32_t* property_ids;
    bool animations_changed;
};

MixTable* mix_table_create(SkeletonDefinition* definition);
void mix_table_destroy(MixTable* table);
float mix_table_duration(const MixTable* table, const Animation* from, const Animation* to);
void mix_table_set_duration(MixTable* table, Animation* from, Animation* to, float seconds);
/// Nothing when either name is not an animation of the definition.
void mix_table_set_duration_by_names(MixTable* table, const char* from, const char* to, float seconds);

AnimationMixer* mixer_create(MixTable* table);
void mixer_destroy(AnimationMixer* mixer);
/// Frees the shared empty animation (once, at shut-down; no mixer may use it afterwards).
void mixer_release_empty_animation();

/// Null (changing nothing) for a track outside 0 .. MIXER_TRACK_LIMIT - 1 or a null animation.
MixerTrack* mixer_set_animation(AnimationMixer* mixer, int32_t track, Animation* animation, bool loop);
/// Null for an unknown name.
MixerTrack* mixer_set_animation_by_name(AnimationMixer* mixer, int32_t track, const char* name, bool loop);
MixerTrack* mixer_add_animation(AnimationMixer* mixer, int32_t track, Animation* animation, bool loop, float delay);
MixerTrack* mixer_add_animation_by_name(AnimationMixer* mixer, int32_t track, const char* name, bool loop, float delay);
MixerTrack* mixer_set_empty_animation(AnimationMixer* mixer, int32_t track, float mix_duration);
MixerTrack* mixer_add_empty_animation(AnimationMixer* mixer, int32_t track, float mix_duration, float delay);
void mixer_set_empty_animations(AnimationMixer* mixer, float mix_duration);
void mixer_clear_track(AnimationMixer* mixer, int32_t track);
void mixer_clear_tracks(AnimationMixer* mixer);
/// The track's current entry, or null.
MixerTrack* mixer_current(const AnimationMixer* mixer, int32_t track);
void mixer_advance(AnimationMixer* mixer, float delta);
/// True when at least one track was applied.
bool mixer_apply(AnimationMixer* mixer, Skeleton* skeleton);
/// The entry's time within its animation (wrapped when it loops).
float mixer_track_animation_time(const MixerTrack* entry);
