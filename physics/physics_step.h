// physics/physics_step.h: stepping a room's physics world once per game step.
#pragma once

#include <cstdint>

struct Room;

/// Steps the room's physics world at `rate` steps per second; answers true when a world moved
/// the instances. Seam: there are no physics worlds yet, so it answers false and the game step
/// moves the instances itself.
bool physics_world_step(Room* room, int32_t rate, bool path_flag);
