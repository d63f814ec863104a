// world/builtins/action_motion.cpp: the action built-ins on self's motion, placement, paths, instances,
// sprite and transform. Most forward to the instance operations the script built-ins use; the
// relative flag turns a position into an offset from self or a value into an increment.
#include <cmath>
#include <cstring>

#include "data/object_table.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/random.h"
#include "runtime/value.h"
#include "world/builtins/action_builtins.h"
#include "world/builtins/action_support.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/instances/instance_motion.h"
#include "world/instances/instance_services.h"
#include "world/instances/instance_state.h"
#include "world/instances/motion_grid.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"

namespace {

// These forwards keep their function pointer after the first call, so action_motion_unbind has to
// clear them whenever the built-in table is rebuilt.
ActionForward g_move_random{"move_random"};
ActionForward g_path_start{"path_start"};
ActionForward g_path_end{"path_end"};

// Creates the extra state on first need and stores it on the instance. Code that only reads path
// values tests extra_state for null instead, so that a read does not allocate.
InstanceExtraState* motion_extra(Instance* i)
{
    if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
    return i->extra_state;
}

// Makes an instance of an existing object at (x, y), sets its motion when asked, then runs its
// pre-create and create events with it as self and other. A missing object is reported.
void create_at(int32_t object, float x, float y, const float* speed_direction)
{
    // The object is checked before the room, so a missing object is reported even when there is no
    // current room. The lack of a room is passed over silently.
    if (!object_exists(object)) {
        runtime_error(text_with_int(ACTION_MESSAGE_CREATE_MISSING, object).c_str(), false);
        return;
    }
    if (!g_current_room_ptr) return;
    Instance* made = room_instance_create(g_current_room_ptr, x, y, object);
    if (!made) return;
    // speed_direction is null or points to two floats, speed first and then direction. The motion
    // is set before the events run, so the create event already sees it and can change it.
    if (speed_direction) {
        instance_set_speed(made, speed_direction[0]);
        instance_set_direction(made, speed_direction[1]);
    }
    event_perform(made, made, EVENT_PRE_CREATE, 0);
    event_perform(made, made, EVENT_CREATE, 0);
    // The flag is set only after both events have returned, so while they run the instance does
    // not yet carry INSTANCE_CREATED from here.
    made->flags |= INSTANCE_CREATED;
}

}  // namespace

void action_motion_unbind()
{
    g_move_random.unbind();
    g_path_start.unbind();
    g_path_end.unbind();
}

ACTION(relative_set)
{
    ACTION_UNUSED;
    // The flag is global and stays as set until the next relative_set, so it has to be set before
    // the action it is meant for. Actions read it directly or through action_offset_x and
    // action_offset_y.
    g_action_relative = arg_bool(args, 0) ? 1 : 0;
}

// The keypad layout of the fixed directions; position 4 stops.
const float ACTION_KEYPAD_DIRECTIONS[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};

ACTION(move_fixed)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    const char* directions = arg_string(args, 0);
    // Both conditions protect the loop below: nine characters cover the positions it draws, and
    // without at least one '1' it would never end. A bad string is reported even when self is not
    // an instance.
    if (std::strlen(directions) != 9 || !std::strchr(directions, '1')) {
        runtime_error(ACTION_MESSAGE_DIRECTIONS, false);
        return;
    }
    if (!self) return;
    float speed = arg_float(args, 1);
    if (g_action_relative) speed += self->speed;
    instance_set_speed(self, speed);
    int32_t position = 0;
    // Draws positions until one is marked, which gives each marked direction the same chance. With
    // "100000001" only positions 0 and 8 can end the loop, so the result is 225 or 45 degrees.
    do position = int32_t(random_int(9));
    while (directions[position] != '1');
    // The centre position means stop, so the speed set above is overridden with 0, even when the
    // relative flag had added to it.
    if (position == 4) {
        instance_set_direction(self, 0);
        instance_set_speed(self, 0);
    } else {
        instance_set_direction(self, ACTION_KEYPAD_DIRECTIONS[position]);
    }
}

ACTION(move_free)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    const float direction = arg_float(args, 0), speed = arg_float(args, 1);
    // In relative mode direction and speed go together to instance_motion_add as one motion,
    // rather than being added to the two old values separately as gravity_set does.
    if (g_action_relative) {
        instance_motion_add(self, direction, speed);
        return;
    }
    instance_set_direction(self, direction);
    instance_set_speed(self, speed);
}

ACTION(hspeed_set)
{
    ACTION_UNUSED;
    // With a horizontal speed of 3 and an argument of 2, the new speed is 5 when relative and 2
    // otherwise. vspeed_set works the same way on the vertical speed.
    if (Instance* self = action_self(self_object))
        instance_set_hspeed(self, arg_float(args, 0) + (g_action_relative ? self->horizontal_speed : 0.0f));
}

ACTION(vspeed_set)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        instance_set_vspeed(self, arg_float(args, 0) + (g_action_relative ? self->vertical_speed : 0.0f));
}

ACTION(gravity_set)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    const float direction = arg_float(args, 0), amount = arg_float(args, 1);
    // Relative mode adds direction and amount as two separate numbers, not as vectors. A gravity
    // of 0.5 at 270 with arguments 0 and 0.25 becomes 0.75 at 270.
    self->gravity_direction = direction + (g_action_relative ? self->gravity_direction : 0.0f);
    self->gravity = amount + (g_action_relative ? self->gravity : 0.0f);
}

ACTION(friction_set)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        self->friction = arg_float(args, 0) + (g_action_relative ? self->friction : 0.0f);
}

ACTION(move_towards)
{
    ACTION_UNUSED;
    // Only the target point is relative. With self at (100, 50) and arguments 10 and -10 the
    // target is (110, 40), while the speed in argument 2 is used as given.
    if (Instance* self = action_self(self_object))
        instance_move_towards_point(self, arg_float(args, 0) + action_offset_x(self_object),
                                    arg_float(args, 1) + action_offset_y(self_object), arg_float(args, 2));
}

ACTION(jump_to)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        instance_set_position(self, arg_float(args, 0) + action_offset_x(self_object),
                              arg_float(args, 1) + action_offset_y(self_object));
}

ACTION(jump_to_start)
{
    ACTION_UNUSED;
    // Goes to the stored start position whatever the relative flag says.
    if (Instance* self = action_self(self_object)) instance_set_position(self, self->start_x, self->start_y);
}

// Passes a fixed count of 2 instead of argc, so args must hold at least two values. path_start
// does the same with 4.
ACTION(jump_random) { g_move_random.call(result, self_object, other_object, 2, args); }

ACTION(snap)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) instance_move_snap(self, arg_float(args, 0), arg_float(args, 1));
}

ACTION(wrap)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    const int32_t mode = arg_int(args, 0);
    // Mode 0 wraps horizontally, 1 vertically and 2 both ways. Any other mode sets both flags to
    // false.
    instance_move_wrap_by_sprite(self, mode == 0 || mode == 2, mode == 1 || mode == 2);
}

ACTION(reverse_horizontal)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) instance_set_hspeed(self, -self->horizontal_speed);
}

ACTION(reverse_vertical)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) instance_set_vspeed(self, -self->vertical_speed);
}

ACTION(move_contact)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        instance_move_contact(self, arg_float(args, 0), arg_float(args, 1), arg_bool(args, 2));
}

ACTION(bounce)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) instance_move_bounce(self, arg_bool(args, 0), arg_bool(args, 1));
}

ACTION(path_start) { g_path_start.call(result, self_object, other_object, 4, args); }
ACTION(path_end) { g_path_end.call(result, self_object, other_object, 0, args); }

ACTION(path_position)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    // A relative position counts from 0 when the instance has no extra state yet, and reading it
    // this way does not create one.
    const float base = g_action_relative && self->extra_state ? self->extra_state->path_position : 0.0f;
    instance_path_set_position(self, arg_float(args, 0) + base);
}

ACTION(path_speed)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    // The old speed is read before motion_extra can create the state, so an instance without one
    // counts from 0 whatever the initialiser puts in the field.
    const float base = g_action_relative && self->extra_state ? self->extra_state->path_speed : 0.0f;
    motion_extra(self)->path_speed = arg_float(args, 0) + base;
}

ACTION(linear_step)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        planner_linear_step(self, arg_float(args, 0) + action_offset_x(self_object),
                            arg_float(args, 1) + action_offset_y(self_object), arg_float(args, 2), -3,
                            arg_bool(args, 3));
}

ACTION(potential_step)
{
    ACTION_UNUSED;
    // The last argument is compared with 0 as an integer, so a negative value counts as false.
    // linear_step reads its flag with arg_bool instead.
    if (Instance* self = action_self(self_object))
        planner_potential_step(self, arg_float(args, 0) + action_offset_x(self_object),
                               arg_float(args, 1) + action_offset_y(self_object), arg_float(args, 2), -3,
                               arg_int(args, 3) > 0);
}

ACTION(destroy_self)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object)) instance_destroy_with_events(self);
}

ACTION(create)
{
    ACTION_UNUSED;
    // The null pointer tells create_at to leave the new instance's motion alone. The offsets are 0
    // when self is not an instance, so the action also works from such a caller.
    create_at(arg_int(args, 0), arg_float(args, 1) + action_offset_x(self_object),
              arg_float(args, 2) + action_offset_y(self_object), nullptr);
}

ACTION(create_moving)
{
    ACTION_UNUSED;
    // The order must be speed and then direction, as create_at reads them. The relative flag
    // shifts only the position, not these two values.
    const float motion[2] = {arg_float(args, 3), arg_float(args, 4)};
    create_at(arg_int(args, 0), arg_float(args, 1) + action_offset_x(self_object),
              arg_float(args, 2) + action_offset_y(self_object), motion);
}

ACTION(create_random)
{
    ACTION_UNUSED;
    const int32_t objects[4] = {arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), arg_int(args, 3)};
    bool any = false;
    // At least one of the four objects has to exist, or the drawing loop below would never end.
    // When none does, the action returns without the error that create reports.
    for (int32_t o : objects) any = any || object_exists(o);
    if (!any) return;
    int32_t chosen = -1;
    // Draws again until an existing object comes up. Repeated entries weigh more: with 5, 5, 7 and
    // a missing object, 5 is chosen about two times in three.
    do chosen = objects[random_int(4)];
    while (!object_exists(chosen));
    create_at(chosen, arg_float(args, 4) + action_offset_x(self_object), arg_float(args, 5) + action_offset_y(self_object),
              nullptr);
}

ACTION(change)
{
    ACTION_UNUSED;
    if (Instance* self = action_self(self_object))
        instance_change_object_checked(self, arg_int(args, 0), arg_bool(args, 1));
}

ACTION(destroy_at)
{
    ACTION_UNUSED;
    // Self is needed only for the relative offset, so there is no instance check: for another kind
    // of caller the arguments are plain room coordinates.
    instance_position_destroy(arg_float(args, 0) + action_offset_x(self_object),
                              arg_float(args, 1) + action_offset_y(self_object));
}

ACTION(sprite_set)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    instance_sprite_set_checked(self, arg_int(args, 0));
    const float image = arg_float(args, 1);
    // An image argument below the threshold leaves image_index as the sprite change left it. The
    // animation speed has no such opt-out and is written on each call.
    if (image >= ACTION_SPRITE_THRESHOLD) self->image_index = image;
    self->image_speed = arg_float(args, 2);
}

ACTION(sprite_set_scaled)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    instance_sprite_set_checked(self, arg_int(args, 0));
    const float scale = arg_float(args, 1);
    // The comparison is strict here, whereas sprite_set also accepts the threshold itself. A scale
    // that does not pass leaves both axes as they are.
    if (scale > ACTION_SPRITE_THRESHOLD) {
        instance_set_xscale(self, scale);
        instance_set_yscale(self, scale);
    }
}

ACTION(transform)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    instance_set_xscale(self, arg_float(args, 0));
    instance_set_yscale(self, arg_float(args, 1));
    instance_set_angle(self, arg_float(args, 2));
    const int32_t mirror = arg_int(args, 3);
    // Mirroring negates the scales set just above, so it has to come after them. Mirror 1 flips x,
    // 2 flips y, 3 flips both and other values neither: scales 2 and 1 with mirror 1 end as -2 and
    // 1.
    if (mirror == 1 || mirror == 3) instance_set_xscale(self, -self->scale_x);
    if (mirror == 2 || mirror == 3) instance_set_yscale(self, -self->scale_y);
}

ACTION(blend_set)
{
    ACTION_UNUSED;
    Instance* self = action_self(self_object);
    if (!self) return;
    self->blend_colour = uint32_t(arg_int(args, 0));
    // blend_colour and alpha are written directly instead of through a setter, so the update has
    // to be called here after each write.
    instance_identity_update(self);
    self->alpha = arg_float(args, 1);
    instance_identity_update(self);
}
