// skeleton/skeleton_state.cpp: instances' skeleton states and posing them.
#include "skeleton/skeleton_state.h"

#include <cmath>
#include <cstring>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/room.h"
#include "input/gesture_events.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/event_types.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/world_services.h"
#include "skeleton/animation.h"
#include "skeleton/animation_state.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_sprite_slots.h"

// Turns a frame, a position, scales and an angle into a posed skeleton with fresh hit polygons,
// and passes the animation events raised on the way to the instance. Setup comes first and puts
// the definition's first animation on track 0; setters then change tracks, skin or mixes, and
// skeleton_pose moves the mixer by the frames passed since the last pose. While it runs, this
// pointer names the instance that listener_thunk delivers to. Event handlers may destroy the state
// in the middle of a pose, so freeing waits on the posing and held counts and the doomed flag.
Instance* g_skeleton_current_instance = nullptr;

namespace {

void perform_other(Instance* instance, int32_t number)
{
    if (instance) g_world_services.event_perform(instance, instance, EVENT_OTHER, number);
}

// The mixer's notices: a user event, while an instance is being posed, becomes its animation event
// with the event's values in the event-data map.
void listener_thunk(AnimationMixer*, int32_t notice, MixerTrack* entry, Event* event)
{
    Instance* instance = g_skeleton_current_instance;
    if (notice != NOTICE_EVENT || !event || !event->definition || !instance) return;
    const EventDefinition* d = event->definition;
    const char* text = event->string_value ? event->string_value : d->string_value;
    // Each of the five entries is a key, a number and a text. Numeric entries pass a null text, so
    // a missing name or string is replaced to keep the textual entries apart from them.
    const int32_t map = ds_map_create_from_pairs(
        5, SKELETON_EVENT_KEY_NAME, 0.0, d->name ? d->name : "", SKELETON_EVENT_KEY_TRACK,
        double(entry ? entry->track_index : 0), static_cast<const char*>(nullptr), SKELETON_EVENT_KEY_INTEGER,
        double(event->int_value), static_cast<const char*>(nullptr), SKELETON_EVENT_KEY_FLOAT, double(event->float_value),
        static_cast<const char*>(nullptr), SKELETON_EVENT_KEY_STRING, 0.0, text ? text : "");
    // Taken before the handler runs, because afterwards the map's index alone cannot tell whether
    // it is still the same map.
    const uint64_t serial = ds_map_serial(map);
    // Events can nest, so the outer event's map is put back once this one is done.
    const int32_t saved = g_event_data_map;
    g_event_data_map = map;
    perform_other(instance, SKELETON_ANIMATION_EVENT);
    // Only the event's own map: a handler that destroyed it may have made a map of its own that
    // took the same slot.
    ds_map_destroy_if_serial(map, serial);
    g_event_data_map = saved < 0 ? -1 : saved;
}

// The whole-number rate of the animation-length queries.
int32_t whole_rate()
{
    // The fraction is dropped, so a room rate of 59.9 counts as 59 here, while skeleton_frame_rate
    // keeps it.
    return real_to_int32_trunc(room_frame_rate(g_world_services.current_room()));
}

Animation* find_animation(const SkeletonSpriteState& state, const char* name)
{
    return state.definition && name ? skeleton_definition_find_animation(state.definition, name) : nullptr;
}

// Runs only with no pose or hold under way. The definition stays, since it belongs to the asset;
// custom and custom_atlases are parallel arrays, both custom_count long.
void take_apart(SkeletonSpriteState* state)
{
    mixer_destroy(state->mixer);
    mix_table_destroy(state->table);
    hit_polygons_destroy(state->hit);
    skeleton_destroy(state->skeleton);
    for (int32_t i = 0; i < state->custom_count; ++i) {
        attachment_release(state->custom[i]);
        atlas_destroy(state->custom_atlases[i]);
    }
    delete[] state->custom;
    delete[] state->custom_atlases;
    delete state;
}

}  // namespace

// An asset without a definition still yields a state. Its skeleton and mixer stay null, which the
// functions below test for before they use them.
SkeletonSpriteState* skeleton_state_init(SkeletonAsset* asset)
{
    if (!asset) return nullptr;
    auto* state = new SkeletonSpriteState;
    if (asset->definition) skeleton_state_setup(*state, asset->definition);
    return state;
}

// Expects a fresh state: the pointers are overwritten without freeing what they held. When no
// skeleton can be made, the mixer, table and hit polygons stay null.
void skeleton_state_setup(SkeletonSpriteState& state, SkeletonDefinition* definition)
{
    state.definition = definition;
    state.skeleton = definition ? skeleton_create(definition) : nullptr;
    if (!state.skeleton) return;
    // skeleton_pose overwrites the root's scale, so the definition's own scale is kept here as the
    // factor for later poses.
    if (Bone* root = state.skeleton->root) {
        state.root_scale_x = root->scale_x;
        state.root_scale_y = root->scale_y;
    }
    state.table = mix_table_create(definition);
    state.mixer = mixer_create(state.table);
    // The mixer keeps this raw pointer, so the state must stay at one address for as long as the
    // mixer lives.
    state.mixer->owner = &state;
    state.mixer->listener = listener_thunk;
    if (definition->animations_count > 0) {
        state.current = definition->animations[0];
        mixer_set_animation(state.mixer, 0, state.current, true);
    }
    if (definition->default_skin) skeleton_set_skin(state.skeleton, definition->default_skin);
    skeleton_set_slots_to_setup_pose(state.skeleton);
    state.hit = hit_polygons_create();
    // Nothing is posed yet: the first pose runs even at the starting values (frame 0 at the origin),
    // else the bones keep no world transform and the polygons stay empty.
    state.pose_dirty = true;
}

// Rebuilds everything from the shared definition instead of sharing parts. The order counts:
// custom attachments have to exist before the slots that show them are set by name.
void skeleton_state_copy(SkeletonSpriteState& state, const SkeletonSpriteState& source)
{
    skeleton_state_setup(state, source.definition);
    if (!state.skeleton || !source.skeleton) return;
    // Only track 0 is carried over; animations on the source's other tracks are not started in the
    // copy.
    if (const MixerTrack* entry = mixer_current(source.mixer, 0); entry && entry->animation)
        skeleton_track_animation_set(state, entry->animation->name, 0);
    const Skin* skin = source.skeleton->skin ? source.skeleton->skin : source.definition->default_skin;
    skeleton_set_skin(state.skeleton, const_cast<Skin*>(skin));
    skeleton_set_slots_to_setup_pose(state.skeleton);
    // The copy makes its own custom attachments (and atlases): the source frees its own.
    for (int32_t i = 0; i < source.custom_count; ++i)
        if (source.custom[i] && source.custom_atlases[i])
            skeleton_attachment_copy(state, *source.custom[i], *source.custom_atlases[i]);
    for (int32_t i = 0; i < source.skeleton->slots_count && i < state.skeleton->slots_count; ++i) {
        const Attachment* shown = source.skeleton->slots[i]->attachment;
        if (shown && shown->name)
            skeleton_slot_attachment_set(state, source.skeleton->slots[i]->definition->name, shown->name, false);
    }
    // Both states use the same definition, so the animation pointers in the source's table are
    // valid keys for the copy's table too.
    for (const MixTableFrom* f = source.table ? source.table->from : nullptr; f; f = f->next)
        for (const MixTableTo* t = f->to; t; t = t->next) mix_table_set_duration(state.table, f->from, t->to, t->duration);
    state.show_bounds = source.show_bounds;
    const Skeleton* s = source.skeleton;
    const Bone* root = s->root;
    state.pose_dirty = true;
    // Undoes the split that skeleton_pose makes between root and skeleton scale. With a setup
    // scale of 2, a root scale of 3 and a skeleton scale of -1, the x scale passed is 3 * -1 / 2 =
    // -1.5.
    skeleton_pose(state, source.frame, s->x, s->y, root ? root->scale_x * s->scale_x / state.root_scale_x : 1.0f,
                  root ? root->scale_y * s->scale_y / state.root_scale_y : 1.0f, root ? -root->rotation : 0.0f,
                  nullptr, nullptr);
    // The jump from frame 0 to the source's frame may have counted as forward movement, which
    // would make the next smaller frame look like a loop.
    state.direction = 0;
    state.pose_dirty = false;
}

void skeleton_state_destroy(SkeletonSpriteState* state)
{
    if (!state) return;
    // A pose or hold under way still uses the state: it is taken apart when that ends.
    if (state->posing > 0 || state->held > 0) {
        state->doomed = true;
        return;
    }
    take_apart(state);
}

void skeleton_state_hold(SkeletonSpriteState& state) { ++state.held; }

bool skeleton_state_release(SkeletonSpriteState* state)
{
    // A doomed state gives false even while other holds or a pose keep it in memory, so a caller
    // must stop using it on false in either case.
    if (--state->held > 0 || state->posing > 0 || !state->doomed) return !state->doomed;
    take_apart(state);
    return false;
}

double skeleton_frame_rate(const Sprite* sprite)
{
    // The sprite's own speed counts only with the new systems and a speed_type other than 1; a
    // null sprite falls through to the room's rate.
    if (g_format.new_systems && sprite && sprite->speed_type != 1) return sprite->speed;
    return room_frame_rate(g_world_services.current_room());
}

float skeleton_track_length_frames(const SkeletonSpriteState& state, const Sprite* sprite, int32_t track)
{
    if (!state.mixer || track < 0 || track >= state.mixer->tracks_count) return 0.0f;
    const MixerTrack* entry = mixer_current(state.mixer, track);
    if (!entry || !entry->animation) return 0.0f;
    // An animation of 2 seconds at a rate of 30 is 60 frames long. An empty or unknown track gave
    // 0 above.
    return float(double(entry->animation->duration) * skeleton_frame_rate(sprite));
}

void skeleton_pose(SkeletonSpriteState& state, float f, float x, float y, float x_scale, float y_scale, float angle,
                   Instance* instance, const Sprite* sprite)
{
    Skeleton* sk = state.skeleton;
    if (!sk || !sk->root) return;
    Bone* root = sk->root;
    // The root bone takes the size of the scale and the skeleton its sign. A setup scale of 2 with
    // an x scale of -1.5 gives -3, so the root gets 3 and the skeleton -1.
    float u = state.root_scale_x * x_scale;
    const float flip_x = u < 0.0f ? -1.0f : 1.0f;
    u = std::fabs(u);
    float v = state.root_scale_y * y_scale;
    const float flip_y = v < 0.0f ? -1.0f : 1.0f;
    v = std::fabs(v);
    const float r = -angle;
    ++state.posing;
    Instance* const outer = g_skeleton_current_instance;
    // The last pose's values are read back from the skeleton and its root, so a change made to
    // them elsewhere also forces a new pose.
    const bool unchanged = !state.pose_dirty && f == state.frame && x == sk->x && y == sk->y && u == root->scale_x &&
                           v == root->scale_y && flip_x == sk->scale_x && flip_y == sk->scale_y && r == root->rotation;
    if (!unchanged) {
        if (!sprite && instance) sprite = sprite_get(instance->sprite_index);
        const float h = skeleton_track_length_frames(state, sprite, 0);
        g_skeleton_current_instance = instance;
        if (h > 0.0f && state.mixer) {
            float d = frame_wrap(f, h);
            const float e = frame_wrap(state.frame, h);
            // Measured before d is shifted below. A jump of half the length or more is ambiguous
            // and counts as no direction.
            const int32_t direction = std::fabs(d - e) < h * 0.5f ? (d > e) - (d < e) : 0;
            // A smaller frame after forward movement means the animation looped: with h = 30,
            // going from 28.5 to 0.5 makes d 30.5, a step of 2 frames.
            if (state.direction > 0 && d < e) d += h;
            // Catches the loop without a known direction too: from 29 to 0 with h = 30, the
            // difference 29 reaches h - 1, so d becomes 30 and the step is 1 frame, not -29.
            if (e - d >= h - 1.0f) d += h;
            state.direction = direction;
            const float duration = state.current ? state.current->duration : 0.0f;
            // Turns frames into seconds: 2 of 60 frames of a 2 second animation advance the mixer
            // by about 0.067. Playing backwards gives a negative step.
            mixer_advance(state.mixer, (d - e) / h * duration);
        }
        // An event handler run during the advance may have doomed the state. Its memory still
        // stands because posing is above 0, but applying the animation is pointless.
        if (state.mixer && !state.doomed) mixer_apply(state.mixer, sk);
        state.frame = f;
        sk->x = x;
        sk->y = y;
        sk->scale_x = flip_x;
        sk->scale_y = flip_y;
        root->scale_x = u;
        root->scale_y = v;
        root->rotation = r;
        state.pose_dirty = false;
    }
    // A pose of this state from inside its own event (a collision check there brings the box up to
    // date) does not perform the event again: that would recurse without end.
    if (instance && !state.doomed && state.posing == 1) {
        // Set again because an unchanged pose skipped the block above.
        g_skeleton_current_instance = instance;
        perform_other(instance, SKELETON_ANIMATION_UPDATE_EVENT);
    }
    g_skeleton_current_instance = outer;
    // An unchanged pose without an instance leaves the skeleton as it stands.
    if (!state.doomed && (!unchanged || instance)) {
        // Comes after the update event, so bones the handler moved are included in the world
        // transforms and hit polygons.
        skeleton_update_world_transform(sk);
        if (state.hit) hit_polygons_refresh(state.hit, sk, true);
    }
    // The state may be gone after this line. A caller that reads it after posing with an instance
    // must hold it first.
    if (--state.posing == 0 && state.held == 0 && state.doomed) take_apart(&state);
}

void skeleton_pose_at_time(SkeletonSpriteState& state, float seconds, float x, float y, float x_scale, float y_scale,
                           float angle)
{
    // Without a current animation of positive length there is no time to turn into frames.
    float frame = 0.0f;
    if (state.current && state.current->duration > 0.0f) {
        // Half a second into a 2 second animation at a room rate of 30 is 0.25 * 60 = frame 15;
        // adding 0.5 before truncating rounds to the nearest frame.
        const double frames =
            double(seconds) / double(state.current->duration) * double(skeleton_track_length_frames(state, nullptr, 0));
        frame = float(real_to_int32_trunc(frames + 0.5));
    }
    skeleton_pose(state, frame, x, y, x_scale, y_scale, angle, nullptr, nullptr);
}

int32_t skeleton_animation_frames(const SkeletonSpriteState& state, const char* name)
{
    const Animation* a = find_animation(state, name);
    if (!a) {
        g_log_debug->print("Skeleton animation %s not found\n", name ? name : "");
        return 0;
    }
    // Rounds to the nearest frame: 1.26 seconds at 30 gives 37.8, then 38.3, then 38.
    return real_to_int32_trunc(double(a->duration) * whole_rate() + 0.5);
}

float skeleton_animation_duration(const SkeletonSpriteState& state, const char* name)
{
    const Animation* a = find_animation(state, name);
    if (!a) {
        g_log_debug->print("Skeleton animation %s not found\n", name ? name : "");
        return 0.0f;
    }
    return a->duration;
}

float skeleton_track_position_frames(const SkeletonSpriteState& state, int32_t track)
{
    if (!state.mixer || track < 0 || track >= state.mixer->tracks_count) return 0.0f;
    const MixerTrack* entry = mixer_current(state.mixer, track);
    const int32_t rate = whole_rate();
    if (!entry || !entry->animation || rate <= 0) return 0.0f;
    return frame_wrap(entry->track_time * float(rate), entry->animation->duration * float(rate));
}

void skeleton_track_position_set(SkeletonSpriteState& state, int32_t track, float frame)
{
    if (!state.mixer || track < 0 || track >= state.mixer->tracks_count) return;
    MixerTrack* entry = mixer_current(state.mixer, track);
    const int32_t rate = whole_rate();
    if (!entry || !entry->animation || rate <= 0) return;
    // Moves the track's clock directly, without a mixer advance; the dirty flag makes the next
    // pose apply it even when the instance itself has not changed.
    entry->track_time = frame_wrap(frame, entry->animation->duration * float(rate)) / float(rate);
    state.pose_dirty = true;
}

void skeleton_frame_restart(SkeletonSpriteState& state)
{
    state.frame = 0.0f;
    state.direction = 0;
    state.pose_dirty = true;
}

void skeleton_track_clear(SkeletonSpriteState& state, int32_t track)
{
    if (state.mixer && track >= 0 && track < state.mixer->tracks_count) mixer_clear_track(state.mixer, track);
}

const char* skeleton_track_animation_name(const SkeletonSpriteState& state, int32_t track)
{
    if (!state.mixer || track < 0 || track >= state.mixer->tracks_count) return "";
    const MixerTrack* entry = mixer_current(state.mixer, track);
    return entry && entry->animation && entry->animation->name ? entry->animation->name : "";
}

bool skeleton_animation_set(SkeletonSpriteState& state, const char* name)
{
    return skeleton_track_animation_set(state, name, 0);
}

// Leaves the frame and pose_dirty alone, so a caller that wants the new animation measured from
// its start also calls skeleton_frame_restart.
bool skeleton_track_animation_set(SkeletonSpriteState& state, const char* name, int32_t track)
{
    if (!state.mixer || !state.definition) return false;
    Animation* a = nullptr;
    if (!name) {
        if (track == 0 && state.definition->animations_count > 0) a = state.definition->animations[0];
    } else {
        a = find_animation(state, name);
    }
    if (!a || !mixer_set_animation(state.mixer, track, a, true)) return false;
    if (track == 0) state.current = a;
    return true;
}

void skeleton_skin_set(SkeletonSpriteState& state, const char* name)
{
    if (!state.skeleton || !state.definition) return;
    if (!name) {
        skeleton_set_skin(state.skeleton, state.definition->default_skin);
    } else if (!skeleton_set_skin_by_name(state.skeleton, name)) {
        // An unknown skin leaves both the skin and the slots' attachments as they were.
        return;
    }
    skeleton_set_slots_to_setup_pose(state.skeleton);
}

void skeleton_mix_set(SkeletonSpriteState& state, const char* from, const char* to, float seconds)
{
    if (state.table) mix_table_set_duration_by_names(state.table, from, to, seconds);
}
