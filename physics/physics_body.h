// physics/physics_body.h: the physics body an instance owns: its engine body, pixel offsets,
// previous position, category slot and numbered fixtures, and the operations on one body.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <vector>

struct PhysicsWorld;

struct PhysicsBody {
    b2Body* engine = nullptr;
    PhysicsWorld* world = nullptr;  ///< the world that holds the engine body
    float offset_x = 0.0f, offset_y = 0.0f;      ///< pixels
    float previous_x = 0.0f, previous_y = 0.0f;  ///< metres
    int32_t category_slot = -1;
    int32_t next_fixture_number = 0;
    /// Fixture number -> its engine fixtures (a chain and its reversed copy share one number).
    std::map<int32_t, std::vector<b2Fixture*>> fixtures;
};

/// A new record for an engine body of `world`; the previous position is the body's position.
PhysicsBody* physics_body_init(PhysicsWorld* world, b2Body* engine, int32_t slot, float offset_x, float offset_y);
/// Numbers the fixtures made by one binding together.
int32_t physics_body_fixture_register_all(PhysicsBody* body, b2Fixture* const* fixtures, int32_t count);
/// The first engine fixture of a number, or null.
b2Fixture* physics_body_fixture(const PhysicsBody* body, int32_t number);

/// Destroys the body's joints and engine body through the world that holds it and frees the
/// record. The caller clears the instance's field. Null does nothing.
void physics_body_free(PhysicsBody* body);
/// Frees the record only (the world is going and takes the engine body with it).
void physics_body_release(PhysicsBody* body);

b2Body* physics_body_engine(const PhysicsBody* body);
void physics_body_offsets(const PhysicsBody* body, float* x, float* y);
/// Remembers the engine body's position as the position before the next step.
void physics_body_note_previous(PhysicsBody* body);

// Fixture properties by number (unknown numbers: getters 0, setters nothing). Setting a density
// recomputes the body's mass. Refused values (non-finite, negative density) answer false.
float physics_body_fixture_density(const PhysicsBody* body, int32_t number);
float physics_body_fixture_friction(const PhysicsBody* body, int32_t number);
float physics_body_fixture_restitution(const PhysicsBody* body, int32_t number);
bool physics_body_set_fixture_density(PhysicsBody* body, int32_t number, float value);
bool physics_body_set_fixture_friction(PhysicsBody* body, int32_t number, float value);
bool physics_body_set_fixture_restitution(PhysicsBody* body, int32_t number, float value);
/// Removes a fixture (clearing it from the recorded contacts first); false for unknown numbers.
bool physics_body_remove_fixture(PhysicsBody* body, int32_t number);

// Forces and impulses (dynamic bodies only; the body is woken). Points in metres, values raw.
// Every operation refuses non-finite arguments and changes during a step (runtime error, false).
bool physics_body_apply_angular_impulse(PhysicsBody* body, float impulse);
bool physics_body_apply_force(PhysicsBody* body, float px, float py, float fx, float fy);
bool physics_body_apply_impulse(PhysicsBody* body, float px, float py, float ix, float iy);
bool physics_body_apply_local_force(PhysicsBody* body, float px, float py, float fx, float fy);
bool physics_body_apply_local_impulse(PhysicsBody* body, float px, float py, float ix, float iy);
bool physics_body_apply_torque(PhysicsBody* body, float torque);
/// Mass data; refused unless mass ≥ 0 and inertia > mass × |centre|² (when mass > 0).
bool physics_body_set_mass_data(PhysicsBody* body, float mass, float cx, float cy, float inertia);
bool physics_body_set_linear_velocity(PhysicsBody* body, float vx, float vy);
bool physics_body_set_angular_velocity(PhysicsBody* body, float degrees_per_second);
bool physics_body_set_position(PhysicsBody* body, float x, float y);
bool physics_body_set_angle(PhysicsBody* body, float degrees);
/// Whether the body's shapes, placed at (x, y) metres and `degrees` (no sign change), overlap the
/// other body's shapes where it stands.
bool physics_body_test_overlap(const PhysicsBody* body, float x, float y, float degrees, const PhysicsBody* other);
