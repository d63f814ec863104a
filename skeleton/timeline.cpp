// skeleton/timeline.cpp: the timeline kinds of animations, their keys, curves and how each
// applies to a skeleton.
#include "skeleton/timeline.h"

#include <cmath>
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"

namespace {

// Stores keyed animation data and writes its value at a given time into bones, slots, constraints,
// the draw order or a list of fired events. Create functions allocate the arrays and bind a table
// of apply, property id and dispose functions; the set-key and curve functions fill them in. An
// apply function finds its target, handles times before the first key, then searches for the keys
// around the time, shapes the fraction with the segment's curve and blends the result in by alpha,
// blend mode and direction. Key times must ascend, since lookups use a binary search.
constexpr float EVENT_LOOP_END = 2147483648.0f;

// ---- helpers ----

// Integer part of a key value that a reader stored as a float; 0 when it does not fit.
int32_t truncate_key(float value)
{
    // Written as a negated comparison so that NaN is caught too. Casting a float outside the
    // int32_t range is undefined in C++, so such values must not reach the cast.
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return static_cast<int32_t>(value);
}

// Gives 0 for zero and NaN, so a base built from it in blend_scale becomes 0 for a zero value.
float sign_of(float v) { return v < 0 ? -1.0f : (v > 0 ? 1.0f : 0.0f); }

// Index of the key at or before time (time at or after the first key) for one-float-per-key timelines.
int32_t key_at_or_before(const float* frames, int32_t count, float time)
{
    // Handled first because timeline_key_search expects a time before the last key. With keys at
    // 0, 1 and 2, time 1.5 finds key 2 as the next one and yields 1, and time 2 yields 2 here.
    if (time >= frames[count - 1])
        return count - 1;
    return timeline_key_search(frames, count, time, 1) - 1;
}

// The linear fraction of time between the key before frame and the key at frame (step floats
// per key), shaped by the curve of the segment between them.
float key_percent(const CurveTimeline* timeline, const float* frames, int32_t frame, int32_t step, float time)
{
    const float frame_time = frames[frame];
    // Equals the share of the segment already passed: between keys at 1 and 3, time 1.5 gives 1 -
    // (-1.5 / -2) = 0.25.
    const float linear = 1 - (time - frame_time) / (frames[frame - step] - frame_time);
    // Segment n runs from key n to key n + 1. For a step of 2 and frame 4, which is key 2, the
    // segment is 4 / 2 - 1 = 1.
    return curve_timeline_get_curve_percent(timeline, frame / step - 1, linear);
}

// N keys have N - 1 segments between them, so a timeline with one key or none gets no segments,
// and curve_timeline_get_curve_percent then falls back to the plain fraction.
CurveTimeline* init_curves(CurveTimeline* timeline, int32_t key_count)
{
    timeline->segments_count = key_count > 1 ? key_count - 1 : 0;
    timeline->curves = RT_CALLOC(static_cast<size_t>(timeline->segments_count) * CURVE_SEGMENT_FLOATS, float);
    return timeline;
}

// ---- value timelines ----

int32_t value_property_id(const AnimationTimeline* timeline)
{
    // The kind sits in the high byte and the target index below it, so timelines of the same kind
    // on the same target share an id and others differ while the index stays within 24 bits.
    return (static_cast<int32_t>(timeline->kind) << 24) + static_cast<const ValueTimeline*>(timeline)->target_index;
}

// The curves and frames belong to the timeline and must go before the record that points to them.
void value_dispose(AnimationTimeline* timeline)
{
    auto* self = static_cast<ValueTimeline*>(timeline);
    runtime_free(self->curves);
    runtime_free(self->frames);
    runtime_free(self);
}

// Values of a value timeline at time (at or after its first key): the last key's past the end,
// else interpolated between the keys around time (only the first value when interpolate_all is
// false: the others are the previous key's).
void interpolate_values(const ValueTimeline* t, float time, float* out, bool interpolate_all = true)
{
    // Each key is a time followed by its values, entries floats in all. Here frames_count counts
    // floats, not keys, so the last key starts at count - entries.
    const int32_t entries = timeline_entries(t->kind);
    const float* frames = t->frames;
    const int32_t count = t->frames_count;
    if (time >= frames[count - entries]) {
        for (int32_t i = 1; i < entries; i++)
            out[i - 1] = frames[count - entries + i];
        return;
    }
    // The index of the next key's time; the previous key starts entries floats earlier. With keys
    // {0, 10, 20} and {1, 30, 40}, time 0.25 on a linear segment gives 15 and 25.
    const int32_t frame = timeline_key_search(frames, count, time, entries);
    const float percent = key_percent(t, frames, frame, entries, time);
    for (int32_t i = 1; i < entries; i++) {
        const float prev = frames[frame - entries + i];
        if (interpolate_all || i == 1)
            out[i - 1] = prev + (frames[frame + i] - prev) * percent;
        else
            out[i - 1] = prev;
    }
}

bool before_first(const ValueTimeline* t, float time) { return time < t->frames[0]; }

// Keys hold angles relative to the setup rotation. Differences are wrapped to the shorter way
// round before they are scaled by alpha, so a bone does not spin almost a full turn between nearby
// angles.
void rotate_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                  MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (t->frames_count == 0 || t->target_index < 0 || t->target_index >= skeleton->bones_count)
        return;
    Bone* bone = skeleton->bones[t->target_index];
    const float setup = bone->definition->rotation;
    const float* frames = t->frames;
    // Before the first key the timeline has no value of its own. BLEND_SETUP resets the bone
    // outright, BLEND_FIRST eases it back by alpha, and the other modes leave earlier results
    // alone.
    if (before_first(t, time)) {
        if (blend == BLEND_SETUP)
            bone->rotation = setup;
        else if (blend == BLEND_FIRST)
            bone->rotation += timeline_wrap_angle(setup - bone->rotation) * alpha;
        return;
    }
    if (time >= frames[t->frames_count - 2]) {
        float r = frames[t->frames_count - 1];
        switch (blend) {
        case BLEND_SETUP: bone->rotation = setup + r * alpha; break;
        case BLEND_FIRST:
        case BLEND_REPLACE:
            // Turns the key into the distance from the current rotation to the wanted one: setup
            // 10, key 30 and a current 20 leave 20 degrees to go, and alpha 0.5 ends at 30.
            r += setup - bone->rotation;
            bone->rotation += timeline_wrap_angle(r) * alpha;
            break;
        case BLEND_ADD: bone->rotation += r * alpha; break;
        }
        return;
    }
    const int32_t frame = timeline_key_search(frames, t->frames_count, time, 2);
    const float prev = frames[frame - 1];
    const float percent = key_percent(t, frames, frame, 2, time);
    // Interpolates along the shorter arc: from 170 to -170 the raw difference of -340 becomes 20,
    // so a quarter of the way is 175.
    float r = prev + timeline_wrap_angle(frames[frame + 1] - prev) * percent;
    switch (blend) {
    case BLEND_SETUP: bone->rotation = setup + timeline_wrap_angle(r) * alpha; break;
    case BLEND_FIRST:
    case BLEND_REPLACE:
        r += setup - bone->rotation;
        bone->rotation += timeline_wrap_angle(r) * alpha;
        break;
    case BLEND_ADD: bone->rotation += timeline_wrap_angle(r) * alpha; break;
    }
}

// Translate and shear: a pair of values added to the setup pair.
void offset_pair_apply(const ValueTimeline* t, float* x, float* y, float setup_x, float setup_y, float time,
                       float alpha, MixBlend blend)
{
    if (before_first(t, time)) {
        if (blend == BLEND_SETUP) {
            *x = setup_x;
            *y = setup_y;
        } else if (blend == BLEND_FIRST) {
            *x += (setup_x - *x) * alpha;
            *y += (setup_y - *y) * alpha;
        }
        return;
    }
    float k[2];
    interpolate_values(t, time, k);
    // With setup 100, key 20, current 110 and alpha 0.5, BLEND_SETUP gives 110, BLEND_FIRST and
    // BLEND_REPLACE give 115, and BLEND_ADD gives 120.
    switch (blend) {
    case BLEND_SETUP:
        *x = setup_x + k[0] * alpha;
        *y = setup_y + k[1] * alpha;
        break;
    case BLEND_FIRST:
    case BLEND_REPLACE:
        *x += (setup_x + k[0] - *x) * alpha;
        *y += (setup_y + k[1] - *y) * alpha;
        break;
    case BLEND_ADD:
        *x += k[0] * alpha;
        *y += k[1] * alpha;
        break;
    }
}

// Null when the timeline has no keys or its index does not fit this skeleton, which makes the
// caller do nothing. The empty check also protects the later read of frames[0].
Bone* target_bone(const ValueTimeline* t, Skeleton* skeleton)
{
    if (t->frames_count == 0 || t->target_index < 0 || t->target_index >= skeleton->bones_count)
        return nullptr;
    return skeleton->bones[t->target_index];
}

void translate_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                     MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (Bone* bone = target_bone(t, skeleton))
        offset_pair_apply(t, &bone->x, &bone->y, bone->definition->x, bone->definition->y, time, alpha, blend);
}

void shear_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                 MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (Bone* bone = target_bone(t, skeleton))
        offset_pair_apply(t, &bone->shear_x, &bone->shear_y, bone->definition->shear_x, bone->definition->shear_y,
                          time, alpha, blend);
}

// One axis of a scale key blended with alpha below 1.
float blend_scale(float current, float setup, float value, float alpha, MixBlend blend, MixDirection direction)
{
    // Going out, the key's size is used with the sign the bone or its setup already has: setup 1,
    // value -2 and alpha 0.5 give 1 + (2 - 1) * 0.5 = 1.5.
    if (direction == DIRECTION_OUT) {
        switch (blend) {
        case BLEND_SETUP: return setup + (std::fabs(value) * sign_of(setup) - setup) * alpha;
        case BLEND_FIRST:
        case BLEND_REPLACE: return current + (std::fabs(value) * sign_of(current) - current) * alpha;
        case BLEND_ADD: return current + (std::fabs(value) * sign_of(current) - setup) * alpha;
        }
        return current;
    }
    switch (blend) {
    case BLEND_SETUP: {
        // Coming in, the key's sign wins at once: setup 1, value -2 and alpha 0.5 start from -1
        // and end at -1.5.
        const float b = std::fabs(setup) * sign_of(value);
        return b + (value - b) * alpha;
    }
    case BLEND_FIRST:
    case BLEND_REPLACE: {
        const float b = std::fabs(current) * sign_of(value);
        return b + (value - b) * alpha;
    }
    case BLEND_ADD: {
        const float b = sign_of(value);
        // Adds only the key's difference from the setup size: current 2, setup 1, value 3 and
        // alpha 0.5 give 2 + (3 - 1) * 0.5 = 3.
        return std::fabs(current) * b + (value - std::fabs(setup) * b) * alpha;
    }
    }
    return current;
}

void scale_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                 MixBlend blend, MixDirection direction)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    Bone* bone = target_bone(t, skeleton);
    if (!bone)
        return;
    const float sx = bone->definition->scale_x, sy = bone->definition->scale_y;
    if (before_first(t, time)) {
        if (blend == BLEND_SETUP) {
            bone->scale_x = sx;
            bone->scale_y = sy;
        } else if (blend == BLEND_FIRST) {
            bone->scale_x += (sx - bone->scale_x) * alpha;
            bone->scale_y += (sy - bone->scale_y) * alpha;
        }
        return;
    }
    float k[2];
    interpolate_values(t, time, k);
    // Scale keys are factors on the setup scale, unlike translate and shear keys, which are
    // offsets: a key of 1.5 on a setup scale of 2 asks for 3.
    const float x = k[0] * sx, y = k[1] * sy;
    // At full alpha the result is the key itself, sign included, so the sign handling of
    // blend_scale is not needed. BLEND_ADD still adds just the change from setup.
    if (alpha == 1) {
        if (blend == BLEND_ADD) {
            bone->scale_x += x - sx;
            bone->scale_y += y - sy;
        } else {
            bone->scale_x = x;
            bone->scale_y = y;
        }
        return;
    }
    bone->scale_x = blend_scale(bone->scale_x, sx, x, alpha, blend, direction);
    bone->scale_y = blend_scale(bone->scale_y, sy, y, alpha, blend, direction);
}

// Shared by the timelines that address a slot. A null result covers both a timeline without keys
// and an index this skeleton does not have.
Slot* target_slot(int32_t frames_count, int32_t index, Skeleton* skeleton)
{
    if (frames_count == 0 || index < 0 || index >= skeleton->slots_count)
        return nullptr;
    return skeleton->slots[index];
}

// Blends a colour towards key values: alpha 1 sets them (clamped); otherwise, from the setup
// colour for BLEND_SETUP, moves by alpha. keep_alpha leaves the alpha channel alone (dark colours).
void blend_color(RgbaColor* colour, const RgbaColor* setup, float r, float g, float b, float a, float alpha,
                 MixBlend blend, bool keep_alpha)
{
    if (alpha == 1) {
        rgba_color_set(colour, r, g, b, keep_alpha ? 1 : a);
        return;
    }
    // Starting over from the setup colour drops what earlier animations left. The other modes,
    // BLEND_ADD included, move from the current colour: a red of 0.2 towards 1 at alpha 0.5
    // becomes 0.6.
    if (blend == BLEND_SETUP) {
        const float kept = colour->a;
        rgba_color_copy(colour, setup);
        if (keep_alpha)
            colour->a = kept;
    }
    rgba_color_add(colour, (r - colour->r) * alpha, (g - colour->g) * alpha, (b - colour->b) * alpha,
                   keep_alpha ? 0 : (a - colour->a) * alpha);
}

// BLEND_REPLACE and BLEND_ADD fall through both branches, so they keep the colour that is already
// there.
void color_before_first(RgbaColor* colour, const RgbaColor* setup, float alpha, MixBlend blend, bool keep_alpha)
{
    if (blend == BLEND_SETUP) {
        const float kept = colour->a;
        rgba_color_copy(colour, setup);
        if (keep_alpha)
            colour->a = kept;
    } else if (blend == BLEND_FIRST) {
        rgba_color_add(colour, (setup->r - colour->r) * alpha, (setup->g - colour->g) * alpha,
                       (setup->b - colour->b) * alpha, keep_alpha ? 0 : (setup->a - colour->a) * alpha);
    }
}

void color_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                 MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    Slot* slot = target_slot(t->frames_count, t->target_index, skeleton);
    if (!slot)
        return;
    if (before_first(t, time)) {
        color_before_first(&slot->color, &slot->definition->color, alpha, blend, false);
        return;
    }
    float k[4];
    interpolate_values(t, time, k);
    blend_color(&slot->color, &slot->definition->color, k[0], k[1], k[2], k[3], alpha, blend, false);
}

// A key has seven values: four for the slot's colour and three for the dark one. The dark part is
// skipped unless both the slot and its definition have a dark colour, as either pointer may be
// null.
void two_color_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                     MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    Slot* slot = target_slot(t->frames_count, t->target_index, skeleton);
    if (!slot)
        return;
    RgbaColor* dark = slot->dark_color;
    const RgbaColor* setup_dark = slot->definition->dark_color;
    if (before_first(t, time)) {
        color_before_first(&slot->color, &slot->definition->color, alpha, blend, false);
        if (dark && setup_dark)
            color_before_first(dark, setup_dark, alpha, blend, true);
        return;
    }
    float k[7];
    interpolate_values(t, time, k);
    blend_color(&slot->color, &slot->definition->color, k[0], k[1], k[2], k[3], alpha, blend, false);
    if (dark && setup_dark)
        blend_color(dark, setup_dark, k[4], k[5], k[6], 1, alpha, blend, true);
}

void ik_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
              MixBlend blend, MixDirection direction)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (t->frames_count == 0 || t->target_index < 0 || t->target_index >= skeleton->ik_constraints_count)
        return;
    IkConstraint* c = skeleton->ik_constraints[t->target_index];
    const IkConstraintDefinition* d = c->definition;
    if (before_first(t, time)) {
        // The mix can be eased by alpha, but bend, compress and stretch are on or off, so they
        // jump to the setup values for both of these modes.
        if (blend == BLEND_SETUP) {
            c->mix = d->mix;
        } else if (blend == BLEND_FIRST) {
            c->mix += (d->mix - c->mix) * alpha;
        } else {
            return;
        }
        c->bend_direction = d->bend_direction;
        c->compress = d->compress;
        c->stretch = d->stretch;
        return;
    }
    float k[4];
    interpolate_values(t, time, k, false); // only the mix is interpolated
    // These settings travel as floats beside the mix, because a key is a plain row of floats; they
    // are turned back into integers here and taken from the previous key, not interpolated.
    const int32_t bend = truncate_key(k[1]);
    const int32_t compress = k[2] != 0, stretch = k[3] != 0;
    if (blend == BLEND_SETUP) {
        c->mix = d->mix + (k[0] - d->mix) * alpha;
        // When the animation is mixed out, the switches go back to setup while the mix still
        // blends. In the other modes below, mixing out leaves the switches as they are.
        if (direction == DIRECTION_OUT) {
            c->bend_direction = d->bend_direction;
            c->compress = d->compress;
            c->stretch = d->stretch;
        } else {
            c->bend_direction = bend;
            c->compress = compress;
            c->stretch = stretch;
        }
        return;
    }
    c->mix += (k[0] - c->mix) * alpha;
    if (direction == DIRECTION_IN) {
        c->bend_direction = bend;
        c->compress = compress;
        c->stretch = stretch;
    }
}

// Mixes and path values: n values with their setup values.
void mix_values(const ValueTimeline* t, float time, float alpha, MixBlend blend, float* const* values,
                const float* setup, int32_t n)
{
    if (before_first(t, time)) {
        for (int32_t i = 0; i < n; i++) {
            if (blend == BLEND_SETUP)
                *values[i] = setup[i];
            else if (blend == BLEND_FIRST)
                *values[i] += (setup[i] - *values[i]) * alpha;
        }
        return;
    }
    // interpolate_values fills as many floats as the timeline's kind has values, not n, so only
    // kinds with up to four values may come here.
    float k[4];
    interpolate_values(t, time, k);
    // Anything but BLEND_SETUP moves from the current value, so BLEND_ADD behaves like
    // BLEND_REPLACE here: a mix of 0.2 with key 1 and alpha 0.5 becomes 0.6.
    for (int32_t i = 0; i < n; i++) {
        if (blend == BLEND_SETUP)
            *values[i] = setup[i] + (k[i] - setup[i]) * alpha;
        else
            *values[i] += (k[i] - *values[i]) * alpha;
    }
}

void transform_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                     MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (t->frames_count == 0 || t->target_index < 0 || t->target_index >= skeleton->transform_constraints_count)
        return;
    TransformConstraint* c = skeleton->transform_constraints[t->target_index];
    const TransformConstraintDefinition* d = c->definition;
    // The order must match both the setup array and the order of the values inside a key.
    float* values[4] = {&c->rotate_mix, &c->translate_mix, &c->scale_mix, &c->shear_mix};
    const float setup[4] = {d->rotate_mix, d->translate_mix, d->scale_mix, d->shear_mix};
    mix_values(t, time, alpha, blend, values, setup, 4);
}

// Shared by the three path timelines; each of them passes mix_values the fields it animates.
PathConstraint* target_path(const ValueTimeline* t, Skeleton* skeleton)
{
    if (t->frames_count == 0 || t->target_index < 0 || t->target_index >= skeleton->path_constraints_count)
        return nullptr;
    return skeleton->path_constraints[t->target_index];
}

void path_position_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*,
                         float alpha, MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (PathConstraint* c = target_path(t, skeleton)) {
        float* values[1] = {&c->position};
        mix_values(t, time, alpha, blend, values, &c->definition->position, 1);
    }
}

void path_spacing_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*,
                        float alpha, MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (PathConstraint* c = target_path(t, skeleton)) {
        float* values[1] = {&c->spacing};
        mix_values(t, time, alpha, blend, values, &c->definition->spacing, 1);
    }
}

void path_mix_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                    MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const ValueTimeline*>(timeline);
    if (PathConstraint* c = target_path(t, skeleton)) {
        float* values[2] = {&c->rotate_mix, &c->translate_mix};
        const float setup[2] = {c->definition->rotate_mix, c->definition->translate_mix};
        mix_values(t, time, alpha, blend, values, setup, 2);
    }
}

// Indexed by the timeline's kind, so the rows must follow the enum's order. The empty rows are
// kinds with their own record type and their own table.
const TimelineOps VALUE_OPS[15] = {
    {rotate_apply, value_property_id, value_dispose},
    {translate_apply, value_property_id, value_dispose},
    {scale_apply, value_property_id, value_dispose},
    {shear_apply, value_property_id, value_dispose},
    {nullptr, nullptr, nullptr},
    {color_apply, value_property_id, value_dispose},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {ik_apply, value_property_id, value_dispose},
    {transform_apply, value_property_id, value_dispose},
    {path_position_apply, value_property_id, value_dispose},
    {path_spacing_apply, value_property_id, value_dispose},
    {path_mix_apply, value_property_id, value_dispose},
    {two_color_apply, value_property_id, value_dispose},
};

// ---- deform ----

void deform_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float alpha,
                  MixBlend blend, MixDirection)
{
    const auto* t = static_cast<const DeformTimeline*>(timeline);
    Slot* slot = target_slot(t->frames_count, t->slot_index, skeleton);
    if (!slot || !t->attachment)
        return;
    const Attachment* shown = slot->attachment;
    if (shown != t->attachment) {
        // A linked mesh takes its parent's deform when it inherits it.
        if (!shown || (shown->kind != ATTACHMENT_MESH && shown->kind != ATTACHMENT_LINKED_MESH))
            return;
        // The cast is valid only because the kind was checked just above. A linked mesh qualifies
        // when its parent is this timeline's attachment and it inherits deforms.
        const auto* mesh = static_cast<const MeshAttachment*>(shown);
        if (static_cast<const VertexAttachment*>(mesh->parent_mesh) != t->attachment || !mesh->inherit_deform)
            return;
    }
    // Counts floats, not points: each key holds this many, and the slot's deform array must have
    // room for them all.
    const int32_t n = t->vertex_count;
    if (slot->deform_count < n && slot->deform_capacity < n) {
        // A new block; the old offsets are not kept, so the deform starts empty.
        runtime_free(slot->deform);
        slot->deform = RT_CALLOC(static_cast<size_t>(n), float);
        slot->deform_capacity = n;
        slot->deform_count = 0;
    }
    // An empty deform array holds no current values to blend from, so whatever mode was asked for,
    // the blend starts at the setup vertices.
    if (slot->deform_count == 0)
        blend = BLEND_SETUP;

    const VertexAttachment* attachment = t->attachment;
    // A weighted attachment's deform holds offsets, while an unweighted one holds full vertex
    // positions. That is why the base value is 0 in one case and the setup vertex in the other.
    const bool weighted = attachment->bones != nullptr;
    const float* setup = attachment->vertices;
    const int32_t setup_count = attachment->vertices_count;
    // The setup value of a float: the attachment's vertex (unweighted) or no offset (weighted).
    auto setup_at = [&](int32_t i) { return weighted || i >= setup_count ? 0.0f : setup[i]; };
    float* deform = slot->deform;
    const float* frames = t->frames;

    if (time < frames[0]) {
        if (blend == BLEND_SETUP || (blend == BLEND_FIRST && alpha == 1)) {
            // A count of 0 stands for no deform at all, so the setup shape returns without copying
            // any vertices.
            slot->deform_count = 0;
        } else if (blend == BLEND_FIRST) {
            // Eases back to the setup shape: a weighted offset of 8 at alpha 0.25 becomes 6, and
            // an unweighted position moves a quarter of the way to its setup vertex.
            slot->deform_count = n;
            for (int32_t i = 0; i < n; i++)
                deform[i] = weighted ? deform[i] * (1 - alpha) : deform[i] + (setup_at(i) - deform[i]) * alpha;
        }
        return;
    }

    slot->deform_count = n;
    // The target vertices: the last key's, or between the keys around time.
    int32_t prev_key = t->frames_count - 1, next_key = -1;
    float percent = 0;
    if (time < frames[t->frames_count - 1]) {
        const int32_t frame = timeline_key_search(frames, t->frames_count, time, 1);
        prev_key = frame - 1;
        next_key = frame;
        percent = key_percent(t, frames, frame, 1, time);
    }
    // A key without vertices stands for the setup shape, so a null pointer is valid here and
    // target fills in the setup value.
    const float* prev = t->frame_vertices[prev_key];
    const float* next = next_key >= 0 ? t->frame_vertices[next_key] : nullptr;
    auto target = [&](int32_t i) {
        const float p = prev ? prev[i] : setup_at(i);
        // At or past the last key there is no next key, and the previous one is used unchanged.
        if (next_key < 0)
            return p;
        const float q = next ? next[i] : setup_at(i);
        return p + (q - p) * percent;
    };

    for (int32_t i = 0; i < n; i++) {
        const float value = target(i);
        const float base = setup_at(i); // 0 when weighted
        if (alpha == 1) {
            // At full alpha BLEND_ADD puts the key's distance from the setup on top of what is
            // there. For a weighted attachment base is 0, so the offsets are simply summed.
            deform[i] = blend == BLEND_ADD ? deform[i] + value - base : value;
            continue;
        }
        switch (blend) {
        case BLEND_SETUP: deform[i] = base + (value - base) * alpha; break;
        case BLEND_FIRST:
        case BLEND_REPLACE: deform[i] += (value - deform[i]) * alpha; break;
        case BLEND_ADD: deform[i] += (value - base) * alpha; break;
        }
    }
}

int32_t deform_property_id(const AnimationTimeline* timeline)
{
    const auto* t = static_cast<const DeformTimeline*>(timeline);
    // Includes the attachment's id, because one slot can have deform timelines for several
    // attachments and they must not count as the same property.
    return (6 << 27) + (t->attachment ? t->attachment->id : 0) + t->slot_index;
}

// Each key owns its vertex block, so the blocks go first, then the array of pointers. Keys that
// stand for the setup shape hold null.
void deform_dispose(AnimationTimeline* timeline)
{
    auto* t = static_cast<DeformTimeline*>(timeline);
    for (int32_t i = 0; i < t->frames_count; i++)
        runtime_free(t->frame_vertices[i]);
    runtime_free(t->frame_vertices);
    runtime_free(t->frames);
    runtime_free(t->curves);
    runtime_free(t);
}

const TimelineOps DEFORM_OPS = {deform_apply, deform_property_id, deform_dispose};

// ---- attachment ----

void set_setup_attachment(Skeleton* skeleton, Slot* slot, int32_t slot_index)
{
    const char* name = slot->definition->attachment_name;
    slot_set_attachment(slot, name ? skeleton_get_attachment(skeleton, slot_index, name) : nullptr);
}

// Attachments cannot be mixed, so alpha is ignored and the key at or before the time applies
// whole.
void attachment_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float,
                      MixBlend blend, MixDirection direction)
{
    const auto* t = static_cast<const AttachmentTimeline*>(timeline);
    Slot* slot = target_slot(t->frames_count, t->slot_index, skeleton);
    if (!slot)
        return;
    // An animation that is fading out from the setup pose no longer decides what the slot shows,
    // so the setup attachment returns at once.
    if (direction == DIRECTION_OUT && blend == BLEND_SETUP) {
        set_setup_attachment(skeleton, slot, t->slot_index);
        return;
    }
    if (time < t->frames[0]) {
        if (blend == BLEND_SETUP || blend == BLEND_FIRST)
            set_setup_attachment(skeleton, slot, t->slot_index);
        return;
    }
    const char* name = t->attachment_names[key_at_or_before(t->frames, t->frames_count, time)];
    // A key with a null name hides the slot's attachment.
    slot_set_attachment(slot, name ? skeleton_get_attachment(skeleton, t->slot_index, name) : nullptr);
}

int32_t attachment_property_id(const AnimationTimeline* timeline)
{
    return (TIMELINE_ATTACHMENT << 24) + static_cast<const AttachmentTimeline*>(timeline)->slot_index;
}

void attachment_dispose(AnimationTimeline* timeline)
{
    auto* t = static_cast<AttachmentTimeline*>(timeline);
    for (int32_t i = 0; i < t->frames_count; i++)
        runtime_free(t->attachment_names[i]);
    runtime_free(t->attachment_names);
    runtime_free(t->frames);
    runtime_free(t);
}

const TimelineOps ATTACHMENT_OPS = {attachment_apply, attachment_property_id, attachment_dispose};

// ---- events ----

// Fires the keys after last_time up to and including time.
void fire_events(const EventTimeline* t, float last_time, float time, FiredEvents* fired)
{
    const float* frames = t->frames;
    const int32_t count = t->frames_count;
    // Nothing can fire when the last key was already passed or the first is still ahead.
    if (last_time >= frames[count - 1] || time < frames[0])
        return;
    int32_t frame = 0;
    // If last_time is before the first key, firing starts at key 0. Otherwise the search gives the
    // first key after last_time, so a key exactly at last_time, fired by the previous step, does
    // not fire twice.
    if (!(last_time < frames[0])) {
        frame = timeline_key_search(frames, count, last_time, 1);
        const float frame_time = frames[frame];
        // Keys may share a time. Backing up to the first of them makes the whole group fire.
        while (frame > 0 && frames[frame - 1] == frame_time)
            frame--;
    }
    // With keys at 0, 0.5, 0.5 and 1, moving from 0.2 to 0.5 fires both keys at 0.5. Only pointers
    // are added to the list; the timeline still owns the events.
    for (; frame < count && time >= frames[frame]; frame++)
        grow_array_add(fired, t->events[frame]);
}

void event_apply(AnimationTimeline* timeline, Skeleton*, float last_time, float time, FiredEvents* fired, float,
                 MixBlend, MixDirection)
{
    const auto* t = static_cast<const EventTimeline*>(timeline);
    // Callers that do not want events pass a null list.
    if (!fired || t->frames_count == 0)
        return;
    if (last_time > time) {
        // The animation looped: the keys up to its end, then from its start.
        fire_events(t, last_time, EVENT_LOOP_END, fired);
        // Below any key time of 0 or more, so a key at 0 fires again on each loop. Going from 0.9
        // to 0.1 fires the keys after 0.9, then those from the start up to 0.1.
        last_time = -1;
    }
    fire_events(t, last_time, time, fired);
}

// Event timelines have no target, so they all share one id; draw order timelines do the same with
// their own kind.
int32_t event_property_id(const AnimationTimeline*) { return TIMELINE_EVENT << 24; }

// The events were handed over in event_timeline_set_key, so they are destroyed with the timeline.
void event_dispose(AnimationTimeline* timeline)
{
    auto* t = static_cast<EventTimeline*>(timeline);
    for (int32_t i = 0; i < t->frames_count; i++)
        event_destroy(t->events[i]);
    runtime_free(t->events);
    runtime_free(t->frames);
    runtime_free(t);
}

const TimelineOps EVENT_OPS = {event_apply, event_property_id, event_dispose};

// ---- draw order ----

void setup_draw_order(Skeleton* skeleton)
{
    // The setup order is the order of the slots array itself. Both arrays hold pointers to the
    // same slots, so only pointers are copied.
    std::memcpy(skeleton->draw_order, skeleton->slots, sizeof(Slot*) * static_cast<size_t>(skeleton->slots_count));
}

void draw_order_apply(AnimationTimeline* timeline, Skeleton* skeleton, float, float time, FiredEvents*, float,
                      MixBlend blend, MixDirection direction)
{
    const auto* t = static_cast<const DrawOrderTimeline*>(timeline);
    if (t->frames_count == 0)
        return;
    if (direction == DIRECTION_OUT && blend == BLEND_SETUP) {
        setup_draw_order(skeleton);
        return;
    }
    if (time < t->frames[0]) {
        if (blend == BLEND_SETUP || blend == BLEND_FIRST)
            setup_draw_order(skeleton);
        return;
    }
    const int32_t* order = t->draw_orders[key_at_or_before(t->frames, t->frames_count, time)];
    // A key without an order stands for the setup order, which saves storing a full list for it.
    if (!order) {
        setup_draw_order(skeleton);
        return;
    }
    // The timeline may have been made for a different number of slots, so the shorter count limits
    // both the reads and the writes.
    const int32_t n = t->slot_count < skeleton->slots_count ? t->slot_count : skeleton->slots_count;
    // order[i] names the slot that goes to place i: {2, 0, 1} puts slot 2 first. An index out of
    // range leaves that place as it was.
    for (int32_t i = 0; i < n; i++)
        if (order[i] >= 0 && order[i] < skeleton->slots_count)
            skeleton->draw_order[i] = skeleton->slots[order[i]];
}

int32_t draw_order_property_id(const AnimationTimeline*) { return TIMELINE_DRAW_ORDER << 24; }

void draw_order_dispose(AnimationTimeline* timeline)
{
    auto* t = static_cast<DrawOrderTimeline*>(timeline);
    for (int32_t i = 0; i < t->frames_count; i++)
        runtime_free(t->draw_orders[i]);
    runtime_free(t->draw_orders);
    runtime_free(t->frames);
    runtime_free(t);
}

const TimelineOps DRAW_ORDER_OPS = {draw_order_apply, draw_order_property_id, draw_order_dispose};

// A negative count would turn into a huge size_t in the allocations below, so it is treated as 0.
int32_t clamp_count(int32_t n) { return n > 0 ? n : 0; }

} // namespace

// The number of floats per key, its time included: a translate key is time, x and y, so 3. Kinds
// that do not keep their keys as plain rows of floats give 0.
int32_t timeline_entries(TimelineKind kind)
{
    switch (kind) {
    case TIMELINE_ROTATE:
    case TIMELINE_PATH_POSITION:
    case TIMELINE_PATH_SPACING: return 2;
    case TIMELINE_TRANSLATE:
    case TIMELINE_SCALE:
    case TIMELINE_SHEAR:
    case TIMELINE_PATH_MIX: return 3;
    case TIMELINE_COLOR:
    case TIMELINE_IK:
    case TIMELINE_TRANSFORM: return 5;
    case TIMELINE_TWO_COLOR: return 8;
    default: return 0;
    }
}

ValueTimeline* value_timeline_create(TimelineKind kind, int32_t key_count)
{
    const int32_t entries = timeline_entries(kind);
    // Also guards the table lookup below: the kinds that get past this line have a filled row in
    // VALUE_OPS.
    if (entries == 0)
        return nullptr;
    key_count = clamp_count(key_count);
    ValueTimeline* t = RT_NEW(ValueTimeline);
    t->kind = kind;
    t->ops = &VALUE_OPS[kind];
    init_curves(t, key_count);
    // Counts floats, so 4 translate keys make 12. The other timeline types store the number of
    // keys in the field of the same name.
    t->frames_count = key_count * entries;
    t->frames = RT_CALLOC(static_cast<size_t>(t->frames_count), float);
    return t;
}

void value_timeline_set_key(ValueTimeline* t, int32_t key, float time, const float* values)
{
    const int32_t entries = timeline_entries(t->kind);
    // The whole key has to fit: for 12 floats of 3 per key, key 3 ends exactly at 12 and is
    // accepted, while key 4 is ignored.
    if (key < 0 || (key + 1) * entries > t->frames_count)
        return;
    float* frame = t->frames + key * entries;
    frame[0] = time;
    // The caller's array holds the values without the time, hence one float fewer than entries.
    for (int32_t i = 1; i < entries; i++)
        frame[i] = values[i - 1];
}

// vertex_count is fixed here for all keys, and deform_timeline_set_key copies exactly that many
// floats from its caller.
DeformTimeline* deform_timeline_create(int32_t key_count, int32_t vertex_count)
{
    key_count = clamp_count(key_count);
    DeformTimeline* t = RT_NEW(DeformTimeline);
    t->kind = TIMELINE_DEFORM;
    t->ops = &DEFORM_OPS;
    init_curves(t, key_count);
    t->frames_count = key_count;
    t->frames = RT_CALLOC(static_cast<size_t>(key_count), float);
    t->frame_vertices = RT_CALLOC(static_cast<size_t>(key_count), float*);
    t->vertex_count = clamp_count(vertex_count);
    return t;
}

void deform_timeline_set_key(DeformTimeline* t, int32_t key, float time, const float* vertices)
{
    if (key < 0 || key >= t->frames_count)
        return;
    t->frames[key] = time;
    // Setting a key twice replaces its vertices, so the old block is freed and the pointer cleared
    // before the new one is decided on.
    runtime_free(t->frame_vertices[key]);
    t->frame_vertices[key] = nullptr;
    if (vertices) {
        t->frame_vertices[key] = RT_CALLOC(static_cast<size_t>(t->vertex_count), float);
        std::memcpy(t->frame_vertices[key], vertices, sizeof(float) * static_cast<size_t>(t->vertex_count));
    }
}

AttachmentTimeline* attachment_timeline_create(int32_t key_count)
{
    key_count = clamp_count(key_count);
    AttachmentTimeline* t = RT_NEW(AttachmentTimeline);
    t->kind = TIMELINE_ATTACHMENT;
    t->ops = &ATTACHMENT_OPS;
    t->frames_count = key_count;
    t->frames = RT_CALLOC(static_cast<size_t>(key_count), float);
    t->attachment_names = RT_CALLOC(static_cast<size_t>(key_count), char*);
    return t;
}

void attachment_timeline_set_key(AttachmentTimeline* t, int32_t key, float time, const char* name)
{
    if (key < 0 || key >= t->frames_count)
        return;
    t->frames[key] = time;
    // Copied before the old name is freed, so passing the key's own current name is fine.
    char* copy = RT_COPY_TEXT(name);
    runtime_free(t->attachment_names[key]);
    t->attachment_names[key] = copy;
}

EventTimeline* event_timeline_create(int32_t key_count)
{
    key_count = clamp_count(key_count);
    EventTimeline* t = RT_NEW(EventTimeline);
    t->kind = TIMELINE_EVENT;
    t->ops = &EVENT_OPS;
    t->frames_count = key_count;
    t->frames = RT_CALLOC(static_cast<size_t>(key_count), float);
    t->events = RT_CALLOC(static_cast<size_t>(key_count), Event*);
    return t;
}

// Takes ownership of the event, and the key's time comes from the event itself, so event->time
// must be set before the call.
void event_timeline_set_key(EventTimeline* t, int32_t key, Event* event)
{
    if (key < 0 || key >= t->frames_count) {
        event_destroy(event); // owned from here on: not leaked
        return;
    }
    // Setting the same event again must not destroy it, because it is about to be stored.
    if (t->events[key] != event)
        event_destroy(t->events[key]);
    t->events[key] = event;
    t->frames[key] = event ? event->time : 0;
}

DrawOrderTimeline* draw_order_timeline_create(int32_t key_count, int32_t slot_count)
{
    key_count = clamp_count(key_count);
    DrawOrderTimeline* t = RT_NEW(DrawOrderTimeline);
    t->kind = TIMELINE_DRAW_ORDER;
    t->ops = &DRAW_ORDER_OPS;
    t->frames_count = key_count;
    t->frames = RT_CALLOC(static_cast<size_t>(key_count), float);
    t->draw_orders = RT_CALLOC(static_cast<size_t>(key_count), int32_t*);
    t->slot_count = clamp_count(slot_count);
    return t;
}

// The order is copied, so the caller keeps its array, which must hold at least slot_count entries.
// Null is kept as null and selects the setup order when applied.
void draw_order_timeline_set_key(DrawOrderTimeline* t, int32_t key, float time, const int32_t* order)
{
    if (key < 0 || key >= t->frames_count)
        return;
    t->frames[key] = time;
    runtime_free(t->draw_orders[key]);
    t->draw_orders[key] = nullptr;
    if (order) {
        t->draw_orders[key] = RT_CALLOC(static_cast<size_t>(t->slot_count), int32_t);
        std::memcpy(t->draw_orders[key], order, sizeof(int32_t) * static_cast<size_t>(t->slot_count));
    }
}

void curve_timeline_set_linear(CurveTimeline* t, int32_t segment)
{
    if (segment < 0 || segment >= t->segments_count)
        return;
    // Only the segment's first float, its kind, is written. Samples left from an earlier curve may
    // stay, since they are read for a Bezier segment alone.
    t->curves[segment * CURVE_SEGMENT_FLOATS] = CURVE_LINEAR;
}

void curve_timeline_set_stepped(CurveTimeline* t, int32_t segment)
{
    if (segment < 0 || segment >= t->segments_count)
        return;
    t->curves[segment * CURVE_SEGMENT_FLOATS] = CURVE_STEPPED;
}

void curve_timeline_set_curve(CurveTimeline* t, int32_t segment, float cx1, float cy1, float cx2, float cy2)
{
    if (segment < 0 || segment >= t->segments_count)
        return;
    const float h = 0.1f;
    // Forward differences: the first, second and third differences of the cubic are computed once,
    // and each further sample then needs only additions.
    const float tmpx = (-cx1 * 2 + cx2) * (3 * h * h), tmpy = (-cy1 * 2 + cy2) * (3 * h * h);
    const float dddx = ((cx1 - cx2) * 3 + 1) * (6 * h * h * h), dddy = ((cy1 - cy2) * 3 + 1) * (6 * h * h * h);
    float ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
    float dx = cx1 * (3 * h) + tmpx + dddx / 6, dy = cy1 * (3 * h) + tmpy + dddy / 6;
    // The first sample lies one step in, as (0, 0) is implied. Control points (0.25, 0.1) and
    // (0.25, 1) give (0.0685, 0.0523).
    float x = dx, y = dy;
    float* curve = t->curves + segment * CURVE_SEGMENT_FLOATS;
    curve[0] = CURVE_BEZIER;
    // Float 0 is the kind and x, y pairs follow, so CURVE_SEGMENT_FLOATS has to be odd or the last
    // y would land in the next segment.
    for (int32_t i = 1; i < CURVE_SEGMENT_FLOATS; i += 2) {
        curve[i] = x;
        curve[i + 1] = y;
        // The first difference must grow by the old second difference before that one is updated.
        // In the example, x goes from 0.0685 by 0.0685 - 0.009 to 0.128.
        dx += ddx;
        dy += ddy;
        ddx += dddx;
        ddy += dddy;
        x += dx;
        y += dy;
    }
}

float curve_timeline_get_curve_percent(const CurveTimeline* t, int32_t segment, float percent)
{
    percent = percent < 0 ? 0 : (percent > 1 ? 1 : percent);
    // A segment out of range counts as linear, which covers timelines without any segments.
    if (segment < 0 || segment >= t->segments_count)
        return percent;
    const float* curve = t->curves + segment * CURVE_SEGMENT_FLOATS;
    const float kind = curve[0];
    if (kind == static_cast<float>(CURVE_LINEAR))
        return percent;
    if (kind == static_cast<float>(CURVE_STEPPED))
        return 0;
    float prev_x = 0, prev_y = 0;
    for (int32_t i = 1; i < CURVE_SEGMENT_FLOATS; i += 2) {
        const float x = curve[i], y = curve[i + 1];
        // The first sample at or beyond percent closes the interval that contains it, and the
        // result is interpolated within that interval. This relies on x rising from sample to
        // sample.
        if (x >= percent) {
            // Samples with the same x (a degenerate curve) give the later sample's y.
            if (x == prev_x)
                return y;
            return prev_y + (y - prev_y) * (percent - prev_x) / (x - prev_x);
        }
        prev_x = x;
        prev_y = y;
    }
    // Beyond the last sample a straight line leads to the end point (1, 1). When the last x has
    // already reached 1 there is no distance left to divide by.
    if (prev_x >= 1)
        return prev_y;
    return prev_y + (1 - prev_y) * (percent - prev_x) / (1 - prev_x);
}

// Returns the float index of the first key after target, for a target from the first key's time up
// to but not including the last's. Callers deal with times outside that range beforehand.
int32_t timeline_key_search(const float* frames, int32_t frames_count, float target, int32_t step)
{
    int32_t low = 0, high = frames_count / step - 2;
    // With two keys the answer can only be the second one, so no comparison is needed.
    if (high <= 0)
        return step;
    int32_t current = high >> 1;
    while (true) {
        // Looks at the key after current. With step 3 and keys at 0, 1, 2 and 3, target 1.5
        // narrows low and high to 1 and returns 6, where the key at time 2 begins. A target equal
        // to a key's time moves past that key.
        if (frames[(current + 1) * step] <= target)
            low = current + 1;
        else
            high = current;
        if (low == high)
            return (low + 1) * step;
        current = (low + high) >> 1;
    }
}

// Brings an angle into the range from -180 to 180 by taking off whole turns, so 350 becomes -10.
float timeline_wrap_angle(float degrees)
{
    if (!std::isfinite(degrees))
        return degrees - degrees; // NaN for NaN and for either infinity
    // Double precision keeps the fraction of a turn exact enough when a large angle is divided and
    // multiplied back.
    const double r = degrees;
    // The large offset keeps the truncated number positive for ordinary angles, so truncation
    // works as a floor for negative angles too. The range check below decides whether the result
    // can be used.
    const double wrapped = r - (16384.0 - std::trunc(ANGLE_WRAP_CONSTANT - r / 360.0)) * 360.0;
    if (wrapped >= -180.0 && wrapped <= 180.0)
        return static_cast<float>(wrapped);
    // Beyond the constant's reach (millions of turns): the same result from the remainder.
    double m = std::fmod(r, 360.0);
    // fmod keeps the sign of its input and lies between -360 and 360, so at most one more turn has
    // to be added or removed; 190 becomes -170.
    if (m >= 180.0)
        m -= 360.0;
    else if (m < -180.0)
        m += 360.0;
    return static_cast<float>(m);
}
