// Physics debug drawing through the batch-capture hook: the world's solid polygons are the
// fixtures' vertices placed by their bodies and divided by the scale; unknown flags draw nothing
// and the engine's flags are 0 afterwards.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/builtin_shaders.h"
#include "gfx/shapes.h"
#include "physics/physics_debug_draw.h"
#include "physics/physics_joint.h"
#include "physics/physics_particles.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/physics/physics_support.h"
#include "tests/support/python_run.h"

namespace {

std::vector<float> g_points;  // x, y of every captured vertex

class PhysicsDebugDrawTest : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        physics_errors_reset();
        g_points.clear();
        g_batch_capture_test_seam = [](int, const Texture*, int format, const void* vertices, int count) {
            for (int i = 0; i < count; ++i) {
                if (format == VERTEX_FORMAT_TEXTURED) {
                    const auto& v = static_cast<const VertexTextured*>(vertices)[i];
                    g_points.push_back(v.x);
                    g_points.push_back(v.y);
                } else {
                    const auto& v = static_cast<const VertexColour*>(vertices)[i];
                    g_points.push_back(v.x);
                    g_points.push_back(v.y);
                }
            }
        };
    }
    void TearDown() override
    {
        g_batch_capture_test_seam = nullptr;
        GfxFixture::TearDown();
    }
};

TEST_F(PhysicsDebugDrawTest, ShapesAtTheirBodiesInPixels)
{
    PhysicsScene s(0.1f, 60);
    Instance* i = s.box(30, 20, 8, 4, 1.0f);
    b2Body* b = physics_body_engine(i->physics_body);
    b->SetTransform(b2Vec2(3.0f, 2.0f), 0.5f);
    for (uint32_t flags : {0u, 16u, 32u}) {
        physics_world_debug_draw(s.world, flags);
        gfx_batch_flush();
        EXPECT_TRUE(g_points.empty()) << flags;
    }
    physics_world_debug_draw(s.world, 1);
    gfx_batch_flush();
    EXPECT_EQ(s.world->debug_draw->GetFlags(), 0u);
    // The shape layer's pixel offset applies. Two triangles (0,1,2) and (0,2,3) of the box's corners, rotated by 0.5 and moved to (3, 2).
    const double hx = 0.8, hy = 0.4, c = std::cos(0.5), sn = std::sin(0.5);
    const double corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(g_points.size(), 12u);
    for (int k = 0; k < 6; ++k) {
        const double* p = corners[order[k]];
        EXPECT_NEAR(g_points[size_t(k) * 2], (c * p[0] - sn * p[1] + 3.0) / 0.1 + g_shape_offset.x, 1e-3) << k;
        EXPECT_NEAR(g_points[size_t(k) * 2 + 1], (sn * p[0] + c * p[1] + 2.0) / 0.1 + g_shape_offset.y, 1e-3) << k;
    }
    // Own-body drawing: the outline's lines start at the same corners.
    g_points.clear();
    physics_body_debug_draw(i->physics_body, 10.0f);
    gfx_batch_flush();
    EXPECT_FALSE(g_points.empty());
}

// Own-body drawing of joints: a distance joint is one line between its anchors; a rope, an engine
// distance joint underneath, draws nothing.
TEST_F(PhysicsDebugDrawTest, OwnBodyDrawsDistanceJointsButNotRopes)
{
    PhysicsScene s(0.1f, 60);
    Instance* a = s.circle(30, 20, 2, 1.0f);
    Instance* b = s.circle(90, 20, 2, 1.0f);
    Instance* c = s.circle(30, 80, 2, 1.0f);
    const auto lines_of = [&](Instance* i) {
        g_points.clear();
        physics_body_debug_draw(i->physics_body, 10.0f);
        gfx_batch_flush();
        return g_points;
    };
    const std::vector<float> circle_only = lines_of(c);
    ASSERT_GE(physics_joint_rope(a->physics_body, c->physics_body, 30, 20, 30, 80, 70, false), 1);
    EXPECT_EQ(lines_of(c).size(), circle_only.size()) << "a rope draws nothing";
    ASSERT_GE(physics_joint_distance(b->physics_body, c->physics_body, 90, 20, 30, 80, false), 1);
    EXPECT_GT(lines_of(c).size(), circle_only.size()) << "a distance joint draws its line";
}

// A chain is drawn as its segments, each once, though the player keeps it on both of its sides;
// after the drawing the chain is whole again for the engine.
TEST_F(PhysicsDebugDrawTest, AChainDrawsEachSegmentOnce)
{
    PhysicsScene s(0.1f, 60);
    draw_line(0, 0, 10, 0);
    gfx_batch_flush();
    const size_t one_line = g_points.size();
    ASSERT_GT(one_line, 0u);
    g_points.clear();
    Instance* i = s.instance(0, 0);
    PhysicsFixture* f = physics_fixture_create();
    physics_fixture_make_chain(f, true);
    for (const b2Vec2& v : {b2Vec2(1, 1), b2Vec2(5, 1), b2Vec2(3, 4)}) ASSERT_TRUE(physics_fixture_add_point(f, v.x, v.y));
    ASSERT_EQ(physics_bind_fixture(s.world, f, i, 0, 0), 0);
    physics_fixture_delete(f->id);
    physics_world_debug_draw(s.world, 1);
    gfx_batch_flush();
    EXPECT_EQ(g_points.size(), 3 * one_line) << "three segments";
    for (const b2Fixture* g = physics_body_engine(i->physics_body)->GetFixtureList(); g; g = g->GetNext())
        EXPECT_EQ(static_cast<const b2ChainShape*>(g->GetShape())->m_count, 4) << "a loop of 3 keeps 4 vertices";
}

// Particles are drawn with the shapes: an outline of the particle radius around each.
TEST_F(PhysicsDebugDrawTest, ParticlesAreOutlinesOfTheirRadius)
{
    PhysicsScene s(0.1f, 60);
    s.world->particles->radius = 0.5f;
    particle_create(*s.world->particles, 0, b2Vec2(5.0f, 5.0f), b2Vec2(0, 0), {255, 0, 0, 255}, 0);
    particle_create(*s.world->particles, 0, b2Vec2(20.0f, 5.0f), b2Vec2(0, 0), {0, 0, 255, 255}, 0);
    physics_world_debug_draw(s.world, 2);
    gfx_batch_flush();
    EXPECT_TRUE(g_points.empty());
    physics_world_debug_draw(s.world, 1);
    gfx_batch_flush();
    ASSERT_FALSE(g_points.empty());
    int near_first = 0, near_second = 0;
    for (size_t k = 0; k < g_points.size(); k += 2) {
        const double x = g_points[k] - g_shape_offset.x, y = g_points[k + 1] - g_shape_offset.y;
        const double d1 = std::hypot(x - 50.0, y - 50.0), d2 = std::hypot(x - 200.0, y - 50.0);
        EXPECT_LT(std::min(d1, d2), 5.5) << x << "," << y;
        (d1 < d2 ? near_first : near_second) += 1;
    }
    EXPECT_GT(near_first, 4);
    EXPECT_EQ(near_first, near_second);
}

// Several turned boxes and a turned triangle: the world's solid polygons are numpy's transforms
// of each fixture's vertices ÷ scale, fanned from vertex 0, in the engine's body order.
TEST_F(PhysicsDebugDrawTest, PolygonsAreNumpyTransformsOfTheirVertices)
{
    PhysicsScene s(0.05f, 60);
    const float boxes[][5] = {{30, 20, 8, 4, 0.5f}, {120, 60, 3, 12, -1.2f}, {200, 150, 20, 5, 2.9f}};
    for (const auto& b : boxes) {
        Instance* i = s.box(b[0], b[1], b[2], b[3], 1.0f);
        b2Body* body = physics_body_engine(i->physics_body);
        body->SetTransform(body->GetPosition(), b[4]);
    }
    Instance* t = s.instance(80, 140);
    PhysicsFixture* f = physics_fixture_create();
    physics_fixture_make_polygon(f);
    for (const b2Vec2& v : {b2Vec2(0, -0.8f), b2Vec2(0.9f, 0.6f), b2Vec2(-0.7f, 0.4f)}) ASSERT_TRUE(physics_fixture_add_point(f, v.x, v.y));
    f->density = 1;
    ASSERT_GE(physics_bind_fixture(s.world, f, t, 0, 0), 0);
    physics_fixture_delete(f->id);
    physics_body_engine(t->physics_body)->SetTransform(physics_body_engine(t->physics_body)->GetPosition(), 0.7f);

    physics_world_debug_draw(s.world, 1);
    gfx_batch_flush();
    EXPECT_EQ(s.world->debug_draw->GetFlags(), 0u);
    std::ostringstream shapes, got;
    shapes.precision(9);
    got.precision(9);
    for (b2Body* b = s.world->engine->GetBodyList(); b; b = b->GetNext())
        for (b2Fixture* fx = b->GetFixtureList(); fx; fx = fx->GetNext()) {
            const auto* p = static_cast<const b2PolygonShape*>(fx->GetShape());
            shapes << b->GetPosition().x << ' ' << b->GetPosition().y << ' ' << b->GetAngle();
            for (int k = 0; k < p->m_count; ++k) shapes << ' ' << p->m_vertices[k].x << ' ' << p->m_vertices[k].y;
            shapes << '\n';
        }
    for (float v : g_points) got << v << ' ';
    std::string out;
    EXPECT_TRUE(python_run_code(R"(
import sys, numpy as np
scale, ox, oy = 0.05, float(sys.argv[3]), float(sys.argv[4])
want = []
for line in sys.argv[1].strip().split('\n'):
    v = [float(t) for t in line.split()]
    px, py, a = v[:3]; pts = np.array(v[3:]).reshape(-1, 2)
    R = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
    w = (pts @ R.T + [px, py]) / scale + [ox, oy]
    for i in range(1, len(w) - 1): want += [w[0], w[i], w[i + 1]]
want = np.array(want).reshape(-1, 2)
got = np.array([float(t) for t in sys.argv[2].split()]).reshape(-1, 2)
err = np.abs(want - got).max() if want.shape == got.shape else float('inf')
print(want.shape, got.shape, err); sys.exit(0 if err < 1e-3 else 1)
)",
                                {shapes.str(), got.str(), std::to_string(g_shape_offset.x), std::to_string(g_shape_offset.y)}, out))
        << out;
}

}  // namespace
