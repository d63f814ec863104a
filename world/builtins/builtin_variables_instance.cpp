// world/builtins/builtin_variables_instance.cpp: the 87 built-in variables of the instance (position,
// motion, drawing, path, timeline, physics body, layer), registered in their fixed order.
//
// The physics variables read undefined without a world, and writing one of the
// writable ones raises the error for an instance without a body (or, with a body, the error for
// a room without a world).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "assets/sprite.h"
#include "physics/physics_variables.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "data/layer_manager.h"
#include "data/room_layer.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "gfx/device.h"
#include "input/gesture_events.h"
#include "io/async_request.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_variables.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"

// Supplies the getters and setters of the instance's built-in variables and enters them in the
// table. A read or write arrives with the instance it concerns; the getter computes its answer
// from the instance's fields, and the setter converts the script's value and either stores it or
// calls the service that keeps dependent state in step. Without an instance a macro-made getter
// gives undefined and answers false, and setters answer false. Path and timeline values live in a
// separate state block that may not exist yet, and physics goes through one numbered pair of
// routines. The registration at the end fixes the indices.
int32_t g_reserved_value = 0;

namespace {

// Conversion rules of the setters.
float instance_rule_r(const ScriptValue* v) { return float(value_as_real(v)); }
int32_t instance_rule_i(const ScriptValue* v) { return real_to_int32_round(value_as_real(v)); }
// Goes through float before rounding, so large whole numbers can change: 16777217 becomes
// 16777216, because a float has 24 bits of precision. The plain integer rule above keeps it exact.
int32_t rule_f(const ScriptValue* v) { return real_to_int32_round(double(float(value_as_real(v)))); }
// Any value that does not round to 0 is true, negative ones included: -1 is true and 0.4 is false.
// The timeline flags use the other rule, for which -1 is false.
bool rule_b_nonzero(const ScriptValue* v) { return rule_f(v) != 0; }
bool instance_rule_b_one(const ScriptValue* v) { return instance_rule_i(v) >= 1; }

void set_flag(Instance* i, uint32_t bit, bool on)
{
    if (on) i->flags |= bit;
    else i->flags &= ~bit;
}

// Gives the instance's extra state and creates it on first use, so the result can be dereferenced
// at once. The timeline setters call it; getters do not, and answer -1 or 0 when the block is
// absent, so that merely reading a variable allocates nothing.
InstanceExtraState* extra_of(Instance* i)
{
    if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
    return i->extra_state;
}

// Getter and setter pairs are generated from a field and a rule; `self` may be null when the
// access runs without an instance, which reads undefined and writes nothing.
#define GET(name, expr)                                                      \
    bool get_##name(Instance* i, int32_t index, ScriptValue* out)            \
    {                                                                        \
        (void)index;                                                         \
        if (!i) { value_set_undefined(out); return false; }                  \
        value_set_real(out, double(expr));                                   \
        return true;                                                         \
    }
// The statement runs with `i` known to be non-null. Where a service function exists for a field,
// the statement calls it instead of assigning, because a bare store would skip whatever else that
// function keeps up to date.
#define SET(name, stmt)                                                      \
    bool set_##name(Instance* i, int32_t index, ScriptValue* v)              \
    {                                                                        \
        (void)index;                                                         \
        if (!i) return false;                                                \
        stmt;                                                                \
        return true;                                                         \
    }

// Every get_ and set_ routine from here on is reached through the RW and RO registration
// macros of builtin_variables_register_instance below (get_##name, set_##name).
GET(x, i->x)
SET(x, instance_set_position(i, instance_rule_r(v), i->y))
GET(y, i->y)
SET(y, instance_set_position(i, i->x, instance_rule_r(v)))
GET(previous_x, i->previous_x)
SET(previous_x, i->previous_x = instance_rule_r(v))
GET(previous_y, i->previous_y)
SET(previous_y, i->previous_y = instance_rule_r(v))
GET(start_x, i->start_x)
SET(start_x, i->start_x = instance_rule_r(v))
GET(start_y, i->start_y)
SET(start_y, i->start_y = instance_rule_r(v))
GET(horizontal_speed, i->horizontal_speed)
SET(horizontal_speed, instance_set_hspeed(i, instance_rule_r(v)))
GET(vertical_speed, i->vertical_speed)
SET(vertical_speed, instance_set_vspeed(i, instance_rule_r(v)))
GET(direction, i->direction)
SET(direction, instance_set_direction(i, instance_rule_r(v)))
GET(speed, i->speed)
SET(speed, instance_set_speed(i, instance_rule_r(v)))
GET(friction, i->friction)
SET(friction, i->friction = instance_rule_r(v))
GET(gravity, i->gravity)
SET(gravity, i->gravity = instance_rule_r(v))
GET(gravity_direction, i->gravity_direction)
SET(gravity_direction, i->gravity_direction = instance_rule_r(v))
GET(in_collision_tree, (i->flags & INSTANCE_IN_TREE) ? 1 : 0)
GET(object_index, i->object_index)
GET(id, i->id)

int32_t alarm_slot(int32_t index) { return index >= 0 && index < INSTANCE_ALARM_COUNT ? index : 0; }
// An index outside the alarm range reads and writes alarm 0. A written value is narrowed to float
// and rounded by nearbyint, which in the default rounding mode sends halves to the even neighbour:
// 2.5 sets 2 and 3.5 sets 4.
GET(alarm, i->alarms[alarm_slot(index)])
SET(alarm, instance_alarm_set(i, alarm_slot(index),
                              real_to_int32_trunc(std::nearbyint(double(float(value_as_real(v)))))))

GET(solid, (i->flags & INSTANCE_SOLID) ? 1 : 0)
// Solid instances take part in the collision tree; one that stops being solid leaves it unless
// every instance is kept there or its object takes part in collisions.
bool set_solid(Instance* i, int32_t, ScriptValue* v)
{
    if (!i) return false;
    if (rule_b_nonzero(v)) {
        // Both flags are set before the tree call, so that it sees the instance as solid and its
        // bounding box as out of date.
        i->flags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        instance_tree_touch(i);
    } else {
        i->flags &= ~uint32_t(INSTANCE_SOLID);
        // Either condition keeps the instance in the tree whether or not it is solid, so clearing
        // the flag is then the whole job.
        const bool keep_all = option_flag(OPTION_COLLISION_TREE) || g_format.new_systems;
        // An instance without an object counts as having no flags, and so leaves the tree unless
        // keep_all holds.
        const int32_t object_flags = i->object ? i->object->flags : 0;
        if (!keep_all && (object_flags & (OBJECT_TREE_CHECKED | OBJECT_TREE_MEMBER)) == 0) instance_tree_remove(i);
    }
    return true;
}
GET(visible, (i->flags & INSTANCE_VISIBLE) ? 1 : 0)
SET(visible, set_flag(i, INSTANCE_VISIBLE, rule_b_nonzero(v)))
GET(persistent, (i->flags & INSTANCE_PERSISTENT) ? 1 : 0)
SET(persistent, set_flag(i, INSTANCE_PERSISTENT, rule_b_nonzero(v)))
GET(depth, i->depth)
// The housekeeping after the phase moves the instance in the room list.
bool set_depth(Instance* i, int32_t, ScriptValue* v)
{
    if (!i) return false;
    const float depth = instance_rule_r(v);
    // Writing the depth the instance already has must not queue it, since scripts often set the
    // same depth at every step.
    if (depth == i->depth) return true;
    i->depth = depth;
    // An instance is queued once however often its depth changes before the queue is handled.
    // Setting 5 and then 8 leaves one entry, and whoever handles it reads 8 from the instance. The
    // search is linear in the length of the queue.
    if (std::find(g_depth_changes.begin(), g_depth_changes.end(), i) == g_depth_changes.end())
        g_depth_changes.push_back(i);
    return true;
}
int32_t box_side(Instance* i, int side)
{
    // The box is brought up to date first; the fields alone could still describe the instance
    // before its last move.
    instance_bbox_refresh(i);
    // The order is left, right, top, bottom, and the four getters below pass 0 to 3 to match. The
    // side is not range-checked.
    const int32_t box[4] = {i->bbox_left, i->bbox_right, i->bbox_top, i->bbox_bottom};
    return box[side];
}
GET(bbox_left, box_side(i, 0))
GET(bbox_right, box_side(i, 1))
GET(bbox_top, box_side(i, 2))
GET(bbox_bottom, box_side(i, 3))
GET(sprite_index, i->sprite_index)
SET(sprite_index, instance_set_sprite(i, value_as_int(v)))
GET(image_index, instance_image_index_get(i))
SET(image_index, i->image_index = instance_rule_r(v))
GET(image_single, i->image_speed != 0.0f ? -1.0f : instance_image_index_get(i))
bool set_image_single(Instance* i, int32_t, ScriptValue* v)
{
    if (!i) return false;
    const float value = instance_rule_r(v);
    // A negative value restarts the animation at speed 1 and keeps the current frame. Any other
    // value stops the animation on that frame: writing 3 sets the speed to 0 and the index to 3.
    // The getter mirrors this and answers -1 while the speed is not 0.
    if (value < 0.0f) {
        i->image_speed = 1.0f;
    } else {
        i->image_speed = 0.0f;
        i->image_index = value;
    }
    return true;
}
GET(image_count, instance_frame_count(i))
double sprite_measure(Instance* i, int what)
{
    // An index that names no sprite gives 0 for all four measures instead of an error.
    const Sprite* s = sprite_exists(i->sprite_index) ? sprite_get(i->sprite_index) : nullptr;
    if (!s) return 0.0;
    switch (what) {
    // The scale's sign carries through: a sprite 32 wide at a scale of -1.5 measures -48.
    case 0: return double(s->width) * i->scale_x;
    case 1: return double(s->height) * i->scale_y;
    case 2: return double(s->origin_x) * i->scale_x;
    default: return double(s->origin_y) * i->scale_y;
    }
}
// The numbers select the case in sprite_measure; anything but 0, 1 and 2 would give the vertical
// origin.
GET(sprite_width, sprite_measure(i, 0))
GET(sprite_height, sprite_measure(i, 1))
GET(sprite_origin_x, sprite_measure(i, 2))
GET(sprite_origin_y, sprite_measure(i, 3))
GET(scale_x, i->scale_x)
SET(scale_x, instance_set_xscale(i, instance_rule_r(v)))
GET(scale_y, i->scale_y)
SET(scale_y, instance_set_yscale(i, instance_rule_r(v)))
GET(angle, i->angle)
SET(angle, instance_set_angle(i, instance_rule_r(v)))
GET(alpha, i->alpha)
SET(alpha, (i->alpha = instance_rule_r(v), instance_identity_update(i)))
GET(blend_colour, i->blend_colour)
SET(blend_colour, (i->blend_colour = arg_uint(v, 0), instance_identity_update(i)))
GET(image_speed, i->image_speed)
SET(image_speed, i->image_speed = instance_rule_r(v))
GET(mask_index, i->mask_index)
SET(mask_index, instance_set_mask(i, rule_f(v)))
GET(path_index, i->extra_state ? i->extra_state->path_index : -1)
GET(path_position, i->extra_state ? i->extra_state->path_position : 0.0f)
SET(path_position, instance_path_set_position(i, instance_rule_r(v)))
GET(path_previous_position, i->extra_state ? i->extra_state->path_previous_position : 0.0f)
SET(path_previous_position, instance_path_set_previous_position(i, instance_rule_r(v)))
GET(path_speed, i->extra_state ? i->extra_state->path_speed : 0.0f)
SET(path_speed, instance_path_set_speed(i, instance_rule_r(v)))
GET(path_scale, i->extra_state ? i->extra_state->path_scale : 0.0f)
SET(path_scale, instance_path_set_scale(i, instance_rule_r(v)))
GET(path_orientation, i->extra_state ? i->extra_state->path_orientation : 0.0f)
SET(path_orientation, instance_path_set_orientation(i, instance_rule_r(v)))
GET(path_end_action, i->extra_state ? i->extra_state->path_end_action : 0)
SET(path_end_action, instance_path_set_end_action(i, rule_f(v)))
GET(timeline_index, i->extra_state ? i->extra_state->timeline_index : -1)
SET(timeline_index, extra_of(i)->timeline_index = rule_f(v))
GET(timeline_position, i->extra_state ? i->extra_state->timeline_position : 0.0f)
SET(timeline_position, extra_of(i)->timeline_position = instance_rule_r(v))
GET(timeline_speed, i->extra_state ? i->extra_state->timeline_speed : 0.0f)
SET(timeline_speed, extra_of(i)->timeline_speed = instance_rule_r(v))
GET(timeline_running, (i->flags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0)
SET(timeline_running, set_flag(i, INSTANCE_TIMELINE_RUNNING, instance_rule_b_one(v)))
GET(timeline_loop, (i->flags & INSTANCE_TIMELINE_LOOPS) ? 1 : 0)
SET(timeline_loop, set_flag(i, INSTANCE_TIMELINE_LOOPS, instance_rule_b_one(v)))

// These three read global state; they answer with or without an instance.
bool get_async_map(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_async_map);
    return true;
}
bool get_event_data_map(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_event_data_map);
    return true;
}
bool get_reserved_value(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_reserved_value);
    return true;
}

// Physics: the calling instance's body in the room's world. A refused write has shown its own
// error; it answers true so that the interpreter does not add a second, fatal one.
template <int K>
bool get_physics(Instance* i, int32_t index, ScriptValue* out)
{
    // K is the number of the physics variable, fixed at compile time, so a single template serves
    // the whole group. The instance is handed over unchecked, null included, and the answer is
    // true in either case.
    physics_variable_get(i, K, index, out);
    return true;
}
template <int K>
bool set_physics(Instance* i, int32_t, ScriptValue* v)
{
    if (!i) return false;
    // The write is tried first and the cause is looked for only after it fails, so a successful
    // write costs no extra checks.
    if (physics_variable_set(i, K, value_as_real(v))) return true;
    // Tells the two failures apart: no body on this instance, or else a body but no world in the
    // room.
    if (!i->physics_body) {
        const char* name = object_name(i->object_index);
        const std::string text = std::string("Physics variable set on an instance without a physics body (object ") +
                                 (name ? name : "<undefined>") + ")";
        runtime_error(text.c_str(), true);
        return true;
    }
    runtime_error("Physics variable set in a room without a physics world", true);
    return true;
}
// The comma fold runs from left to right, so names[0] is registered first and the indices follow
// the array. K below 13 gets a setter; from 13 on the setter is null and the variable is
// read-only.
template <int... K>
void register_physics(std::integer_sequence<int, K...>, const char* const* names)
{
    (builtin_variable_register(names[K], get_physics<K>, K < 13 ? set_physics<K> : nullptr), ...);
}

bool get_aa_levels(Instance*, int32_t, ScriptValue* out)
{
    // The mask keeps bits 1 to 4 and drops the rest: a support mask of 0x0F reads as 14.
    value_set_real(out, double(g_gfx.msaa_supported & 0x1Eu));
    return true;
}
bool get_step_delta(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, double(g_step_delta_us));
    return true;
}
bool get_constant_true(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, 1.0);
    return true;
}

// The current room's layer with that id, or null.
Layer* current_layer(int32_t id) { return g_current_room_ptr ? layer_find_by_id(g_current_room_ptr, id) : nullptr; }

// An instance reads the layer it is on, unless that is a dynamic layer.
bool layer_usable(int32_t id)
{
    // Null without a current room or when the id is not found, and both count as not usable.
    const Layer* layer = current_layer(id);
    return layer && !layer->dynamic;
}

// Answers -1 when the instance is not flagged as being on a layer, or when its layer is dynamic or
// not in the current room.
GET(layer, (i->flags & INSTANCE_ON_LAYER) && layer_usable(i->layer_id) ? i->layer_id : -1)
bool set_layer(Instance* i, int32_t, ScriptValue* v)
{
    if (!i) return false;
    // Detaching comes first, while layer_id still names the old layer; otherwise the instance
    // could end up listed on two layers.
    if (g_current_room_ptr) room_instance_layer_detach(g_current_room_ptr, i);
    // Truncates instead of rounding, so 5.9 selects layer 5.
    i->layer_id = real_to_int32_trunc(value_as_real(v));
    // If the room has no such layer, the id stays stored but the instance joins none, and the
    // getter answers -1 because the lookup fails there as well.
    if (Layer* layer = current_layer(i->layer_id)) layer_add_instance(g_current_room_ptr, layer, i);
    return true;
}

#undef GET
#undef SET

}  // namespace

// The position of each call is the variable's index, starting with x at 0. New entries cannot be
// slipped in between, because both the later instance variables and the global ones that follow
// would move.
void builtin_variables_register_instance()
{
#define RW(name) builtin_variable_register(#name, get_##name, set_##name)
// These have no setter because their values are derived or belong to other code, such as the
// bounding box, the sprite's measures and the path index.
#define RO(name) builtin_variable_register(#name, get_##name, nullptr)
    RW(x); RW(y); RW(previous_x); RW(previous_y); RW(start_x); RW(start_y);
    RW(horizontal_speed); RW(vertical_speed); RW(direction); RW(speed); RW(friction); RW(gravity);
    RW(gravity_direction); RO(in_collision_tree); RO(object_index); RO(id); RW(alarm); RW(solid);
    RW(visible); RW(persistent); RW(depth); RO(bbox_left); RO(bbox_right); RO(bbox_top);
    RO(bbox_bottom); RW(sprite_index); RW(image_index); RW(image_single); RO(image_count);
    RO(sprite_width); RO(sprite_height); RO(sprite_origin_x); RO(sprite_origin_y); RW(scale_x);
    RW(scale_y); RW(angle); RW(alpha); RW(blend_colour); RW(image_speed); RW(mask_index);
    RO(path_index); RW(path_position); RW(path_previous_position); RW(path_speed); RW(path_scale);
    RW(path_orientation); RW(path_end_action); RW(timeline_index); RW(timeline_position);
    RW(timeline_speed); RW(timeline_running); RW(timeline_loop); RO(async_map); RO(event_data_map);
    RO(reserved_value);
    // 55 to 67 writable, 68 to 82 read-only.
    static const char* const physics[] = {
        "physics_angle", "physics_x", "physics_y", "physics_angular_velocity", "physics_velocity_x",
        "physics_velocity_y", "physics_speed_x", "physics_speed_y", "physics_angular_damping",
        "physics_linear_damping", "physics_bullet", "physics_fixed_rotation", "physics_active",
        "physics_mass", "physics_inertia", "physics_centre_x", "physics_centre_y", "physics_speed",
        "physics_dynamic", "physics_kinematic", "physics_sleeping", "physics_previous_x",
        "physics_previous_y", "physics_contact_count", "physics_contact_x", "physics_contact_y",
        "physics_contact_normal_x", "physics_contact_normal_y"};
    // The 28 must equal the number of names above, since a larger count would read past the array.
    // A name's place in the array is also the K handed to the physics routines, so the names
    // cannot be reordered freely: physics_active, at 12, is the last writable one.
    register_physics(std::make_integer_sequence<int, 28>{}, physics);
    // These take indices 83 to 86 and complete the 87.
    RO(aa_levels); RO(step_delta); RO(constant_true); RW(layer);
#undef RW
#undef RO
}
