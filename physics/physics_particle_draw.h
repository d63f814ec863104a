// physics/physics_particle_draw.h: drawing a world's particles with a sprite frame, one textured
// quad (two triangles) per particle, into the vertex batch.
#pragma once

#include <cstdint>

struct PhysicsWorld;

/// Below this many radians an extended drawing's angle is treated as 0 (corners unrotated).
inline constexpr double PHYSICS_PARTICLE_ANGLE_EPSILON = 1e-5;

/// Draws every particle whose flags are 0 or share a bit with `flag_mask`, and whose user data
/// equals `user_data` unless that is 0, with the particle's own colour.
void physics_draw_particles(PhysicsWorld* w, uint32_t flag_mask, int32_t user_data, int32_t sprite, int32_t frame);
/// The same scaled by (x scale, y scale), turned by `angle` degrees, in one colour and alpha.
void physics_draw_particles_ext(PhysicsWorld* w, uint32_t flag_mask, int32_t user_data, int32_t sprite, int32_t frame,
                                float x_scale, float y_scale, float angle, int32_t colour, double alpha);
