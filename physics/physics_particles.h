// physics/physics_particles.h: soft and fluid matter inside a physics world: particles kept as one
// array per field, particle groups (each a contiguous index range), the definition of the next
// group, and the solver stepped after every engine sub-step.
//
// Units are the engine's (metres, radians, seconds). Particles and dynamic bodies push each other:
// what a fixture does to a particle, the particle does to the body, with the particle mass of
// `particle_mass`. Destroyed particles keep their index until the end of the next step, when the
// arrays are compacted: indices can change then (and when groups are joined).
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

struct PhysicsWorld;

/// Particle flag bits the solver honours; other bits are stored and read back only.
enum : uint32_t {
    PARTICLE_LIQUID = 0,
    PARTICLE_ZOMBIE = 1u << 1,   ///< removed at the end of the next step
    PARTICLE_WALL = 1u << 2,     ///< does not move; pushes the others
    PARTICLE_SPRING = 1u << 3,   ///< stored only
    PARTICLE_ELASTIC = 1u << 4,  ///< eased back toward its place in its group's rest shape
    PARTICLE_VISCOUS = 1u << 5,  ///< shares velocity with its neighbours
};
/// Group flag bits the solver honours.
enum : uint32_t {
    PARTICLE_GROUP_SOLID = 1u << 0,  ///< pushes the particles of other groups out, away from its centre
    PARTICLE_GROUP_RIGID = 1u << 1,  ///< moves as one rigid body (shape matching)
};

inline constexpr int32_t PARTICLE_POLYGON_MAX = 8;
/// Particles of a new group are laid on a square grid of this many diameters.
inline constexpr float PARTICLE_STRIDE = 0.75f;
/// The most particles one group may get in a system without a maximum count.
inline constexpr int64_t PARTICLE_GROUP_LIMIT = int64_t(1) << 22;

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

/// A shape a group fills or a destroy-in sweeps: a circle, or a convex polygon of up to 8 points.
struct PhysicsParticleShape {
    enum Kind : uint8_t { NONE, CIRCLE, POLYGON } kind = NONE;
    float radius = 0.0f;  ///< circle radius; a polygon's is its skin (0.01)
    b2Vec2 centre{0.0f, 0.0f};
    int32_t count = 0;
    b2Vec2 points[PARTICLE_POLYGON_MAX];
    bool refused = false;  ///< made from a negative or non-finite size: fills nothing
};

struct PhysicsParticleGroup {
    int32_t first = 0;  ///< the group's particles are first .. first + count - 1
    int32_t count = 0;
    int32_t slot = -1;  ///< its index in the world's slot table; -1 once deleted
    uint32_t group_flags = 0;
    float strength = 1.0f;
    b2Vec2 position{0.0f, 0.0f};  ///< the group's transform: the definition's, carried along when rigid
    float angle = 0.0f;
    /// The rest shape: particle k's place relative to the centre at angle `rest_angle`, in index order.
    std::vector<b2Vec2> rest;
    b2Vec2 origin_offset{0.0f, 0.0f};  ///< the transform's position relative to the centre, unrotated
    b2Vec2 step_centre{0.0f, 0.0f};    ///< a solid group's centre at the start of the step
    // A rigid group's motion through a step: its velocity and angular velocity when its particles
    // are made one body, its centre then and the sum of its particles' squared distances from it,
    // and the sums of the velocity changes its particles get after that (from the fixtures and the
    // speed limit) and of their moments about that centre.
    b2Vec2 rigid_velocity{0.0f, 0.0f};
    float rigid_spin = 0.0f;
    b2Vec2 rigid_centre{0.0f, 0.0f};
    double rigid_spread = 0.0;
    b2Vec2 rigid_push{0.0f, 0.0f};
    double rigid_turn = 0.0;
};

/// What the next group creation uses.
struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t group_flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linear_velocity{0.0f, 0.0f};
    float angular_velocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    PhysicsParticleShape shape;
    int32_t user_data = 0;
};

struct PhysicsParticles {
    // One array per field, all of `count()` entries.
    std::vector<uint32_t> flags;
    std::vector<b2Vec2> position;
    std::vector<b2Vec2> velocity;
    std::vector<PhysicsParticleColour> colour;
    std::vector<int32_t> user_data;
    std::vector<PhysicsParticleGroup*> group;  ///< null for a particle of no group

    std::vector<PhysicsParticleGroup*> slots;  ///< a script's group id is the slot index; null = free
    PhysicsParticleGroupDef def;

    float radius = 1.0f;
    float density = 1.0f;
    float damping = 0.0f;
    float gravity_scale = 1.0f;
    int32_t max_count = 0;  ///< 0: no limit

    // Solver scratch, reused between steps.
    struct Proxy {
        uint64_t cell;
        int32_t index;
    };
    struct Contact {
        int32_t a, b;
        float weight;
        b2Vec2 normal;  ///< from a to b
    };
    /// A particle whose disc overlaps a fixture.
    struct BodyContact {
        int32_t index;  ///< the particle
        b2Body* body;   ///< the fixture's body
        float weight;   ///< 1 - distance from its centre to the surface / radius, at most 1
        b2Vec2 normal;  ///< from the particle toward the surface
        float share;    ///< the particle's part of a velocity change against the body (1: the body does not give)
    };
    std::vector<Proxy> proxies;
    std::vector<Contact> contacts;
    std::vector<BodyContact> body_contacts;
    std::vector<float> weights;

    int32_t count() const { return int32_t(flags.size()); }
    ~PhysicsParticles();
};

/// A new particle with flags, position and velocity (metres), colour and user data: its index,
/// or -1 when the system is full.
int32_t particle_create(PhysicsParticles& s, uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                        int32_t user_data);
/// Marks one particle for removal at the end of the next step; out-of-range indices do nothing.
void particle_destroy(PhysicsParticles& s, int32_t index);
/// Marks every particle inside the shape (placed with `xf`); answers how many were marked.
int32_t particles_destroy_in_shape(PhysicsParticles& s, const PhysicsParticleShape& shape, const b2Transform& xf);
/// Flags of every particle whose user data equals `user_data` (0: every particle).
void particles_set_flags_by_user(PhysicsParticles& s, int32_t user_data, uint32_t flags);

/// A convex polygon of the hull of the points (at most 8 used, points within half the linear slop
/// of an earlier one dropped); false for fewer than 3 points not on one line or for non-finite
/// values.
bool particle_shape_polygon(PhysicsParticleShape& out, const b2Vec2* points, int32_t count);
/// True when the point lies inside the shape placed with `xf`.
bool particle_shape_contains(const PhysicsParticleShape& shape, const b2Transform& xf, b2Vec2 point);

/// Creates a group from the definition (a polygon's points are first made into their convex
/// hull): its slot, or -1 for a shape that cannot be filled. The shape's own-frame grid of stride
/// `PARTICLE_STRIDE` diameters is filled wherever the engine's point test accepts a point (its
/// boundary included); particles are made while the system has room, so a system that fills up
/// keeps the group with the particles it could make, none at all when it was full already (such an
/// empty group goes at the end of the next step, as every group does with its last particle).
int32_t particle_group_create(PhysicsParticles& s);
/// The group in a slot, or null for an empty or out-of-range slot.
PhysicsParticleGroup* particle_group_at(const PhysicsParticles& s, int32_t slot);
/// Marks the group's particles for removal and empties its slot.
void particle_group_delete(PhysicsParticles& s, int32_t slot);
/// Moves the particles of group b into group a and empties slot b (a = b does nothing).
void particle_group_join(PhysicsParticles& s, int32_t slot_a, int32_t slot_b);

/// Group queries in engine units; the mass of one particle is density x (stride x diameter)².
float particle_mass(const PhysicsParticles& s);
float particle_group_mass(const PhysicsParticles& s, const PhysicsParticleGroup& g);
float particle_group_inertia(const PhysicsParticles& s, const PhysicsParticleGroup& g);
b2Vec2 particle_group_centre(const PhysicsParticles& s, const PhysicsParticleGroup& g);
b2Vec2 particle_group_velocity(const PhysicsParticles& s, const PhysicsParticleGroup& g);
float particle_group_angular_velocity(const PhysicsParticles& s, const PhysicsParticleGroup& g);

/// One solver step of `dt` seconds with the world's gravity: particles and the world's fixtures
/// push each other (dynamic bodies take their impulses); removes the destroyed particles at its end.
/// The fixtures `owner` holds as the reversed copies of chains are left out: a chain meets a
/// particle once, through the side it was given.
void particles_step(PhysicsParticles& s, b2World* world, float dt, const PhysicsWorld* owner);
/// Removes the particles marked for removal and the groups left empty (their slots emptied).
void particles_compact(PhysicsParticles& s);
