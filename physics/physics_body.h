// physics/physics_body.h: the physics body an instance owns: its engine body, pixel offsets,
// previous position, category slot and numbered fixtures.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>

struct PhysicsWorld;

struct PhysicsBody {
    b2Body* engine = nullptr;
    PhysicsWorld* world = nullptr;  ///< the world that holds the engine body
    float offset_x = 0.0f, offset_y = 0.0f;      ///< pixels
    float previous_x = 0.0f, previous_y = 0.0f;  ///< metres
    int32_t category_slot = -1;
    int32_t next_fixture_number = 0;
    std::map<int32_t, b2Fixture*> fixtures;
};

/// A new record for an engine body of `world`; the previous position is the body's position.
PhysicsBody* physics_body_init(PhysicsWorld* world, b2Body* engine, int32_t slot, float offset_x, float offset_y);
/// Numbers a fixture just created on the body; answers its number.
int32_t physics_body_fixture_register(PhysicsBody* body, b2Fixture* fixture);
/// The fixture of a number, or null.
b2Fixture* physics_body_fixture(const PhysicsBody* body, int32_t number);

/// Destroys the body's engine body (with its joints) through the world that holds it and frees
/// the record. The caller clears the instance's field. Null does nothing.
void physics_body_free(PhysicsBody* body);
/// Frees the record only (the world is going and takes the engine body with it).
void physics_body_release(PhysicsBody* body);

b2Body* physics_body_engine(const PhysicsBody* body);
void physics_body_offsets(const PhysicsBody* body, float* x, float* y);
/// Remembers the engine body's position as the position before the next step.
void physics_body_note_previous(PhysicsBody* body);
