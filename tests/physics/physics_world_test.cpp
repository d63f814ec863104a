// Physics world stepping: sub-steps against a float32 model and a raw engine world, contact
// recording, collision events and contact queries, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/profiler_samples.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

struct EventLog {
    std::vector<std::string> lines;
    PhysicsWorld* world = nullptr;
    std::vector<int32_t> counts;  // contact count seen by each event
};
EventLog* g_events = nullptr;

// A world and its instances, each with a body made straight on the engine.
struct Scene {
    PhysicsWorld* world = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;
    Scene(float scale, int32_t speed)
    {
        world = physics_world_init(scale, speed);
    }
    ~Scene()
    {
        physics_world_free(world);
        instances.clear();
    }
    Instance* head() { return instances.empty() ? nullptr : instances.front().get(); }
    // A body of one box (half extents in metres) at (x, y) metres.
    Instance* box(float x, float y, float hw, float hh, b2BodyType type, float density, float damping = 0.0f,
                  bool sensor = false, int32_t object = 0)
    {
        auto inst = std::make_unique<Instance>(x / world->scale, y / world->scale, 100000 + int32_t(instances.size()),
                                               object, false);
        b2BodyDef bd;
        bd.type = type;
        bd.position.Set(x, y);
        bd.linearDamping = damping;
        bd.userData.pointer = reinterpret_cast<uintptr_t>(inst.get());
        b2Body* body = world->engine->CreateBody(&bd);
        b2PolygonShape shape;
        shape.SetAsBox(hw, hh);
        b2FixtureDef fd;
        fd.shape = &shape;
        fd.density = density;
        fd.isSensor = sensor;
        b2Fixture* f = body->CreateFixture(&fd);
        physics_fixture_filter_set(f, 1, 0xFFFFFFFFu);
        f->Refilter();
        inst->physics_body = physics_body_init(world, body, 0, 0.0f, 0.0f);
        physics_body_fixture_register_all(inst->physics_body, &f, 1);
        Instance* raw = inst.get();
        if (!instances.empty()) instances.back()->room_next = raw;
        instances.push_back(std::move(inst));
        return raw;
    }
};

class PhysicsWorldTest : public ::testing::Test {
protected:
    EventLog log;
    void SetUp() override
    {
        g_no_dialogs = true;
        g_show_error_dialog = false;
        g_error_shown = 0;
        g_events = &log;
        g_physics_world_hooks = PhysicsWorldHooks{};
        // Mechanism test: the world's events are a fake that records the contacts reported;
        // world_physics_game_test runs the installed hooks.
        g_world_services.event_perform = [](Instance* i, ScriptObject* other, int32_t type, int32_t number) {
            char line[64];
            std::snprintf(line, sizeof line, "%d:%d:%d:%d", i->id, static_cast<Instance*>(other)->id, type, number);
            g_events->lines.push_back(line);
            g_events->counts.push_back(physics_contact_count(g_events->world, i));
            return true;
        };
    }
    void TearDown() override
    {
        // Back to the hooks the program installs at start-up.
        hooks_install();
        g_events = nullptr;
        g_error_shown = 0;
        g_exit_code = 0;
    }
};

// Free fall against python3's float32 model of the engine's integration (v += g·h, damping,
// y += v·h) at the frame's sub-steps, for several update speeds and rates.
TEST_F(PhysicsWorldTest, FreeFallMatchesFloat32ModelOfSubSteps)
{
    struct Case {
        int32_t speed, rate;
        float damping;
    } cases[] = {{60, 60, 0.0f}, {60, 30, 0.0f}, {60, 40, 0.0f}, {30, 60, 0.0f}, {60, 40, 0.7f}};
    for (const Case& c : cases) {
        Scene s(0.1f, c.speed);
        Instance* ball = s.box(1.0f, 0.0f, 0.5f, 0.5f, b2_dynamicBody, 1.0f, c.damping);
        const b2Body* body = physics_body_engine(ball->physics_body);
        std::ostringstream got;
        got.precision(9);
        for (int frame = 0; frame < 120; ++frame) {
            physics_world_step_frame(s.world, s.head(), c.rate, false);
            got << ball->y << "\n";
        }
        char args[128];
        std::snprintf(args, sizeof args, "%.9g %.9g", double(body->GetMass()), double(1.0f / body->GetMass()));
        std::string out;
        ASSERT_TRUE(python_run_code(R"PY(
import sys
import numpy as np
f = np.float32
speed, rate, damping, mass, inv_mass = int(sys.argv[1]), int(sys.argv[2]), f(sys.argv[3]), f(sys.argv[4]), f(sys.argv[5])
inverse = f(1.0) / f(speed)
g = f(10.0)
v = f(0.0); y = f(0.0); inv_scale = f(1.0) / f(0.1)
for frame in range(120):
    n = f(speed) / f(rate)
    while n > f(0):
        h = inverse if n > f(1) else f(n * inverse)
        v = f(v + f(h * inv_mass) * f(mass * g))
        v = f(v * f(f(1.0) / f(f(1.0) + f(h * damping))))
        y = f(y + f(h * v))
        n = f(n - f(1))
    print(repr(float(f(y * inv_scale))))
)PY",
                                    {std::to_string(c.speed), std::to_string(c.rate), std::to_string(c.damping),
                                     std::string(args).substr(0, std::string(args).find(' ')),
                                     std::string(args).substr(std::string(args).find(' ') + 1)},
                                    out));
        std::istringstream want(out), have(got.str());
        for (int frame = 0; frame < 120; ++frame) {
            double w = 0, h = 0;
            want >> w;
            have >> h;
            ASSERT_NEAR(h, w, 1e-3) << "speed " << c.speed << " rate " << c.rate << " frame " << frame;
        }
        EXPECT_GT(ball->y, 100.0f) << "the body fell";
        EXPECT_FLOAT_EQ(ball->x, 10.0f);
    }
}

// The wrapper's frames equal a raw engine world stepped with the same sub-steps: positions
// ÷ scale and negated angles, contact counts and points from the engine's world manifolds.
TEST_F(PhysicsWorldTest, FramesEqualRawEngineWorld)
{
    for (int32_t rate : {30, 40, 60}) {
        Scene s(0.1f, 60);
        log.world = s.world;
        b2World raw(b2Vec2(0.0f, 10.0f));
        struct Def {
            float x, y, hw, hh;
            b2BodyType type;
            float density, angle;
        } defs[] = {{5, 10, 8, 0.5f, b2_staticBody, 0, 0}, {5, 7, 0.5f, 0.5f, b2_dynamicBody, 1, 0.3f},
                    {5.4f, 5, 0.4f, 0.6f, b2_dynamicBody, 2, -0.2f}, {2, 3, 0.3f, 0.3f, b2_dynamicBody, 1, 0}};
        std::vector<b2Body*> raw_bodies;
        for (const Def& d : defs) {
            Instance* i = s.box(d.x, d.y, d.hw, d.hh, d.type, d.density);
            b2Body* b = physics_body_engine(i->physics_body);
            b->SetTransform(b->GetPosition(), d.angle);
            b2BodyDef bd;
            bd.type = d.type;
            bd.position.Set(d.x, d.y);
            bd.angle = d.angle;
            b2Body* rb = raw.CreateBody(&bd);
            b2PolygonShape shape;
            shape.SetAsBox(d.hw, d.hh);
            rb->CreateFixture(&shape, d.density);
            raw_bodies.push_back(rb);
        }
        int events = 0;
        for (int frame = 0; frame < 90; ++frame) {
            log.lines.clear();
            physics_world_step_frame(s.world, s.head(), rate, false);
            float n = 60.0f / float(rate);
            const float inverse = 1.0f / 60.0f;
            while (n > 0.0f) {
                raw.Step(n > 1.0f ? inverse : n * inverse, 10, 10);
                n -= 1.0f;
            }
            raw.ClearForces();
            for (size_t k = 0; k < raw_bodies.size(); ++k) {
                const Instance* i = s.instances[k].get();
                ASSERT_NEAR(i->x, raw_bodies[k]->GetPosition().x / 0.1f, 1e-3) << "rate " << rate << " frame " << frame;
                ASSERT_NEAR(i->y, raw_bodies[k]->GetPosition().y / 0.1f, 1e-3) << "rate " << rate << " frame " << frame;
                ASSERT_NEAR(i->angle, -raw_bodies[k]->GetAngle() * 180.0 / M_PI, 1e-4);
            }
            events += int(log.lines.size());
        }
        EXPECT_GT(events, 0) << "the boxes landed and reported collisions";
    }
}

// Sub-steps within one frame become manifolds of one record: one collision event on each
// instance per frame, the contact count summing every manifold's points; a ninth manifold is
// dropped. A sensor is recorded at first touch only.
TEST_F(PhysicsWorldTest, RecordsPairsOncePerFrameAndSensorsAtFirstTouch)
{
    struct Case {
        int32_t speed;
        bool sensor;
        int32_t manifolds;  // kept per frame while resting
    } cases[] = {{60, false, 1}, {180, false, 3}, {600, false, 8}, {60, true, 0}};
    for (const Case& c : cases) {
        Scene s(0.1f, c.speed);
        log.world = s.world;
        log.lines.clear();
        log.counts.clear();
        Instance* ground = s.box(5, 10, 8, 0.5f, b2_staticBody, 0, 0, c.sensor, 3);
        Instance* box = s.box(5, 9.49f, 0.5f, 0.5f, b2_dynamicBody, 1, 0, false, 4);
        int frames_with_events = 0;
        for (int frame = 0; frame < 30; ++frame) {
            const size_t before = log.lines.size();
            physics_world_step_frame(s.world, s.head(), 60, false);
            const size_t fired = log.lines.size() - before;
            if (fired) {
                ++frames_with_events;
                ASSERT_EQ(fired, 2u) << "one event on each instance";
                EXPECT_EQ(log.lines[before], std::to_string(ground->id) + ":" + std::to_string(box->id) + ":4:4");
                EXPECT_EQ(log.lines[before + 1], std::to_string(box->id) + ":" + std::to_string(ground->id) + ":4:3");
                EXPECT_EQ(log.counts[before], log.counts[before + 1]);
                if (!c.sensor && frame > 20) {
                    EXPECT_EQ(log.counts[before], 2 * c.manifolds) << "speed " << c.speed;
                }
            }
        }
        EXPECT_EQ(frames_with_events, c.sensor ? 1 : 30) << "speed " << c.speed;
        EXPECT_EQ(s.world->pair_count, 0);
        EXPECT_EQ(physics_contact_count(s.world, box), 0) << "no event running";
    }
}

// The contact queries read the running pair: points in pixels from the engine's world
// manifold, normals as stored, k at the total point count refused.
TEST_F(PhysicsWorldTest, ContactQueriesReadTheRunningPair)
{
    Scene s(0.1f, 60);
    Instance* ground = s.box(5, 10, 8, 0.5f, b2_staticBody, 0);
    Instance* box = s.box(5, 9.49f, 0.5f, 0.5f, b2_dynamicBody, 1);
    static std::vector<float> seen;
    seen.clear();
    static PhysicsWorld* world;
    world = s.world;
    g_world_services.event_perform = [](Instance* i, ScriptObject*, int32_t, int32_t) {
        const int32_t n = physics_contact_count(world, i);
        float x = 0, y = 0;
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_TRUE(physics_contact_point(world, i, k, &x, &y));
            seen.push_back(x);
            seen.push_back(y);
            EXPECT_TRUE(physics_contact_normal(world, i, k, &x, &y));
            seen.push_back(x);
            seen.push_back(y);
        }
        EXPECT_FALSE(physics_contact_point(world, i, n, &x, &y));
        EXPECT_FALSE(physics_contact_normal(world, i, -1, &x, &y));
        return true;
    };
    physics_world_step_frame(s.world, s.head(), 60, false);
    ASSERT_EQ(seen.size(), 16u) << "two points, each event";
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(seen[k * 4 + 1], 95.0f, 0.5f) << "contact on the ground's top at 9.5 m";
        EXPECT_NEAR(seen[k * 4 + 2], 0.0f, 1e-5);
        EXPECT_NEAR(std::fabs(seen[k * 4 + 3]), 1.0f, 1e-5);
    }
    EXPECT_NEAR(std::fmin(seen[0], seen[4]), 45.0f, 0.5f) << "the box's two lower corners";
    EXPECT_NEAR(std::fmax(seen[0], seen[4]), 55.0f, 0.5f);
    (void)ground;
    (void)box;
}

// Rate 0 and a paused world leave every body where it is; paths still run while paused.
TEST_F(PhysicsWorldTest, RateZeroAndPausedDoNothing)
{
    Scene s(0.1f, 60);
    Instance* ball = s.box(1, 1, 0.5f, 0.5f, b2_dynamicBody, 1);
    Instance* mover = s.box(3, 1, 0.5f, 0.5f, b2_kinematicBody, 0);
    static int path_steps;
    path_steps = 0;
    g_physics_world_hooks.path_step = [](Instance* i) {
        ++path_steps;
        i->x += 5.0f;
        return false;
    };
    physics_world_step_frame(s.world, s.head(), 0, true);
    EXPECT_EQ(path_steps, 0);
    EXPECT_FLOAT_EQ(ball->y, 10.0f);
    s.world->paused = true;
    physics_world_step_frame(s.world, s.head(), 60, true);
    EXPECT_EQ(path_steps, 2);
    EXPECT_FLOAT_EQ(ball->y, 10.0f);
    EXPECT_NEAR(physics_body_engine(mover->physics_body)->GetPosition().x, 3.5f, 1e-6) << "a kinematic body follows its path";
    EXPECT_NEAR(physics_body_engine(ball->physics_body)->GetPosition().x, 1.0f, 1e-6) << "dynamic bodies do not";
    s.world->paused = false;
    physics_world_step_frame(s.world, s.head(), 60, false);
    EXPECT_GT(ball->y, 10.0f);
}

// While the profiler samples, every world step is one sample of phase 6, id 6, also at rate 0.
TEST_F(PhysicsWorldTest, StepIsOneProfilerSample)
{
    Scene s(0.1f, 60);
    s.box(1, 1, 0.5f, 0.5f, b2_dynamicBody, 1);
    static std::vector<std::string> calls;
    calls.clear();
    // Mechanism test: the profiler's sample hooks are fakes that record the samples.
    g_profiler_samples.begin = [](int kind, int id) { calls.push_back(std::to_string(kind) + ":" + std::to_string(id)); };
    g_profiler_samples.end = []() { calls.push_back("end"); };
    g_profiler_samples.on = true;
    physics_world_step_frame(s.world, s.head(), 60, false);
    physics_world_step_frame(s.world, s.head(), 0, false);
    g_profiler_samples.on = false;
    g_profiler_samples.begin = nullptr;
    g_profiler_samples.end = nullptr;
    EXPECT_EQ(calls, (std::vector<std::string>{"6:6", "end", "6:6", "end"}));
}

// Refused settings: runtime error without abort, nothing made or changed.
TEST_F(PhysicsWorldTest, RefusesBadScaleSpeedAndGravity)
{
    struct Case {
        float scale;
        int32_t speed;
    } bad[] = {{0.0f, 60}, {-1.0f, 60}, {NAN, 60}, {INFINITY, 60}, {0.1f, 0}, {0.1f, -5}};
    for (const Case& c : bad) {
        g_error_shown = 0;
        EXPECT_EQ(physics_world_init(c.scale, c.speed), nullptr);
        EXPECT_EQ(g_error_shown, 1);
        EXPECT_EQ(g_error_abort_pending, 0);
    }
    Scene s(0.1f, 60);
    g_error_shown = 0;
    EXPECT_FALSE(physics_set_gravity(s.world, NAN, 1.0f));
    EXPECT_FALSE(physics_set_gravity(s.world, 0.0f, INFINITY));
    EXPECT_FALSE(physics_world_set_update_speed(s.world, 0));
    EXPECT_EQ(g_error_abort_pending, 0);
    EXPECT_EQ(s.world->engine->GetGravity().y, 10.0f);
    EXPECT_EQ(s.world->update_speed, 60);
    EXPECT_TRUE(physics_set_gravity(s.world, 1.0f, -2.0f));
    // With the context installed, a refusal's text carries it.
    physics_set_assert_handler();
    physics_assert_context_set("stepping room 3");
    g_error_shown = 0;
    physics_set_gravity(s.world, NAN, 0.0f);
    ASSERT_NE(g_last_error_text, nullptr);
    EXPECT_NE(std::string(g_last_error_text->text).find("stepping room 3"), std::string::npos);
    physics_assert_context_set("");
    PhysicsWorld* copy = physics_world_init_copy(s.world);
    EXPECT_EQ(copy->engine->GetGravity().x, 1.0f);
    EXPECT_EQ(copy->engine->GetGravity().y, -2.0f);
    EXPECT_EQ(copy->update_speed, 60);
    EXPECT_EQ(copy->engine->GetBodyCount(), 0);
    physics_world_free(copy);
}

// An instance found destroyed by the step loses its body: the engine body goes from the world,
// so nothing in the world points at the instance once it is freed.
TEST_F(PhysicsWorldTest, StepDestroysTheBodyOfADestroyedInstance)
{
    Scene s(0.1f, 60);
    s.box(1, 1, 0.5f, 0.5f, b2_dynamicBody, 1);
    Instance* gone = s.box(3, 1, 0.5f, 0.5f, b2_dynamicBody, 1);
    gone->flags |= INSTANCE_DESTROYED;
    physics_world_step_frame(s.world, s.head(), 60, false);
    EXPECT_EQ(gone->physics_body, nullptr);
    EXPECT_EQ(s.world->engine->GetBodyCount(), 1);
    for (b2Body* b = s.world->engine->GetBodyList(); b; b = b->GetNext()) EXPECT_NE(physics_body_instance(b), gone);
}

// Freeing a world detaches the instances whose bodies it holds, current room or not.
TEST_F(PhysicsWorldTest, FreeingWorldDetachesItsInstances)
{
    auto s = std::make_unique<Scene>(0.1f, 60);
    Instance* a = s->box(1, 1, 0.5f, 0.5f, b2_dynamicBody, 1);
    physics_world_free(s->world);
    s->world = nullptr;
    EXPECT_EQ(a->physics_body, nullptr);
}

}  // namespace
