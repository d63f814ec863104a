// physics/physics_particle_world.h: a world's particles as scripts see them: pixels (× scale into
// metres), degrees, 0xBBGGRR colours with an alpha from 0 to 1, group ids that are slot indices,
// and particle data copied into buffers.
#pragma once

#include <cstdint>

class Buffer;
struct PhysicsWorld;

/// The colour byte of an alpha from 0 to 1: (int)(alpha × 255) clamped to 0..255 (NaN gives 0).
uint8_t physics_alpha_byte(double alpha);

/// A new particle: its index, or -1 when the system is full or a value is not finite.
int32_t physics_particle_create(PhysicsWorld* w, uint32_t flags, float x, float y, float vx, float vy,
                                int32_t colour, double alpha, int32_t user_data);
void physics_particle_destroy(PhysicsWorld* w, int32_t index);
/// Destroy-in shapes (sizes in pixels); a negative or non-finite size, or a polygon of fewer than
/// 3 points not on one line, destroys nothing. The polygon uses at most 8 points (x, y pairs).
void physics_particles_destroy_in_box(PhysicsWorld* w, float x, float y, float half_width, float half_height);
void physics_particles_destroy_in_circle(PhysicsWorld* w, float x, float y, float radius);
void physics_particles_destroy_in_polygon(PhysicsWorld* w, const float* xy, int32_t points);
void physics_particles_set_flags(PhysicsWorld* w, int32_t user_data, uint32_t flags);
void physics_particle_set_flags(PhysicsWorld* w, int32_t index, uint32_t flags);

/// The definition of the next group.
void physics_group_def_set(PhysicsWorld* w, uint32_t flags, uint32_t group_flags, float x, float y, float angle,
                           float vx, float vy, float angular_velocity, int32_t colour, double alpha, float strength,
                           int32_t user_data);
void physics_group_shape_box(PhysicsWorld* w, float half_width, float half_height);
void physics_group_shape_circle(PhysicsWorld* w, float radius);
void physics_group_shape_polygon(PhysicsWorld* w);
void physics_group_shape_add_point(PhysicsWorld* w, float x, float y);
/// A group from the definition: its id, or -1 with a runtime error for a shape it cannot fill. A
/// system that fills up keeps the particles it could make (none when it was full already).
int32_t physics_particle_group_create(PhysicsWorld* w);
void physics_particle_group_delete(PhysicsWorld* w, int32_t slot);
void physics_particle_group_join(PhysicsWorld* w, int32_t slot_a, int32_t slot_b);

/// Group queries (0 for an empty or unknown slot).
enum class PhysicsGroupQuery {
    COUNT, MASS, INERTIA, CENTRE_X, CENTRE_Y, VELOCITY_X, VELOCITY_Y, ANGULAR_VELOCITY, X, Y, ANGLE, FLAGS
};
double physics_particle_group_get(PhysicsWorld* w, int32_t slot, PhysicsGroupQuery query);
void physics_particle_group_set_flags(PhysicsWorld* w, int32_t slot, uint32_t flags);

/// Writes the fields selected by `fields` (1 flags, 2 position, 4 velocity, 8 colour, 16 user
/// data) of particles start .. end - 1 at the buffer's position, then restores the position.
/// Nothing unless 0 <= start < count and start <= end <= count.
void physics_particles_to_buffer(PhysicsWorld* w, Buffer* buffer, uint32_t fields, int32_t start, int32_t end);
/// The index range of a group, false for an empty or unknown slot.
bool physics_particle_group_range(PhysicsWorld* w, int32_t slot, int32_t* start, int32_t* end);

/// Particle-system settings; the radius in pixels. The radius setter refuses values that are not
/// positive and finite, the maximum count negative ones (runtime error).
int32_t physics_particle_count(PhysicsWorld* w);
double physics_particles_radius(PhysicsWorld* w);
void physics_particles_set_radius(PhysicsWorld* w, float radius);
void physics_particles_set_max_count(PhysicsWorld* w, int32_t count);
