// tests/world/container_game_test.cpp: a written game whose byte code calls the container
// built-ins by name (create, nested add, write, read, find, destroy) and hands each result to a
// built-in of this test; then shut-down destroys every container the game left.
#include <gtest/gtest.h>

#include "io/async_request.h"

#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/room_store.h"
#include "io/ds_registry.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/world/written_game.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

// Arguments are pushed last first. The game makes a map holding a list (marked as nested), writes
// the map as text and reads it into a second map, finds the list through it, destroys the first
// map (and with it the list), and leaves the second map and a grid for shut-down.
const char* const GAME = R"(
header name=containers systems=1 rooms=0
function test_report
function test_game_end
function ds_map_create
function ds_list_create
function ds_list_add
function ds_map_add_list
function ds_map_write
function ds_map_read
function ds_map_find_value
function ds_list_find_value
function ds_map_destroy
function ds_exists
function ds_grid_create
function ds_grid_set
function ds_grid_get
asm
.global m
.global l
.global t
.global m2
.global g
.code start
call.i ds_map_create 0
pop.v.v global.m
call.i ds_list_create 0
pop.v.v global.l
push.s "five"
conv.s.v
push.d 5
conv.d.v
push.v global.l
call.i ds_list_add 3
discard.v
push.v global.l
push.s "items"
conv.s.v
push.v global.m
call.i ds_map_add_list 3
call.i test_report 1
discard.v
push.v global.m
call.i ds_map_write 1
pop.v.v global.t
call.i ds_map_create 0
pop.v.v global.m2
push.v global.t
push.v global.m2
call.i ds_map_read 2
discard.v
push.s "items"
conv.s.v
push.v global.m2
call.i ds_map_find_value 2
call.i test_report 1
discard.v
push.d 1
conv.d.v
push.v global.l
call.i ds_list_find_value 2
call.i test_report 1
discard.v
push.v global.m
call.i ds_map_destroy 1
discard.v
push.d 2
conv.d.v
push.v global.l
call.i ds_exists 2
call.i test_report 1
discard.v
push.d 3
conv.d.v
push.d 2
conv.d.v
call.i ds_grid_create 2
pop.v.v global.g
push.s "cell"
conv.s.v
push.d 2
conv.d.v
push.d 1
conv.d.v
push.v global.g
call.i ds_grid_set 4
discard.v
push.d 2
conv.d.v
push.d 1
conv.d.v
push.v global.g
call.i ds_grid_get 3
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object runner
event create 0 start
room only speed=30
instance 0 0 runner
)";

int64_t g_now = 0;

}  // namespace

TEST(ContainerGame, ByteCodeCallsTheContainerBuiltInsAndShutDownDestroysTheRest)
{
    g_now = 1000000;
    g_frame_clock_test_seam.now_us = []() { return g_now; };
    g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_now += us; };
    g_no_dialogs = true;
    ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
    written_game::run(20);

    // add_list answered 1; the map read back holds the list's id as a plain real; the list's
    // second element; the list went with the first map; the grid cell.
    const std::vector<std::string> expected = {"1", "0", "five", "0", "cell"};
    EXPECT_EQ(written_game::reports(), expected);
    EXPECT_EQ(ds_map_live_count(), 1);
    EXPECT_EQ(ds_list_live_count(), 0);
    EXPECT_EQ(ds_grid_live_count(), 1);

    // A request still listed at shut-down (a download in flight) runs its clean-up and goes.
    static int cleaned = 0;
    cleaned = 0;
    auto* pending = new AsyncNode;
    async_node_init(pending, "http://127.0.0.1:1/never", 0, nullptr, [](AsyncNode*) { ++cleaned; }, nullptr, true);

    runtime_shutdown();
    run_state_free();  // the pass is over, as the player ends it
    EXPECT_EQ(ds_map_live_count(), 0);
    EXPECT_EQ(ds_grid_live_count(), 0);
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(g_async_list, nullptr);
    g_frame_clock_test_seam = FrameClock{};
}
