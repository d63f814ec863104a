// physics/physics_step.h: stepping a room's physics world once per game step.
#pragma once

#include <cstdint>

struct Room;
struct PhysicsWorld;

/// Steps the room's physics world at `rate` frames per second; answers true when the room has a
/// world (which then moved the instances and reported their contacts), false otherwise so the
/// game step moves the instances itself.
bool physics_world_step(Room* room, int32_t rate, bool path_flag);

/// The room reader's world maker: a world with the room's scale, update speed and gravity.
PhysicsWorld* physics_world_create_for_room(float scale, int32_t update_speed, float gravity_x, float gravity_y);
