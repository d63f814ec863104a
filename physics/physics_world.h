// physics/physics_world.h: a room's rigid-body world: scale, update speed, categories, recorded
// contact pairs and the step that moves the instances.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <unordered_map>

struct Instance;
struct PhysicsParticles;
struct PhysicsWorld;
struct Room;

inline constexpr int32_t PHYSICS_MANIFOLDS_PER_PAIR = 8;
inline constexpr int32_t PHYSICS_CATEGORY_COUNT = 32;

/// The world-space form of one recorded manifold (separations are not kept).
struct PhysicsWorldManifold {
    float normal_x = 0.0f, normal_y = 0.0f;
    float points[2][2] = {};
};

/// One pair of fixtures that touched during the frame, with every manifold recorded for it.
struct PhysicsContactPair {
    int32_t manifold_count = 0;
    b2Fixture* fixture_a = nullptr;  ///< null once the fixture is removed
    b2Fixture* fixture_b = nullptr;
    b2Manifold manifolds[PHYSICS_MANIFOLDS_PER_PAIR];
    PhysicsWorldManifold world_manifolds[PHYSICS_MANIFOLDS_PER_PAIR];
};

/// A collision category: the object that owns it (-1: free), its bit and the bits it meets.
struct PhysicsCategorySlot {
    int32_t object = -1;
    uint32_t bit = 0;
    uint32_t mask = 0;
};

/// Records contacts into the world's pair array (begin contact for sensors, post-solve always).
class PhysicsContactListener : public b2ContactListener {
public:
    explicit PhysicsContactListener(PhysicsWorld* world) : world_(world) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    PhysicsWorld* world_;
};

/// Applies the group rule and the 32-bit category and mask words kept in each fixture's user data.
class PhysicsContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

struct PhysicsWorld {
    PhysicsContactPair* pairs = nullptr;
    int32_t pair_count = 0;
    int32_t pair_capacity = 0;
    PhysicsContactPair* current_pair = nullptr;
    /// Open-addressing index of the pairs by their two fixtures (-1: empty), twice the pair
    /// capacity or more, emptied with the pairs each frame.
    int32_t* pair_index = nullptr;
    int32_t pair_index_size = 0;
    b2World* engine = nullptr;
    PhysicsContactListener* listener = nullptr;
    PhysicsContactFilter* filter = nullptr;
    b2Draw* debug_draw = nullptr;  ///< owned; null until debug drawing installs one
    int32_t update_speed = 60;
    int32_t iterations = 10;
    float scale = 0.1f;
    bool paused = false;
    bool stepping = false;  ///< inside the engine step: world changes are refused
    PhysicsCategorySlot categories[PHYSICS_CATEGORY_COUNT];
    PhysicsParticles* particles = nullptr;  ///< owned: the world's particles, groups and group definition
    /// Each chain's reversed copy (its other side, see physics_fixture.cpp) mapped to the chain:
    /// contacts with the copy are recorded under the chain, so a body against a chain is one pair.
    std::unordered_map<const b2Fixture*, b2Fixture*> chain_copies;
};

/// Records that `copy` is the reversed copy of the chain fixture `chain`.
void physics_world_chain_copy(PhysicsWorld* world, b2Fixture* chain, b2Fixture* copy);
/// Whether the fixture is a chain's reversed copy.
bool physics_world_is_chain_copy(const PhysicsWorld* world, const b2Fixture* fixture);

/// What the physics world needs of the game world besides its services (the room in play, the
/// frame rate, running the events); installed at start-up. Until then paths do not advance and
/// angles are written directly.
struct PhysicsWorldHooks {
    /// Advances an instance on its path; true at the path's end.
    bool (*path_step)(Instance* instance) = nullptr;
    /// Sets the image angle (degrees) the way scripts do.
    void (*set_angle)(Instance* instance, float angle) = nullptr;
    /// Refreshes the instance's collision-tree entry after a move.
    void (*tree_touch)(Instance* instance) = nullptr;
    /// The collision pairs of the game's objects (object a has a collision event with b).
    int32_t (*collision_pair_count)() = nullptr;
    void (*collision_pair)(int32_t k, int32_t* a, int32_t* b) = nullptr;
};
extern PhysicsWorldHooks g_physics_world_hooks;

/// A new world: gravity (0, 10), iterations 10, all categories free, not paused. Null (with a
/// runtime error) when the scale or update speed is not a positive finite number.
PhysicsWorld* physics_world_init(float scale, int32_t update_speed);
/// A new empty world with the source's update speed, iterations, scale and gravity.
PhysicsWorld* physics_world_init_copy(const PhysicsWorld* source);
/// Detaches the world's bodies from their instances, destroys its joints and bodies, frees it.
/// Null does nothing.
void physics_world_free(PhysicsWorld* world);
/// Sets gravity (metres per s²); a non-zero vector wakes every dynamic body. False (runtime
/// error, nothing changed) for a non-finite value or during a step.
bool physics_set_gravity(PhysicsWorld* world, float x, float y);
/// Sets the update speed (engine steps per second); refused unless positive.
bool physics_world_set_update_speed(PhysicsWorld* world, int32_t speed);

/// One frame of physics at `rate` frames per second over the instances of `instances`
/// (chained through room_next); `paths` when some instance follows a path.
void physics_world_step_frame(PhysicsWorld* world, Instance* instances, int32_t rate, bool paths);

/// Contact queries for the collision event that is running (pixels for points).
int32_t physics_contact_count(const PhysicsWorld* world, const Instance* instance);
bool physics_contact_point(const PhysicsWorld* world, const Instance* instance, int32_t k, float* x, float* y);
bool physics_contact_normal(const PhysicsWorld* world, const Instance* instance, int32_t k, float* x, float* y);

/// Clears a fixture from every recorded pair of the world (it is about to be destroyed).
void physics_world_forget_fixture(PhysicsWorld* world, const b2Fixture* fixture);
/// Clears every fixture of a body from the recorded pairs.
void physics_world_forget_body(PhysicsWorld* world, b2Body* body);

/// The 32-bit filter words kept in a fixture's user data.
void physics_fixture_filter_set(b2Fixture* fixture, uint32_t category, uint32_t mask);
uint32_t physics_fixture_category(const b2Fixture* fixture);
uint32_t physics_fixture_mask(const b2Fixture* fixture);

/// Installs the engine-check context: afterwards refused calls carry the context text.
void physics_set_assert_handler();
/// Copies at most 511 characters of text as the context of later refusals (hook installed only).
void physics_assert_context_set(const char* text);
/// Reports a refused physics call as a runtime error without abort, with the context text when
/// the hook is installed.
void physics_refuse(const char* text);

/// The instance a body belongs to, or null.
inline Instance* physics_body_instance(const b2Body* body)
{
    return reinterpret_cast<Instance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}
