// physics/physics_step.cpp: stepping a room's physics world once per game step.
#include "physics/physics_step.h"

#include "data/room.h"
#include "physics/physics_world.h"

// Hands a room's world and its active instances to the frame stepper, answering false without a
// room or world, and makes new worlds with gravity set, or null when creation fails.
bool physics_world_step(Room* room, int32_t rate, bool path_flag)
{
    if (!room || !room->physics_world) return false;
    physics_world_step_frame(room->physics_world, room->active.head, rate, path_flag);
    return true;
}

PhysicsWorld* physics_world_create_for_room(float scale, int32_t update_speed, float gravity_x, float gravity_y)
{
    PhysicsWorld* w = physics_world_init(scale, update_speed);
    if (w) physics_set_gravity(w, gravity_x, gravity_y);
    return w;
}
