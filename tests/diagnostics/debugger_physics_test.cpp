// tests/diagnostics/debugger_physics_test.cpp: the instance record's physics block, read from a body made
// through the physics layer and checked against the engine's own figures (pixels through the
// world's scale, degrees, per-step velocities through the update speed); zeros without a body.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/room.h"
#include "io/buffer.h"
#include "diagnostics/debugger_data.h"
#include "runtime/world_services.h"
#include "tests/physics/physics_support.h"
#include "world/hooks/hook_install.h"

namespace {

Room* g_test_room = nullptr;

struct Block {
    uint32_t words[18];
    uint32_t u(int k) const { return words[k]; }
    float f(int k) const
    {
        float v;
        std::memcpy(&v, &words[k], 4);
        return v;
    }
};

Block block_of(Instance* instance)
{
    Buffer reply;
    debugger_physics_block_write(&reply, instance);
    Block b{};
    EXPECT_EQ(reply.position, 72);
    if (reply.position == 72) std::memcpy(b.words, reply.data, 72);
    return b;
}

TEST(DebuggerPhysicsBlock, BodyFiguresAndZerosWithoutABody)
{
    hooks_install();
    Room room;
    g_test_room = &room;
    // Mechanism test: the current room is the fixture's own room with its physics world, running at
    // 30 frames a second (its speed, or the frame timer's rate with the newer systems).
    room.speed = 30;
    g_world_services.current_room = []() { return g_test_room; };
    g_world_services.frame_rate = []() { return 30.0; };
    {
        PhysicsScene scene(0.1f, 30);
        room.physics_world = scene.world;
        Instance* bare = scene.instance(5, 5);
        for (uint32_t w : block_of(bare).words) EXPECT_EQ(w, 0u);
        for (uint32_t w : block_of(nullptr).words) EXPECT_EQ(w, 0u);

        Instance* box = scene.box(100, 50, 8, 4, 2.0f);
        b2Body* b = physics_body_engine(box->physics_body);
        b->SetLinearVelocity(b2Vec2(3.0f, -1.5f));
        b->SetAngularVelocity(float(M_PI / 2));
        b->SetTransform(b2Vec2(12.0f, 7.0f), float(M_PI / 6));
        b->SetBullet(true);
        const Block k = block_of(box);
        const float scale = scene.world->scale;
        EXPECT_EQ(k.u(0), 1u) << "active";
        EXPECT_EQ(k.u(1), 0u) << "fixed rotation";
        EXPECT_NEAR(k.f(2), 90.0f, 1e-3) << "angular velocity in degrees";
        EXPECT_NEAR(k.f(3), 3.0f / scale, 1e-3);
        EXPECT_NEAR(k.f(4), -1.5f / scale, 1e-3);
        EXPECT_NEAR(k.f(5), 3.0f / scale / 30.0f, 1e-4) << "per step";
        EXPECT_NEAR(k.f(6), -1.5f / scale / 30.0f, 1e-4);
        EXPECT_NEAR(k.f(7), 120.0f, 1e-3);
        EXPECT_NEAR(k.f(8), 70.0f, 1e-3);
        EXPECT_NEAR(k.f(9), 30.0f, 1e-3) << "angle in degrees";
        EXPECT_EQ(k.u(10), 1u) << "bullet";
        EXPECT_NEAR(k.f(11), b->GetWorldCenter().x / scale, 1e-3);
        EXPECT_NEAR(k.f(12), b->GetWorldCenter().y / scale, 1e-3);
        EXPECT_EQ(k.u(13), b->GetType() == b2_dynamicBody ? 1u : 0u);
        EXPECT_EQ(k.u(14), b->GetType() == b2_kinematicBody ? 1u : 0u);
        EXPECT_NEAR(k.f(15), b->GetInertia(), 1e-5);
        EXPECT_NEAR(k.f(16), b->GetMass(), 1e-5);
        EXPECT_GT(k.f(16), 0.0f);
        EXPECT_EQ(k.u(17), b->IsAwake() ? 0u : 1u) << "sleeping";
        room.physics_world = nullptr;
    }
    hooks_install();
    g_test_room = nullptr;
}

// The instance block's bounding box is refreshed first when the instance marks it stale (here
// without a sprite: the box shrinks to the position).
TEST(DebuggerInstanceBlock, AStaleBoxIsRefreshedFirst)
{
    hooks_install();
    Instance in(12.7f, 30.2f, 100001, 0, false);
    in.bbox_top = in.bbox_bottom = in.bbox_left = in.bbox_right = -999;
    in.flags |= INSTANCE_BBOX_STALE;
    Buffer reply;
    debugger_instance_write(&reply, &in);
    ASSERT_GE(reply.position, 208);
    int32_t box[4];  // top, bottom, left, right
    std::memcpy(box, reply.data + 192, 16);
    EXPECT_EQ(box[0], 30);
    EXPECT_EQ(box[1], 30);
    EXPECT_EQ(box[2], 12);
    EXPECT_EQ(box[3], 12);
    EXPECT_EQ(in.flags & INSTANCE_BBOX_STALE, 0u);
}

}  // namespace
