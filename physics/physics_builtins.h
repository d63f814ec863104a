// physics/physics_builtins.h: the script built-ins of physics worlds, fixtures, bodies and joints.
#pragma once

/// Registers the 98 physics built-ins in their fixed order; the particle rows come from
/// physics/physics_particle_builtins.h in their places.
void builtins_register_physics();
