// skeleton/animation_state.cpp: the animation mixer, its notice queue and the mix table.
#include "skeleton/animation_state.h"

#include <cmath>
#include <cstring>

#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/timeline.h"

// Plays animations on numbered tracks, cross-fades between them and reports to listeners. Each
// track has a current entry, a next list of queued entries and a mixing_from chain of older ones
// still fading out. mixer_advance moves the clocks, promotes queued entries and retires finished
// ones; mixer_apply then writes the pose, from track 0 up and oldest entry first, and records the
// times the next advance takes over. Changes are reported through one notice queue, and drain
// frees an entry once its end or dispose notice is delivered, so no pointer to it may be used
// after that.
const char* const EMPTY_ANIMATION_NAME = "<empty>";

namespace {

/// Mix time advances by this much on an advance of exactly 0, so a zero-length step still ends
/// a finished cross-fade.
constexpr float ZERO_DELTA_STEP = 0.0001f;

Animation* g_empty_animation;

Animation* empty_animation()
{
    if (!g_empty_animation) g_empty_animation = animation_create(EMPTY_ANIMATION_NAME, 0);
    return g_empty_animation;
}

// ---------------------------------------------------------------- notices

void push(AnimationMixer* m, int32_t type, MixerTrack* entry, Event* event = nullptr)
{
    if (m->notices_count == m->notices_capacity) {
        m->notices_capacity = m->notices_capacity ? m->notices_capacity * 2 : 16;
        m->notices = static_cast<MixerNoticeRecord*>(
            runtime_realloc(m->notices, sizeof(MixerNoticeRecord) * static_cast<size_t>(m->notices_capacity)));
    }
    m->notices[m->notices_count++] = {type, entry, event};
    if (type == NOTICE_START || type == NOTICE_END) m->animations_changed = true;
}

void entry_destroy(MixerTrack* entry)
{
    grow_array_dispose(entry->timeline_modes);
    grow_array_dispose(entry->hold_mix);
    runtime_free(entry->rotation_pairs);
    runtime_free(entry);
}

void notify(AnimationMixer* m, int32_t type, MixerTrack* entry, Event* event)
{
    if (entry->listener) entry->listener(m, type, entry, event);
    if (m->listener) m->listener(m, type, entry, event);
}

void drain(AnimationMixer* m)
{
    // A listener that sets an animation gets here again while the outer loop is running. The inner
    // call returns at once, and the outer loop delivers the new notices after those already
    // queued.
    if (m->draining) return;
    m->draining = true;
    // Listeners may queue more notices (by setting animations): the loop reads the count afresh.
    for (int32_t i = 0; i < m->notices_count; ++i) {
        // This is a copy, not a reference, because a listener that queues a notice can make push
        // reallocate the array.
        const MixerNoticeRecord n = m->notices[i];
        switch (n.type) {
        case NOTICE_START:
        case NOTICE_INTERRUPT:
        case NOTICE_COMPLETE: notify(m, n.type, n.entry, nullptr); break;
        case NOTICE_END:
            // An ended entry gets its dispose notice at once and is then freed, so no
            // NOTICE_DISPOSE may be queued for it as well: that would free it twice.
            notify(m, NOTICE_END, n.entry, nullptr);
            notify(m, NOTICE_DISPOSE, n.entry, nullptr);
            entry_destroy(n.entry);
            break;
        case NOTICE_DISPOSE:
            notify(m, NOTICE_DISPOSE, n.entry, nullptr);
            entry_destroy(n.entry);
            break;
        case NOTICE_EVENT: notify(m, NOTICE_EVENT, n.entry, n.event); break;
        default: break;
        }
    }
    m->notices_count = 0;
    m->draining = false;
}

// ---------------------------------------------------------------- entries

MixerTrack* entry_create(AnimationMixer* m, int32_t track, Animation* animation, bool loop, MixerTrack* previous)
{
    MixerTrack* e = RT_NEW(MixerTrack);
    e->animation = animation;
    e->track_index = track;
    e->loop = loop;
    e->animation_end = animation->duration;
    // The value -1 marks an entry that was never applied; mixer_set_animation tests
    // next_track_last for it.
    e->animation_last = e->next_animation_last = -1;
    e->track_last = e->next_track_last = -1;
    e->track_end = 2147483648.0f;
    e->time_scale = 1;
    e->alpha = 1;
    e->interrupt_alpha = 1;
    e->mix_duration = previous ? mix_table_duration(m->table, previous->animation, animation) : 0;
    e->mix_blend = BLEND_REPLACE;
    e->timeline_modes = grow_array_create<int32_t>(16);
    e->hold_mix = grow_array_create<MixerTrack*>(16);
    return e;
}

// Dispose notices for the entries queued after `entry`, which are unlinked.
void dispose_next(AnimationMixer* m, MixerTrack* entry)
{
    MixerTrack* next = entry->next;
    while (next) {
        push(m, NOTICE_DISPOSE, next);
        next = next->next;
    }
    entry->next = nullptr;
}

bool track_index_valid(int32_t track)
{
    return track >= 0 && track < MIXER_TRACK_LIMIT;
}

void ensure_tracks(AnimationMixer* m, int32_t track)
{
    if (track < m->tracks_count) return;
    const int32_t count = track + 1;
    m->tracks = static_cast<MixerTrack**>(runtime_realloc(m->tracks, sizeof(MixerTrack*) * static_cast<size_t>(count)));
    for (int32_t i = m->tracks_count; i < count; ++i) m->tracks[i] = nullptr;
    m->tracks_count = count;
}

void set_current(AnimationMixer* m, int32_t track, MixerTrack* entry, bool interrupt)
{
    MixerTrack* from = m->tracks[track];
    m->tracks[track] = entry;
    if (from) {
        if (interrupt) push(m, NOTICE_INTERRUPT, from);
        entry->mixing_from = from;
        from->mixing_to = entry;
        entry->mix_time = 0;
        if (from->mixing_from && from->mix_duration > 0) {
            // The replaced entry had reached only part of its strength and must fade out from
            // there instead of jumping to full. With mix_time 0.1 of 0.4 the factor is 0.25, which
            // apply_mixing_from multiplies into its alpha.
            const float f = from->mix_time / from->mix_duration;
            entry->interrupt_alpha *= f < 1 ? f : 1;
        }
        from->rotation_count = 0;
    }
    push(m, NOTICE_START, entry);
}

// ---------------------------------------------------------------- advancing

bool update_mixing_from(AnimationMixer* m, MixerTrack* to, float delta)
{
    MixerTrack* from = to->mixing_from;
    if (!from) return true;
    // The oldest pair is stepped first. The result is true only when every fade in the chain has
    // run its time, which lets mixer_advance end whatever is still linked.
    const bool finished = update_mixing_from(m, from, delta);
    from->animation_last = from->next_animation_last;
    from->track_last = from->next_track_last;
    if (to->mix_time > 0 && to->mix_time >= to->mix_duration) {
        // A fade whose time is up is unlinked here only if the old entry adds nothing:
        // total_alpha, summed by the last apply, can stay above 0 when timelines are held. The
        // chain then closes over the entry, and its interrupt_alpha passes to its successor so
        // that still older entries keep their strength.
        if (from->total_alpha == 0 || to->mix_duration == 0) {
            to->mixing_from = from->mixing_from;
            if (from->mixing_from) from->mixing_from->mixing_to = to;
            to->interrupt_alpha = from->interrupt_alpha;
            push(m, NOTICE_END, from);
        }
        return finished;
    }
    from->track_time += delta * from->time_scale;
    to->mix_time += delta == 0 ? ZERO_DELTA_STEP : delta;
    return false;
}

// ---------------------------------------------------------------- applying

void apply_rotation(ValueTimeline* t, Skeleton* skeleton, float time, float alpha, MixBlend blend, float* pair,
                    bool first)
{
    // The pair is kept between applies: first the rotation total, which may go beyond 180, then
    // the last wrapped difference. They let a blend keep turning the same way when the shortest
    // way round flips.
    if (first) pair[0] = 0;
    if (alpha == 1) {
        timeline_apply(t, skeleton, 0, time, nullptr, 1, blend, DIRECTION_IN);
        return;
    }
    if (t->target_index < 0 || t->target_index >= skeleton->bones_count || t->frames_count < 2) return;
    Bone* bone = skeleton->bones[t->target_index];
    const float* frames = t->frames;
    const float setup = bone->definition->rotation;
    if (time < frames[0]) {
        if (blend == BLEND_SETUP) bone->rotation = setup;
        return;
    }
    float r2;
    if (time >= frames[t->frames_count - 2]) {
        r2 = setup + frames[t->frames_count - 1];
    } else {
        // Frames are pairs of time and angle, so frame is the index of the next key's time, with
        // the previous angle just before it and its own angle just after. With keys at 1 and 3 and
        // a time of 2, the curve is given 1 - (2 - 3) / (1 - 3) = 0.5.
        const int32_t frame = timeline_key_search(frames, t->frames_count, time, 2);
        const float previous = frames[frame - 1], frame_time = frames[frame];
        const float percent =
            curve_timeline_get_curve_percent(t, (frame >> 1) - 1, 1 - (time - frame_time) / (frames[frame - 2] - frame_time));
        r2 = timeline_wrap_angle(setup + (previous + timeline_wrap_angle(frames[frame + 1] - previous) * percent));
    }
    const float r1 = blend == BLEND_SETUP ? setup : bone->rotation;
    const float diff = timeline_wrap_angle(r2 - r1);
    float total;
    if (diff == 0) {
        total = pair[0];
    } else {
        float last_total, last_diff;
        if (first) {
            last_total = 0;
            last_diff = diff;
        } else {
            last_total = pair[0];
            last_diff = pair[1];
        }
        const bool current = diff > 0;
        bool dir = last_total >= 0;
        // A crossing of 0 (not of 180): the direction follows the difference. A last difference of
        // exactly 0 has no sign and so counts as a crossing.
        const auto sign = [](float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
        if (sign(last_diff) != sign(diff) && std::fabs(last_diff) <= 90) {
            // Beyond half a turn, a whole turn is added so that the total carries on past the
            // crossing. From a total of 355 and a last difference of -5, a new difference of 5
            // gives 5 + 715 - 355 = 365.
            if (std::fabs(last_total) > 180) last_total += 360 * (last_total > 0 ? 1.0f : -1.0f);
            dir = current;
        }
        // The whole turns of last_total are kept and the new difference replaces the remainder; a
        // turn is added when the direction disagrees. After a total and difference of 170, a
        // difference of -170 gives first -170 and then 190, so the total moves on by 20 instead of
        // jumping back by 340.
        total = diff + last_total - std::fmod(last_total, 360.0f);
        if (dir != current) total += 360 * (last_total > 0 ? 1.0f : last_total < 0 ? -1.0f : 0.0f);
        pair[0] = total;
    }
    pair[1] = diff;
    bone->rotation = timeline_wrap_angle(r1 + total * alpha);
}

// Turns fired events into notices with the complete notice in its place among them: events before
// the loop point, completion, then events after it. With a length of 2, track_last 1.8 and
// track_time 2.1, an event at 1.9 goes first, then the complete notice because 1.8 > 0.1, then an
// event at 0.05. The split relies on the list being in firing order.
void queue_events(AnimationMixer* m, MixerTrack* entry, float time)
{
    const float start = entry->animation_start, end = entry->animation_end;
    const float duration = end - start;
    const float last_wrapped = duration != 0 ? std::fmod(entry->track_last, duration) : entry->track_last;
    FiredEvents* fired = m->fired;
    int32_t i = 0;
    for (; i < fired->size; ++i) {
        Event* event = fired->items[i];
        if (event->time < last_wrapped) break;
        if (event->time > end) continue;
        push(m, NOTICE_EVENT, entry, event);
    }
    bool complete;
    if (entry->loop) complete = duration == 0 || last_wrapped > std::fmod(entry->track_time, duration);
    else complete = time >= end && entry->animation_last < end;
    if (complete) push(m, NOTICE_COMPLETE, entry);
    for (; i < fired->size; ++i) {
        Event* event = fired->items[i];
        if (event->time < start) continue;
        push(m, NOTICE_EVENT, entry, event);
    }
}

void size_rotation_pairs(MixerTrack* e, int32_t timelines)
{
    // A count of 0 asks for fresh, zeroed pairs. Callers must work out their first flag before
    // this call, because it sets the count. The 2 spare floats keep the request above zero for an
    // animation without timelines.
    if (e->rotation_count == 0) {
        runtime_free(e->rotation_pairs);
        e->rotation_pairs = RT_CALLOC(static_cast<size_t>(timelines) * 2 + 2, float);
        e->rotation_count = timelines * 2;
    }
}

float apply_mixing_from(AnimationMixer* m, MixerTrack* to, Skeleton* skeleton, MixBlend blend)
{
    // Older entries are applied first, and the result is how far the incoming entry has faded in,
    // which mixer_apply multiplies into its alpha. At mix_time 0.1 of 0.4 it is 0.25, and a plain
    // fade of the outgoing entry runs at 0.75.
    MixerTrack* from = to->mixing_from;
    if (from->mixing_from) apply_mixing_from(m, from, skeleton, blend);
    float mix;
    if (to->mix_duration == 0) {
        mix = 1;
        if (blend == BLEND_FIRST) blend = BLEND_SETUP;
    } else {
        mix = to->mix_time / to->mix_duration;
        if (mix > 1) mix = 1;
        if (blend != BLEND_FIRST) blend = from->mix_blend;
    }
    // Events stop being collected once the mix reaches the threshold, so a threshold of 0 drops
    // them from the outset. The attachment and draw order limits work the same way, but count only
    // for MODE_BLEND timelines.
    FiredEvents* events = mix < from->event_threshold ? m->fired : nullptr;
    const bool attachments = mix < from->attachment_threshold, draw_order = mix < from->draw_order_threshold;
    const float animation_last = from->animation_last, time = mixer_track_animation_time(from);
    Animation* animation = from->animation;
    const int32_t count = animation->timelines_count;
    AnimationTimeline** timelines = animation->timelines;
    const float alpha_hold = from->alpha * to->interrupt_alpha, alpha_mix = alpha_hold * (1 - mix);
    if (blend == BLEND_ADD) {
        for (int32_t i = 0; i < count; ++i)
            timeline_apply(timelines[i], skeleton, animation_last, time, events, alpha_mix, blend, DIRECTION_OUT);
    } else {
        const bool first = from->rotation_count == 0;
        size_rotation_pairs(from, count);
        from->total_alpha = 0;
        for (int32_t i = 0; i < count; ++i) {
            AnimationTimeline* t = timelines[i];
            MixBlend timeline_blend;
            float alpha;
            const int32_t mode = i < from->timeline_modes->size ? from->timeline_modes->items[i] : MODE_SETUP;
            switch (mode) {
            case MODE_BLEND:
                if ((!attachments && t->kind == TIMELINE_ATTACHMENT) || (!draw_order && t->kind == TIMELINE_DRAW_ORDER))
                    continue;
                timeline_blend = blend;
                alpha = alpha_mix;
                break;
            case MODE_SETUP:
                timeline_blend = BLEND_SETUP;
                alpha = alpha_mix;
                break;
            case MODE_HOLD:
                // The incoming animation sets this property too, so the old value stays at full
                // strength beneath it. Fading both would dip: with a setup value of 0 and both
                // animations at 100, half way gives 50 and then 75, where holding gives 100.
                timeline_blend = BLEND_SETUP;
                alpha = alpha_hold;
                break;
            default: {
                timeline_blend = BLEND_SETUP;
                const MixerTrack* hold = i < from->hold_mix->size ? from->hold_mix->items[i] : nullptr;
                // The hold lasts only until a later entry that lacks the property has faded in:
                // 0.3 of 0.4 leaves a factor of 0.25. Its mix_time can run past the duration,
                // hence the clamp at 0.
                float f = hold && hold->mix_duration > 0 ? 1 - hold->mix_time / hold->mix_duration : 1;
                if (f < 0) f = 0;
                alpha = alpha_hold * f;
                break;
            }
            }
            from->total_alpha += alpha;
            if (t->kind == TIMELINE_ROTATE)
                apply_rotation(static_cast<ValueTimeline*>(t), skeleton, time, alpha, timeline_blend,
                               from->rotation_pairs + i * 2, first);
            else
                timeline_apply(t, skeleton, animation_last, time, events, alpha, timeline_blend, DIRECTION_OUT);
        }
    }
    if (to->mix_duration > 0) queue_events(m, from, time);
    // All entries share this list, so it must be emptied even when no notices were queued, or the
    // next entry would report these events as its own.
    grow_array_clear(m->fired);
    from->next_animation_last = time;
    from->next_track_last = from->track_time;
    return mix;
}

// ---------------------------------------------------------------- timeline modes

bool property_seen(AnimationMixer* m, int32_t id)
{
    for (int32_t i = 0; i < m->property_count; ++i)
        if (m->property_ids[i] == id) return true;
    return false;
}

void property_add(AnimationMixer* m, int32_t id)
{
    if (m->property_count == m->property_capacity) {
        m->property_capacity = m->property_count * 2 + 2;
        m->property_ids = static_cast<int32_t*>(
            runtime_realloc(m->property_ids, sizeof(int32_t) * static_cast<size_t>(m->property_capacity)));
    }
    m->property_ids[m->property_count++] = id;
}

bool animation_has(const Animation* a, int32_t id)
{
    for (int32_t i = 0; i < a->timelines_count; ++i)
        if (timeline_property_id(a->timelines[i]) == id) return true;
    return false;
}

// Decides what each timeline blends from and whether it fades or holds. The first entry to claim a
// property starts from the setup pose, and later ones blend over the value already there. The
// first is held only if the entry replacing it sets the property too, or asks for hold_previous.
void compute_modes(AnimationMixer* m, MixerTrack* e)
{
    MixerTrack* to = e->mixing_to;
    const int32_t count = e->animation->timelines_count;
    grow_array_set_size(e->timeline_modes, count);
    grow_array_clear(e->hold_mix);
    grow_array_set_size(e->hold_mix, count);
    for (int32_t i = 0; i < count; ++i) e->hold_mix->items[i] = nullptr;
    int32_t* modes = e->timeline_modes->items;
    AnimationTimeline** timelines = e->animation->timelines;
    if (to && to->hold_previous) {
        for (int32_t i = 0; i < count; ++i) {
            property_add(m, timeline_property_id(timelines[i]));
            modes[i] = MODE_HOLD;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = timeline_property_id(timelines[i]);
        if (property_seen(m, id)) {
            modes[i] = MODE_BLEND;
            continue;
        }
        property_add(m, id);
        if (!to || !animation_has(to->animation, id)) {
            modes[i] = MODE_SETUP;
            continue;
        }
        modes[i] = MODE_HOLD;
        // Finds the first later entry that does not set the property, where the hold has to stop.
        // If A and B set it and C does not, A is held while B fades in, but fades out as C fades
        // in. A C without a mix duration leaves the plain hold.
        for (MixerTrack* next = to->mixing_to; next; next = next->mixing_to) {
            if (animation_has(next->animation, id)) continue;
            if (next->mix_duration > 0) {
                modes[i] = MODE_HOLD_FADE;
                e->hold_mix->items[i] = next;
            }
            break;
        }
    }
}

// Visits tracks and chains in the order they are applied, because the claims in property_ids
// depend on who writes first. It also renews the hold_mix pointers, which could otherwise name an
// entry that has ended and been freed.
void recompute_modes(AnimationMixer* m)
{
    m->animations_changed = false;
    m->property_count = 0;
    for (int32_t t = 0; t < m->tracks_count; ++t) {
        MixerTrack* entry = m->tracks[t];
        if (!entry) continue;
        while (entry->mixing_from) entry = entry->mixing_from;
        for (; entry; entry = entry->mixing_to)
            if (!entry->mixing_to || entry->mix_blend != BLEND_ADD) compute_modes(m, entry);
    }
}

// Ends every entry of a mixing-from chain (each unlinked).
void end_chain(AnimationMixer* m, MixerTrack* from)
{
    while (from) {
        MixerTrack* older = from->mixing_from;
        from->mixing_from = nullptr;
        from->mixing_to = nullptr;
        push(m, NOTICE_END, from);
        from = older;
    }
}

}  // namespace

// ---------------------------------------------------------------- mix table

MixTable* mix_table_create(SkeletonDefinition* definition)
{
    MixTable* table = RT_NEW(MixTable);
    table->definition = definition;
    return table;
}

void mix_table_destroy(MixTable* table)
{
    if (!table) return;
    for (MixTableFrom* from = table->from; from;) {
        for (MixTableTo* to = from->to; to;) {
            MixTableTo* next = to->next;
            runtime_free(to);
            to = next;
        }
        MixTableFrom* next = from->next;
        runtime_free(from);
        from = next;
    }
    runtime_free(table);
}

float mix_table_duration(const MixTable* table, const Animation* from, const Animation* to)
{
    for (const MixTableFrom* f = table->from; f; f = f->next) {
        if (f->from != from) continue;
        for (const MixTableTo* t = f->to; t; t = t->next)
            if (t->to == to) return t->duration;
    }
    return table->default_duration;
}

void mix_table_set_duration(MixTable* table, Animation* from, Animation* to, float seconds)
{
    // Each pair has at most one duration, and the direction counts: A to B is separate from B to
    // A. An existing pair is overwritten, and new records go to the head of their list.
    MixTableFrom* f = table->from;
    while (f && f->from != from) f = f->next;
    if (!f) {
        f = RT_NEW(MixTableFrom);
        f->from = from;
        f->next = table->from;
        table->from = f;
    }
    for (MixTableTo* t = f->to; t; t = t->next) {
        if (t->to == to) {
            t->duration = seconds;
            return;
        }
    }
    MixTableTo* t = RT_NEW(MixTableTo);
    t->to = to;
    t->duration = seconds;
    t->next = f->to;
    f->to = t;
}

void mix_table_set_duration_by_names(MixTable* table, const char* from, const char* to, float seconds)
{
    Animation* a = skeleton_definition_find_animation(table->definition, from);
    Animation* b = skeleton_definition_find_animation(table->definition, to);
    if (a && b) mix_table_set_duration(table, a, b, seconds);
}

// ---------------------------------------------------------------- mixer

AnimationMixer* mixer_create(MixTable* table)
{
    empty_animation();
    AnimationMixer* m = RT_NEW(AnimationMixer);
    m->table = table;
    m->time_scale = 1;
    m->fired = grow_array_create<Event*>(128);
    m->property_capacity = 128;
    m->property_ids = RT_CALLOC(128, int32_t);
    return m;
}

// Frees the entries without telling listeners. Those in undelivered end or dispose notices are
// already unlinked from the tracks, so each entry is freed by just one of the two passes. The mix
// table and the animations are left alone.
void mixer_destroy(AnimationMixer* m)
{
    if (!m) return;
    for (int32_t i = 0; i < m->tracks_count; ++i) {
        MixerTrack* current = m->tracks[i];
        if (!current) continue;
        for (MixerTrack* from = current->mixing_from; from;) {
            MixerTrack* older = from->mixing_from;
            entry_destroy(from);
            from = older;
        }
        for (MixerTrack* next = current->next; next;) {
            MixerTrack* later = next->next;
            entry_destroy(next);
            next = later;
        }
        entry_destroy(current);
    }
    // Notices not yet delivered may name entries: ended and disposed ones are freed here.
    for (int32_t i = 0; i < m->notices_count; ++i)
        if (m->notices[i].type == NOTICE_END || m->notices[i].type == NOTICE_DISPOSE) entry_destroy(m->notices[i].entry);
    runtime_free(m->tracks);
    runtime_free(m->notices);
    grow_array_dispose(m->fired);
    runtime_free(m->property_ids);
    runtime_free(m);
}

// Part of the skeleton runtime's calls; nothing in the player uses it.
void mixer_release_empty_animation()
{
    // Entries hold this bare pointer, so the call must wait until none of them plays the empty
    // animation. A later request creates a new one.
    animation_destroy(g_empty_animation);
    g_empty_animation = nullptr;
}

// Turns the track's clock into a time within the played part of the animation. With a start of 1,
// an end of 3 and a track_time of 5, a looping entry is at 1 + 1 = 2, and one that does not loop
// stays at 3.
float mixer_track_animation_time(const MixerTrack* e)
{
    if (e->loop) {
        const float duration = e->animation_end - e->animation_start;
        if (duration == 0) return e->animation_start;
        return e->animation_start + std::fmod(e->track_time, duration);
    }
    const float t = e->track_time + e->animation_start;
    return t < e->animation_end ? t : e->animation_end;
}

MixerTrack* mixer_set_animation(AnimationMixer* m, int32_t track, Animation* animation, bool loop)
{
    if (!track_index_valid(track) || !animation) return nullptr;
    ensure_tracks(m, track);
    bool interrupt = true;
    MixerTrack* current = m->tracks[track];
    if (current) {
        if (current->next_track_last == -1) {
            // Never applied: dropped without a cross-fade.
            m->tracks[track] = current->mixing_from;
            push(m, NOTICE_INTERRUPT, current);
            push(m, NOTICE_END, current);
            dispose_next(m, current);
            current = current->mixing_from;
            // The older entry had its interrupt notice when current replaced it, so it must not
            // get a second one.
            interrupt = false;
        } else {
            dispose_next(m, current);
        }
    }
    MixerTrack* entry = entry_create(m, track, animation, loop, current);
    set_current(m, track, entry, interrupt);
    drain(m);
    return entry;
}

MixerTrack* mixer_set_animation_by_name(AnimationMixer* m, int32_t track, const char* name, bool loop)
{
    Animation* a = skeleton_definition_find_animation(m->table->definition, name);
    return a ? mixer_set_animation(m, track, a, loop) : nullptr;
}

MixerTrack* mixer_add_animation(AnimationMixer* m, int32_t track, Animation* animation, bool loop, float delay)
{
    if (!track_index_valid(track) || !animation) return nullptr;
    ensure_tracks(m, track);
    MixerTrack* last = m->tracks[track];
    if (last)
        while (last->next) last = last->next;
    MixerTrack* entry = entry_create(m, track, animation, loop, last);
    if (!last) {
        set_current(m, track, entry, true);
        drain(m);
    } else {
        last->next = entry;
        // The delay is compared with the previous entry's track time. Zero or less counts from
        // that entry's end, less the mix duration: a length of 2 and a mix of 0.25 give 1.75. For
        // a loop the end of the present round counts, so at track_time 5 it is 2 * (1 + 2) = 6
        // before the mix is taken off.
        if (delay <= 0) {
            const float d = last->animation_end - last->animation_start;
            if (d != 0) {
                if (last->loop) delay += d * (1 + std::trunc(last->track_time / d));
                else delay += d > last->track_time ? d : last->track_time;
                delay -= mix_table_duration(m->table, last->animation, animation);
            } else {
                delay = last->track_time;
            }
        }
    }
    entry->delay = delay;
    return entry;
}

// Part of the skeleton runtime's calls; nothing in the player uses it.
MixerTrack* mixer_add_animation_by_name(AnimationMixer* m, int32_t track, const char* name, bool loop, float delay)
{
    Animation* a = skeleton_definition_find_animation(m->table->definition, name);
    return a ? mixer_add_animation(m, track, a, loop, delay) : nullptr;
}

MixerTrack* mixer_set_empty_animation(AnimationMixer* m, int32_t track, float mix_duration)
{
    MixerTrack* entry = mixer_set_animation(m, track, empty_animation(), false);
    // With track_end equal to the fade length, mixer_advance can clear the track once the fade is
    // over. Both values replace what entry_create set, including the duration from the mix table.
    if (entry) entry->mix_duration = entry->track_end = mix_duration;
    return entry;
}

MixerTrack* mixer_add_empty_animation(AnimationMixer* m, int32_t track, float mix_duration, float delay)
{
    if (delay <= 0) delay -= mix_duration;
    MixerTrack* entry = mixer_add_animation(m, track, empty_animation(), false, delay);
    if (entry) entry->mix_duration = entry->track_end = mix_duration;
    return entry;
}

void mixer_set_empty_animations(AnimationMixer* m, float mix_duration)
{
    const bool held = m->draining;
    // Setting the flag keeps listeners from running while the tracks are being walked. Its old
    // value is put back afterwards, so a call made from a listener leaves delivery to the outer
    // drain.
    m->draining = true;
    for (int32_t i = 0; i < m->tracks_count; ++i)
        if (m->tracks[i]) mixer_set_empty_animation(m, i, mix_duration);
    m->draining = held;
    drain(m);
}

// The skeleton is not touched, so the last pose stays until something else writes it. The slot is
// emptied before the notices go out, which lets a listener set a new animation on the same track.
void mixer_clear_track(AnimationMixer* m, int32_t track)
{
    if (track < 0 || track >= m->tracks_count || !m->tracks[track]) return;
    MixerTrack* current = m->tracks[track];
    push(m, NOTICE_END, current);
    dispose_next(m, current);
    MixerTrack* from = current->mixing_from;
    current->mixing_from = nullptr;
    end_chain(m, from);
    m->tracks[track] = nullptr;
    drain(m);
}

// Part of the skeleton runtime's calls; nothing in the player uses it.
void mixer_clear_tracks(AnimationMixer* m)
{
    const bool held = m->draining;
    m->draining = true;
    for (int32_t i = 0; i < m->tracks_count; ++i) mixer_clear_track(m, i);
    // The array itself is kept; ensure_tracks sets its slots to null again as the count grows.
    m->tracks_count = 0;
    m->draining = held;
    drain(m);
}

MixerTrack* mixer_current(const AnimationMixer* m, int32_t track)
{
    return track >= 0 && track < m->tracks_count ? m->tracks[track] : nullptr;
}

void mixer_advance(AnimationMixer* m, float delta)
{
    delta *= m->time_scale;
    for (int32_t i = 0; i < m->tracks_count; ++i) {
        MixerTrack* c = m->tracks[i];
        if (!c) continue;
        // mixer_apply writes the next_ values and only an advance takes them over, so applying
        // twice between advances covers the same span of time.
        c->animation_last = c->next_animation_last;
        c->track_last = c->next_track_last;
        float step = delta * c->time_scale;
        if (c->delay > 0) {
            c->delay -= step;
            if (c->delay > 0) continue;
            // Only the part of the step beyond the delay is played: a delay of 0.1 and a step of
            // 0.25 leave 0.15.
            step = -c->delay;
            c->delay = 0;
        }
        MixerTrack* n = c->next;
        if (n) {
            const float next_time = c->track_last - n->delay;
            if (next_time >= 0) {
                n->delay = 0;
                // The new entry starts as far in as the old one has overrun. With track_last 2.1,
                // a delay of 2, a delta of 0.1 and time scales of 1, that is 0.1 + 0.1 = 0.2.
                // Dividing by the old entry's time_scale takes its speed out of the overrun.
                n->track_time = (c->time_scale != 0 ? next_time / c->time_scale : 0) + delta;
                n->track_time *= n->time_scale;
                c->track_time += step;
                c->next = nullptr;
                set_current(m, i, n, true);
                // The continue skips update_mixing_from for this track, so the fades in the chain
                // are moved on here.
                for (MixerTrack* e = n; e->mixing_from; e = e->mixing_from) e->mix_time += delta;
                continue;
            }
        } else if (c->track_last >= c->track_end && !c->mixing_from) {
            // The test uses track_last, the time last applied, so the entry ends only after an
            // apply at or past track_end, and not while an older one is still fading.
            m->tracks[i] = nullptr;
            push(m, NOTICE_END, c);
            dispose_next(m, c);
            continue;
        }
        if (c->mixing_from && update_mixing_from(m, c, delta)) {
            MixerTrack* from = c->mixing_from;
            c->mixing_from = nullptr;
            if (from) from->mixing_to = nullptr;
            end_chain(m, from);
        }
        c->track_time += step;
    }
    drain(m);
}

bool mixer_apply(AnimationMixer* m, Skeleton* skeleton)
{
    if (m->animations_changed) recompute_modes(m);
    bool applied = false;
    for (int32_t i = 0; i < m->tracks_count; ++i) {
        MixerTrack* c = m->tracks[i];
        if (!c || c->delay > 0) continue;
        applied = true;
        const MixBlend blend = i == 0 ? BLEND_FIRST : c->mix_blend;
        float mix = c->alpha;
        if (c->mixing_from) mix *= apply_mixing_from(m, c, skeleton, blend);
        else if (c->track_time >= c->track_end && !c->next) mix = 0;
        const float animation_last = c->animation_last, time = mixer_track_animation_time(c);
        Animation* animation = c->animation;
        const int32_t count = animation->timelines_count;
        AnimationTimeline** timelines = animation->timelines;
        // On track 0 at full strength nothing beneath shows through, so the modes and rotation
        // totals are not needed.
        if (i == 0 && (mix == 1 || blend == BLEND_ADD)) {
            for (int32_t k = 0; k < count; ++k)
                timeline_apply(timelines[k], skeleton, animation_last, time, m->fired, mix, blend, DIRECTION_IN);
        } else {
            const bool first = c->rotation_count == 0;
            size_rotation_pairs(c, count);
            for (int32_t k = 0; k < count; ++k) {
                AnimationTimeline* t = timelines[k];
                const int32_t mode = k < c->timeline_modes->size ? c->timeline_modes->items[k] : MODE_SETUP;
                const MixBlend timeline_blend = mode == MODE_BLEND ? blend : BLEND_SETUP;
                if (t->kind == TIMELINE_ROTATE)
                    apply_rotation(static_cast<ValueTimeline*>(t), skeleton, time, mix, timeline_blend,
                                   c->rotation_pairs + k * 2, first);
                else
                    timeline_apply(t, skeleton, animation_last, time, m->fired, mix, timeline_blend, DIRECTION_IN);
            }
        }
        queue_events(m, c, time);
        grow_array_clear(m->fired);
        c->next_animation_last = time;
        c->next_track_last = c->track_time;
    }
    // Listeners run once all tracks have been applied, so an animation they set shows from a later
    // apply.
    drain(m);
    return applied;
}
