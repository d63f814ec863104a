// skeleton/animation.cpp: named animations and how they are applied.
#include "skeleton/animation.h"

#include <cmath>

#include "skeleton/runtime_hooks.h"

// Builds and frees animations and plays them into a skeleton by handing each timeline to the
// function table it carries. The caller fills the slots that animation_create makes, and the
// animation then owns the timelines as well as its name copy and its array. Applying and
// destroying walk the slots in order and pass over null ones, so a partly filled animation can be
// given to either.
Animation* animation_create(const char* name, int32_t timeline_count)
{
    Animation* animation = RT_NEW(Animation);
    animation->name = RT_COPY_TEXT(name ? name : "");
    animation->timelines_count = timeline_count > 0 ? timeline_count : 0;
    animation->timelines = RT_CALLOC(static_cast<size_t>(animation->timelines_count), AnimationTimeline*);
    return animation;
}

void animation_destroy(Animation* animation)
{
    if (!animation)
        return;
    for (int32_t i = 0; i < animation->timelines_count; i++)
        timeline_dispose(animation->timelines[i]);
    runtime_free(animation->timelines);
    runtime_free(animation->name);
    runtime_free(animation);
}

// Applies one animation on its own.
void animation_apply(Animation* animation, Skeleton* skeleton, float last_time, float time, bool loop,
                     FiredEvents* fired, float alpha, MixBlend blend, MixDirection direction)
{
    if (loop && animation->duration != 0) {
        // With a duration of 2, a time of 5 becomes 1 and a last time of 3.5 becomes 1.5. A last
        // time of 0 or less is passed on unchanged.
        time = std::fmod(time, animation->duration);
        if (last_time > 0)
            last_time = std::fmod(last_time, animation->duration);
    }
    for (int32_t i = 0; i < animation->timelines_count; i++)
        if (animation->timelines[i])
            timeline_apply(animation->timelines[i], skeleton, last_time, time, fired, alpha, blend, direction);
}

void timeline_apply(AnimationTimeline* timeline, Skeleton* skeleton, float last_time, float time,
                    FiredEvents* fired, float alpha, MixBlend blend, MixDirection direction)
{
    timeline->ops->apply(timeline, skeleton, last_time, time, fired, alpha, blend, direction);
}

int32_t timeline_property_id(const AnimationTimeline* timeline)
{
    return timeline->ops->property_id(timeline);
}

void timeline_dispose(AnimationTimeline* timeline)
{
    if (timeline)
        timeline->ops->dispose(timeline);
}
