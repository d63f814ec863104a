// world/instances/instance_state.cpp: instance state operations: the setters with consequences, copy, change of object, path start and the path-state setters, alarms.
#include "world/instances/instance_state.h"

#include <algorithm>
#include <string>
#include <cmath>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/layer_manager.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "physics/physics_body.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "skeleton/skeleton_state.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"

// Applies changes to one instance together with what they entail. Setters that alter its
// placement, shape or sprite end by marking the bounding box stale and telling the collision tree,
// while the speed setters keep the total speed and its two components in step. Changing the object
// takes two stages: instance_change_object swaps the definition and queues the instance, and
// instance_finish_change later moves it between the per-object lists and to its place in the room.
// Activation, physics bodies, path state and whole-instance copies are handled here too, working
// with the shared current room, change queues and id map.
bool g_active_snapshot_stale = true;
// Raised together with the flag above when an instance's deactivated state flips, because it then
// leaves one group and joins the other. Nothing here lowers either flag.
bool g_deactivated_snapshot_stale = true;

namespace {

// Computes no new box: the bbox fields keep their old values and the flag marks them as outdated.
void box_changed(Instance* i)
{
    i->flags |= INSTANCE_BBOX_STALE;
    instance_tree_touch(i);
}

// Allocated on first need, so an instance that has had no path or timeline state set carries none.
// The path setters below go through here and need no null check.
InstanceExtraState* extra_of(Instance* i)
{
    if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
    return i->extra_state;
}

float unit_clamp(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Finds the list through the object pointer, so it must run before that pointer is cleared or
// replaced.
void object_lists_remove(Instance* i)
{
    if (i->object) object_instances_remove(i->object->index, i);
}

// Solid, visible and persistent bits from the object's flags; a non-solid instance leaves the
// collision tree unless every instance is kept there or the object takes part in collisions.
void object_flags_apply(Instance* i, const ObjectDefinition* d)
{
    if (d->flags & OBJECT_SOLID) {
        i->flags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        instance_tree_touch(i);
    } else {
        i->flags &= ~uint32_t(INSTANCE_SOLID);
        const bool keep_all = option_flag(OPTION_COLLISION_TREE) || g_format.new_systems;
        if (!keep_all && (d->flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) == 0) instance_tree_remove(i);
    }
    if (d->flags & OBJECT_VISIBLE) i->flags |= INSTANCE_VISIBLE;
    else i->flags &= ~uint32_t(INSTANCE_VISIBLE);
    if (d->flags & OBJECT_PERSISTENT) i->flags |= INSTANCE_PERSISTENT;
    else i->flags &= ~uint32_t(INSTANCE_PERSISTENT);
}

}  // namespace

// An unchanged position is skipped only for an instance without a skeleton; with one, the box is
// marked stale on every call.
void instance_set_position(Instance* i, float x, float y)
{
    if (x == i->x && y == i->y && !i->skeleton_state && !instance_skeleton_get(i)) return;
    i->x = x;
    i->y = y;
    box_changed(i);
}

// fmod keeps the sign of its input: 370 becomes 10, 360 becomes 0, but -30 stays -30.
void instance_set_direction(Instance* i, float direction)
{
    i->direction = std::fmod(direction, 360.0f);
    instance_hv_from_speed(i);
}

void instance_set_speed(Instance* i, float speed)
{
    if (speed == i->speed) return;
    i->speed = speed;
    instance_hv_from_speed(i);
}

// Here the component leads and the total speed follows, the reverse of instance_set_speed.
void instance_set_hspeed(Instance* i, float hspeed)
{
    if (hspeed == i->horizontal_speed) return;
    i->horizontal_speed = hspeed;
    instance_speed_from_hv(i);
}

void instance_set_vspeed(Instance* i, float vspeed)
{
    if (vspeed == i->vertical_speed) return;
    i->vertical_speed = vspeed;
    instance_speed_from_hv(i);
}

// Caches the answer to a five-field test, so code that writes any of these fields directly must
// call this afterwards. The comparison is exact: an angle of 360 does not count as identity,
// although it draws like 0.
void instance_identity_update(Instance* i)
{
    if (i->scale_x == 1.0f && i->scale_y == 1.0f && i->angle == 0.0f && i->blend_colour == 0xFFFFFF && i->alpha == 1.0f)
        i->flags |= INSTANCE_IDENTITY_TRANSFORM;
    else
        i->flags &= ~uint32_t(INSTANCE_IDENTITY_TRANSFORM);
}

// The angle is stored as given, without wrapping, and must be stored before the identity flag is
// judged.
void instance_set_angle(Instance* i, float angle)
{
    if (angle == i->angle) return;
    i->angle = angle;
    instance_identity_update(i);
    box_changed(i);
}

void instance_set_xscale(Instance* i, float scale)
{
    if (scale == i->scale_x) return;
    i->scale_x = scale;
    instance_identity_update(i);
    box_changed(i);
}

void instance_set_yscale(Instance* i, float scale)
{
    if (scale == i->scale_y) return;
    i->scale_y = scale;
    instance_identity_update(i);
    box_changed(i);
}

void instance_set_sprite(Instance* i, int32_t sprite)
{
    if (sprite == i->sprite_index) return;
    // Makes the next instance_image_index_get record the new length instead of scaling the index
    // by the ratio of two unrelated sprites.
    i->last_frame_count = -1.0f;
    i->sprite_index = sprite;
    // A sprite exists when it has frames to show (the sprite store answers 0 otherwise).
    const Sprite* s = sprite >= 0 ? sprite_get(sprite) : nullptr;
    const int32_t frames = s ? s->frame_count : 0;
    if (frames > 0) {
        // The old state belongs to the previous sprite. The pointer is cleared before
        // instance_skeleton_get runs, so that call cannot meet the destroyed state.
        if (i->skeleton_state) {
            skeleton_state_destroy(i->skeleton_state);
            i->skeleton_state = nullptr;
        }
        instance_skeleton_get(i);
    }
    // The index survives if the new sprite has that frame: with 4 frames, 3.7 stays, while 4.0
    // restarts at 0. Without frames, any index of 0 or more becomes 0.
    if (std::trunc(i->image_index) >= float(frames)) i->image_index = 0.0f;
    box_changed(i);
}

void instance_set_mask(Instance* i, int32_t mask)
{
    if (mask == i->mask_index) return;
    i->mask_index = mask;
    box_changed(i);
}

// Covers the flag, the collision tree and the snapshot flags, but not the room's layers;
// instance_activation_set adds those.
void instance_set_deactivated(Instance* i, bool deactivated)
{
    const bool was = (i->flags & INSTANCE_DEACTIVATED) != 0;
    if (!deactivated && was) instance_tree_touch(i);
    if (deactivated && !was) instance_tree_remove(i);
    if (deactivated) i->flags |= INSTANCE_DEACTIVATED;
    else i->flags &= ~uint32_t(INSTANCE_DEACTIVATED);
    if (was != deactivated) g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
}

void instance_activation_set(Instance* i, bool deactivated)
{
    // Read before the call below, which overwrites the flag; the layer refresh is needed only when
    // the state really flips, and it must see the new state.
    const bool was = (i->flags & INSTANCE_DEACTIVATED) != 0;
    instance_set_deactivated(i, deactivated);
    if (was != deactivated && g_current_room_ptr) room_instance_layer_refresh(g_current_room_ptr, i);
}

// An index out of range is ignored without an error.
void instance_alarm_set(Instance* i, int32_t index, int32_t value)
{
    if (index >= 0 && index < INSTANCE_ALARM_COUNT) i->alarms[index] = value;
}

// An index out of range gives -1, which a caller cannot tell from an alarm that holds -1.
int32_t instance_alarm_get(const Instance* i, int32_t index)
{
    return index >= 0 && index < INSTANCE_ALARM_COUNT ? i->alarms[index] : -1;
}

// A skeleton length is cut to whole frames, so 23.9 counts as 23.
int32_t instance_frame_count(const Instance* i)
{
    if (i->sprite_index < 0) return 0;
    // A skeleton sprite runs through its track-0 animation's length in frames (none before the
    // instance has its skeleton state), other sprites through their frames.
    const Sprite* s = sprite_get(i->sprite_index);
    if (s && s->kind == SPRITE_SKELETON)
        return i->skeleton_state ? int32_t(skeleton_track_length_frames(*i->skeleton_state, s, 0)) : 0;
    return s ? std::max(0, s->frame_count) : 0;
}

// A getter that also writes: when the skeleton animation's length has changed since the last read,
// the index is rescaled to keep its relative place. With a last length of 20, a new one of 30 and
// an index of 10, the ratio is 1.5 and the index becomes 15; a skeleton frame of 7 becomes 10.5,
// then 10.
float instance_image_index_get(Instance* i)
{
    if (!i->skeleton_state || i->sprite_index < 0) return i->image_index;
    const Sprite* s = sprite_get(i->sprite_index);
    if (!s) return i->image_index;
    // A skeleton sprite runs through its track-0 animation's length in frames, others through their frames.
    const float n = s->kind == SPRITE_SKELETON ? skeleton_track_length_frames(*i->skeleton_state, s, 0)
                                               : float(instance_frame_count(i));
    if (n <= 0.0f) return i->image_index;
    // A last length of -1, left by a sprite change or a copy, fails this test, so the first read
    // only records the length.
    if (i->last_frame_count > 0.0f && n != i->last_frame_count) {
        const float ratio = n / i->last_frame_count;
        i->image_index = i->image_index * ratio;
        // The state's frame follows, as a whole frame rounded toward zero.
        i->skeleton_state->frame = std::trunc(i->skeleton_state->frame * ratio);
    }
    // Stored after the rescale, so a second read at the same length changes nothing.
    i->last_frame_count = n;
    return i->image_index;
}

// Copies values by key into the target's own slots. Properties that only the target has keep their
// values.
void object_copy_properties(Instance* target, Instance* source)
{
    if (!source->map || source->map->count == 0 || !source->map->entries) return;
    const PropertyMap& map = *source->map;
    // The mask is the last slot's index, hence the inclusive bound: a mask of 7 visits slots 0 to
    // 7. Empty slots have hash 0.
    for (int32_t k = 0; k <= map.mask; ++k) {
        const PropertyMapEntry& e = map.entries[k];
        if (e.hash == 0 || !e.value) continue;
        ScriptValue* slot = object_slot_for_id(target, e.key);
        if (slot) value_copy(slot, e.value);
    }
}

// The target takes over the source's id as well, but the id map is not updated; instance_set_id
// can do that. With link false, the target points to its object without being in that object's
// instance list, and the caller has to see to that.
void instance_copy(Instance* t, Instance* s, bool link)
{
    if (t->object) {
        // Must come before the object is replaced below, or the target would be looked up in the
        // wrong object's list.
        object_lists_remove(t);
        t->object = nullptr;
    }
    t->last_frame_count = -1.0f;
    t->id = s->id;
    t->sprite_index = s->sprite_index;
    t->image_index = s->image_index;
    t->image_speed = s->image_speed;
    t->scale_x = s->scale_x;
    t->scale_y = s->scale_y;
    t->angle = s->angle;
    t->alpha = s->alpha;
    t->blend_colour = s->blend_colour;
    t->mask_index = s->mask_index;
    t->depth = s->depth;
    t->x = s->x;
    t->y = s->y;
    t->start_x = s->start_x;
    t->start_y = s->start_y;
    t->previous_x = s->previous_x;
    t->previous_y = s->previous_y;
    t->direction = s->direction;
    t->speed = s->speed;
    t->friction = s->friction;
    t->gravity_direction = s->gravity_direction;
    t->gravity = s->gravity;
    t->horizontal_speed = s->horizontal_speed;
    t->vertical_speed = s->vertical_speed;
    if (s->flags & INSTANCE_BBOX_STALE) {
        t->flags |= INSTANCE_BBOX_STALE;
        instance_tree_touch(t);
    } else {
        t->flags &= ~uint32_t(INSTANCE_BBOX_STALE);
    }
    t->bbox_left = s->bbox_left;
    t->bbox_top = s->bbox_top;
    t->bbox_right = s->bbox_right;
    t->bbox_bottom = s->bbox_bottom;
    t->object_index = s->object_index;
    t->object = s->object;
    if (link && t->object) object_instances_add(t->object_index, t);
    std::copy(std::begin(s->alarms), std::end(s->alarms), std::begin(t->alarms));
    object_copy_properties(t, s);
    // Replaces the whole flag word, so solid, visible, persistent and the other bits all come from
    // the source, whatever the target had.
    t->flags = s->flags;
    if (const InstanceExtraState* se = s->extra_state) {
        InstanceExtraState* te = extra_of(t);
        te->path_index = se->path_index;
        te->path_position = unit_clamp(se->path_position);
        te->path_speed = se->path_speed;
        te->path_scale = se->path_scale;
        te->path_orientation = se->path_orientation;
        te->path_end_action = se->path_end_action;
        te->path_previous_position = se->path_previous_position;
        te->timeline_index = se->timeline_index;
        te->timeline_previous_position = se->timeline_previous_position;
        te->timeline_position = se->timeline_position;
        te->timeline_speed = se->timeline_speed;
    }
    t->creation_code = s->creation_code;
    t->pre_creation_code = s->pre_creation_code;
    // The target's own skeleton state goes (after its pose, when one is under way); the source's is copied.
    if (t->skeleton_state) {
        skeleton_state_destroy(t->skeleton_state);
        t->skeleton_state = nullptr;
    }
    if (s->skeleton_state && s->skeleton_state->definition) {
        // The target gets a state object of its own, since each instance destroys the one it
        // holds.
        t->skeleton_state = new SkeletonSpriteState;
        skeleton_state_copy(*t->skeleton_state, *s->skeleton_state);
    }
    t->layer_id = s->layer_id;
}

// Changes the object at once, list included, unlike instance_change_object, which leaves the lists
// to instance_finish_change.
void instance_set_object(Instance* i, int32_t index, bool link)
{
    // The old index is the key to the list, so the removal precedes its overwrite.
    object_instances_remove(i->object_index, i);
    // An index of -1 is stored as 0, while the lookup below still uses -1.
    i->object_index = index == -1 ? 0 : index;
    ObjectDefinition* d = object_get(index);
    // No definition: the instance is left without one, so no later code follows the old one.
    i->object = d;
    if (!d) return;
    if (link) object_instances_add(index, i);
    i->mask_index = d->mask_sprite;
    i->depth = float(d->depth);
    object_flags_apply(i, d);
    instance_set_sprite(i, d->sprite);
    // Needed even after instance_set_sprite, which returns early when the sprite is the same
    // although the mask may have changed.
    box_changed(i);
}

void instance_change_object(Instance* i, int32_t index)
{
    // Queued once however often it changes, and queued even if the new object turns out not to
    // exist.
    if (std::find(g_changed_instances.begin(), g_changed_instances.end(), i) == g_changed_instances.end())
        g_changed_instances.push_back(i);
    // Keeps the first object over repeated changes: going from A to B to C leaves A here, which is
    // the object whose list still holds the instance.
    if (!i->old_object) i->old_object = i->object;
    i->object_index = index;
    ObjectDefinition* d = object_get(index);
    i->object = d;
    if (!d) return;
    i->mask_index = d->mask_sprite;
    // With the new systems the instance keeps its depth; otherwise it takes the object's and is
    // queued, once, for a depth change.
    if (!g_format.new_systems) i->depth = float(d->depth);
    object_flags_apply(i, d);
    instance_set_sprite(i, d->sprite);
    if (!g_format.new_systems && std::find(g_depth_changes.begin(), g_depth_changes.end(), i) == g_depth_changes.end())
        g_depth_changes.push_back(i);
    // The old body was built from the previous object's shape, so it goes before a new one is
    // made.
    if (i->physics_body) {
        physics_body_free(i->physics_body);
        i->physics_body = nullptr;
    }
    // Comes after the sprite is set, because instance_physics_create does nothing when the sprite
    // does not exist.
    if (d->uses_physics) instance_physics_create(i, g_current_room_ptr);
    box_changed(i);
}

void instance_finish_change(Instance* i)
{
    // The instance is still listed under its old object; the current index serves only when it had
    // none recorded.
    if (i->old_object) object_instances_remove(i->old_object->index, i);
    else object_instances_remove(i->object_index, i);
    i->old_object = nullptr;
    if (i->object) object_instances_add(i->object_index, i);
    Room* room = g_current_room_ptr;
    // Taken out and inserted again because the change may have altered its sorted place. A
    // deactivated instance is not put into the active list.
    if (room && (i->flags & INSTANCE_DEACTIVATED) == 0) {
        room_instance_list_unlink(room->active, i);
        room_instance_insert_sorted(room, i);
    }
}

// The fixture is only a template for this call: it gets its shape and settings, is bound to the
// instance and is then deleted.
void instance_physics_create(Instance* i, Room* room)
{
    // Nothing when the object has physics disabled, the sprite does not exist, or the room has
    // no physics world.
    if (!i->object || !i->object->uses_physics || !sprite_get(i->sprite_index) || !room || !room->physics_world) return;
    const ObjectDefinition* d = i->object;
    PhysicsWorld* w = room->physics_world;
    const float k = w->scale;
    PhysicsFixture* f = physics_fixture_create();
    float ox = 0.0f, oy = 0.0f;
    const char* name = d->name ? d->name : "<undefined>";
    if (d->shape_kind == 0) {
        if (d->point_count < 2) {
            error_show((std::string("Physics circle of object ") + name + " needs a centre and a radius point").c_str(), false);
        } else {
            float scale = i->scale_x;
            // A circle cannot be stretched, so scales more than 0.0001 apart are reported and
            // replaced by 1.
            if (std::fabs(i->scale_x - i->scale_y) > 1e-4f) {
                error_show((std::string("Physics circle of object ") + name + " needs equal x and y scales").c_str(), false);
                scale = 1.0f;
            }
            // The radius is the second point's x alone; fabs keeps it positive under a negative
            // scale. An x of 16 with a world scale of 0.1 and an instance scale of 2 gives 3.2.
            physics_fixture_make_circle(f, std::fabs(d->physics_points[1].x * k * scale));
            // The offset is the negated centre, scaled with the instance but not with the world's
            // scale.
            ox = -d->physics_points[0].x * scale;
            oy = -d->physics_points[0].y * scale;
        }
    } else if (d->shape_kind == 1 || d->shape_kind == 2) {
        physics_fixture_make_polygon(f);
        // Mirroring on one axis reverses the order in which the points wind, so they are walked
        // backwards to restore it. Scales of -1 and 1 reverse the order; -1 and -1 amount to a
        // half turn and do not.
        const bool reverse = i->scale_x * i->scale_y < 0.0f;
        for (int32_t n = 0; n < d->point_count; ++n) {
            const PhysicsPoint& p = d->physics_points[reverse ? d->point_count - 1 - n : n];
            // The first refused point ends the polygon, which keeps the points added so far.
            if (!physics_fixture_add_point(f, p.x * k * i->scale_x, p.y * k * i->scale_y)) break;
        }
    }
    physics_fixture_set_linear_damping(f, d->linear_damping);
    physics_fixture_set_angular_damping(f, d->angular_damping);
    f->sensor = d->sensor != 0;
    f->awake = d->awake != 0;
    f->kinematic = d->kinematic != 0;
    physics_fixture_set_friction(f, d->friction);
    physics_fixture_set_restitution(f, d->restitution);
    physics_fixture_set_density(f, d->density);
    f->group = d->collision_group;
    physics_bind_fixture(w, f, i, ox, oy);
    physics_fixture_delete(f->id);
}

// Rebuilds the body from the instance's present object, sprite and scales; without physics on the
// object it simply ends up with none.
void instance_physics_reset(Instance* i, Room* room)
{
    if (i->physics_body) {
        physics_body_free(i->physics_body);
        i->physics_body = nullptr;
    }
    if (i->object && i->object->uses_physics) instance_physics_create(i, room);
}

// A negative path index ends the current path. A missing path, one without length or a negative
// scale also leaves the index at -1, so the instance follows no path.
void instance_path_start(Instance* i, int32_t path, float speed, float scale, float orientation, bool relative,
                         int32_t end_action)
{
    InstanceExtraState* e = extra_of(i);
    e->path_index = path;
    if (path < 0) return;
    const Path* p = path_get(path);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!p || !(path_length(p) > 0.0f)) {
        e->path_index = -1;
        return;
    }
    e->path_speed = speed;
    // A negative speed runs the path backwards, so it starts from the end.
    e->path_position = speed >= 0.0f ? 0.0f : 1.0f;
    e->path_previous_position = e->path_position;
    e->path_scale = scale;
    if (scale < 0.0f) {
        e->path_index = -1;
        return;
    }
    e->path_orientation = orientation;
    e->path_end_action = end_action;
    // A relative path starts where the instance stands and does not move it. Otherwise the
    // instance jumps to its starting position, while the origin is the path's first point in
    // either direction: at speed -4 on a path from (0, 0) to (100, 0), it lands on (100, 0) with
    // origin (0, 0).
    if (relative) {
        e->path_origin_x = i->x;
        e->path_origin_y = i->y;
    } else {
        const PathPosition first = path_position_at(p, 0.0f);
        const PathPosition at = path_position_at(p, e->path_position);
        instance_set_position(i, at.x, at.y);
        e->path_origin_x = first.x;
        e->path_origin_y = first.y;
    }
}

// Stores the index without the checks of instance_path_start, and leaves position, speed and
// origin as they are.
void instance_path_set_index(Instance* i, int32_t index) { extra_of(i)->path_index = index; }
// Positions are fractions of the path, held within 0 to 1: 1.5 is stored as 1.
void instance_path_set_position(Instance* i, float position) { extra_of(i)->path_position = unit_clamp(position); }
void instance_path_set_previous_position(Instance* i, float position)
{
    extra_of(i)->path_previous_position = unit_clamp(position);
}
void instance_path_set_speed(Instance* i, float speed) { extra_of(i)->path_speed = speed; }
void instance_path_set_scale(Instance* i, float scale) { extra_of(i)->path_scale = scale; }
void instance_path_set_orientation(Instance* i, float orientation) { extra_of(i)->path_orientation = orientation; }
void instance_path_set_end_action(Instance* i, int32_t action) { extra_of(i)->path_end_action = action; }
void instance_path_set_origin_x(Instance* i, float x) { extra_of(i)->path_origin_x = x; }
void instance_path_set_origin_y(Instance* i, float y) { extra_of(i)->path_origin_y = y; }

void instance_set_id(Instance* i, int32_t id, bool move_in_map)
{
    if (move_in_map) {
        // The map entry is removed under the old id, so this must precede the assignment below.
        // Without move_in_map only the field changes, and the map is left to the caller.
        instance_id_map_remove(g_instance_id_map, i->id);
        instance_id_map_insert(g_instance_id_map, id, i);
    }
    i->id = id;
}
