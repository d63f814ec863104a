// tests/physics/physics_reference_test.cpp: a scene of every shape and joint kind, a sensor, an
// object without collision events and a kinematic body on a path, made through the fixture
// builders and joint creators, against the same scene driven on a raw engine world in the same
// process: positions ÷ scale and negated angles every frame at rates 30, 40 and 60 and while
// paused, and every collision event's contact points and normal against the raw world manifold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "physics/physics_world.h"
#include "runtime/instance.h"
#include "runtime/world_services.h"
#include "tests/physics/physics_support.h"
#include "world/hooks/hook_install.h"

namespace {

// Steps two engines through one scene and demands equal results: the wrapper's world, seen through
// instances in pixels, and a plain b2World in metres. Reference holds both sides and its body()
// adds to both at once, so a body has the same index in the instance list and the raw arrays; that
// index is what comparisons match on. Within a frame the raw side steps first while RawRecorder
// stores its contacts, then the wrapper steps and its events call compare_contact, which looks up
// those records. The callbacks are plain functions, so they reach the current scene through two
// globals that are set for each rate.
constexpr float kScale = 0.1f;
constexpr float DEGREES = float(M_PI / 180.0);

struct Reference;
// Points at a local of the test loop, so it is valid only while one rate runs. compare_contact
// uses it unchecked.
Reference* g_reference = nullptr;

struct Reference {
    PhysicsScene scene{kScale, 60};
    // Gravity is positive because y grows downward.
    b2World raw{b2Vec2(0.0f, 10.0f)};
    std::vector<b2Body*> raw_bodies;  // index = instance order
    std::vector<float> raw_x, raw_y;  // the raw side's instance positions (pixels)
    int32_t kinematic = -1;           // the instance that follows a path
    int contacts_compared = 0;

    int32_t index_of(const Instance* i) const
    {
        for (size_t k = 0; k < scene.instances.size(); ++k)
            if (scene.instances[k].get() == i) return int32_t(k);
        return -1;
    }

    // One body on both sides: `shape` fills the builder (sizes in metres) and returns the raw
    // fixture shapes to make the same way.
    Instance* body(float x, float y, float angle_degrees, float density, int32_t object, bool kinematic_body, bool sensor,
                   const std::function<std::vector<std::unique_ptr<b2Shape>>(PhysicsFixture*)>& shape)
    {
        // Callers give metres and the instance stores pixels, so x = 20 becomes 200.
        Instance* i = scene.instance(x / kScale, y / kScale, object);
        i->angle = angle_degrees;
        PhysicsFixture* f = physics_fixture_create();
        // One call fills the builder and returns the matching raw shapes, which keeps the two
        // descriptions of a shape side by side.
        std::vector<std::unique_ptr<b2Shape>> shapes = shape(f);
        f->density = density;
        f->kinematic = kinematic_body;
        f->sensor = sensor;
        f->restitution = 0.2f;
        EXPECT_GE(physics_bind_fixture(scene.world, f, i, 0, 0), 0);
        physics_fixture_delete(f->id);

        b2BodyDef bd;
        // Density decides first: a positive one makes the body dynamic whatever the kinematic flag
        // says, and the flag counts only at density 0.
        bd.type = density > 0 ? b2_dynamicBody : kinematic_body ? b2_kinematicBody : b2_staticBody;
        // Instances turn the opposite way from the engine and in degrees, so 20 becomes about
        // -0.349 radians.
        bd.angle = i->angle * float(-M_PI / 180.0);
        // Converted back from the instance's pixels instead of reusing x and y, so both sides
        // start from the same rounded floats.
        bd.position.Set(i->x * kScale, i->y * kScale);
        b2Body* rb = raw.CreateBody(&bd);
        for (auto& s : shapes) {
            b2FixtureDef fd;
            fd.shape = s.get();
            fd.density = density;
            // The builder gets no friction above, so this has to equal the value it starts with or
            // sliding bodies would drift apart.
            fd.friction = 0.2f;
            fd.restitution = 0.2f;
            fd.isSensor = sensor;
            // Empty category and mask bits make the fixture collide with nothing. That mirrors the
            // single collision pair the test registers, object 0 with object 0.
            if (object != 0) fd.filter.categoryBits = fd.filter.maskBits = 0;
            // The engine clones the shape, so the local shapes may be freed when this function
            // returns.
            rb->CreateFixture(&fd);
        }
        // Pushed once per body, in step with the instance list; a skipped entry would shift the
        // later comparisons onto the wrong bodies.
        raw_bodies.push_back(rb);
        raw_x.push_back(i->x);
        raw_y.push_back(i->y);
        if (kinematic_body) kinematic = int32_t(raw_bodies.size()) - 1;
        return i;
    }

    static std::vector<std::unique_ptr<b2Shape>> box(PhysicsFixture* f, float hw, float hh)
    {
        EXPECT_TRUE(physics_fixture_make_box(f, hw, hh));
        auto s = std::make_unique<b2PolygonShape>();
        s->SetAsBox(hw, hh);
        // Filled by push_back because an initializer list can only copy, and a unique_ptr cannot
        // be copied.
        std::vector<std::unique_ptr<b2Shape>> out;
        out.push_back(std::move(s));
        return out;
    }
    static std::vector<std::unique_ptr<b2Shape>> circle(PhysicsFixture* f, float r)
    {
        EXPECT_TRUE(physics_fixture_make_circle(f, r));
        auto s = std::make_unique<b2CircleShape>();
        s->m_radius = r;
        std::vector<std::unique_ptr<b2Shape>> out;
        out.push_back(std::move(s));
        return out;
    }

    PhysicsBody* b(size_t k) { return scene.instances[k]->physics_body; }
};

bool path_step(Instance* i)
{
    // The hook can be called for other instances as well, so it moves just the one on the path.
    // The 2 pixels must match the step the test adds to raw_x.
    if (g_reference && g_reference->kinematic >= 0 && g_reference->scene.instances[size_t(g_reference->kinematic)].get() == i)
        i->x += 2.0f;
    return false;
}

// The fixture's place: its body's instance index and its order in the body's fixture list. The
// ground (body 0) is one chain made on both sides: a body against either segment of either side is
// one pair, the manifolds recorded in it in the order the engine reports them.
std::pair<int32_t, int32_t> place(const std::vector<b2Body*>& bodies, const b2Fixture* f)
{
    // Counts the fixtures ahead of this one in its body's list. The engine puts new fixtures at
    // the front, so the number agrees between the sides only if both create them in the same
    // order.
    int32_t n = 0;
    for (const b2Fixture* g = const_cast<b2Fixture*>(f)->GetBody()->GetFixtureList(); g && g != f; g = g->GetNext()) ++n;
    // Compares body pointers, so the caller has to pass the list of the world that f belongs to.
    // An unknown body gives -1, which keeps it apart from the real indices.
    for (size_t k = 0; k < bodies.size(); ++k)
        if (bodies[k] == f->GetBody()) return {int32_t(k), k == 0 ? 0 : n};
    return {-1, n};
}

// What the raw world's own listener records in a frame: the same events the wrapper records.
struct RawRecord {
    std::pair<int32_t, int32_t> a, b;
    int32_t points;
    b2WorldManifold manifold;
};
struct RawRecorder : b2ContactListener {
    std::vector<RawRecord> records;
    std::vector<b2Body*>* bodies = nullptr;
    void add(b2Contact* c)
    {
        RawRecord r;
        r.a = place(*bodies, c->GetFixtureA());
        r.b = place(*bodies, c->GetFixtureB());
        r.points = c->GetManifold()->pointCount;
        // Cleared first because the engine fills in only as many points as the manifold has, and
        // nothing at all for a sensor contact.
        r.manifold.normal.SetZero();
        for (b2Vec2& p : r.manifold.points) p.SetZero();
        c->GetWorldManifold(&r.manifold);
        records.push_back(r);
    }
    void BeginContact(b2Contact* c) override
    {
        // A sensor contact is never solved, so its beginning is the one chance to record it. Solid
        // contacts are left to PostSolve, which would otherwise be doubled here.
        if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) add(c);
    }
    void PostSolve(b2Contact* c, const b2ContactImpulse*) override { add(c); }
};
RawRecorder* g_recorder = nullptr;

void compare_contact(Instance* self, ScriptObject*, int32_t, int32_t)
{
    Reference& r = *g_reference;
    const PhysicsContactPair* pair = r.scene.world->current_pair;
    ASSERT_NE(pair, nullptr);
    std::vector<b2Body*> ours;
    // Built in instance order to match raw_bodies, so place() gives comparable indices for both
    // worlds. An instance without a body holds its position with a null.
    for (auto& i : r.scene.instances) ours.push_back(i->physics_body ? physics_body_engine(i->physics_body) : nullptr);
    const auto a = place(ours, pair->fixture_a), b = place(ours, pair->fixture_b);
    std::vector<const RawRecord*> raw;
    // Both members have to match in the same order: a contact with A and B swapped is not found,
    // since its normal would point the other way.
    for (const RawRecord& rec : g_recorder->records)
        if (rec.a == a && rec.b == b) raw.push_back(&rec);
    // Fatal, because the loop below indexes raw by the wrapper's count.
    ASSERT_EQ(int32_t(raw.size()), pair->manifold_count) << "manifolds of the pair this frame";
    // Turns a point within one manifold into the index across the whole pair. With manifolds of 2
    // and 1 points the indices are 0, 1 and then 2, the count is 3, and asking for 3 must fail.
    int32_t total = 0;
    for (int32_t m = 0; m < pair->manifold_count; ++m) {
        const PhysicsWorldManifold& w = pair->world_manifolds[m];
        const RawRecord& rec = *raw[size_t(m)];
        EXPECT_EQ(pair->manifolds[m].pointCount, rec.points);
        // Equality is exact, since both engines work in metres on the same inputs.
        EXPECT_EQ(w.normal_x, rec.manifold.normal.x);
        EXPECT_EQ(w.normal_y, rec.manifold.normal.y);
        for (int k = 0; k < rec.points; ++k) {
            EXPECT_EQ(w.points[k][0], rec.manifold.points[k].x);
            EXPECT_EQ(w.points[k][1], rec.manifold.points[k].y);
            float x = 0, y = 0, nx = 0, ny = 0;
            ASSERT_TRUE(physics_contact_point(r.scene.world, self, total + k, &x, &y));
            ASSERT_TRUE(physics_contact_normal(r.scene.world, self, total + k, &nx, &ny));
            // These come back in pixels, and the scaling may round, so a thousandth of a pixel is
            // allowed.
            EXPECT_NEAR(x, rec.manifold.points[k].x / kScale, 1e-3f);
            EXPECT_NEAR(y, rec.manifold.points[k].y / kScale, 1e-3f);
            EXPECT_EQ(nx, rec.manifold.normal.x);
        }
        total += rec.points;
    }
    EXPECT_EQ(physics_contact_count(r.scene.world, self), total);
    float x = 0, y = 0;
    EXPECT_FALSE(physics_contact_point(r.scene.world, self, total, &x, &y));
    // Lets the test prove that events really arrived; without it, a run with no events would pass
    // unnoticed.
    ++r.contacts_compared;
}

TEST(PhysicsReference, EveryShapeAndJointKindMovesAsTheRawEngineDoes)
{
    physics_errors_reset();
    for (int32_t rate : {60, 30, 40}) {
        Reference r;
        g_reference = &r;
        // Declared after r and so destroyed before it, which is why the raw world has to drop its
        // listener before the loop body ends.
        RawRecorder recorder;
        recorder.bodies = &r.raw_bodies;
        g_recorder = &recorder;
        r.raw.SetContactListener(&recorder);
        g_physics_world_hooks = PhysicsWorldHooks{};
        g_world_services = WorldServices{};
        // Mechanism test: the collision pairs, path step and events are fakes, to compare the stepping
        // with the reference model alone.
        g_physics_world_hooks.collision_pair_count = []() { return int32_t(1); };
        g_physics_world_hooks.collision_pair = [](int32_t, int32_t* a, int32_t* b) { *a = *b = 0; };
        g_physics_world_hooks.path_step = path_step;
        // Events are compared only at rate 60, where a frame is a single sub-step; rate 30 takes
        // two and rate 40 a whole one and a half.
        if (rate == 60)
            g_world_services.event_perform = [](Instance* self, ScriptObject* other, int32_t type, int32_t number) {
                compare_contact(self, other, type, number);
                return true;
            };
        using R = Reference;

        // 0: the ground, an open chain; 1: a static edge ramp; 2: a static sensor box.
        r.body(20, 30, 0, 0, 0, false, false, [](PhysicsFixture* f) {
            physics_fixture_make_chain(f, false);
            // A shallow valley: around the body at (20, 30) it runs from (2, 30) down to (20, 33)
            // and up to (38, 30), so fallen bodies gather near the middle.
            const b2Vec2 p[3] = {{-18, 0}, {0, 3}, {18, 0}};
            std::vector<std::unique_ptr<b2Shape>> out;
            for (const b2Vec2& v : p) EXPECT_TRUE(physics_fixture_add_point(f, v.x, v.y));
            // The engine's chain as given, then reversed (its other side), ends folded back.
            const b2Vec2 q[3] = {p[2], p[1], p[0]};
            for (const b2Vec2* side : {p, q}) {
                // A chain collides from one side only, chosen by the order of its vertices, so a
                // ground that is solid from both sides needs two of them.
                auto c = std::make_unique<b2ChainShape>();
                c->CreateChain(side, 3, side[1], side[1]);
                out.push_back(std::move(c));
            }
            return out;
        });
        r.body(28, 18, 0, 0, 0, false, false, [](PhysicsFixture* f) {
            EXPECT_TRUE(physics_fixture_make_edge(f, -4, -1, 4, 1));
            std::vector<std::unique_ptr<b2Shape>> out;
            auto e = std::make_unique<b2EdgeShape>();
            e->SetTwoSided(b2Vec2(-4, -1), b2Vec2(4, 1));
            out.push_back(std::move(e));
            return out;
        });
        // The sensor covers x 8 to 12 and y 23 to 25, below the circle that starts at (10, 10), so
        // that circle can fall into it without being stopped.
        r.body(10, 24, 0, 0, 0, false, true, [](PhysicsFixture* f) { return R::box(f, 2, 1); });
        // 3 circle, 4 box, 5 triangle, 6 an object without collision events, 7 kinematic on a path.
        r.body(10, 10, 0, 1, 0, false, false, [](PhysicsFixture* f) { return R::circle(f, 0.5f); });
        r.body(27, 12, 20, 1, 0, false, false, [](PhysicsFixture* f) { return R::box(f, 0.6f, 0.4f); });
        r.body(15, 5, 0, 2, 0, false, false, [](PhysicsFixture* f) {
            physics_fixture_make_polygon(f);
            const b2Vec2 p[3] = {{0, -0.8f}, {0.7f, 0.5f}, {-0.7f, 0.5f}};
            for (const b2Vec2& v : p) EXPECT_TRUE(physics_fixture_add_point(f, v.x, v.y));
            auto s = std::make_unique<b2PolygonShape>();
            s->Set(p, 3);
            std::vector<std::unique_ptr<b2Shape>> out;
            out.push_back(std::move(s));
            return out;
        });
        r.body(11, 22, 0, 1, 1, false, false, [](PhysicsFixture* f) { return R::box(f, 0.5f, 0.5f); });
        r.body(4, 26, 0, 0, 0, true, false, [](PhysicsFixture* f) { return R::box(f, 1.0f, 0.3f); });
        // 8..19: bodies for the joints.
        const float spots[12][2] = {{32, 8}, {34, 8}, {6, 12}, {8, 14}, {20, 10}, {23, 10},
                                    {36, 14}, {36, 16}, {14, 16}, {15.5f, 16}, {18, 20}, {33, 6}};
        // Entry k becomes body 8 + k, the number the joints below rely on. Circles are k = 1, 4, 7
        // and 10, hence bodies 9, 12, 15 and 18.
        for (int k = 0; k < 12; ++k)
            r.body(spots[k][0], spots[k][1], 0, 1, 0, false, false,
                   [k](PhysicsFixture* f) { return k % 3 == 1 ? R::circle(f, 0.4f) : R::box(f, 0.4f, 0.3f); });

        // Joints on both sides, in the same order, with the creators' conversions (pixels × scale).
        auto px = [](float metres) { return metres / kScale; };
        // The order of creation matters: the distance joint is entry 0, the revolute 1 and the
        // prismatic 2, and the gear picks its two by these indices.
        std::vector<b2Joint*> raw_joints;
        auto raw_make = [&](const b2JointDef& d) { raw_joints.push_back(r.raw.CreateJoint(&d)); };
        auto rb = [&](size_t k) { return r.raw_bodies[k]; };
        ASSERT_GT(physics_joint_distance(r.b(8), r.b(9), px(32), px(8), px(34), px(8), false), 0);
        {
            b2DistanceJointDef d;
            d.Initialize(rb(8), rb(9), b2Vec2(px(32) * kScale, px(8) * kScale), b2Vec2(px(34) * kScale, px(8) * kScale));
            // Equal limits turn the joint into a rigid rod of 2 m, the starting distance between
            // the anchors.
            d.minLength = d.maxLength = d.length;
            raw_make(d);
        }
        const int32_t revolute = physics_joint_revolute(r.b(0), r.b(10), px(6), px(12), -30, 45, true, 5, 1.5f, true, false);
        ASSERT_GT(revolute, 0);
        {
            b2RevoluteJointDef d;
            d.Initialize(rb(0), rb(10), b2Vec2(px(6) * kScale, px(12) * kScale));
            // The limits become radians without a change of sign, -30 to about -0.524 and 45 to
            // about 0.785, although body angles are negated.
            d.lowerAngle = -30 * DEGREES;
            d.upperAngle = 45 * DEGREES;
            d.enableLimit = true;
            d.maxMotorTorque = 5;
            d.motorSpeed = 1.5f;
            d.enableMotor = true;
            raw_make(d);
        }
        const int32_t prismatic =
            physics_joint_prismatic(r.b(0), r.b(11), px(8), px(14), 1, 0.5f, -20, 20, true, 3, -1, true, false);
        ASSERT_GT(prismatic, 0);
        {
            b2PrismaticJointDef d;
            d.Initialize(rb(0), rb(11), b2Vec2(px(8) * kScale, px(14) * kScale), b2Vec2(1, 0.5f));
            // Limits arrive in pixels, so 20 means 2 m of travel in either direction.
            d.lowerTranslation = -20 * kScale;
            d.upperTranslation = 20 * kScale;
            d.enableLimit = true;
            d.maxMotorForce = 3;
            d.motorSpeed = -1;
            d.enableMotor = true;
            raw_make(d);
        }
        ASSERT_GT(physics_joint_gear(r.b(10), r.b(11), physics_joint_find(revolute), physics_joint_find(prismatic), 2), 0);
        {
            b2GearJointDef d;
            d.bodyA = rb(10);
            d.bodyB = rb(11);
            // The gear ties the two joints made just before, so they have to exist already. Both
            // hang from the ground, and the gear couples their moving bodies 10 and 11.
            d.joint1 = raw_joints[1];
            d.joint2 = raw_joints[2];
            d.ratio = 2;
            raw_make(d);
        }
        ASSERT_GT(physics_joint_pulley(r.b(12), r.b(13), px(20), px(4), px(23), px(4), 0, 0, 0, 0, 1.5f, false), 0);
        {
            b2PulleyJointDef d;
            // The ground anchors sit 6 m above the two bodies. The pulley keeps lengthA + ratio *
            // lengthB constant, here 6 + 1.5 * 6 = 15 m.
            d.Initialize(rb(12), rb(13), b2Vec2(px(20) * kScale, px(4) * kScale), b2Vec2(px(23) * kScale, px(4) * kScale),
                         rb(12)->GetPosition(), rb(13)->GetPosition(), 1.5f);
            raw_make(d);
        }
        ASSERT_GT(physics_joint_wheel(r.b(14), r.b(15), px(36), px(16), 0, 1, true, 4, 2, 3, 0.4f, false), 0);
        {
            b2WheelJointDef d;
            d.Initialize(rb(14), rb(15), b2Vec2(px(36) * kScale, px(16) * kScale), b2Vec2(0, 1));
            d.enableMotor = true;
            d.maxMotorTorque = 4;
            d.motorSpeed = 2;
            // Turns 3 Hz and damping ratio 0.4 into spring constants using the masses of both
            // bodies, so their fixtures must be in place first.
            b2LinearStiffness(d.stiffness, d.damping, 3, 0.4f, rb(14), rb(15));
            raw_make(d);
        }
        ASSERT_GT(physics_joint_weld(r.b(16), r.b(17), px(14.75f), px(16), 10, 4, 0.5f, false), 0);
        {
            b2WeldJointDef d;
            d.Initialize(rb(16), rb(17), b2Vec2(px(14.75f) * kScale, px(16) * kScale));
            // Set after Initialize, which writes this field from the current angles. Here the sign
            // does flip: 10 degrees becomes about -0.175 radians.
            d.referenceAngle = 10 * -DEGREES;
            b2AngularStiffness(d.stiffness, d.damping, 4, 0.5f, rb(16), rb(17));
            raw_make(d);
        }
        ASSERT_GT(physics_joint_friction(r.b(0), r.b(18), px(18), px(20), 2, 1, false), 0);
        {
            b2FrictionJointDef d;
            d.Initialize(rb(0), rb(18), b2Vec2(px(18) * kScale, px(20) * kScale));
            // The circle weighs about 5 N (0.503 kg at gravity 10), so a friction force of at most
            // 2 slows its fall without holding it.
            d.maxForce = 2;
            d.maxTorque = 1;
            raw_make(d);
        }
        ASSERT_GT(physics_joint_rope(r.b(8), r.b(19), px(32), px(8), px(33), px(6), 30, false), 0);
        {
            b2DistanceJointDef d;
            d.bodyA = rb(8);
            d.bodyB = rb(19);
            d.localAnchorA = rb(8)->GetLocalPoint(b2Vec2(px(32) * kScale, px(8) * kScale));
            d.localAnchorB = rb(19)->GetLocalPoint(b2Vec2(px(33) * kScale, px(6) * kScale));
            // A rope is a distance joint with no lower limit. It starts slack: the anchors are
            // about 2.24 m apart and the upper limit is 3 m.
            d.minLength = 0;
            d.maxLength = d.length = 30 * kScale;
            raw_make(d);
        }
        for (b2Body* body : r.raw_bodies) body->SetAwake(true);

        for (int frame = 0; frame < 150; ++frame) {
            // Ten frames in the middle are paused, so stopping and resuming are both compared.
            const bool paused = frame >= 100 && frame < 110;
            r.scene.world->paused = paused;
            // The raw side steps first, so each collision event finds the frame's raw records.
            recorder.records.clear();
            // The raw side: the path pass (non-dynamic bodies to their instances), then the sub-steps.
            for (size_t k = 0; k < r.raw_bodies.size(); ++k) {
                // Outside the pause test below on purpose: the path goes on while physics is
                // paused.
                if (int32_t(k) == r.kinematic) r.raw_x[k] += 2.0f;
                b2Body* body = r.raw_bodies[k];
                // Static and kinematic bodies take their place from the instance, while dynamic
                // ones are left to the engine. The path thus moves its body 0.2 m a frame by
                // setting the transform, not by velocity.
                if (body->GetType() != b2_dynamicBody) {
                    body->SetTransform(b2Vec2(r.raw_x[k] * kScale, r.raw_y[k] * kScale), body->GetAngle());
                    body->SetAwake(true);
                }
            }
            if (!paused) {
                // Frame length in sub-steps of 1/60 s. Rate 40 gives 1.5, a full step and then one
                // of 1/120 s; rate 30 gives 2, two full steps.
                float n = 60.0f / float(rate);
                while (n > 0.0f) {
                    r.raw.Step(n > 1.0f ? 1.0f / 60.0f : n * (1.0f / 60.0f), 10, 10);
                    n -= 1.0f;
                }
                r.raw.ClearForces();
                for (size_t k = 0; k < r.raw_bodies.size(); ++k) {
                    // Written back only when the world has stepped, for all body types, so the
                    // next frame's path pass starts from the engine's own rounded position.
                    r.raw_x[k] = r.raw_bodies[k]->GetPosition().x * (1.0f / kScale);
                    r.raw_y[k] = r.raw_bodies[k]->GetPosition().y * (1.0f / kScale);
                }
            }
            // The wrapper fires its collision events inside this call, so the raw records of the
            // frame must already be complete.
            physics_world_step_frame(r.scene.world, r.scene.head(), rate, true);
            for (size_t k = 0; k < r.raw_bodies.size(); ++k) {
                const Instance* i = r.scene.instances[k].get();
                ASSERT_NEAR(i->x, r.raw_x[k], 1e-3) << "rate " << rate << " frame " << frame << " body " << k;
                ASSERT_NEAR(i->y, r.raw_y[k], 1e-3) << "rate " << rate << " frame " << frame << " body " << k;
                // Undoes both conversions, radians to degrees and the opposite turning direction.
                ASSERT_NEAR(i->angle, -r.raw_bodies[k]->GetAngle() * 180.0 / M_PI, 1e-4) << "rate " << rate << " body " << k;
            }
        }
        // At rate 60 the 140 unpaused frames last 2.33 s, a fall of about 27 m from y = 22, so it
        // ends near 490 pixels. The ground reaches no lower than 330, and the slower rates fall
        // further.
        EXPECT_GT(r.scene.instances[6]->y, 400.0f) << "the object without collision events fell through the ground";
        // All 150 frames count, the paused ones included: 40 + 300 = 340 pixels.
        EXPECT_NEAR(r.scene.instances[7]->x, 40.0f + 2.0f * 150, 1e-2) << "the kinematic body followed its path";
        if (rate == 60) {
            EXPECT_GT(r.contacts_compared, 20);
        }
        // Both globals point at locals of this pass and are cleared before those go away.
        g_reference = nullptr;
        g_recorder = nullptr;
        r.raw.SetContactListener(nullptr);
        g_physics_world_hooks = PhysicsWorldHooks{};
    }
    // Installs hooks again, since the loop leaves the physics table empty.
    hooks_install();
}

}  // namespace
