// world/instances/instance_motion.cpp: instance motion: the two forms of the motion vector, friction and gravity, following a path, and the motion phase.
#include "world/instances/instance_motion.h"

#include <cmath>

#include "data/path.h"
#include "data/path_store.h"
#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"

namespace {

// Moves instances for one step and keeps the polar speed (direction and speed) and the Cartesian
// speed (horizontal and vertical) in agreement. The room walk calls the move of one instance,
// which applies friction and gravity, then follows the path, then adds the Cartesian speed to the
// position. Code that writes one form must run the matching conversion straight afterwards,
// because friction reads the polar form while gravity and the final addition use the Cartesian
// one. Both conversions also mark the bounding box stale and touch the collision tree.
constexpr double DEGREES_TO_RADIANS = M_PI / 180.0;

// Degrees to radians in single precision; cosine and sine in double, taken back to single.
float radians_of(float degrees) { return degrees * float(DEGREES_TO_RADIANS); }
float cos_of(float radians) { return float(std::cos(double(radians))); }
float sin_of(float radians) { return float(std::sin(double(radians))); }

void motion_changed(Instance* i)
{
    i->flags |= INSTANCE_BBOX_STALE;
    instance_tree_touch(i);
}

}  // namespace

float motion_snap(float value)
{
    // 2.99995 becomes 3, while 2.9998 stays. NaN fails the comparison and comes back unchanged.
    const float nearest = std::nearbyint(value);
    return std::fabs(value - nearest) < MOTION_SNAP_EPSILON ? nearest : value;
}

void instance_hv_from_speed(Instance* i)
{
    // Direction 90 at speed 4 gives a cosine product that is tiny but not 0; the snap makes it
    // exactly 0, so the instance does not drift sideways. The sine is negated because y grows
    // downwards.
    const double a = double(i->direction) * DEGREES_TO_RADIANS;
    i->horizontal_speed = motion_snap(float(std::cos(a) * double(i->speed)));
    i->vertical_speed = motion_snap(float(-std::sin(a) * double(i->speed)));
    motion_changed(i);
}

void instance_speed_from_hv(Instance* i)
{
    const float h = i->horizontal_speed, v = i->vertical_speed;
    float direction;
    // Without horizontal speed the direction is exactly up, down or 0. An instance whose two
    // speeds are both 0 therefore gets direction 0 and loses its heading here.
    if (h == 0.0f) {
        direction = v > 0.0f ? 270.0f : v < 0.0f ? 90.0f : 0.0f;
    } else {
        // The angle of atan2 runs clockwise on a downward y axis, so it is turned round: h 1, v -1
        // gives -45 and becomes 45; h 1, v 1 gives 45 and becomes 315.
        const double a = std::atan2(double(v), double(h)) / DEGREES_TO_RADIANS;
        direction = float(a <= 0.0 ? -a : 360.0 - a);
    }
    // The snap can lift 359.99995 to 360, which the remainder brings back to 0.
    i->direction = std::fmod(motion_snap(direction), 360.0f);
    i->speed = motion_snap(float(std::sqrt(double(h) * double(h) + double(v) * double(v))));
    motion_changed(i);
}

void instance_apply_friction_gravity(Instance* i)
{
    if (i->friction != 0.0f) {
        const float s = i->speed;
        const float n = s > 0.0f ? s - i->friction : s + i->friction;
        // A change of sign means friction exceeded the speed: 0.3 with friction 0.5 gives -0.2, so
        // the speed becomes 0 instead of reversing. Stopping this way leaves the direction as it
        // was.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            i->speed = 0.0f;
            instance_hv_from_speed(i);
        } else if (s != 0.0f && n != s) {
            i->speed = n;
            instance_hv_from_speed(i);
        }
    }
    // Gravity adds to the Cartesian form that friction has just brought up to date, so the polar
    // form has to be rebuilt from the sum.
    if (i->gravity != 0.0f) {
        const float theta = radians_of(i->gravity_direction);
        i->horizontal_speed += cos_of(theta) * i->gravity;
        i->vertical_speed -= sin_of(theta) * i->gravity;
        instance_speed_from_hv(i);
    }
}

void instance_motion_add(Instance* i, float direction, float speed)
{
    const float theta = radians_of(direction);
    i->horizontal_speed += cos_of(theta) * speed;
    i->vertical_speed -= sin_of(theta) * speed;
    instance_speed_from_hv(i);
}

bool instance_path_step(Instance* i)
{
    InstanceExtraState* e = i->extra_state;
    if (!e) return false;
    const Path* path = path_get(e->path_index);
    // Written as a negated comparison so that a NaN length is refused too; the advance below
    // divides by it.
    if (!path || !(path_length(path) > 0.0f)) return false;
    const float theta = radians_of(e->path_orientation);
    const float c = cos_of(theta), s = sin_of(theta);
    bool ended = false;
    if (e->path_scale != 0.0f) {
        // Dividing by the scale keeps the speed in pixels the same on an enlarged path. With
        // length 200, speed 4, scale 2 and a normal point speed, the position advances 0.01, which
        // is 2 units of path, or 4 pixels.
        const float f = path_speed_at(path, e->path_position) / (e->path_scale * PATH_POINT_SPEED_NORMAL);
        instance_path_set_position(i, e->path_position + e->path_speed * f / path_length(path));
        const float position = e->path_position;
        if (!(position > 0.0f && position < 1.0f)) {
            ended = e->path_speed != 0.0f;
            // Standing exactly on an end counts only when the path speed points outwards.
            const bool at_start = position < 0.0f || (position == 0.0f && e->path_speed < 0.0f);
            const bool at_end = position > 1.0f || (position == 1.0f && e->path_speed > 0.0f);
            if (at_start || at_end) {
                switch (e->path_end_action) {
                case PATH_END_RESTART:
                    // The overshoot is carried into the next lap: 1.03 becomes 0.03.
                    e->path_position = at_start ? position + 1.0f : position - 1.0f;
                    break;
                case PATH_END_CONTINUE: {
                    // The origin shifts by the vector from the first point to the last, rotated
                    // and scaled as in the placement below, so the next lap begins where this one
                    // ended.
                    const float dx = path_x_at(path, 1.0f) - path_x_at(path, 0.0f);
                    const float dy = path_y_at(path, 1.0f) - path_y_at(path, 0.0f);
                    const float rx = (dx * c + dy * s) * e->path_scale, ry = (dy * c - dx * s) * e->path_scale;
                    if (at_start) {
                        e->path_position = position + 1.0f;
                        e->path_origin_x -= rx;
                        e->path_origin_y -= ry;
                    } else {
                        e->path_position = position - 1.0f;
                        e->path_origin_x += rx;
                        e->path_origin_y += ry;
                    }
                    break;
                }
                case PATH_END_REVERSE:
                    if (at_start) {
                        // The overshoot is mirrored, -0.03 to 0.03 and 1.03 to 0.97. The sign of
                        // the speed is set rather than flipped, so it points inwards whatever it
                        // was before.
                        e->path_position = -position;
                        e->path_speed = std::fabs(e->path_speed);
                    } else {
                        e->path_position = 2.0f - position;
                        e->path_speed = -std::fabs(e->path_speed);
                    }
                    break;
                case PATH_END_STOP:
                    e->path_position = at_start ? 0.0f : 1.0f;
                    // Later steps find no path, but this step still holds `path`, so the instance
                    // is placed on the end point below.
                    e->path_index = -1;
                    break;
                default:
                    e->path_position = 1.0f;
                    e->path_index = -1;
                    break;
                }
            }
        }
    }
    // Placement: the path point relative to the path's first point, rotated, scaled and moved
    // to the origin.
    const PathPosition at = path_position_at(path, e->path_position);
    const PathPosition first = path_position_at(path, 0.0f);
    const float dx = at.x - first.x, dy = at.y - first.y;
    // With orientation 90, a path point one unit to the right of the first lands one unit above
    // the origin.
    const float qx = (dx * c + dy * s) * e->path_scale + e->path_origin_x;
    const float qy = (dy * c - dx * s) * e->path_scale + e->path_origin_y;
    // The displacement is stored as speed just long enough for the conversion to turn the
    // direction along the travel.
    if (i->horizontal_speed != qx - i->x) {
        i->horizontal_speed = qx - i->x;
        instance_speed_from_hv(i);
    }
    if (i->vertical_speed != qy - i->y) {
        i->vertical_speed = qy - i->y;
        instance_speed_from_hv(i);
    }
    // The speeds go back to 0 and the direction stays; otherwise the addition in `instance_move`
    // would apply the displacement a second time.
    if (i->speed != 0.0f) {
        i->speed = 0.0f;
        instance_hv_from_speed(i);
    }
    instance_set_position(i, qx, qy);
    return ended;
}

bool instance_move(Instance* i, bool events)
{
    instance_apply_friction_gravity(i);
    const bool ended = instance_path_step(i);
    if (ended && events) event_perform(i, i, EVENT_OTHER, OTHER_PATH_END);
    // Read after the event, so speeds set by its code already count in this step.
    instance_set_position(i, i->x + i->horizontal_speed, i->y + i->vertical_speed);
    return ended;
}

namespace {

// Whether a move would change nothing: no speed, friction, gravity or path, and no skeleton
// (whose box follows every placement, and which the placement makes for a skeleton sprite).
bool instance_at_rest(const Instance* i)
{
    return i->horizontal_speed == 0.0f && i->vertical_speed == 0.0f && i->friction == 0.0f && i->gravity == 0.0f &&
           (!i->extra_state || i->extra_state->path_index < 0) && !i->skeleton_state &&
           (i->sprite_index < 0 || !g_instance_world.sprite_skeleton_data(i->sprite_index));
}

}  // namespace

void room_instances_move(Room* room)
{
    const uint64_t stamp = event_pass_begin();
    for (Instance* i = room->active.head; i != nullptr;) {
        // Taken before the move, since the path-end event can run code that changes the list.
        Instance* next = i->room_next;
        // The follower's two hot lines are asked for while this one is looked at: the list is
        // walked by its links, one cache miss after another without this.
        if (next) {
            __builtin_prefetch(&next->creation_stamp);
            __builtin_prefetch(&next->object);
        }
        if ((i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0 && !instance_at_rest(i))
            instance_move(i, i->creation_stamp <= stamp);
        i = next;
    }
}
