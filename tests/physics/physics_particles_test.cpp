// tests/physics/physics_particles_test.cpp: the particle solver and particle groups, judged by
// float32 models, numpy and shapely where they can judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "physics/physics_particles.h"
#include "physics/physics_world.h"
#include "tests/support/python_run.h"

namespace {

// Drives the particle solver through an engine world whose y axis points down, and checks
// positions, velocities and group bookkeeping after whole frames. World owns one PhysicsWorld and
// frees it on scope exit, so a scene starts from nothing; its helpers add static walls, build
// groups and step frames. The tests set solver settings such as radius first, create particles
// next, then step and read the arrays in place. Where a closed formula or a bound can judge the
// result, the numbers go to a short Python script as text; elsewhere conserved quantities or a
// paired run with one flag changed serve as the reference.
struct World {
    PhysicsWorld* w = nullptr;
    explicit World(float scale = 0.1f, int32_t speed = 60) { w = physics_world_init(scale, speed); }
    ~World() { physics_world_free(w); }
    PhysicsParticles& ps() { return *w->particles; }
    void frames(int n, int32_t rate = 60)
    {
        for (int i = 0; i < n; ++i) physics_world_step_frame(w, nullptr, rate, false);
    }
    // A static box fixture of half extents (hw, hh) centred at (x, y), in metres.
    void wall(float x, float y, float hw, float hh)
    {
        b2BodyDef def;
        def.position.Set(x, y);
        b2Body* b = w->engine->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hw, hh);
        b2Fixture* f = b->CreateFixture(&box, 0.0f);
        // Category 1 with all mask bits set, so the wall accepts every category.
        physics_fixture_filter_set(f, 1, 0xFFFFFFFFu);
    }
    // A closed container whose inside is [0, size] x [0, size].
    void container(float size)
    {
        // The inner face lies on y = 0: centre -1, half height 1. Each slab runs 2 m past the
        // inside at both ends, for size 20 from -2 to 22, so the four overlap at the corners and
        // leave no gap to leak through.
        wall(size / 2, -1.0f, size / 2 + 2, 1.0f);
        wall(size / 2, size + 1.0f, size / 2 + 2, 1.0f);
        wall(-1.0f, size / 2, 1.0f, size / 2 + 2);
        wall(size + 1.0f, size / 2, 1.0f, size / 2 + 2);
    }
    int32_t box_group(b2Vec2 at, float hw, float hh, b2Vec2 velocity = {0, 0}, uint32_t group_flags = 0,
                      float angular_velocity = 0.0f, uint32_t flags = 0)
    {
        PhysicsParticleGroupDef& d = ps().def;
        // The definition lives in the solver and outlasts a call, so it is reset first; otherwise
        // flags, velocity or shape of the previous group would carry over.
        d = PhysicsParticleGroupDef{};
        d.flags = flags;
        d.position = at;
        d.linear_velocity = velocity;
        d.angular_velocity = angular_velocity;
        d.group_flags = group_flags;
        const b2Vec2 corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        // EXPECT and not ASSERT, because the fatal form needs a function that returns void and
        // this one returns the slot.
        EXPECT_TRUE(particle_shape_polygon(d.shape, corners, 4));
        return particle_group_create(ps());
    }
};

std::string floats(const std::vector<float>& v)
{
    std::ostringstream o;
    // Nine significant digits are enough for a float32 to survive the trip through text unchanged,
    // so Python judges the exact values.
    o.precision(9);
    for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
    return o.str();
}

// Groups are contiguous, non-overlapping, and every particle's group field agrees with them.
void expect_consistent(const PhysicsParticles& s)
{
    const int32_t n = s.count();
    // These assertions are fatal but leave just this function; a caller that loops has to test
    // HasFatalFailure itself.
    ASSERT_EQ(int32_t(s.position.size()), n);
    ASSERT_EQ(int32_t(s.velocity.size()), n);
    ASSERT_EQ(int32_t(s.colour.size()), n);
    ASSERT_EQ(int32_t(s.user_data.size()), n);
    ASSERT_EQ(int32_t(s.group.size()), n);
    for (size_t slot = 0; slot < s.slots.size(); ++slot) {
        const PhysicsParticleGroup* g = s.slots[slot];
        // A slot may be empty, and the remaining ones keep their numbers.
        if (!g) continue;
        ASSERT_EQ(g->slot, int32_t(slot));
        ASSERT_GE(g->first, 0);
        ASSERT_LE(g->first + g->count, n);
        ASSERT_EQ(int32_t(g->rest.size()), g->count);
        // This also rules out overlap: a particle inside two ranges would have to name two
        // different groups in its one group field.
        for (int32_t k = 0; k < g->count; ++k) ASSERT_EQ(s.group[size_t(g->first + k)], g);
    }
    // The reverse direction. The loop above cannot see a particle that names a group whose range
    // does not contain it.
    for (int32_t i = 0; i < n; ++i) {
        const PhysicsParticleGroup* g = s.group[size_t(i)];
        if (g) {
            ASSERT_TRUE(i >= g->first && i < g->first + g->count) << i;
        }
    }
}

TEST(PhysicsParticles, FarApartParticlesFollowTheFloat32ModelOfGravityAndDamping)
{
    // The world runs at 60 steps a second, so rate 30 takes two steps per frame and rate 60 takes
    // one; the model repeats this as 60 // rate.
    for (int32_t rate : {30, 60}) {
        World world;
        world.ps().gravity_scale = 0.5f;
        world.ps().damping = 0.3f;
        // Ten metres apart, so the particles do not interact. The y velocities 0, -2 and -4 are
        // the model's starting v, and the positions are sampled in the same order, three per
        // frame.
        for (int k = 0; k < 3; ++k) particle_create(world.ps(), 0, b2Vec2(10.0f * k, 0.0f), b2Vec2(1.0f, -2.0f * k), {}, 0);
        std::vector<float> ys;
        for (int f = 0; f < 40; ++f) {
            world.frames(1, rate);
            for (int k = 0; k < 3; ++k) ys.push_back(world.ps().position[size_t(k)].y);
        }
        // Velocity is updated before position, with gravity added before damping divides. From
        // rest, the first step gives v = 0.08333 / 1.005 = 0.08292 and y = 0.00138. The allowed
        // error is 1e-5 times the largest modelled |y|, and at least 1e-5.
        const char* model = R"(
import sys, numpy as np
f = np.float32
rate = int(sys.argv[1]); got = [float(x) for x in sys.argv[2].split(',')]
h = f(1) / f(60); g = f(10); gs = f(0.5); d = f(0.3)
y = np.zeros(3, np.float32); v = np.array([0, -2, -4], np.float32)
out = []
for frame in range(40):
    for step in range(60 // rate):
        v = (v + (h * gs) * g) * (f(1) / (f(1) + h * d)); y = y + h * v
    out += list(y)
err = max(abs(a - float(b)) for a, b in zip(got, out))
print(err); sys.exit(0 if err <= 1e-5 * max(1.0, max(abs(float(b)) for b in out)) else 1)
)";
        std::string out;
        EXPECT_TRUE(python_run_code(model, {std::to_string(rate), floats(ys)}, out)) << rate << ": " << out;
    }
    // Without gravity and damping: straight lines at constant speed.
    World world;
    world.ps().gravity_scale = 0.0f;
    particle_create(world.ps(), 0, b2Vec2(0, 0), b2Vec2(3.0f, -1.5f), {}, 0);
    particle_create(world.ps(), 0, b2Vec2(50, 50), b2Vec2(-0.5f, 2.0f), {}, 0);
    // 120 frames at rate 40 are 3 seconds, at one and a half steps per frame. So x goes 0 + 3 * 3
    // = 9 and y goes 50 + 2 * 3 = 56; a dropped half step would show at once.
    world.frames(120, 40);
    EXPECT_NEAR(world.ps().position[0].x, 9.0f, 1e-3f);
    EXPECT_NEAR(world.ps().position[0].y, -4.5f, 1e-3f);
    EXPECT_NEAR(world.ps().position[1].x, 48.5f, 1e-3f);
    EXPECT_NEAR(world.ps().position[1].y, 56.0f, 1e-3f);
    EXPECT_FLOAT_EQ(world.ps().velocity[1].y, 2.0f);
    // Settings that would spread NaN act as 0.
    world.ps().damping = -120.0f;
    world.ps().gravity_scale = NAN;
    // An odd number of steps matters: the damping formula with -120 gives 1 / (1 - 2) = -1, which
    // would flip the velocity each step and leave -2 after three.
    world.frames(3);
    EXPECT_FLOAT_EQ(world.ps().velocity[1].y, 2.0f);
    // Used as it stands, infinite damping would multiply the velocity by 0, so an unchanged -0.5
    // shows that it is ignored.
    world.ps().damping = INFINITY;
    world.frames(1);
    EXPECT_FLOAT_EQ(world.ps().velocity[1].x, -0.5f);
}

TEST(PhysicsParticles, ABoxGroupSettlesInAClosedContainerAndStaysInside)
{
    World world;
    world.ps().radius = 0.25f;
    world.container(20.0f);
    // The box spans x 2.6 to 17.4 and y 3.1 to 12.9, inside the container but clear of its floor
    // at 20, so the fluid has room to fall.
    const int32_t slot = world.box_group(b2Vec2(10.0f, 8.0f), 7.4f, 4.9f);
    ASSERT_EQ(slot, 0);
    const int32_t n = world.ps().count();
    ASSERT_GT(n, 1000);
    // Divides by the count taken at the start; the later check that the count is unchanged is what
    // keeps this a true mean.
    auto mean_y = [&] {
        double y = 0;
        for (const b2Vec2& p : world.ps().position) y += p.y;
        return y / n;
    };
    // Kinetic energy with unit mass, which is enough because only the ratio of two such sums is
    // used.
    auto energy = [&] {
        double e = 0;
        for (const b2Vec2& v : world.ps().velocity) e += 0.5 * b2Dot(v, v);
        return e;
    };
    const double start_y = mean_y();
    double peak = 0, late = 0;
    for (int f = 0; f < 600; ++f) {
        world.frames(1);
        const double e = energy();
        // The first 300 frames supply the peak and the last 300 the late maximum, so one late
        // burst is enough to fail the settling check.
        if (f < 300) peak = std::max(peak, e);
        else late = std::max(late, e);
    }
    EXPECT_EQ(world.ps().count(), n);
    EXPECT_GT(mean_y(), start_y + 1.0) << "the fluid falls (y grows downward)";
    EXPECT_LT(late, 0.1 * peak) << "late " << late << " peak " << peak;
    std::vector<float> xy;
    for (const b2Vec2& p : world.ps().position) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    std::string out;
    // The bound applies to particle centres, not to their edges. A NaN or an infinity fails as
    // well.
    EXPECT_TRUE(python_run_code(R"(
import sys, numpy as np
p = np.array([float(x) for x in sys.argv[1].split(',')], np.float32).reshape(-1, 2)
ok = np.all(np.isfinite(p)) and np.all(p >= 0) and np.all(p <= 20)
print(p.min(axis=0), p.max(axis=0)); sys.exit(0 if ok else 1)
)",
                                {floats(xy)}, out))
        << out;
}

TEST(PhysicsParticles, GroupsThrownAtEachOtherKeepTheirMomentumAndRunsRepeat)
{
    auto run = [](std::vector<b2Vec2>* positions) {
        World world;
        world.ps().radius = 0.2f;
        // With no gravity and no walls nothing outside acts on the particles, so their total
        // momentum has to stay constant.
        world.w->engine->SetGravity(b2Vec2(0, 0));
        // This group ends at x = 2 and the next begins at x = 6. They close at 10 m/s, so they
        // meet after about 0.4 s, or 24 of the 120 frames.
        world.box_group(b2Vec2(0, 0), 2.0f, 1.0f, b2Vec2(4.0f, 0.5f), 0, 0, PARTICLE_ELASTIC);
        world.box_group(b2Vec2(7, 0.4f), 1.0f, 1.5f, b2Vec2(-6.0f, 0.0f), PARTICLE_GROUP_SOLID, 0, PARTICLE_VISCOUS);
        auto momentum = [&] {
            double x = 0, y = 0;
            for (const b2Vec2& v : world.ps().velocity) {
                x += v.x;
                y += v.y;
            }
            // Summing velocities stands in for momentum because the particles of one solver share
            // the same mass. The sums are doubles, so adding up does not contribute visible
            // rounding.
            return b2Vec2(float(x), float(y));
        };
        const b2Vec2 before = momentum();
        world.frames(120);
        const b2Vec2 after = momentum();
        // Rounding grows with the number of particles, so the tolerance does too: 1.2e-5 for each,
        // or 0.0012 for a hundred.
        const float tolerance = 2e-6f * float(world.ps().count()) * 6.0f;
        EXPECT_NEAR(after.x, before.x, tolerance);
        EXPECT_NEAR(after.y, before.y, tolerance);
        *positions = world.ps().position;
    };
    std::vector<b2Vec2> a, b;
    run(&a);
    run(&b);
    ASSERT_EQ(a.size(), b.size());
    // Compares bits and not values, so even a change in the last digit between two equal runs
    // fails.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(b2Vec2)), 0);
}

TEST(PhysicsParticles, ARigidGroupKeepsItsShapeWhileItFallsAndTurns)
{
    World world;
    world.ps().radius = 0.3f;
    world.wall(10.0f, 20.0f, 12.0f, 1.0f);
    b2BodyDef def;
    def.position.Set(10.0f, 14.0f);
    def.angle = 0.4f;
    b2PolygonShape ramp;
    ramp.SetAsBox(3.0f, 0.5f);
    world.w->engine->CreateBody(&def)->CreateFixture(&ramp, 0.0f);
    const int32_t slot = world.box_group(b2Vec2(9.0f, 8.0f), 1.5f, 0.8f, b2Vec2(0.5f, 0), PARTICLE_GROUP_RIGID, 1.0f);
    PhysicsParticleGroup* g = particle_group_at(world.ps(), slot);
    ASSERT_NE(g, nullptr);
    // A copy, since the live array moves on with each frame.
    const std::vector<b2Vec2> start = world.ps().position;
    const float start_angle = g->angle;
    float worst = 0;
    for (int f = 0; f < 240; ++f) {
        world.frames(1);
        // Distances between pairs do not change when a body moves or turns, so they expose
        // deformation without a need to know the motion. The indices stay valid because nothing is
        // created or destroyed here.
        const auto& p = world.ps().position;
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = i + 1; j < p.size(); ++j)
                worst = std::max(worst, std::fabs(b2Distance(p[i], p[j]) - b2Distance(start[i], start[j])));
    }
    EXPECT_LT(worst, 1e-3f * world.ps().radius);
    EXPECT_GT(particle_group_centre(world.ps(), *g).y, 10.0f) << "it fell";
    EXPECT_GT(std::fabs(g->angle - start_angle), 0.2f) << "it turned";
}

// What each honoured flag does, one scene per flag.
TEST(PhysicsParticles, FlagsTheSolverHonours)
{
    {  // Wall particles stay put under gravity and hold up a falling liquid particle.
        World world;
        world.ps().radius = 0.25f;
        // Nine particles from x = 8.4 to 11.6, 0.4 apart and 0.5 wide, so the row has no opening.
        for (int k = -4; k <= 4; ++k) particle_create(world.ps(), PARTICLE_WALL, b2Vec2(10.0f + 0.4f * k, 10.0f), b2Vec2(0, 0), {}, 0);
        const int32_t drop = particle_create(world.ps(), 0, b2Vec2(10.1f, 8.0f), b2Vec2(0, 0), {}, 0);
        world.frames(120);
        // Exact equality: a wall particle may not drift even by rounding.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(world.ps().position[size_t(k)].y, 10.0f);
        // Two seconds of free fall would carry the drop 20 m, so ending between 9 and 10 means the
        // row stopped it.
        EXPECT_LT(world.ps().position[size_t(drop)].y, 10.0f) << "held above the wall";
        EXPECT_GT(world.ps().position[size_t(drop)].y, 9.0f);
    }
    {  // An elastic particle pulled out of its group goes back toward its place; a liquid one does not.
        for (uint32_t flags : {uint32_t(PARTICLE_ELASTIC), uint32_t(PARTICLE_LIQUID)}) {
            World world;
            world.ps().radius = 0.25f;
            world.w->engine->SetGravity(b2Vec2(0, 0));
            world.ps().def.flags = flags;
            const b2Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            world.ps().def.shape = PhysicsParticleShape{};
            ASSERT_TRUE(particle_shape_polygon(world.ps().def.shape, corners, 4));
            world.ps().def.flags = flags;
            world.ps().def.position.Set(10, 10);
            ASSERT_EQ(particle_group_create(world.ps()), 0);
            const b2Vec2 home = world.ps().position[0];
            // Moves the particle about 2.12 m from its place, past both limits below, so elastic
            // has to close most of the gap while liquid must not.
            world.ps().position[0] = home + b2Vec2(-1.5f, -1.5f);
            world.frames(60);
            const float gap = b2Distance(world.ps().position[0], home);
            if (flags == PARTICLE_ELASTIC) EXPECT_LT(gap, 0.5f);
            else EXPECT_GT(gap, 1.5f);
        }
    }
    {  // Viscous neighbours share their velocity; plain liquid ones keep their difference.
        float spread[2];
        for (int viscous = 0; viscous < 2; ++viscous) {
            World world;
            world.w->engine->SetGravity(b2Vec2(0, 0));
            const uint32_t f = viscous ? uint32_t(PARTICLE_VISCOUS) : 0u;
            particle_create(world.ps(), f, b2Vec2(0, 0), b2Vec2(0, 1), {}, 0);
            // The velocities are at right angles to the line between the two, so pressure along
            // that line leaves their y difference of 2 alone. Only a viscous exchange can shrink
            // it.
            particle_create(world.ps(), f, b2Vec2(1.5f, 0), b2Vec2(0, -1), {}, 0);
            world.frames(10);
            spread[viscous] = world.ps().velocity[0].y - world.ps().velocity[1].y;
        }
        EXPECT_NEAR(spread[0], 2.0f, 1e-4f);
        EXPECT_LT(spread[1], 1.0f);
    }
    {  // A solid group pushes a particle of another group out of itself.
        float depth[2];
        for (int solid = 0; solid < 2; ++solid) {
            World world;
            world.ps().radius = 0.25f;
            world.w->engine->SetGravity(b2Vec2(0, 0));
            world.box_group(b2Vec2(10, 10), 1.0f, 1.0f, b2Vec2(0, 0), solid ? uint32_t(PARTICLE_GROUP_SOLID) : 0u);
            world.box_group(b2Vec2(10.1f, 10.1f), 0.1f, 0.1f);
            // The small group is created last, so the final index is one of its particles as long
            // as that group is not empty.
            const int32_t intruder = world.ps().count() - 1;
            world.frames(30);
            depth[solid] = b2Distance(world.ps().position[size_t(intruder)], b2Vec2(10, 10));
        }
        // Both runs differ in the solid flag alone, so the extra 0.3 m is due to it and not to
        // ordinary pressure.
        EXPECT_GT(depth[1], depth[0] + 0.3f) << depth[0] << " " << depth[1];
    }
}

// Mechanism test (world and body made by hand): a particle thrown at a free box below its centre,
// without gravity. The box takes the particle's impulses at the particle: the pair's momentum and
// angular momentum stay what the particle brought, and the box moves and spins. A particle whose
// density gives no mass (0, negative, not finite) still stops at the box but pushes nothing.
TEST(PhysicsParticles, AParticleThrownAtAFreeBoxGivesItTheMomentumItLoses)
{
    for (float density : {1.0f, 0.0f, -1.0f, NAN, INFINITY}) {
        SCOPED_TRACE(density);
        World world;
        world.w->engine->SetGravity(b2Vec2(0, 0));
        world.ps().radius = 0.25f;
        world.ps().density = density;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(5.0f, 0.3f);
        b2Body* box = world.w->engine->CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(0.5f, 0.5f);
        physics_fixture_filter_set(box->CreateFixture(&shape, 1.0f), 1, 0xFFFFFFFFu);
        particle_create(world.ps(), 0, b2Vec2(2.0f, 0.0f), b2Vec2(8.0f, 0.0f), {}, 0);
        // Mass is density times a square of side 0.375, which is 1.5 times the radius; density 1
        // gives 0.140625.
        const float m = density * 0.375f * 0.375f;
        // Angular momentum about the box's starting centre.
        auto momentum = [&] {
            const b2Vec2 x = world.ps().position[0] - def.position, v = world.ps().velocity[0];
            const b2Vec2 c = box->GetWorldCenter() - def.position, V = box->GetLinearVelocity();
            // The engine reports inertia about the body origin, so the parallel axis term is taken
            // off to get it about the centre of mass.
            const float inertia = box->GetInertia() - box->GetMass() * b2Dot(box->GetLocalCenter(), box->GetLocalCenter());
            // The third component adds both orbital parts and the box's own spin. At the start it
            // is 0.140625 * 0.3 * 8 = 0.3375, beside a linear momentum of 1.125.
            return b2Vec3(m * v.x + box->GetMass() * V.x, m * v.y + box->GetMass() * V.y,
                          m * b2Cross(x, v) + box->GetMass() * b2Cross(c, V) + inertia * box->GetAngularVelocity());
        };
        const b2Vec3 before = momentum();
        world.frames(60);
        const b2Vec3 after = momentum();
        const b2Vec2 x = world.ps().position[0];
        ASSERT_TRUE(std::isfinite(x.x) && std::isfinite(x.y));
        EXPECT_LT(x.x, box->GetPosition().x - 0.5f) << "the particle does not pass through the box";
        if (density == 1.0f) {
            EXPECT_NEAR(after.x, before.x, 1e-4f);
            EXPECT_NEAR(after.y, before.y, 1e-4f);
            // The push-out moves the particle (not its momentum) by a little: 1% of it.
            EXPECT_NEAR(after.z, before.z, 1e-2f * std::fabs(before.z)) << before.z;
            EXPECT_GT(box->GetLinearVelocity().x, 0.2f);
            EXPECT_GT(std::fabs(box->GetAngularVelocity()), 0.05f);
        } else {
            // Exact zeros, so even a tiny push from a massless particle fails.
            EXPECT_EQ(box->GetLinearVelocity(), b2Vec2(0, 0));
            EXPECT_EQ(box->GetAngularVelocity(), 0.0f);
            EXPECT_EQ(box->GetPosition(), b2Vec2(5.0f, 0.3f));
        }
    }
}

TEST(PhysicsParticles, SeededOperationsKeepGroupsContiguousAndCountsAgreeing)
{
    World world;
    world.ps().radius = 0.3f;
    world.container(30.0f);
    std::mt19937 random(54);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int step = 0; step < 300; ++step) {
        PhysicsParticles& s = world.ps();
        // One more than the table holds, so picks include the index just past the end, and the
        // range stays valid when the table is empty.
        const int32_t slots = int32_t(s.slots.size()) + 1;
        switch (pick(9)) {
            case 0:
                world.box_group(b2Vec2(uniform(3, 27), uniform(3, 27)), uniform(0.3f, 2), uniform(0.3f, 2), b2Vec2(0, 0),
                                pick(2) ? uint32_t(PARTICLE_GROUP_RIGID) : 0u);
                break;
            case 1:
                for (int k = 0; k < 5; ++k) particle_create(s, pick(2) ? uint32_t(PARTICLE_VISCOUS) : 0u, b2Vec2(uniform(1, 29), uniform(1, 29)), b2Vec2(0, 0), {}, pick(3));
                break;
            case 2:
                // Yields -1 up to count, so both indices just outside the valid range are tried
                // too.
                particle_destroy(s, pick(s.count() + 2) - 1);
                break;
            case 3: {
                PhysicsParticleShape c;
                c.kind = PhysicsParticleShape::CIRCLE;
                c.radius = uniform(0, 4);
                particles_destroy_in_shape(s, c, b2Transform(b2Vec2(uniform(0, 30), uniform(0, 30)), b2Rot(0)));
                break;
            }
            case 4:
                particle_group_join(s, pick(slots), pick(slots));
                break;
            case 5:
                particle_group_delete(s, pick(slots));
                break;
            case 6:
                particles_set_flags_by_user(s, pick(3), pick(2) ? uint32_t(PARTICLE_ZOMBIE) : uint32_t(PARTICLE_ELASTIC));
                break;
            case 7:
                if (PhysicsParticleGroup* g = particle_group_at(s, pick(slots))) {
                    EXPECT_GE(particle_group_mass(s, *g), 0.0f);
                    EXPECT_TRUE(std::isfinite(particle_group_angular_velocity(s, *g)));
                }
                break;
            default:
                world.frames(1 + pick(3));
        }
        expect_consistent(s);
        // A broken layout would make later steps fail for the wrong reason, so the run stops at
        // the first one.
        if (HasFatalFailure()) return;
    }
    // Particles may still be marked when the loop ends; one more frame has to remove them before
    // the flags are read.
    world.frames(1);
    for (uint32_t f : world.ps().flags) EXPECT_FALSE(f & PARTICLE_ZOMBIE);
}

}  // namespace
