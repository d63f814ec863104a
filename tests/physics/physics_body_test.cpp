// Fixtures, categories, bodies and joints: binding rules, refusals of values the engine cannot
// take, joints held over many frames (judged by numpy) and clean-up of gears and worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "physics/physics_joint.h"
#include "runtime/world_services.h"
#include "tests/physics/physics_support.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// Object 1 and 2 have collision events with each other; object 3 is a child of 1 with the same
// events; object 4 has none.
std::vector<std::pair<int32_t, int32_t>> g_pairs;

class PhysicsBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        physics_errors_reset();
        g_physics_world_hooks = PhysicsWorldHooks{};
        g_pairs.clear();
        // Mechanism test: the collision pairs are fakes, to drive the body routines without the world's
        // collision pass.
        g_physics_world_hooks.collision_pair_count = []() { return int32_t(g_pairs.size()); };
        g_physics_world_hooks.collision_pair = [](int32_t k, int32_t* a, int32_t* b) {
            *a = g_pairs[size_t(k)].first;
            *b = g_pairs[size_t(k)].second;
        };
    }
    void TearDown() override
    {
        // Back to the hooks the program installs at start-up.
        hooks_install();
        physics_errors_reset();
    }
};

TEST_F(PhysicsBodyTest, BodyTypeFromDensityAndKinematicFlag)
{
    PhysicsScene s;
    struct Case {
        float density;
        bool kinematic;
        b2BodyType want;
    } cases[] = {{1.0f, false, b2_dynamicBody}, {1.0f, true, b2_dynamicBody}, {0.0f, true, b2_kinematicBody},
                 {0.0f, false, b2_staticBody}};
    for (const Case& c : cases) {
        Instance* i = s.instance(50, 50);
        i->angle = 90.0f;
        PhysicsFixture* f = physics_fixture_create();
        ASSERT_TRUE(physics_fixture_make_circle(f, 1.0f));
        f->density = c.density;
        f->kinematic = c.kinematic;
        EXPECT_EQ(physics_bind_fixture(s.world, f, i, 10.0f, 0.0f), 0);
        physics_fixture_delete(f->id);
        const b2Body* b = physics_body_engine(i->physics_body);
        EXPECT_EQ(b->GetType(), c.want);
        // Offset (10, 0) rotated by the engine angle -90°: the origin sits 10 px above... below.
        EXPECT_NEAR(b->GetAngle(), -M_PI / 2, 1e-6);
        EXPECT_NEAR(b->GetPosition().x, 5.0f, 1e-5);
        EXPECT_NEAR(b->GetPosition().y, 6.0f, 1e-5);
    }
}

// Fixture numbers continue after removals; a second binding keeps the body's type; removing a
// fixture clears it from the recorded pairs.
TEST_F(PhysicsBodyTest, FixtureNumbersAndRemoval)
{
    PhysicsScene s;
    Instance* i = s.box(100, 100, 10, 10, 1.0f);
    PhysicsFixture* f = physics_fixture_create();
    physics_fixture_make_circle(f, 0.5f);
    EXPECT_EQ(physics_bind_fixture(s.world, f, i, 0, 0), 1);
    EXPECT_EQ(physics_body_engine(i->physics_body)->GetType(), b2_dynamicBody) << "density 0 keeps the first type";
    b2Fixture* first = physics_body_fixture(i->physics_body, 0);
    s.world->pairs[0] = PhysicsContactPair{};
    s.world->pairs[0].fixture_a = first;
    s.world->pair_count = 1;
    EXPECT_TRUE(physics_body_remove_fixture(i->physics_body, 0));
    EXPECT_EQ(s.world->pairs[0].fixture_a, nullptr);
    s.world->pair_count = 0;
    EXPECT_FALSE(physics_body_remove_fixture(i->physics_body, 0));
    EXPECT_EQ(physics_bind_fixture(s.world, f, i, 0, 0), 2);
    EXPECT_EQ(physics_body_fixture_density(i->physics_body, 7), 0.0f);
    const float before = physics_body_engine(i->physics_body)->GetMass();
    EXPECT_TRUE(physics_body_set_fixture_density(i->physics_body, 1, 4.0f));
    EXPECT_GT(physics_body_engine(i->physics_body)->GetMass(), before) << "mass recomputed at once";
    physics_fixture_delete(f->id);
}

// A chain is one fixture number over both of its sides: its settings reach both, the overlap test
// meets any of its segments, a sensor overlapping three segments is recorded once for each (not
// again for the other side) and removing the number takes every engine fixture of the chain.
TEST_F(PhysicsBodyTest, AChainIsOneFixtureOnBothItsSides)
{
    g_pairs = {{1, 2}};
    int32_t manifolds = -1;
    static int32_t* seen = nullptr;
    static PhysicsWorld* world = nullptr;
    seen = &manifolds;
    PhysicsScene s;
    world = s.world;
    // Mechanism test: the collision event is a fake that reads the pair being reported.
    g_world_services.event_perform = [](Instance*, ScriptObject*, int32_t, int32_t) {
        *seen = world->current_pair->manifold_count;
        return true;
    };
    Instance* ground = s.instance(0, 0, 1);
    PhysicsFixture* f = physics_fixture_create();
    physics_fixture_make_chain(f, false);
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f, 40.0f}) physics_fixture_add_point(f, x, 20.0f);
    ASSERT_EQ(physics_bind_fixture(s.world, f, ground, 0, 0), 0);
    physics_fixture_delete(f->id);
    PhysicsBody* chain = ground->physics_body;
    int32_t engine_fixtures = 0;
    for (b2Fixture* g = chain->engine->GetFixtureList(); g; g = g->GetNext()) ++engine_fixtures;
    EXPECT_EQ(engine_fixtures, 2);
    EXPECT_TRUE(physics_body_set_fixture_friction(chain, 0, 0.7f));
    for (b2Fixture* g = chain->engine->GetFixtureList(); g; g = g->GetNext()) EXPECT_FLOAT_EQ(g->GetFriction(), 0.7f);

    // A sensor box 14 m across over the last three segments (18 to 32 m); tested for overlap at
    // 13 to 27 m, over the middle two.
    Instance* sensor = s.instance(250, 200, 2);
    PhysicsFixture* box = physics_fixture_create();
    physics_fixture_make_box(box, 7.0f, 1.0f);
    box->sensor = true;
    box->density = 1.0f;
    ASSERT_EQ(physics_bind_fixture(s.world, box, sensor, 0, 0), 0);
    physics_fixture_delete(box->id);
    EXPECT_TRUE(physics_body_test_overlap(sensor->physics_body, 20.0f, 20.0f, 0.0f, chain));
    EXPECT_FALSE(physics_body_test_overlap(sensor->physics_body, 20.0f, 30.0f, 0.0f, chain));
    s.step(1);
    EXPECT_EQ(manifolds, 3);

    EXPECT_TRUE(physics_body_remove_fixture(chain, 0));
    EXPECT_EQ(chain->engine->GetFixtureList(), nullptr);
    EXPECT_TRUE(s.world->chain_copies.empty());
    s.step(1);
}

// Polygons: at most 8 points (the ninth refused quietly), convexity checked as points arrive,
// a re-made shape starts empty.
TEST_F(PhysicsBodyTest, PolygonPointsAndWinding)
{
    PhysicsFixture* f = physics_fixture_create();
    physics_fixture_make_polygon(f);
    for (int k = 0; k < 8; ++k) {
        const double a = -2 * M_PI * k / 8;  // clockwise on screen = left turns in engine terms
        ASSERT_TRUE(physics_fixture_add_point(f, float(std::cos(-a)), float(std::sin(-a)))) << k;
    }
    EXPECT_FALSE(physics_fixture_add_point(f, 0.0f, 0.0f));
    EXPECT_EQ(f->point_count, 8);
    EXPECT_EQ(g_error_shown, 0);
    physics_fixture_make_polygon(f);
    EXPECT_EQ(f->point_count, 0);
    EXPECT_TRUE(physics_fixture_add_point(f, 0, 0));
    EXPECT_TRUE(physics_fixture_add_point(f, 0, 1));
    EXPECT_FALSE(physics_fixture_add_point(f, 1, 0)) << "wrong winding fails on the third point";
    EXPECT_EQ(g_error_shown, 1);
    const int32_t id = f->id;
    EXPECT_TRUE(physics_fixture_delete(id));
    EXPECT_FALSE(physics_fixture_delete(id));
}

// Categories follow collision events: partners see each other whichever binds first; a child
// with its parent's events shares the parent's slot and is linked to the parent's partners; an
// object without events collides with nothing; a 33rd category is refused but the body is made.
TEST_F(PhysicsBodyTest, CategoriesFromCollisionEvents)
{
    static ObjectDefinition* objects[40] = {};
    g_pairs = {{1, 2}, {3, 2}};
    PhysicsScene s;
    // Child 3 of 1 bound first, then 2: both masks hold the other's bit.
    const int32_t slot3 = physics_category_for_object(s.world, 3);
    const int32_t slot2 = physics_category_for_object(s.world, 2);
    ASSERT_GE(slot3, 0);
    ASSERT_GE(slot2, 0);
    EXPECT_NE(s.world->categories[slot3].mask & s.world->categories[slot2].bit, 0u);
    EXPECT_NE(s.world->categories[slot2].mask & s.world->categories[slot3].bit, 0u);
    EXPECT_EQ(physics_category_for_object(s.world, 4), -1);
    (void)objects;

    // Two boxes of objects 1 and 2 touch; object 4's box passes through.
    PhysicsScene t;
    g_pairs = {{1, 2}};
    t.box(100, 200, 100, 10, 0.0f, 1);
    Instance* falling = t.box(100, 150, 10, 10, 1.0f, 2);
    Instance* ghost = t.box(150, 150, 10, 10, 1.0f, 4);
    t.step(90);
    EXPECT_NEAR(falling->y, 180.0f, 1.0f) << "rests on the ground";
    EXPECT_GT(ghost->y, 250.0f) << "falls through";

    // 33 objects each with an event: the 33rd is refused without abort and still gets a body.
    PhysicsScene u;
    g_pairs.clear();
    for (int32_t o = 10; o < 43; ++o) g_pairs.push_back({o, -1 == o ? 0 : o});
    for (int32_t o = 10; o < 42; ++o) EXPECT_GE(physics_category_for_object(u.world, o), 0);
    physics_errors_reset();
    Instance* last = u.box(10, 10, 5, 5, 1.0f, 42);
    EXPECT_EQ(g_error_shown, 1);
    EXPECT_EQ(g_error_abort_pending, 0);
    ASSERT_NE(last->physics_body, nullptr);
    EXPECT_EQ(physics_fixture_mask(physics_body_fixture(last->physics_body, 0)), 0u);
}

// Every value the engine would abort on or spread as NaN is refused: runtime error, no abort,
// the world unchanged.
TEST_F(PhysicsBodyTest, RefusesWhatTheEngineCannotTake)
{
    PhysicsScene s;
    Instance* a = s.box(100, 100, 10, 10, 1.0f);
    Instance* b = s.box(200, 100, 10, 10, 1.0f);
    Instance* ground = s.box(150, 300, 200, 10, 0.0f);
    PhysicsBody* ba = a->physics_body;
    PhysicsBody* bb = b->physics_body;
    const int32_t revolute = physics_joint_revolute(ba, bb, 150, 100, -10, 10, true, 0, 0, false, false);
    const int32_t distance = physics_joint_distance(ba, bb, 100, 100, 200, 100, false);
    ASSERT_GT(revolute, 0);
    struct Row {
        const char* what;
        std::function<bool()> call;  // true when it was refused
    } rows[] = {
        {"repeated polygon point", [] {
             PhysicsFixture* f = physics_fixture_create();
             physics_fixture_make_polygon(f);
             physics_fixture_add_point(f, 0, 0);
             physics_fixture_add_point(f, 1, 0);
             const bool refused = !physics_fixture_add_point(f, 1, 0);
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"collinear polygon points", [] {
             PhysicsFixture* f = physics_fixture_create();
             physics_fixture_make_polygon(f);
             physics_fixture_add_point(f, 0, 0);
             physics_fixture_add_point(f, 1, 0);
             const bool refused = !physics_fixture_add_point(f, 2, 0);
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"box of half extent 0", [] {
             PhysicsFixture* f = physics_fixture_create();
             const bool refused = !physics_fixture_make_box(f, 0.0f, 1.0f);
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"circle of NaN radius", [] {
             PhysicsFixture* f = physics_fixture_create();
             const bool refused = !physics_fixture_make_circle(f, NAN);
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"chain of one point", [&] {
             PhysicsFixture* f = physics_fixture_create();
             physics_fixture_make_chain(f, false);
             physics_fixture_add_point(f, 0, 0);
             const bool refused = physics_bind_fixture(s.world, f, s.instance(0, 0), 0, 0) < 0;
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"loop of two points", [&] {
             PhysicsFixture* f = physics_fixture_create();
             physics_fixture_make_chain(f, true);
             physics_fixture_add_point(f, 0, 0);
             physics_fixture_add_point(f, 1, 0);
             const bool refused = physics_bind_fixture(s.world, f, s.instance(0, 0), 0, 0) < 0;
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"chain points closer than the slop", [&] {
             PhysicsFixture* f = physics_fixture_create();
             physics_fixture_make_chain(f, false);
             physics_fixture_add_point(f, 0, 0);
             physics_fixture_add_point(f, 0.001f, 0);
             physics_fixture_add_point(f, 1, 0);
             const bool refused = physics_bind_fixture(s.world, f, s.instance(0, 0), 0, 0) < 0;
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"negative fixture density", [&] { return !physics_body_set_fixture_density(ba, 0, -1.0f); }},
        {"negative builder density", [] {
             PhysicsFixture* f = physics_fixture_create();
             const bool refused = !physics_fixture_set_density(f, -2.0f);
             physics_fixture_delete(f->id);
             return refused;
         }},
        {"joint of a body with itself", [&] { return physics_joint_distance(ba, ba, 0, 0, 10, 0, false) < 0; }},
        {"revolute limits crossed", [&] { return physics_joint_revolute(ba, bb, 0, 0, 10, -10, true, 0, 0, false, false) < 0; }},
        {"prismatic limits crossed", [&] {
             return physics_joint_prismatic(ba, bb, 0, 0, 1, 0, 5, -5, true, 0, 0, false, false) < 0;
         }},
        {"lower limit above upper", [&] { return !physics_joint_set(physics_joint_find(revolute), 19, 20.0f); }},
        {"upper limit below lower", [&] { return !physics_joint_set(physics_joint_find(revolute), 20, -20.0f); }},
        {"pulley ratio 0", [&] {
             return physics_joint_pulley(ba, bb, 100, 0, 200, 0, 0, 0, 0, 0, 0.0f, false) < 0;
         }},
        {"inertia not above mass x centre^2", [&] { return !physics_body_set_mass_data(ba, 2.0f, 1.0f, 0.0f, 2.0f); }},
        {"mass 0 (the engine takes 1) with inertia not above centre^2", [&] {
             return !physics_body_set_mass_data(ba, 0.0f, 2.0f, 0.0f, 1.0f);
         }},
        {"NaN position", [&] { return !physics_body_set_position(ba, NAN, 1.0f); }},
        {"infinite velocity", [&] { return !physics_body_set_linear_velocity(ba, INFINITY, 0.0f); }},
        {"NaN force", [&] { return !physics_body_apply_force(ba, 0, 0, NAN, 0); }},
        {"NaN impulse", [&] { return !physics_body_apply_local_impulse(ba, 0, 0, 0, NAN); }},
        {"NaN angle", [&] { return !physics_body_set_angle(ba, NAN); }},
        {"NaN joint value", [&] { return !physics_joint_set(physics_joint_find(distance), 15, NAN); }},
        {"update speed 0", [&] { return !physics_world_set_update_speed(s.world, 0); }},
        {"scale 0", [] { return physics_world_init(0.0f, 60) == nullptr; }},
    };
    const b2Vec2 pa = physics_body_engine(ba)->GetPosition();
    const int32_t joints = s.world->engine->GetJointCount();
    for (const Row& r : rows) {
        physics_errors_reset();
        EXPECT_TRUE(r.call()) << r.what;
        EXPECT_EQ(g_error_shown, 1) << r.what;
        EXPECT_EQ(physics_body_engine(ba)->GetPosition(), pa) << r.what;
        EXPECT_EQ(s.world->engine->GetJointCount(), joints) << r.what;
        EXPECT_EQ(physics_body_fixture_density(ba, 0), 1.0f) << r.what;
    }
    physics_errors_reset();
    // A gear of a distance joint is refused with -1 (no error); the refused calls left a world
    // that still steps.
    EXPECT_EQ(physics_joint_gear(ba, bb, physics_joint_find(revolute), physics_joint_find(distance), 1.0f), -1);
    s.step(10);
    EXPECT_TRUE(std::isfinite(a->x) && std::isfinite(b->y));
    (void)ground;
}

// Changes from inside the engine's step (a contact callback) are refused, not aborted.
TEST_F(PhysicsBodyTest, RefusesChangesDuringTheStep)
{
    g_pairs = {{0, 0}};
    PhysicsScene s;
    Instance* ground = s.box(100, 200, 100, 10, 0.0f);
    Instance* box = s.box(100, 185, 10, 10, 1.0f);
    struct Meddler : b2ContactListener {
        PhysicsBody* body = nullptr;
        PhysicsWorld* world = nullptr;
        int refused = 0;
        void BeginContact(b2Contact*) override
        {
            refused += !physics_body_set_position(body, 0, 0);
            refused += !physics_set_gravity(world, 1, 1);
            refused += physics_joint_distance(body, physics_body_instance(body->engine)->physics_body, 0, 0, 1, 1, 0) < 0;
        }
    } meddler;
    meddler.body = box->physics_body;
    meddler.world = s.world;
    s.world->engine->SetContactListener(&meddler);
    s.step(3);
    s.world->engine->SetContactListener(s.world->listener);
    EXPECT_EQ(meddler.refused, 3);
    EXPECT_EQ(g_error_abort_pending, 0);
    (void)ground;
}

// Joint property codes: the length setter stores metres and the getter answers pixels, limits
// keep the other end, 0.5 disables and 0.51 enables, the inverse step is 1 / update speed.
TEST_F(PhysicsBodyTest, JointPropertyCodes)
{
    PhysicsScene s(0.1f, 60);
    PhysicsBody* a = s.box(100, 100, 10, 10, 1.0f)->physics_body;
    PhysicsBody* b = s.box(200, 100, 10, 10, 1.0f)->physics_body;
    PhysicsJoint* d = physics_joint_find(physics_joint_distance(a, b, 100, 100, 200, 100, false));
    EXPECT_NEAR(physics_joint_get(d, 15), 100.0f, 1e-3);
    EXPECT_TRUE(physics_joint_set(d, 15, 5.0f));
    EXPECT_NEAR(physics_joint_get(d, 15), 50.0f, 1e-4);
    // Longer again: still rigid, its minimum and maximum both the new length.
    EXPECT_TRUE(physics_joint_set(d, 15, 20.0f));
    EXPECT_NEAR(physics_joint_get(d, 15), 200.0f, 1e-3);
    EXPECT_EQ(static_cast<b2DistanceJoint*>(d->engine)->GetMinLength(), 20.0f);
    EXPECT_EQ(static_cast<b2DistanceJoint*>(d->engine)->GetMaxLength(), 20.0f);
    EXPECT_TRUE(physics_joint_set(d, 15, 5.0f));
    EXPECT_TRUE(physics_joint_set(d, 18, 4.0f));
    EXPECT_EQ(physics_joint_get(d, 18), 4.0f);
    EXPECT_GT(static_cast<b2DistanceJoint*>(d->engine)->GetStiffness(), 0.0f);
    PhysicsJoint* r = physics_joint_find(physics_joint_revolute(a, b, 150, 100, -30, 30, false, 0, 0, false, false));
    EXPECT_TRUE(physics_joint_set(r, 19, -45.0f));
    EXPECT_NEAR(physics_joint_get(r, 19), -45.0f, 1e-4);
    EXPECT_NEAR(physics_joint_get(r, 20), 30.0f, 1e-4);
    physics_joint_set(r, 21, 0.51f);
    EXPECT_EQ(physics_joint_get(r, 21), 1.0f);
    physics_joint_set(r, 21, 0.5f);
    EXPECT_EQ(physics_joint_get(r, 21), 0.0f);
    PhysicsJoint* rope = physics_joint_find(physics_joint_rope(a, b, 100, 100, 200, 100, 150, false));
    EXPECT_EQ(rope->kind, PHYSICS_JOINT_ROPE);
    EXPECT_NEAR(physics_joint_get(rope, 22), 150.0f, 1e-3);
    EXPECT_EQ(physics_joint_get(rope, 15), 0.0f) << "a rope is no distance joint to scripts";
    s.step(5);
    const b2Vec2 f = d->engine->GetReactionForce(1.0f / 60.0f);
    EXPECT_EQ(physics_joint_get(d, 4), f.x);
    EXPECT_EQ(physics_joint_get(d, 5), f.y);
    PhysicsJoint* w = physics_joint_find(physics_joint_weld(a, b, 150, 100, 0, 0, 0, false));
    EXPECT_EQ(physics_joint_get(w, 8), 0.0f) << "reference angle as given";
}

// Joints held over 300 frames, judged by numpy from the written positions.
TEST_F(PhysicsBodyTest, JointsHoldOverManyFrames)
{
    g_pairs = {{0, 0}};
    PhysicsScene s(0.1f, 60);
    Instance* ground = s.box(400, 20, 10, 10, 0.0f);
    PhysicsBody* g = ground->physics_body;
    // Distance: a pendulum on a rigid link.
    Instance* pend = s.circle(500, 20, 5, 1.0f);
    physics_joint_distance(g, pend->physics_body, 400, 20, 500, 20, false);
    // Rope: a weight on a rope of 120 px, starting slack.
    Instance* weight = s.circle(300, 40, 5, 1.0f);
    physics_joint_rope(g, weight->physics_body, 400, 20, 300, 40, 120, false);
    // Pulley: two weights over ground anchors, ratio 2.
    Instance* pa = s.box(200, 200, 8, 8, 1.0f);
    Instance* pb = s.box(300, 220, 8, 8, 2.0f);
    PhysicsJoint* pulley =
        physics_joint_find(physics_joint_pulley(pa->physics_body, pb->physics_body, 200, 100, 300, 100, 0, 0, 0, 0, 2.0f, false));
    // Gear: two wheels on revolute joints, ratio 3; one driven by a motor.
    Instance* w1 = s.circle(600, 300, 20, 1.0f);
    Instance* w2 = s.circle(700, 300, 20, 1.0f);
    PhysicsJoint* r1 = physics_joint_find(physics_joint_revolute(g, w1->physics_body, 600, 300, 0, 0, false, 50, 2, true, false));
    PhysicsJoint* r2 = physics_joint_find(physics_joint_revolute(g, w2->physics_body, 700, 300, 0, 0, false, 0, 0, false, false));
    ASSERT_GT(physics_joint_gear(w1->physics_body, w2->physics_body, r1, r2, 3.0f), 0);
    // Revolute within limits and prismatic within limits.
    Instance* arm = s.box(900, 100, 40, 5, 1.0f);
    physics_joint_revolute(g, arm->physics_body, 860, 100, -30, 45, true, 0, 0, false, false);
    Instance* slider = s.box(1000, 100, 5, 5, 1.0f);
    PhysicsJoint* prism = physics_joint_find(
        physics_joint_prismatic(g, slider->physics_body, 1000, 100, 0, 1, -20, 60, true, 0, 0, false, false));
    // A ball dropped on an open chain from above, one from below with gravity turned up.
    s.instance(0, 0);
    {
        PhysicsFixture* f = physics_fixture_create();
        physics_fixture_make_chain(f, false);
        for (float x : {1200.0f, 1300.0f, 1400.0f}) physics_fixture_add_point(f, x * 0.1f, 50.0f);
        EXPECT_EQ(physics_bind_fixture(s.world, f, s.instances.back().get(), 0, 0), 0);
        physics_fixture_delete(f->id);
    }
    Instance* above = s.circle(1250, 440, 8, 1.0f);
    Instance* below = s.circle(1350, 560, 8, 1.0f);
    physics_body_engine(below->physics_body)->SetGravityScale(-1.0f);

    std::ostringstream rows;
    rows.precision(9);
    const b2Body* ew1 = physics_body_engine(w1->physics_body);
    const b2Body* ew2 = physics_body_engine(w2->physics_body);
    const b2Body* earm = physics_body_engine(arm->physics_body);
    for (int frame = 0; frame < 300; ++frame) {
        s.step(1);
        const auto* pj = static_cast<const b2PulleyJoint*>(pulley->engine);
        rows << pend->x << ' ' << pend->y << ' ' << weight->x << ' ' << weight->y << ' ' << pj->GetCurrentLengthA() << ' '
             << pj->GetCurrentLengthB() << ' ' << ew1->GetAngle() << ' ' << ew2->GetAngle() << ' '
             << earm->GetAngle() << ' ' << physics_joint_get(prism, 11) << ' ' << above->y << ' ' << below->y << '\n';
    }
    const std::string dir = make_temp_dir("physics_joints");
    const std::string path = dir + "/rows.txt";
    const std::string text = rows.str();
    ASSERT_TRUE(write_file_bytes(path, text.data(), text.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(R"PY(
import sys
import numpy as np
r = np.loadtxt(sys.argv[1])
link = np.hypot(r[:, 0] - 400, r[:, 1] - 20)
rope = np.hypot(r[:, 2] - 400, r[:, 3] - 20)
pulley = r[:, 4] + 2 * r[:, 5]
gear = r[:, 6] + 3 * r[:, 7]
arm = np.degrees(r[:, 8])
print("link", np.ptp(link) < 0.5, abs(link.mean() - 100) < 0.5)
print("rope", rope.max() <= 120 + 0.5, rope.max() > 110)
print("pulley", np.ptp(pulley) < 0.02)
print("gear", np.ptp(gear) < 0.02, np.ptp(r[:, 6]) > 1)
print("revolute", arm.min() >= -30 - 0.5 and arm.max() <= 45 + 0.5, np.ptp(arm) > 10)
print("prismatic", r[:, 9].min() >= -20 - 0.5 and r[:, 9].max() <= 60 + 0.5)
print("chain", abs(r[-1, 10] - (500 - 8)) < 1, abs(r[-1, 11] - (500 + 8)) < 1)
)PY",
                                {path}, out));
    EXPECT_EQ(out,
              "link True True\nrope True True\npulley True\ngear True True\nrevolute True True\nprismatic True\n"
              "chain True True\n");
}

// A gear goes before the joints it uses: destroying a joint, or a body (the gear's ground),
// takes the gear with it, and the world steps on cleanly.
TEST_F(PhysicsBodyTest, GearsGoWithTheirJoints)
{
    for (int variant = 0; variant < 2; ++variant) {
        PhysicsScene s;
        Instance* ground = s.box(0, 0, 10, 10, 0.0f);
        Instance* w1 = s.circle(100, 100, 10, 1.0f);
        Instance* w2 = s.circle(200, 100, 10, 1.0f);
        PhysicsJoint* r1 = physics_joint_find(physics_joint_revolute(ground->physics_body, w1->physics_body, 100, 100, 0, 0,
                                                                     false, 0, 0, false, false));
        PhysicsJoint* r2 = physics_joint_find(physics_joint_revolute(ground->physics_body, w2->physics_body, 200, 100, 0, 0,
                                                                     false, 0, 0, false, false));
        const int32_t r1_id = r1->id;
        const int32_t gear = physics_joint_gear(w1->physics_body, w2->physics_body, r1, r2, 1.0f);
        ASSERT_GT(gear, 0);
        if (variant == 0) {
            EXPECT_TRUE(physics_joint_destroy(s.world, r1_id));
            EXPECT_EQ(s.world->engine->GetJointCount(), 1);
        } else {
            physics_body_free(ground->physics_body);
            ground->physics_body = nullptr;
            EXPECT_EQ(s.world->engine->GetJointCount(), 0);
        }
        EXPECT_EQ(physics_joint_find(gear), nullptr);
        EXPECT_EQ(physics_joint_find(r1_id), nullptr);
        s.step(5);
    }
}

// Forces: nothing on static bodies; velocity on a static body turns it kinematic; the overlap
// test places the shape at the given transform.
TEST_F(PhysicsBodyTest, BodyOperations)
{
    PhysicsScene s;
    Instance* fixed = s.box(100, 100, 10, 10, 0.0f);
    Instance* moving = s.box(300, 100, 10, 10, 1.0f);
    EXPECT_TRUE(physics_body_apply_force(fixed->physics_body, 10, 10, 100, 0));
    EXPECT_EQ(physics_body_engine(fixed->physics_body)->GetLinearVelocity().x, 0.0f);
    EXPECT_TRUE(physics_body_set_linear_velocity(fixed->physics_body, 0, 0));
    EXPECT_EQ(physics_body_engine(fixed->physics_body)->GetType(), b2_staticBody);
    EXPECT_TRUE(physics_body_set_linear_velocity(fixed->physics_body, 1, 0));
    EXPECT_EQ(physics_body_engine(fixed->physics_body)->GetType(), b2_kinematicBody);
    EXPECT_TRUE(physics_body_apply_impulse(moving->physics_body, 30, 10, 1, 0));
    EXPECT_GT(physics_body_engine(moving->physics_body)->GetLinearVelocity().x, 0.0f);
    EXPECT_TRUE(physics_body_set_angular_velocity(moving->physics_body, 180.0f));
    EXPECT_NEAR(physics_body_engine(moving->physics_body)->GetAngularVelocity(), M_PI, 1e-5);
    EXPECT_TRUE(physics_body_test_overlap(moving->physics_body, 10.5f, 10.0f, 0.0f, fixed->physics_body));
    EXPECT_FALSE(physics_body_test_overlap(moving->physics_body, 13.0f, 10.0f, 0.0f, fixed->physics_body));
    EXPECT_TRUE(physics_body_test_overlap(moving->physics_body, 12.3f, 10.0f, 45.0f, fixed->physics_body))
        << "the rotated box reaches further";
}

}  // namespace
