// tests/world/room_cameras_test.cpp: the cameras of room views in a written game: made while the rooms are
// read, copied into room-owned cameras on entry, found as view cameras, freed on leaving, and the camera
// hooks the world fills in (follow targets, the current room, camera scripts).
#include <gtest/gtest.h>

#include <vector>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/camera_manager.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/run_state.h"
#include "runtime/world_services.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

// Two rooms of the newer systems; the first shows two views and holds two movers.
const char* const GAME = R"(
header name=cams systems=2 rooms=0,1
asm
.code nop
exit.i
end
object mover
event create 0 nop
room first views=1
view 0 visible=1 x=10 y=20 w=100 h=80
view 1 visible=1 x=300 y=0 w=50 h=50
instance 10 20 mover
instance 70 90 mover
room second views=1
view 0 visible=1
)";

class RoomCameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_install();
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        datafile::WorldDesc world = datafile::parse_world_description(GAME);
        bytes = datafile::build_world(world);
        g_link_resolver_test_seam = link_resolver_default();
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    }
    void TearDown() override
    {
        rooms_in_play_free();
        carry_over_free();
        room_store_clear();
        object_instances_clear_all();
        event_lists_free();
        code_table_clear();
        vm_strings_clear();  // the code's strings go with it, as at shut-down
        g_camera_manager.free_all();
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        g_error_happened = 0;
        g_error_abort_pending = 0;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(RoomCameras, ViewsGetCamerasThatRoomsCopyOnEntryAndFreeOnLeaving)
{
    // Reading: one camera per view of every room (eight slots each), built around the view rectangle.
    const Room* first = room_get(0);
    ASSERT_NE(first, nullptr);
    for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(first->views[v].camera_id, v) << v;
        EXPECT_EQ(room_get(1)->views[v].camera_id, 8 + v) << v;
    }
    EXPECT_EQ(g_camera_manager.first_search_index(), 15);
    ASSERT_NE(g_camera_manager.get(0), nullptr);
    EXPECT_EQ(g_camera_manager.get(0)->view_x(), 10.0f);
    EXPECT_FALSE(g_camera_manager.get(0)->room_owned());

    // Entering: the live room's views look through room-owned copies, which are the view cameras.
    run_start();
    ASSERT_NE(g_current_room_ptr, nullptr);
    const int32_t copy0 = g_current_room_ptr->views[0].camera_id, copy1 = g_current_room_ptr->views[1].camera_id;
    EXPECT_GE(copy0, 16);
    EXPECT_GE(copy1, 16);
    EXPECT_NE(copy0, copy1);
    Camera* camera = g_camera_manager.get(copy0);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->room_owned());
    EXPECT_EQ(camera->view_width(), 100.0f);
    EXPECT_EQ(g_camera_manager.view_camera(1), camera);
    EXPECT_EQ(g_camera_manager.view_camera(2), g_camera_manager.get(copy1));
    EXPECT_NE(g_camera_manager.script_instance(), nullptr);

    // The world's answers: the current room, an object's first live instance, an instance by id.
    EXPECT_EQ(g_world_services.current_room(), g_current_room_ptr);
    Instance* a = g_camera_hooks.first_live_instance(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 10.0f);
    a->flags |= INSTANCE_DEACTIVATED;
    Instance* b = g_camera_hooks.first_live_instance(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 70.0f);
    a->flags &= ~uint32_t(INSTANCE_DEACTIVATED);
    EXPECT_EQ(instance_find_by_id(b->id), b);
    EXPECT_EQ(g_camera_hooks.first_live_instance(5), nullptr);

    // Leaving: the copies go, the data file's cameras stay.
    room_leave(false);
    EXPECT_EQ(g_camera_manager.get(copy0), nullptr);
    EXPECT_EQ(g_camera_manager.get(copy1), nullptr);
    EXPECT_EQ(g_camera_manager.view_camera(1), nullptr);
    EXPECT_EQ(g_camera_manager.script_instance(), nullptr);
    EXPECT_NE(g_camera_manager.get(0), nullptr);
    EXPECT_NE(g_camera_manager.get(15), nullptr);

    // A new main pass starts with no cameras, and the file's own take the same ids again.
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(room_get(1)->views[7].camera_id, 15);
    EXPECT_EQ(g_camera_manager.first_search_index(), 15);
    EXPECT_NE(g_camera_manager.get(15), nullptr);
    EXPECT_EQ(g_camera_manager.get(16), nullptr);
}

}  // namespace
