// world/instances/instance_state.h: instance state operations: the setters with consequences, copy, change of object, path start and the path-state setters, alarms.
//
// A write with consequences goes through these: a position, scale, angle, sprite or mask marks
// the bounding box stale and refreshes the collision-tree entry; a speed keeps the two forms of
// the motion consistent; a change of object re-reads the object's defaults.
#pragma once
#include <cstdint>

struct Instance;
struct Room;

/// The cached active and deactivated instance arrays of the instance built-ins are rebuilt on
/// their next use when these are set.
extern bool g_active_snapshot_stale;
extern bool g_deactivated_snapshot_stale;

void instance_set_position(Instance* instance, float x, float y);
/// Stores the direction reduced by the floating remainder of 360 (sign kept).
void instance_set_direction(Instance* instance, float direction);
void instance_set_speed(Instance* instance, float speed);
void instance_set_hspeed(Instance* instance, float hspeed);
void instance_set_vspeed(Instance* instance, float vspeed);
void instance_set_angle(Instance* instance, float angle);
void instance_set_xscale(Instance* instance, float scale);
void instance_set_yscale(Instance* instance, float scale);
/// Sets the identity-transform flag exactly when scales are 1, angle 0, blend white, alpha 1.
void instance_identity_update(Instance* instance);
void instance_set_sprite(Instance* instance, int32_t sprite);
void instance_set_mask(Instance* instance, int32_t mask);
void instance_set_deactivated(Instance* instance, bool deactivated);
/// The activation built-ins' change of the deactivated flag: the flag (as
/// instance_set_deactivated), and when it changed, the instance's layer element in the current
/// room moved at once to its layer's tail (deactivated) or head (reactivated), where the layer's
/// walkers expect it. The caller queues the instance for the housekeeping.
void instance_activation_set(Instance* instance, bool deactivated);
/// Alarms 0..11; other indexes are ignored on write and read as -1.
void instance_alarm_set(Instance* instance, int32_t index, int32_t value);
int32_t instance_alarm_get(const Instance* instance, int32_t index);
/// The image index, rescaled when the animation length of a skeletal sprite changed.
float instance_image_index_get(Instance* instance);
/// Frames of the instance's sprite (0 when it does not exist).
int32_t instance_frame_count(const Instance* instance);

/// Makes `target` a copy of `source` (id, drawing, motion, box, object, alarms, properties,
/// flags, path and timeline state without the path origin, creation code, layer); `link` adds
/// the target to its object's instance lists.
void instance_copy(Instance* target, Instance* source, bool link);
/// Copies the source's set variables into the target.
void object_copy_properties(Instance* target, Instance* source);
/// Binds the instance to an object (defaults, flags, sprite). An index without a definition
/// leaves the instance without one.
void instance_set_object(Instance* instance, int32_t object_index, bool link);
/// Changes the object of a live instance; it stays in its old object's lists until
/// `instance_finish_change` runs in the housekeeping.
void instance_change_object(Instance* instance, int32_t object_index);
/// Moves a changed instance into its new object's lists and, unless deactivated, re-inserts it
/// into the current room's active list by depth.
void instance_finish_change(Instance* instance);
/// Makes the instance's physics body from its object definition in the room's world.
void instance_physics_create(Instance* instance, Room* room);
void instance_physics_reset(Instance* instance, Room* room);

/// Starts following a path (see the path step of instance motion); `relative` keeps the path's
/// start at the instance, otherwise the instance moves to where the path lies.
void instance_path_start(Instance* instance, int32_t path, float speed, float scale, float orientation, bool relative,
                         int32_t end_action);
/// The path-state setters make the instance's extra state when it has none.
void instance_path_set_index(Instance* instance, int32_t index);
/// Clamped to 0..1.
void instance_path_set_position(Instance* instance, float position);
void instance_path_set_previous_position(Instance* instance, float position);
void instance_path_set_speed(Instance* instance, float speed);
void instance_path_set_scale(Instance* instance, float scale);
void instance_path_set_orientation(Instance* instance, float orientation);
void instance_path_set_end_action(Instance* instance, int32_t action);
void instance_path_set_origin_x(Instance* instance, float x);
void instance_path_set_origin_y(Instance* instance, float y);
/// Stores a new id; with `move_in_map` the old id leaves the instance id map and the new one
/// enters it.
void instance_set_id(Instance* instance, int32_t id, bool move_in_map);
