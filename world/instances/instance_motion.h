// world/instances/instance_motion.h: instance motion: the two forms of the motion vector, friction and gravity, following a path, and the motion phase.
//
// Motion is 32-bit floating point, angles in degrees, y growing downwards. The polar form
// (direction, speed) and the Cartesian form (horizontal and vertical speed) are kept
// consistent by the two conversions, which snap values lying within MOTION_SNAP_EPSILON of a
// whole number to it.
#pragma once
#include <cstdint>

struct Instance;
struct Room;

/// Distance from a whole number within which a converted speed or direction becomes it.
inline constexpr float MOTION_SNAP_EPSILON = 0.0001f;

/// PathEndAction: what an instance does when it reaches an end of its path. Other values stop.
enum PathEndAction : int32_t { PATH_END_STOP = 0, PATH_END_RESTART = 1, PATH_END_CONTINUE = 2, PATH_END_REVERSE = 3 };

/// A value within MOTION_SNAP_EPSILON of its nearest whole number becomes that number.
float motion_snap(float value);
/// Horizontal and vertical speed from direction and speed (snapped); box stale, tree touched.
void instance_hv_from_speed(Instance* instance);
/// Direction (0..360) and speed from horizontal and vertical speed (snapped); box stale, tree
/// touched.
void instance_speed_from_hv(Instance* instance);

/// Friction (towards 0, never past it), then gravity, for one step.
void instance_apply_friction_gravity(Instance* instance);
/// Adds a motion of `speed` in `direction` (degrees).
void instance_motion_add(Instance* instance, float direction, float speed);
/// Advances the instance along its path and places it on it. True when an end was reached or
/// passed with a non-zero path speed (the caller performs the path-end event). A path scale of
/// 0 shrinks the path to its origin: the instance is placed there and does not advance.
bool instance_path_step(Instance* instance);
/// One instance's motion for a step: friction and gravity, the path step (with the path-end
/// event when `events` is set), then its horizontal and vertical speed added to its position.
/// Answers whether the path step reported an end.
bool instance_move(Instance* instance, bool events);
/// The motion phase without a physics world: every active instance of the room that is not
/// destroyed or deactivated moves once; instances made during the phase get no path-end event.
void room_instances_move(Room* room);
