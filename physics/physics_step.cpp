// physics/physics_step.cpp: stepping a room's physics world once per game step.
#include "physics/physics_step.h"

bool physics_world_step(Room*, int32_t, bool) { return false; }
