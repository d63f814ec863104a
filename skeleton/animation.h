// skeleton/animation.h: named animations, their timeline base and how they are applied.
//
// An animation is a list of timelines, each keying one property over time; applying it at a
// time writes those properties into a skeleton, blended by alpha, a MixBlend and a
// MixDirection. The timeline kinds and their keys are in skeleton/timeline.h.
#pragma once
#include <cstdint>

#include "skeleton/grow_array.h"

struct Event;
struct Skeleton;

enum TimelineKind : int32_t {
    TIMELINE_ROTATE = 0,
    TIMELINE_TRANSLATE = 1,
    TIMELINE_SCALE = 2,
    TIMELINE_SHEAR = 3,
    TIMELINE_ATTACHMENT = 4,
    TIMELINE_COLOR = 5,
    TIMELINE_DEFORM = 6,
    TIMELINE_EVENT = 7,
    TIMELINE_DRAW_ORDER = 8,
    TIMELINE_IK = 9,
    TIMELINE_TRANSFORM = 10,
    TIMELINE_PATH_POSITION = 11,
    TIMELINE_PATH_SPACING = 12,
    TIMELINE_PATH_MIX = 13,
    TIMELINE_TWO_COLOR = 14,
};

enum MixBlend : int32_t { BLEND_SETUP = 0, BLEND_FIRST = 1, BLEND_REPLACE = 2, BLEND_ADD = 3 };
enum MixDirection : int32_t { DIRECTION_IN = 0, DIRECTION_OUT = 1 };

/// Events fired by one apply are appended here (the list grows as needed; null: no events).
using FiredEvents = GrowArray<Event*>;

struct AnimationTimeline;

struct TimelineOps {
    void (*apply)(AnimationTimeline* timeline, Skeleton* skeleton, float last_time, float time,
                  FiredEvents* fired, float alpha, MixBlend blend, MixDirection direction);
    int32_t (*property_id)(const AnimationTimeline* timeline);
    void (*dispose)(AnimationTimeline* timeline);
};

struct AnimationTimeline {
    TimelineKind kind;
    const TimelineOps* ops;
};

struct Animation {
    char* name;
    float duration;
    int32_t timelines_count;
    AnimationTimeline** timelines;
};

/// An animation with room for timeline_count timelines (all null until the reader sets them).
Animation* animation_create(const char* name, int32_t timeline_count);
/// Disposes each timeline, then the array, the name and the record. Null does nothing.
void animation_destroy(Animation* animation);
/// Applies every timeline in order. With loop set and a non-zero duration, time (and a positive
/// last time) wrap into the duration first.
void animation_apply(Animation* animation, Skeleton* skeleton, float last_time, float time, bool loop,
                     FiredEvents* fired, float alpha, MixBlend blend, MixDirection direction);

void timeline_apply(AnimationTimeline* timeline, Skeleton* skeleton, float last_time, float time,
                    FiredEvents* fired, float alpha, MixBlend blend, MixDirection direction);
int32_t timeline_property_id(const AnimationTimeline* timeline);
/// Null does nothing.
void timeline_dispose(AnimationTimeline* timeline);
