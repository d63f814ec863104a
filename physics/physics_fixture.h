// physics/physics_fixture.h: fixture builders (one shape with its fixture settings and the body
// settings of a new body), collision categories derived from collision events, and binding a
// builder to an instance.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

struct Instance;
struct PhysicsWorld;

enum PhysicsShapeKind : int32_t {
    PHYSICS_SHAPE_NONE = 0,
    PHYSICS_SHAPE_CIRCLE,
    PHYSICS_SHAPE_BOX,
    PHYSICS_SHAPE_EDGE,
    PHYSICS_SHAPE_POLYGON,
    PHYSICS_SHAPE_CHAIN,
};

inline constexpr int32_t PHYSICS_POLYGON_MAX_POINTS = 8;
/// Smallest cross product (m²) of an edge with any other point for a polygon to count as convex.
inline constexpr float PHYSICS_CONVEX_TOLERANCE = 1e-5f;

struct PhysicsFixture {
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    int32_t point_count = 0;
    int32_t point_capacity = 0;
    b2Vec2* points = nullptr;  ///< metres
    bool closed = false;
    int32_t id = 0;
    PhysicsShapeKind kind = PHYSICS_SHAPE_NONE;
    b2Shape* shape = nullptr;  ///< owned; null until a shape is made
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    int32_t group = 0;
};

PhysicsFixture* physics_fixture_create();
PhysicsFixture* physics_fixture_find(int32_t id);
bool physics_fixture_delete(int32_t id);
/// Frees every builder the game left (shut-down): a game need not delete the ones it made.
void physics_fixtures_free_all();
/// Fixture ids count from the first again, as every game starts (each pass of the restart loop).
void physics_fixture_ids_reset();

/// Shape makers: each replaces the shape and the points. False (runtime error, builder
/// unchanged) for sizes the engine cannot hold: non-finite values, a negative radius, a half
/// extent below the engine's linear slop, an edge shorter than it.
bool physics_fixture_make_circle(PhysicsFixture* f, float radius);
bool physics_fixture_make_box(PhysicsFixture* f, float half_width, float half_height);
bool physics_fixture_make_edge(PhysicsFixture* f, float x1, float y1, float x2, float y2);
void physics_fixture_make_polygon(PhysicsFixture* f);
void physics_fixture_make_chain(PhysicsFixture* f, bool closed);
/// Adds a polygon or chain point (metres). A polygon keeps at most 8 points and must stay
/// convex; see the source for the rule.
bool physics_fixture_add_point(PhysicsFixture* f, float x, float y);

/// Setters; false (runtime error, nothing changed) for a non-finite value or a negative density.
bool physics_fixture_set_density(PhysicsFixture* f, float v);
bool physics_fixture_set_friction(PhysicsFixture* f, float v);
bool physics_fixture_set_restitution(PhysicsFixture* f, float v);
bool physics_fixture_set_linear_damping(PhysicsFixture* f, float v);
bool physics_fixture_set_angular_damping(PhysicsFixture* f, float v);

/// Binds the builder to the instance in `world`: a new body on first use, another fixture
/// afterwards. Answers the fixture number, or -1 (with an error) when nothing was made.
int32_t physics_bind_fixture(PhysicsWorld* world, PhysicsFixture* f, Instance* instance, float offset_x,
                             float offset_y);

/// The category slot of an object's instances (0..31), -1 when it has no collision events or
/// every slot is taken.
int32_t physics_category_for_object(PhysicsWorld* world, int32_t object);
/// Re-applies every category's bit and mask to the fixtures of every body.
void physics_filters_refresh(PhysicsWorld* world);
