// physics/physics_particle_builtins.h: the script built-ins of particles, particle groups and the
// particle-system settings.
#pragma once

/// Registers the 44 rows, in their order, where the physics registration list places them.
void builtins_register_physics_particles();
