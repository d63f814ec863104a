// skeleton/timeline.h: the timeline kinds of animations, their keys, curves and key search.
//
// A timeline keys one property over time. Value timelines keep their keys back to back in one
// float array (time first, then the kind's values); deform, attachment, event and draw-order
// timelines keep key times apart from their per-key data. Curve timelines shape the way between
// two keys with one curve segment each (linear, stepped, or a Bezier sampled at nine points when
// keyed). A timeline with no keys does nothing when applied; setters given a key or segment
// outside the timeline change nothing.
#pragma once
#include <cstdint>

#include "skeleton/animation.h"

struct Event;
struct VertexAttachment;

enum CurveKind : int32_t { CURVE_LINEAR = 0, CURVE_STEPPED = 1, CURVE_BEZIER = 2 };

/// Floats per curve segment: the kind, then nine (x, y) samples.
constexpr int32_t CURVE_SEGMENT_FLOATS = 19;
/// The constant of the angle wrap (just below 16384.5: an angle of exactly 180 wraps to -180).
constexpr double ANGLE_WRAP_CONSTANT = 16384.499999999996;

struct CurveTimeline : AnimationTimeline {
    /// key count - 1 segments of CURVE_SEGMENT_FLOATS floats.
    int32_t segments_count;
    float* curves;
};

/// Kinds 0-3, 5 and 9-14: keys of (time, values...) in one array.
struct ValueTimeline : CurveTimeline {
    /// Floats in frames: key count x entries per key.
    int32_t frames_count;
    float* frames;
    /// Bone, slot or constraint index by kind.
    int32_t target_index;
};

struct DeformTimeline : CurveTimeline {
    /// One time per key.
    int32_t frames_count;
    float* frames;
    int32_t vertex_count;
    /// Per key: vertex_count floats (owned) or null for the attachment's setup vertices.
    float** frame_vertices;
    int32_t slot_index;
    VertexAttachment* attachment;
};

struct AttachmentTimeline : AnimationTimeline {
    int32_t frames_count;
    float* frames;
    /// Per key: owned text or null.
    char** attachment_names;
    int32_t slot_index;
};

struct EventTimeline : AnimationTimeline {
    int32_t frames_count;
    float* frames;
    /// Per key, owned.
    Event** events;
};

struct DrawOrderTimeline : AnimationTimeline {
    int32_t frames_count;
    float* frames;
    /// Per key: slot_count slot indices (owned), or null for the setup order.
    int32_t** draw_orders;
    int32_t slot_count;
};

/// Floats per key of a value timeline kind (the time included); 0 for the other kinds.
int32_t timeline_entries(TimelineKind kind);

/// A value timeline of one of the kinds 0-3, 5 or 9-14 with key_count keys (all zero).
ValueTimeline* value_timeline_create(TimelineKind kind, int32_t key_count);
/// Sets key `key`: its time, then timeline_entries(kind) - 1 values.
void value_timeline_set_key(ValueTimeline* timeline, int32_t key, float time, const float* values);
// Key setters of each timeline kind.
inline void rotate_timeline_set_key(ValueTimeline* t, int32_t key, float time, float angle)
{
    value_timeline_set_key(t, key, time, &angle);
}
/// Translate, scale and shear keys (and path mix: rotate mix, translate mix).
inline void pair_timeline_set_key(ValueTimeline* t, int32_t key, float time, float x, float y)
{
    const float v[2] = {x, y};
    value_timeline_set_key(t, key, time, v);
}
inline void color_timeline_set_key(ValueTimeline* t, int32_t key, float time, float r, float g, float b, float a)
{
    const float v[4] = {r, g, b, a};
    value_timeline_set_key(t, key, time, v);
}
inline void two_color_timeline_set_key(ValueTimeline* t, int32_t key, float time, float r, float g, float b, float a,
                                       float r2, float g2, float b2)
{
    const float v[7] = {r, g, b, a, r2, g2, b2};
    value_timeline_set_key(t, key, time, v);
}
inline void ik_timeline_set_key(ValueTimeline* t, int32_t key, float time, float mix, int32_t bend_direction,
                                bool compress, bool stretch)
{
    const float v[4] = {mix, static_cast<float>(bend_direction), compress ? 1.0f : 0.0f, stretch ? 1.0f : 0.0f};
    value_timeline_set_key(t, key, time, v);
}
inline void transform_timeline_set_key(ValueTimeline* t, int32_t key, float time, float rotate_mix,
                                       float translate_mix, float scale_mix, float shear_mix)
{
    const float v[4] = {rotate_mix, translate_mix, scale_mix, shear_mix};
    value_timeline_set_key(t, key, time, v);
}
/// Path position and path spacing keys.
inline void single_timeline_set_key(ValueTimeline* t, int32_t key, float time, float value)
{
    value_timeline_set_key(t, key, time, &value);
}

DeformTimeline* deform_timeline_create(int32_t key_count, int32_t vertex_count);
/// Copies vertex_count floats from vertices (null stores null).
void deform_timeline_set_key(DeformTimeline* timeline, int32_t key, float time, const float* vertices);
AttachmentTimeline* attachment_timeline_create(int32_t key_count);
/// Copies the name (null stores null).
void attachment_timeline_set_key(AttachmentTimeline* timeline, int32_t key, float time, const char* name);
EventTimeline* event_timeline_create(int32_t key_count);
/// Takes ownership of the event; its time is the key's time.
void event_timeline_set_key(EventTimeline* timeline, int32_t key, Event* event);
DrawOrderTimeline* draw_order_timeline_create(int32_t key_count, int32_t slot_count);
/// Copies slot_count indices from order (null stores null).
void draw_order_timeline_set_key(DrawOrderTimeline* timeline, int32_t key, float time, const int32_t* order);

void curve_timeline_set_linear(CurveTimeline* timeline, int32_t segment);
void curve_timeline_set_stepped(CurveTimeline* timeline, int32_t segment);
/// A Bezier from (0, 0) to (1, 1) with control points (cx1, cy1) and (cx2, cy2).
void curve_timeline_set_curve(CurveTimeline* timeline, int32_t segment, float cx1, float cy1, float cx2, float cy2);
/// The eased fraction for a linear fraction (clamped to 0..1) within segment.
float curve_timeline_get_curve_percent(const CurveTimeline* timeline, int32_t segment, float percent);

/// The float index of the first key whose time is greater than target (step = floats per
/// key); keys must number at least 2 and target must lie within them.
int32_t timeline_key_search(const float* frames, int32_t frames_count, float target, int32_t step);
/// Wraps degrees into -180..180; NaN (and an infinite angle) gives NaN.
float timeline_wrap_angle(float degrees);
