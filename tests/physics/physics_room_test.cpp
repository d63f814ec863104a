// Rooms own their physics worlds: a copy gets an empty world with the same settings, and freeing
// any room's world (not only the current room's) detaches the bodies of its instances.
#include <gtest/gtest.h>

#include "data/room.h"
#include "data/room_store.h"
#include "physics/physics_joint.h"
#include "physics/physics_step.h"
#include "tests/physics/physics_support.h"
#include "world/hooks/hook_install.h"

namespace {

class PhysicsRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        physics_errors_reset();
        hooks_install();  // rooms reach their physics worlds through the hooks the player installs
    }
    void TearDown() override
    {
        physics_errors_reset();
    }
};

TEST_F(PhysicsRoomTest, CopiesAndFreesWorldsWithTheirRooms)
{
    Room source;
    source.physics_world = physics_world_create_for_room(0.05f, 30, 0.0f, 20.0f);
    ASSERT_NE(source.physics_world, nullptr);
    // An instance of this (not current) room, with a body and a joint.
    Instance a(100, 100, 300001, 0, false), b(200, 100, 300002, 0, false);
    for (Instance* i : {&a, &b}) {
        PhysicsFixture* f = physics_fixture_create();
        physics_fixture_make_circle(f, 0.5f);
        f->density = 1.0f;
        physics_bind_fixture(source.physics_world, f, i, 0, 0);
        physics_fixture_delete(f->id);
    }
    const int32_t joint = physics_joint_distance(a.physics_body, b.physics_body, 100, 100, 200, 100, false);
    ASSERT_GT(joint, 0);

    Room copy;
    room_copy(&copy, &source, true, false);
    ASSERT_NE(copy.physics_world, nullptr);
    EXPECT_NE(copy.physics_world, source.physics_world);
    EXPECT_EQ(copy.physics_world->scale, 0.05f);
    EXPECT_EQ(copy.physics_world->update_speed, 30);
    EXPECT_EQ(copy.physics_world->engine->GetGravity().y, 20.0f);
    EXPECT_EQ(copy.physics_world->engine->GetBodyCount(), 0);

    room_reset(&source);
    EXPECT_EQ(source.physics_world, nullptr);
    EXPECT_EQ(a.physics_body, nullptr) << "detached though its room was not the current one";
    EXPECT_EQ(b.physics_body, nullptr);
    EXPECT_EQ(physics_joint_find(joint), nullptr);
    room_reset(&copy);
    EXPECT_EQ(copy.physics_world, nullptr);
    // Stepping a room without a world leaves the game step to move instances itself.
    EXPECT_FALSE(physics_world_step(&copy, 60, false));
}

}  // namespace
