// skeleton/skeleton_json_animation.cpp: the animations section of skeleton text, and the pieces
// of animation reading both readers share (collecting timelines, draw orders, deform keys).
#include <cstring>

#include "skeleton/json.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_json_internal.h"
#include "skeleton/timeline.h"

namespace er = skeleton_read_error;

// Grows the array when it is full and appends the timeline. The collector then owns it, until
// timeline_collector_finish hands it to an animation or timeline_collector_dispose destroys it.
// The duration only ever rises: last times of 1.5, 0.8 and 2 leave it at 2.
void timeline_collector_add(TimelineCollector* c, AnimationTimeline* timeline, float last_time)
{
    if (c->count == c->capacity) {
        // Capacity goes 0, 18, 36, 72 and so on, so the first add allocates and later ones rarely
        // do.
        c->capacity = c->capacity < 9 ? 18 : c->capacity * 2;
        c->items = static_cast<AnimationTimeline**>(
            runtime_realloc(c->items, sizeof(AnimationTimeline*) * static_cast<size_t>(c->capacity)));
    }
    c->items[c->count++] = timeline;
    if (last_time > c->duration) c->duration = last_time;
}

// Moves the pointers into a new animation made for exactly this many timelines, then releases the
// collector's own array. The timelines themselves are not copied.
Animation* timeline_collector_finish(TimelineCollector* c, const char* name)
{
    Animation* animation = animation_create(name, c->count);
    for (int32_t i = 0; i < c->count; ++i) animation->timelines[i] = c->items[i];
    animation->duration = c->duration;
    // Zeroing the count passes ownership on: timeline_collector_dispose would otherwise destroy
    // the timelines the animation now holds. The count has to be read by the copy loop before
    // this.
    c->count = 0;
    timeline_collector_dispose(c);
    return animation;
}

// Destroys the timelines still counted, then frees the array. Resetting the whole record leaves no
// stale pointer or capacity, so the collector can be filled again from empty.
void timeline_collector_dispose(TimelineCollector* c)
{
    for (int32_t i = 0; i < c->count; ++i) timeline_dispose(c->items[i]);
    runtime_free(c->items);
    *c = TimelineCollector{};
}

// Entries must be listed by ascending slot index, as the walk never goes back. With 4 slots and
// the single pair (slot 0, offset 2), slot 0 lands at position 2, slots 1, 2 and 3 are kept, and
// the order becomes 1, 2, 0, 3. On failure `order` is left partly filled and must not be used.
bool skeleton_draw_order(SkeletonReader* reader, const int32_t* slots, const int32_t* offsets, int32_t count,
                         int32_t slot_count, int32_t* order)
{
    // Walking the slots in setup order, the unlisted ones are kept in `unchanged` (filled into
    // the empty positions from the end); a listed slot goes to its index plus its offset.
    int32_t* unchanged = RT_CALLOC(static_cast<size_t>(slot_count), int32_t);
    // -1 marks an empty position. Both the collision test and the final fill rely on it, and
    // resetting here lets a caller reuse one buffer for several keys.
    for (int32_t i = 0; i < slot_count; ++i) order[i] = -1;
    int32_t original = 0, kept = 0;
    bool ok = true;
    for (int32_t k = 0; k < count && ok; ++k) {
        const int32_t slot = slots[k];
        // `original` is already past the last listed slot, so a repeated or earlier slot compares
        // below it. The upper bound also keeps the walk that follows inside `unchanged`.
        if (slot < original || slot >= slot_count) {
            ok = false;
            skeleton_reader_set_error(reader, er::DRAW_ORDER_REPEATED, "");
            break;
        }
        while (original != slot) unchanged[kept++] = original++;
        // The sum is made in 64 bits so that a huge offset from the data cannot overflow before
        // the range test.
        const int64_t to = static_cast<int64_t>(original) + offsets[k];
        if (to < 0 || to >= slot_count || order[to] != -1) {
            ok = false;
            skeleton_reader_set_error(reader, er::DRAW_ORDER_OUT_OF_RANGE, "");
            break;
        }
        // The position receives the slot's index, and the step past it is what makes a second
        // listing of the same slot fail.
        order[to] = original++;
    }
    if (ok) {
        while (original < slot_count) unchanged[kept++] = original++;
        // Each listed slot filled one position and each other slot was kept once, so the empty
        // positions and the kept slots are equal in number. Taking both from the end keeps the
        // unlisted slots in their setup order.
        for (int32_t i = slot_count - 1; i >= 0; --i)
            if (order[i] == -1) order[i] = unchanged[--kept];
    }
    runtime_free(unchanged);
    return ok;
}

// A weighted vertex list holds three floats per bone influence, of which two are moved by a
// deform. A list of 18 floats thus gives a key of 12, while an unweighted list of 18 gives 18.
int32_t skeleton_deform_length(const VertexAttachment* attachment)
{
    return attachment->bones ? attachment->vertices_count / 3 * 2 : attachment->vertices_count;
}

// `length` must come from skeleton_deform_length for the same attachment, since the unweighted
// branch reads that many setup vertices. With length 6, offset 2, values 1 and 2 and scale 2, the
// key is first 0, 0, 2, 4, 0, 0. Weighted keys stay as such offsets; unweighted ones become whole
// positions.
bool skeleton_deform_key(SkeletonReader* reader, const VertexAttachment* attachment, const float* values, int32_t count,
                         int32_t offset, float scale, float* key, int32_t length)
{
    const bool weighted = attachment->bones != nullptr;
    for (int32_t i = 0; i < length; ++i) key[i] = 0;
    if (values) {
        // Comparing the offset with length - count, once count is known to be at most length,
        // avoids the overflow that offset + count could cause.
        if (offset < 0 || count < 0 || count > length || offset > length - count)
            return skeleton_reader_set_error(reader, er::DEFORM_OUT_OF_RANGE, attachment->name), false;
        for (int32_t i = 0; i < count; ++i) key[offset + i] = scale == 1 ? values[i] : values[i] * scale;
    }
    // The setup vertices are added as they are stored; only the key's own values are multiplied by
    // scale.
    if (!weighted)
        for (int32_t i = 0; i < length; ++i) key[i] += attachment->vertices[i];
    return true;
}

namespace {

constexpr const char* STEPPED_WORD = "stepped";

// What the section readers share while one animation is read. Finished timelines gather in
// `timelines`; a reader that fails disposes the one it is still building and leaves the collected
// ones to skeleton_json_read_animations.
struct AnimationRead {
    SkeletonReader* reader;
    SkeletonDefinition* d;
    TimelineCollector timelines;
    float scale;

    // Returns false in every case, so a reader can record the error and leave in one return
    // statement.
    bool fail(const char* text, const char* detail)
    {
        skeleton_reader_set_error(reader, text, detail);
        return false;
    }
};

// Segment k runs from key k to key k + 1, so callers skip the last key: three keys have segments 0
// and 1. A missing or unrecognised curve leaves the segment as the timeline was created with it.
void read_curve(const JsonNode* key, CurveTimeline* timeline, int32_t segment)
{
    const JsonNode* curve = json_item(key, "curve");
    if (!curve) return;
    if (curve->type == JSON_STRING && std::strcmp(curve->text, STEPPED_WORD) == 0) {
        curve_timeline_set_stepped(timeline, segment);
    } else if (curve->type == JSON_ARRAY && curve->size >= 4) {
        // The size test guarantees four linked children, which the chain of `next` pointers
        // depends on. Further elements are ignored.
        const JsonNode* c = curve->child;
        const float cx1 = c->number, cy1 = c->next->number, cx2 = c->next->next->number, cy2 = c->next->next->next->number;
        curve_timeline_set_curve(timeline, segment, cx1, cy1, cx2, cy2);
    }
}

// A value timeline of `kind` for the keys: `values` fills each key's values (false fails).
template <typename Fill>
bool value_timeline(AnimationRead& r, TimelineKind kind, int32_t target, const JsonNode* keys, Fill fill)
{
    // The timeline is made for as many keys as the node has children, and k counts those same
    // children, so each key gets its own place.
    ValueTimeline* t = value_timeline_create(kind, keys->size);
    t->target_index = target;
    // Eight floats hold the widest set written here, the seven of a two-colour key.
    float values[8] = {};
    int32_t k = 0;
    float time = 0;
    for (const JsonNode* key = keys->child; key; key = key->next, ++k) {
        time = json_float(key, "time", 0);
        // The timeline is not in the collector yet, so a failing key must dispose it here. The
        // fill has already set the error text.
        if (!fill(key, values)) {
            timeline_dispose(t);
            return false;
        }
        value_timeline_set_key(t, k, time, values);
        if (key->next) read_curve(key, t, k);
    }
    // After the loop `time` is the last key's time, which stands for the end of this timeline in
    // the animation's duration.
    timeline_collector_add(&r.timelines, t, keys->size ? time : 0);
    return true;
}

// Only a missing colour text fails; malformed digits go through skeleton_colour_from_text, which
// reads them as 0. Exactly `channels` floats are written, so a three-channel dark colour leaves
// the float after it alone.
bool read_colour(AnimationRead& r, const JsonNode* key, const char* name, int32_t channels, float* out)
{
    const char* text = json_text(key, name, nullptr);
    if (!text) return r.fail(er::MISSING_COLOUR, name);
    RgbaColor colour = {0, 0, 0, 0};
    skeleton_colour_from_text(text, channels, &colour);
    const float all[4] = {colour.r, colour.g, colour.b, colour.a};
    for (int32_t i = 0; i < channels; ++i) out[i] = all[i];
    return true;
}

// Slots are looked up by name in the definition, and an unknown slot or timeline name fails the
// whole read. A missing section gives an empty loop and succeeds, as it does in the other section
// readers.
bool read_slots(AnimationRead& r, const JsonNode* section)
{
    for (const JsonNode* slot = section ? section->child : nullptr; slot; slot = slot->next) {
        const int32_t index = skeleton_definition_find_slot_index(r.d, slot->name);
        if (index < 0) return r.fail(er::SLOT_NOT_FOUND, slot->name);
        for (const JsonNode* t = slot->child; t; t = t->next) {
            if (!t->name) return r.fail(er::INVALID_SLOT_TIMELINE, slot->name);
            if (std::strcmp(t->name, "attachment") == 0) {
                AttachmentTimeline* timeline = attachment_timeline_create(t->size);
                timeline->slot_index = index;
                int32_t k = 0;
                float time = 0;
                for (const JsonNode* key = t->child; key; key = key->next, ++k) {
                    time = json_float(key, "time", 0);
                    const JsonNode* name = json_item(key, "name");
                    // A name that is absent or not a string, such as a JSON null, is passed on as
                    // a null attachment name instead of failing.
                    attachment_timeline_set_key(timeline, k, time, name && name->type == JSON_STRING ? name->text : nullptr);
                }
                timeline_collector_add(&r.timelines, timeline, time);
            } else if (std::strcmp(t->name, "color") == 0) {
                if (!value_timeline(r, TIMELINE_COLOR, index, t,
                                    [&](const JsonNode* key, float* v) { return read_colour(r, key, "color", 4, v); }))
                    return false;
            } else if (std::strcmp(t->name, "two_color") == 0) {
                // The light colour takes floats 0 to 3 and the dark one floats 4 to 6. The dark
                // colour has no alpha.
                if (!value_timeline(r, TIMELINE_TWO_COLOR, index, t, [&](const JsonNode* key, float* v) {
                        return read_colour(r, key, "light", 4, v) && read_colour(r, key, "dark", 3, v + 4);
                    }))
                    return false;
            } else {
                return r.fail(er::INVALID_SLOT_TIMELINE, t->name);
            }
        }
    }
    return true;
}

// Maps each timeline name to its kind and hands the keys to value_timeline. The result of that
// call needs no test, because this fill returns true for every key.
bool read_bones(AnimationRead& r, const JsonNode* section)
{
    for (const JsonNode* bone = section ? section->child : nullptr; bone; bone = bone->next) {
        const int32_t index = skeleton_definition_find_bone_index(r.d, bone->name);
        if (index < 0) return r.fail(er::BONE_NOT_FOUND, bone->name);
        for (const JsonNode* t = bone->child; t; t = t->next) {
            TimelineKind kind;
            if (!t->name) return r.fail(er::INVALID_BONE_TIMELINE, bone->name);
            if (std::strcmp(t->name, "rotate") == 0) kind = TIMELINE_ROTATE;
            else if (std::strcmp(t->name, "translate") == 0) kind = TIMELINE_TRANSLATE;
            else if (std::strcmp(t->name, "scale") == 0) kind = TIMELINE_SCALE;
            else if (std::strcmp(t->name, "shear") == 0) kind = TIMELINE_SHEAR;
            else return r.fail(er::INVALID_BONE_TIMELINE, t->name);
            // Only translation is a length and follows the reader's scale: x of 10 at scale 0.5 is
            // stored as 5. Angles, scale factors and shears keep their values.
            const float s = kind == TIMELINE_TRANSLATE ? r.scale : 1;
            value_timeline(r, kind, index, t, [&](const JsonNode* key, float* v) {
                if (kind == TIMELINE_ROTATE) {
                    v[0] = json_float(key, "angle", 0);
                } else {
                    v[0] = json_float(key, "x", 0) * s;
                    v[1] = json_float(key, "y", 0) * s;
                }
                return true;
            });
        }
    }
    return true;
}

// Constraints are matched by name with a linear search that stops at the first match, and the
// timeline stores the resulting index. The constraints must therefore be in the definition before
// animations are read.
bool read_constraints(AnimationRead& r, const JsonNode* ik, const JsonNode* transform)
{
    for (const JsonNode* c = ik ? ik->child : nullptr; c; c = c->next) {
        int32_t index = -1;
        for (int32_t i = 0; i < r.d->ik_constraints_count && index < 0; ++i)
            if (c->name && std::strcmp(r.d->ik_constraints[i]->name, c->name) == 0) index = i;
        if (index < 0) return r.fail(er::IK_CONSTRAINT_NOT_FOUND, c->name);
        value_timeline(r, TIMELINE_IK, index, c, [](const JsonNode* key, float* v) {
            v[0] = json_float(key, "mix", 1);
            // The flags become floats so that they fit beside the mix in one value key. The bend
            // is a sign, 1 or -1, and defaults to 1; compress and stretch are 1 or 0 and default
            // to 0.
            v[1] = json_integer(key, "bend_positive", 1) ? 1.0f : -1.0f;
            v[2] = json_integer(key, "compress", 0) ? 1.0f : 0.0f;
            v[3] = json_integer(key, "stretch", 0) ? 1.0f : 0.0f;
            return true;
        });
    }
    for (const JsonNode* c = transform ? transform->child : nullptr; c; c = c->next) {
        int32_t index = -1;
        for (int32_t i = 0; i < r.d->transform_constraints_count && index < 0; ++i)
            if (c->name && std::strcmp(r.d->transform_constraints[i]->name, c->name) == 0) index = i;
        if (index < 0) return r.fail(er::TRANSFORM_CONSTRAINT_NOT_FOUND, c->name);
        value_timeline(r, TIMELINE_TRANSFORM, index, c, [](const JsonNode* key, float* v) {
            v[0] = json_float(key, "rotate_mix", 1);
            v[1] = json_float(key, "translate_mix", 1);
            v[2] = json_float(key, "scale_mix", 1);
            v[3] = json_float(key, "shear_mix", 1);
            return true;
        });
    }
    return true;
}

// Unlike slot and bone timelines, a path timeline with a missing or unknown name is skipped
// without an error. Only an unknown constraint fails.
bool read_paths(AnimationRead& r, const JsonNode* section)
{
    for (const JsonNode* c = section ? section->child : nullptr; c; c = c->next) {
        int32_t index = -1;
        for (int32_t i = 0; i < r.d->path_constraints_count && index < 0; ++i)
            if (c->name && std::strcmp(r.d->path_constraints[i]->name, c->name) == 0) index = i;
        if (index < 0) return r.fail(er::PATH_CONSTRAINT_NOT_FOUND, c->name);
        const PathConstraintDefinition* def = r.d->path_constraints[index];
        for (const JsonNode* t = c->child; t; t = t->next) {
            if (!t->name) continue;
            if (std::strcmp(t->name, "position") == 0 || std::strcmp(t->name, "spacing") == 0) {
                const bool position = t->name[0] == 'p';
                // The constraint's mode decides whether the number is a length. A fixed position,
                // or a spacing in length or fixed mode, is multiplied by the reader's scale; in
                // other modes it is kept as written.
                const bool scaled = position ? def->position_mode == POSITION_FIXED
                                             : def->spacing_mode == SPACING_LENGTH || def->spacing_mode == SPACING_FIXED;
                const float s = scaled ? r.scale : 1;
                const char* name = t->name;
                value_timeline(r, position ? TIMELINE_PATH_POSITION : TIMELINE_PATH_SPACING, index, t,
                               [&](const JsonNode* key, float* v) {
                                   // The value sits under the same word as the timeline, so a
                                   // "spacing" timeline reads "spacing" from each key.
                                   v[0] = json_float(key, name, 0) * s;
                                   return true;
                               });
            } else if (std::strcmp(t->name, "mix") == 0) {
                value_timeline(r, TIMELINE_PATH_MIX, index, t, [](const JsonNode* key, float* v) {
                    v[0] = json_float(key, "rotate_mix", 1);
                    v[1] = json_float(key, "translate_mix", 1);
                    return true;
                });
            }
        }
    }
    return true;
}

// Walks skin, slot and attachment name to find the attachment whose vertices are deformed. The
// skins must already be filled, since the key length comes from the attachment's vertex data.
bool read_deform(AnimationRead& r, const JsonNode* section)
{
    for (const JsonNode* s = section ? section->child : nullptr; s; s = s->next) {
        Skin* skin = skeleton_definition_find_skin(r.d, s->name);
        if (!skin) return r.fail(er::SKIN_NOT_FOUND, s->name);
        for (const JsonNode* slot = s->child; slot; slot = slot->next) {
            const int32_t slot_index = skeleton_definition_find_slot_index(r.d, slot->name);
            if (slot_index < 0) return r.fail(er::SLOT_NOT_FOUND, slot->name);
            for (const JsonNode* t = slot->child; t; t = t->next) {
                Attachment* a = skin_get(skin, slot_index, t->name);
                // This test has to come before the cast, which is valid only for attachments that
                // carry vertices.
                if (!a || !attachment_has_vertices(a)) return r.fail(er::DEFORM_ATTACHMENT_NOT_FOUND, t->name);
                auto* attachment = static_cast<VertexAttachment*>(a);
                const int32_t length = skeleton_deform_length(attachment);
                DeformTimeline* timeline = deform_timeline_create(t->size, length);
                timeline->slot_index = slot_index;
                timeline->attachment = attachment;
                // One scratch buffer serves all keys of the timeline; skeleton_deform_key rewrites
                // it completely for each.
                float* key_values = RT_CALLOC(static_cast<size_t>(length), float);
                int32_t k = 0;
                float time = 0;
                bool ok = true;
                for (const JsonNode* key = t->child; key && ok; key = key->next, ++k) {
                    time = json_float(key, "time", 0);
                    const JsonNode* vertices = json_item(key, "vertices");
                    float* values = nullptr;
                    int32_t count = 0;
                    // A key without vertices passes null values, which stands for the undeformed
                    // shape: the setup vertices, or zeros when weighted.
                    if (vertices) {
                        count = vertices->size;
                        values = RT_CALLOC(static_cast<size_t>(count), float);
                        int32_t i = 0;
                        for (const JsonNode* v = vertices->child; v; v = v->next) values[i++] = v->number;
                    }
                    ok = skeleton_deform_key(r.reader, attachment, vertices ? values : nullptr, count,
                                             json_integer(key, "offset", 0), r.scale, key_values, length);
                    // Freed before the result is tested, so success and failure both release it.
                    runtime_free(values);
                    if (!ok) break;
                    deform_timeline_set_key(timeline, k, time, key_values);
                    if (key->next) read_curve(key, timeline, k);
                }
                runtime_free(key_values);
                if (!ok) {
                    timeline_dispose(timeline);
                    return false;
                }
                timeline_collector_add(&r.timelines, timeline, time);
            }
        }
    }
    return true;
}

// Turns each key's list of moved slots into a complete order through skeleton_draw_order. The
// offsets are the distances the listed slots move from their setup positions.
bool read_draw_order(AnimationRead& r, const JsonNode* keys)
{
    if (!keys) return true;
    const int32_t n = r.d->slots_count;
    DrawOrderTimeline* timeline = draw_order_timeline_create(keys->size, n);
    int32_t* order = RT_CALLOC(static_cast<size_t>(n), int32_t);
    bool ok = true;
    int32_t k = 0;
    float time = 0;
    for (const JsonNode* key = keys->child; key && ok; key = key->next, ++k) {
        time = json_float(key, "time", 0);
        const JsonNode* offsets = json_item(key, "offsets");
        // A key without offsets stores a null order in place of a list of indices.
        if (!offsets) {
            draw_order_timeline_set_key(timeline, k, time, nullptr);
            continue;
        }
        int32_t* slots = RT_CALLOC(static_cast<size_t>(offsets->size), int32_t);
        int32_t* moves = RT_CALLOC(static_cast<size_t>(offsets->size), int32_t);
        int32_t count = 0;
        for (const JsonNode* o = offsets->child; o && ok; o = o->next) {
            const char* slot = json_text(o, "slot", nullptr);
            // The index is stored before it is tested, but an unknown slot clears `ok`, so
            // skeleton_draw_order is not called with a negative index.
            slots[count] = skeleton_definition_find_slot_index(r.d, slot);
            moves[count++] = json_integer(o, "offset", 0);
            if (slots[count - 1] < 0) ok = r.fail(er::SLOT_NOT_FOUND, slot ? slot : "");
        }
        if (ok) ok = skeleton_draw_order(r.reader, slots, moves, count, n, order);
        if (ok) draw_order_timeline_set_key(timeline, k, time, order);
        // These run after a failure too, since both inner failures only clear `ok`; the outer loop
        // then ends by itself.
        runtime_free(slots);
        runtime_free(moves);
    }
    runtime_free(order);
    if (!ok) {
        timeline_dispose(timeline);
        return false;
    }
    timeline_collector_add(&r.timelines, timeline, time);
    return true;
}

// Each key makes one event from its definition. An unknown event name disposes the timeline,
// together with the keys read so far, before the error is returned.
bool read_events(AnimationRead& r, const JsonNode* keys)
{
    if (!keys) return true;
    EventTimeline* timeline = event_timeline_create(keys->size);
    int32_t k = 0;
    float time = 0;
    for (const JsonNode* key = keys->child; key; key = key->next, ++k) {
        const char* name = json_text(key, "name", nullptr);
        EventDefinition* def = skeleton_definition_find_event(r.d, name);
        if (!def) {
            timeline_dispose(timeline);
            return r.fail(er::EVENT_NOT_FOUND, name ? name : "");
        }
        time = json_float(key, "time", 0);
        Event* event = event_create(time, def);
        // Values missing from the key fall back to the event definition's own, so a key needs to
        // list only what differs.
        event->int_value = json_integer(key, "int", def->int_value);
        event->float_value = json_float(key, "float", def->float_value);
        event->string_value = RT_COPY_TEXT(json_text(key, "string", def->string_value));
        // Volume and balance are read only for events with an audio path; for others the fields
        // stay as event_create left them.
        if (def->audio_path) {
            event->volume = json_float(key, "volume", 1);
            event->balance = json_float(key, "balance", 0);
        }
        event_timeline_set_key(timeline, k, event);
    }
    timeline_collector_add(&r.timelines, timeline, time);
    return true;
}

}  // namespace

// Runs after the other sections, because slots, bones, constraints, skins and events are all
// looked up in `d`. Each animation gets a fresh collector. When a later animation fails, the
// earlier ones remain in `d`, counted, for the caller to dispose with the definition.
bool skeleton_json_read_animations(SkeletonReader* reader, SkeletonDefinition* d, const JsonNode* root)
{
    const JsonNode* animations = json_item(root, "animations");
    if (!animations) return true;
    // The array has room for every animation, while the count rises only as each one is finished,
    // so it never covers an unfilled entry.
    d->animations = RT_CALLOC(static_cast<size_t>(animations->size), Animation*);
    for (const JsonNode* a = animations->child; a; a = a->next) {
        if (!a->name) return skeleton_reader_set_error(reader, er::MISSING_NAME, "animations"), false;
        AnimationRead r{reader, d, {}, reader->scale};
        // Both spellings of the section name are accepted; "draw_order" wins when both are
        // present.
        const JsonNode* order = json_item(a, "draw_order");
        if (!order) order = json_item(a, "draworder");
        // The && chain stops at the first failing section, which keeps that section's error text
        // from being replaced by a later one. It also fixes the order of timelines in the
        // animation: slots first, events last.
        const bool ok = read_slots(r, json_item(a, "slots")) && read_bones(r, json_item(a, "bones")) &&
                        read_constraints(r, json_item(a, "ik"), json_item(a, "transform")) &&
                        read_paths(r, json_item(a, "paths")) && read_deform(r, json_item(a, "deform")) &&
                        read_draw_order(r, order) && read_events(r, json_item(a, "events"));
        if (!ok) {
            // Destroys the timelines that earlier sections completed; without it they would leak,
            // as no animation owns them yet.
            timeline_collector_dispose(&r.timelines);
            return false;
        }
        d->animations[d->animations_count++] = timeline_collector_finish(&r.timelines, a->name);
    }
    return true;
}
