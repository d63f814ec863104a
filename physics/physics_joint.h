// physics/physics_joint.h: joints between the bodies of two instances, by script-visible id.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

struct PhysicsBody;
struct PhysicsWorld;

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

struct PhysicsJoint {
    PhysicsWorld* world = nullptr;
    b2Joint* engine = nullptr;
    int32_t id = 0;
    PhysicsJointKind kind = PHYSICS_JOINT_REVOLUTE;
    /// Spring settings of distance, wheel and weld joints as scripts give them; the engine gets
    /// the stiffness and damping they come to for the joint's bodies.
    float frequency = 0.0f;
    float damping_ratio = 0.0f;
};

PhysicsJoint* physics_joint_find(int32_t id);
PhysicsJoint* physics_joint_find_by_engine(const b2Joint* joint);
/// Destroys a joint, and first every gear that uses it; false for an unknown id.
bool physics_joint_destroy(PhysicsWorld* world, int32_t id);
/// Destroys every joint attached to a body (gears using them first).
void physics_joints_destroy_for_body(PhysicsWorld* world, b2Body* body);
/// Drops the records of a world being deleted (the engine joints go with the world).
void physics_joints_forget_world(PhysicsWorld* world);
/// Joint ids count from the first again, as every game starts (each pass of the restart loop).
void physics_joint_ids_reset();

// Creators: anchors and lengths in pixels, angles in degrees; answer the joint's id, or -1
// (runtime error, nothing made) for arguments the engine cannot take.
int32_t physics_joint_distance(PhysicsBody* a, PhysicsBody* b, float ax, float ay, float bx, float by, bool collide);
int32_t physics_joint_friction(PhysicsBody* a, PhysicsBody* b, float x, float y, float max_force, float max_torque,
                               bool collide);
int32_t physics_joint_gear(PhysicsBody* a, PhysicsBody* b, PhysicsJoint* j1, PhysicsJoint* j2, float ratio);
int32_t physics_joint_prismatic(PhysicsBody* a, PhysicsBody* b, float x, float y, float axis_x, float axis_y,
                                float lower, float upper, bool limit, float max_force, float speed, bool motor,
                                bool collide);
int32_t physics_joint_pulley(PhysicsBody* a, PhysicsBody* b, float gax, float gay, float gbx, float gby, float lax,
                             float lay, float lbx, float lby, float ratio, bool collide);
int32_t physics_joint_revolute(PhysicsBody* a, PhysicsBody* b, float x, float y, float lower, float upper, bool limit,
                               float max_torque, float speed, bool motor, bool collide);
int32_t physics_joint_rope(PhysicsBody* a, PhysicsBody* b, float ax, float ay, float bx, float by, float max_length,
                           bool collide);
int32_t physics_joint_weld(PhysicsBody* a, PhysicsBody* b, float x, float y, float reference, float frequency,
                           float damping, bool collide);
int32_t physics_joint_wheel(PhysicsBody* a, PhysicsBody* b, float x, float y, float axis_x, float axis_y, bool motor,
                            float max_torque, float speed, float frequency, float damping, bool collide);

void physics_joint_enable_motor(PhysicsJoint* joint, bool flag);
/// Property by code (see the tables in the source); 0 for codes the joint's kind lacks.
float physics_joint_get(const PhysicsJoint* joint, int32_t code);
/// Sets a property; false (runtime error for refused values) when nothing changed.
bool physics_joint_set(PhysicsJoint* joint, int32_t code, float value);
