// physics/physics_builtins.h: the script built-ins of physics worlds, fixtures, bodies and joints.
#pragma once

/// Registers the 98 physics built-ins in their fixed order; the particle rows hold their places
/// and report that particles are not available yet.
void builtins_register_physics();
