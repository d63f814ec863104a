// tests/world/game_run_test.cpp: a written two-room game run frame by frame: its event trace, the carried persistent instance, frame pacing and the ways a run ends.
#include <gtest/gtest.h>

#include "input/window_builtins.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "data/game_options.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "draw/room_draw.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/view_ports.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "runtime/event_context.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/start/startup.h"

namespace {

// The game: a controller whose alarm changes room at step 5, a persistent keeper, and a closer in
// the second room whose alarm ends the game at step 10. The game's own code sets the alarms, asks
// for the room and ends the game, through three small built-ins of this test that stand in for
// the instance, room and game built-ins.
const char* const GAME = R"(
header name=trace systems=1 rooms=0,1
function test_alarm_set
function test_room_goto
function test_game_end
asm
.global created
.code nop
exit.i
.code creation
exit.i
.code count
pushi.e 1
pop.v.i global.created
push.d 6
conv.d.v
push.d 0
conv.d.v
call.i test_alarm_set 2
discard.v
exit.i
.code arm
push.d 6
conv.d.v
push.d 0
conv.d.v
call.i test_alarm_set 2
discard.v
exit.i
.code goto_second
push.d 1
conv.d.v
call.i test_room_goto 1
discard.v
exit.i
.code finish
call.i test_game_end 0
discard.v
exit.i
end
object controller
event precreate 0 nop
event create 0 count
event alarm 0 goto_second
event step 1 nop
event step 0 nop
event step 2 nop
event other 2 nop
event other 4 nop
event other 5 nop
object keeper persistent=1
event create 0 nop
event step 0 nop
event other 4 nop
event other 3 nop
object closer
event create 0 arm
event alarm 0 finish
room first speed=30 code=creation
instance 10 20 controller code=creation
instance 30 40 keeper
room second speed=30
instance 50 60 closer
)";

// test_alarm_set (alarm, steps): sets one alarm of the calling instance.
void builtin_test_alarm_set(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    const int32_t alarm = arg_int(args, 0);
    if (object_is_instance(self) && alarm >= 0 && alarm < INSTANCE_ALARM_COUNT)
        static_cast<Instance*>(self)->alarms[alarm] = arg_int(args, 1);
}

// test_room_goto (room): asks for that room after the step, as the room built-ins do.
void builtin_test_room_goto(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    g_room_request = arg_int(args, 0);
}

// test_game_end (values...): ends the game.
void builtin_test_game_end(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, 0);
    game_end(argc, args);
}

using Entry = std::tuple<int64_t, int32_t, int32_t, int32_t>;  // step, event type, number, instance id
constexpr int32_t TRACE_CREATION_CODE = -3;

std::vector<Entry> g_trace;

// test_trace (): every handler's code calls it first; it notes the step, the running event and the
// instance it runs for.
void builtin_test_trace(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    const int32_t id = object_is_instance(self) ? static_cast<Instance*>(self)->id : 0;
    g_trace.emplace_back(g_step_count, g_event_context.type, g_event_context.number, id);
}

// test_trace_creation (): the same for the code named "creation", run as creation code of an
// instance (noted as TRACE_CREATION_CODE) or of a room.
void builtin_test_trace_creation(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    const int32_t id = object_is_instance(self) ? static_cast<Instance*>(self)->id : 0;
    const bool room = g_event_context.type == EVENT_TYPE_ROOM_CREATION;
    g_trace.emplace_back(g_step_count, room ? EVENT_TYPE_ROOM_CREATION : TRACE_CREATION_CODE, -1, id);
}

// The game text with a trace call at the start of every code.
std::string traced(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        out += line + "\n";
        if (line.rfind("header ", 0) == 0) out += "function test_trace\nfunction test_trace_creation\n";
        if (line == ".code creation") out += "call.i test_trace_creation 0\ndiscard.v\n";
        else if (line.rfind(".code ", 0) == 0) out += "call.i test_trace 0\ndiscard.v\n";
        at = end + 1;
    }
    return out;
}

// The test's built-ins go into the table before the file is linked (the families the pre-pass
// registers come after them).
void test_builtins_register()
{
    if (builtin_find("test_alarm_set") >= 0) return;
    builtin_register("test_alarm_set", builtin_test_alarm_set, 2);
    builtin_register("test_room_goto", builtin_test_room_goto, 1);
    builtin_register("test_game_end", builtin_test_game_end, BUILTIN_ARGC_ANY);
    builtin_register("test_trace", builtin_test_trace, 0);
    builtin_register("test_trace_creation", builtin_test_trace_creation, 0);
}

// The event trace of GAME from its start to its end.
std::vector<Entry> two_room_trace()
{
    const int32_t A = 100001, B = 100002, C = 100003;  // controller, keeper, closer
    const int32_t RC = EVENT_TYPE_ROOM_CREATION, CC = TRACE_CREATION_CODE;
    std::vector<Entry> expected = {
        // Room entry: pre-create, create, creation code per record; game start; room creation code; room start.
        {0, 14, 0, A}, {0, 0, 0, A}, {0, CC, -1, A}, {0, 0, 0, B}, {0, 7, 2, A}, {0, RC, -1, 0}, {0, 7, 4, A},
        {0, 7, 4, B},
    };
    for (int64_t s = 0; s < 5; ++s)
        for (Entry e : std::vector<Entry>{{s, 3, 1, A}, {s, 3, 0, A}, {s, 3, 0, B}, {s, 3, 2, A}}) expected.push_back(e);
    // Step 5: the alarm asks for the second room; the step stops after the alarm phase.
    for (Entry e : std::vector<Entry>{{5, 3, 1, A}, {5, 2, 0, A}, {5, 7, 5, A}, {5, 0, 0, C}, {5, 7, 4, B}})
        expected.push_back(e);
    // The interrupted step did not count: step 5 runs again in the second room.
    for (int64_t s = 5; s < 10; ++s) expected.push_back({s, 3, 0, B});
    // Step 10: the closer's alarm ends the game; game end runs when the room is left.
    expected.push_back({10, 2, 0, C});
    expected.push_back({10, 7, 3, B});
    return expected;
}

std::vector<int64_t> g_waits;
int64_t g_now = 0;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_trace.clear();
        g_waits.clear();
        g_now = 1000000;
        g_frame_clock_test_seam.now_us = []() { return g_now; };
        g_frame_clock_test_seam.wait_us = [](int64_t us) {
            g_waits.push_back(us);
            g_now += us;
            return g_now;
        };
        g_exit_code = 0;
        g_run_flag = 0;
        g_quit_seen = 0;
        g_room_request = ROOM_REQUEST_NONE;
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
        g_game_run_test_seam = GameRunHooks{};
        g_frame_clock_test_seam = FrameClock{};
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        g_error_happened = 0;
        g_error_abort_pending = 0;
    }

    // Writes the game and loads it; every handler and creation code run is traced.
    void load(const char* text = GAME)
    {
        datafile::WorldDesc world = datafile::parse_world_description(traced(text));
        bytes = datafile::build_world(world);
        g_link_resolver_test_seam = link_resolver_default();
        test_builtins_register();
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    }

    // The main loop as the application shell runs it; answers the frames run.
    int run(int frame_limit = 1000)
    {
        run_start();
        int frames = 0;
        while (g_run_flag == 1 && frames < frame_limit) {
            frame_run();
            ++frames;
        }
        if (g_run_flag == 0) game_end_run();
        return frames;
    }

    std::vector<uint8_t> bytes;
};

}  // namespace

TEST_F(GameRun, TwoRoomGameFollowsTheFixedEventOrder)
{
    load();
    const int32_t A = 100001, B = 100002;  // controller, keeper

    // Capture the keeper while the game runs to check it is carried, not re-made.
    Instance* keeper_before = nullptr;
    int frames = 0;
    run_start();
    keeper_before = instance_find_by_id(B);
    ASSERT_NE(keeper_before, nullptr);
    EXPECT_EQ(g_current_room, 0);
    while (g_run_flag == 1 && frames < 100) {
        frame_run();
        ++frames;
        if (g_current_room == 1 && g_current_room_ptr) {
            Instance* keeper_after = instance_find_by_id(B);
            EXPECT_EQ(keeper_after, keeper_before);  // the same instance, with all its state
            ASSERT_NE(keeper_after, nullptr);
            EXPECT_EQ(keeper_after->x, 30.0f);
            EXPECT_EQ(instance_find_by_id(A), nullptr);  // the first room was not persistent
        }
    }
    ASSERT_EQ(g_run_flag, 0);
    game_end_run();

    const std::vector<Entry> expected = two_room_trace();
    ASSERT_EQ(g_trace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(g_trace[i], expected[i]) << "entry " << i << ": step " << std::get<0>(g_trace[i]) << " type "
                                           << std::get<1>(g_trace[i]) << " number " << std::get<2>(g_trace[i])
                                           << " id " << std::get<3>(g_trace[i]);
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(g_exit_code, 0);
    // The handlers' byte code ran: the controller's create event set a global.
    ScriptValue created;
    value_init_unset(&created);
    ASSERT_TRUE(global_variable_get(VARIABLE_ID_USER_BASE + 0, ARRAY_INDEX_NONE, &created));
    EXPECT_EQ(value_as_real(&created), 1.0);
    value_clear(&created);
    EXPECT_EQ(g_current_room_ptr, nullptr);
    EXPECT_TRUE(g_carry_over.empty());
    // Every frame waited for its slot at the room speed of 30 frames per second.
    ASSERT_EQ(g_waits.size(), 12u);
    for (int64_t w : g_waits) EXPECT_EQ(w, 33333);
}

// A game held by the debugger runs no step in its frames; its single steps give the running
// game's event order, the room change and the game end its events ask for included.
TEST_F(GameRun, SingleStepsOfAHeldGameFollowTheRunningOrder)
{
    load();
    run_start();
    game_pause();
    const int64_t steps = g_step_count;
    frame_run();
    frame_run();
    EXPECT_EQ(g_step_count, steps) << "a held game's frames run no step";
    int stepped = 0;
    while (g_run_flag == 1 && stepped < 100) {
        game_step_paused();
        ++stepped;
    }
    EXPECT_EQ(stepped, 12);
    ASSERT_EQ(g_run_flag, 0);
    game_step_paused();  // nothing once the run has ended
    game_end_run();
    g_debug_paused = 0;
    EXPECT_EQ(g_trace, two_room_trace());
    EXPECT_EQ(g_current_room_ptr, nullptr);
}

// The debugger's stop ends the run; it also ends the game and asks the program to quit unless the
// program was started with the debug-run option.
TEST_F(GameRun, TheDebuggersStopEndsTheGameUnlessStartedForDebugging)
{
    load();
    const CommandLineSettings saved = g_command_line_settings;
    run_start();
    frame_run();
    game_pause();
    g_command_line_settings.debug_run = true;
    game_stop();
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_EQ(g_debug_paused, 0);
    EXPECT_NE(g_current_room_ptr, nullptr) << "the debug run keeps the game";
    EXPECT_EQ(g_quit_seen, 0);
    g_command_line_settings.debug_run = false;
    g_run_flag = 1;
    game_pause();
    game_stop();
    g_command_line_settings = saved;
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_EQ(g_debug_paused, 0);
    EXPECT_EQ(g_current_room_ptr, nullptr);
    EXPECT_EQ(g_quit_seen, 1);
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ(g_trace.back(), (Entry{1, 7, 3, 100002})) << "the keeper's game-end event";
}

TEST_F(GameRun, TheRoomStoreShutDownEmptiesTheStoreAndTheStepCount)
{
    load();
    ASSERT_EQ(room_count(), 2);
    g_step_count = 7;
    room_store_shutdown();
    EXPECT_EQ(room_count(), 0);
    EXPECT_EQ(room_get(0), nullptr);
    EXPECT_EQ(g_step_count, 0);
}

TEST(RoomChangeText, DoubleQuotesBecomeSpaces)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"say \"hi\"", "say  hi "}, {"\"\"", "  "}, {"none", "none"}, {"", ""}};
    for (const auto& c : cases) {
        std::string text = c.in;
        text_quotes_to_spaces(text.data());
        EXPECT_EQ(text, c.out) << c.in;
    }
    text_quotes_to_spaces(nullptr);
}

TEST_F(GameRun, TheRuntimeFamilyIsRegisteredAfterTheAssetFamily)
{
    load();
    // Byte code links to built-ins by table index, so the families keep their order.
    const int32_t asset = builtin_find("object_name");
    const int32_t stack = builtin_find("debug_call_stack");
    const int32_t by_name = builtin_find("global_var_exists");
    ASSERT_GE(asset, 0);
    EXPECT_GT(stack, asset);
    EXPECT_GT(by_name, stack);
    EXPECT_EQ(builtin_find("instance_var_count"), by_name + 7);
}

TEST_F(GameRun, AFailingExtensionEndsTheRunWithStatusOne)
{
    load();
    g_game_run_test_seam.extensions_init = []() { return false; };
    EXPECT_EQ(run(5), 0);  // the loop never turns
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_EQ(g_exit_code, 1);
    EXPECT_EQ(g_current_room_ptr, nullptr);
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(GameRun, AGameWithoutRoomsEndsWithStatusOne)
{
    load("header name=empty\n");
    EXPECT_EQ(run(5), 0);
    EXPECT_EQ(g_exit_code, 1);
}

// Entering a room asks for its drawing size: the room's own without views, else the furthest
// corner of its visible view ports (a hidden port does not count); capped by the window, if any.
TEST_F(GameRun, EnteringARoomAsksForItsDrawingSize)
{
    load("header name=sizes systems=0 rooms=0,1\n"
         "room plain width=320 height=200\n"
         "room viewed width=2000 height=2000 views=1\n"
         "view 0 visible=1 port_x=0 port_y=0 port_w=300 port_h=200\n"
         "view 1 visible=1 port_x=100 port_y=50 port_w=250 port_h=250\n"
         "view 2 visible=0 port_x=500 port_y=500 port_w=100 port_h=100\n");
    const AppSurfaceState kept = g_app_surface;
    g_app_surface.width = g_app_surface.height = 16;
    int ww = 0, wh = 0;
    gfx_window_size(ww, wh);
    const auto capped = [](int v, int limit) { return limit > 0 ? std::min(v, limit) : v; };
    const int sizes[][2] = {{320, 200}, {350, 300}};
    run_start();
    for (int room = 0; room < 2; ++room) {
        SCOPED_TRACE(room);
        if (room == 1) {
            g_room_request = 1;
            frame_run();
        }
        ASSERT_EQ(g_current_room, room);
        int dw = 0, dh = 0;
        screen_get_size(dw, dh);
        EXPECT_EQ(dw, capped(sizes[room][0], ww));
        EXPECT_EQ(dh, capped(sizes[room][1], wh));
        EXPECT_FALSE(g_app_surface.resize_pending) << "the application surface keeps its size";
    }
    g_run_flag = 0;
    game_end_run();
    g_app_surface = kept;
}

TEST_F(GameRun, GoingToAMissingRoomEndsTheRun)
{
    load();
    run_start();
    g_room_request = 7;
    frame_run();
    EXPECT_EQ(g_run_flag, 0);
    game_end_run();
}

TEST_F(GameRun, RestartRunsTheFirstRoomAgain)
{
    load();
    run_start();
    frame_run();
    *g_gui_layer.width = 320;  // as gui_size_set leaves it
    *g_gui_layer.maximised = true;
    g_room_request = ROOM_REQUEST_RESTART;
    frame_run();
    EXPECT_EQ(*g_gui_layer.width, -1) << "a restart starts from the GUI layer's defaults";
    EXPECT_FALSE(*g_gui_layer.maximised);
    EXPECT_EQ(g_current_room, 0);
    EXPECT_EQ(g_step_count, 0);
    // The controller and keeper were made again with the same ids, once each.
    ASSERT_NE(g_current_room_ptr, nullptr);
    EXPECT_EQ(g_current_room_ptr->active.count, 2);
    EXPECT_NE(instance_find_by_id(100001), nullptr);
    int creates = 0;
    for (const Entry& e : g_trace) creates += std::get<1>(e) == 0 && std::get<3>(e) == 100002;
    EXPECT_EQ(creates, 2);
    g_run_flag = 0;
    game_end_run();
}

TEST_F(GameRun, APersistentRoomKeepsItsInstancesAndThePersistentOneTravels)
{
    load(R"(
header name=loop systems=1 rooms=0,1
asm
.code nop
exit.i
end
object mover
event create 0 nop
event other 4 nop
object keeper persistent=1
event create 0 nop
event other 4 nop
room home persistent=1
instance 0 0 mover
instance 5 5 keeper
room away
)");
    const int32_t M = 100001, K = 100002;
    run_start();
    frame_run();
    g_room_request = 1;
    frame_run();
    EXPECT_EQ(g_current_room, 1);
    EXPECT_EQ(instance_find_by_id(M), nullptr);  // left behind in the kept room, out of the lookups
    ASSERT_NE(instance_find_by_id(K), nullptr);
    ASSERT_EQ(g_rooms_in_play.size(), 2u);
    ASSERT_NE(g_rooms_in_play[0], nullptr);
    g_room_request = 0;
    frame_run();
    EXPECT_EQ(g_current_room, 0);
    EXPECT_EQ(g_rooms_in_play[1], nullptr);  // the other room was not persistent
    ASSERT_NE(g_current_room_ptr, nullptr);
    EXPECT_EQ(g_current_room_ptr->active.count, 2);
    EXPECT_NE(instance_find_by_id(M), nullptr);
    EXPECT_NE(instance_find_by_id(K), nullptr);
    auto count = [](int32_t type, int32_t number, int32_t id) {
        int n = 0;
        for (const Entry& e : g_trace) n += std::get<1>(e) == type && std::get<2>(e) == number && std::get<3>(e) == id;
        return n;
    };
    EXPECT_EQ(count(0, 0, M), 1);  // no creation events on coming back
    EXPECT_EQ(count(0, 0, K), 1);
    EXPECT_EQ(count(7, 4, M), 2);  // room start in each visit of its room
    EXPECT_EQ(count(7, 4, K), 3);  // and the traveller in every room
    g_run_flag = 0;
    game_end_run();
    EXPECT_TRUE(g_rooms_in_play.empty());
}

TEST_F(GameRun, TheSameGameRunsUnderTheGenerationalCollector)
{
    std::string text = GAME;
    text.replace(text.find("systems=1"), 9, "systems=1 flags=0x8000");
    load(text.c_str());
    ASSERT_TRUE(g_gc_enabled);
    EXPECT_EQ(run(), 12);
    EXPECT_EQ(g_exit_code, 0);
    // The room creation code ran for the global object.
    bool room_code = false;
    for (const Entry& e : g_trace) room_code |= std::get<1>(e) == EVENT_TYPE_ROOM_CREATION;
    EXPECT_TRUE(room_code);
    EXPECT_EQ(g_trace.size(), 40u);  // as without the collector
    load_fixture::global_container_release();
}

TEST_F(GameRun, ARoomChangeAskedForInTheFirstCreateEventIsTakenAtGameStart)
{
    load(R"(
header name=early systems=1 rooms=0,1
function test_room_goto
asm
.code nop
exit.i
.code creation
exit.i
.code goto_second
push.d 1
conv.d.v
call.i test_room_goto 1
discard.v
exit.i
end
object controller
event create 0 goto_second
event other 2 nop
event other 4 nop
event other 5 nop
object keeper persistent=1
event precreate 0 nop
event create 0 nop
event other 4 nop
event other 5 nop
object plain
event create 0 nop
room first code=creation
instance 0 0 controller
instance 0 0 plain
instance 0 0 keeper code=creation
room second
)");
    const int32_t A = 100001, K = 100003;
    const int32_t RC = EVENT_TYPE_ROOM_CREATION, CC = TRACE_CREATION_CODE;
    run_start();
    EXPECT_EQ(g_current_room, 1);
    // Only persistent instances get their creation events while the change is pending (their
    // creation code still runs); no game start and no room start in the first room, whose room
    // creation code still runs; room end there for all; the second room starts without game start.
    const std::vector<Entry> expected = {
        {0, 0, 0, A}, {0, 14, 0, K}, {0, 0, 0, K}, {0, CC, -1, K}, {0, RC, -1, 0}, {0, 7, 5, A}, {0, 7, 5, K}, {0, 7, 4, K},
    };
    EXPECT_EQ(g_trace, expected);
    g_run_flag = 0;
    game_end_run();
}

// A parent given at run time: the object's instances receive the step event it now inherits.
TEST_F(GameRun, ChangingAParentAtRunTimeBringsTheInheritedStepEvent)
{
    load(R"(
header name=adopt systems=1 rooms=0
function object_set_parent
function test_game_end
asm
.code nop
exit.i
.code adopt
push.d 0
conv.d.v
push.d 1
conv.d.v
call.i object_set_parent 2
discard.v
exit.i
.code finish
call.i test_game_end 0
discard.v
exit.i
end
object base
event step 0 finish
object child
event create 0 adopt
room only
instance 0 0 child
)");
    EXPECT_EQ(run(20), 1);  // the first step's inherited event ends the game
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), Entry{0, 3, 0, 100001}), g_trace.end());
}

// Files of format 13 and 14 whose objects, scripts, rooms and global-init code come before the
// byte code: their code objects are made before the old opcodes are converted, and still run.
TEST_F(GameRun, OlderFilesWithObjectsAndScriptsBeforeTheirCodeLoadAndRun)
{
    for (int version : {13, 14}) {
        SCOPED_TRACE(version);
        const std::string text = "header name=older version=" + std::to_string(version) + R"( rooms=0
function double_g
function test_game_end
asm
.global g
.instvar twice
.code init
push.i 7
pop.v.i global.g
exit.i
.code double_code
push.v global.g
push.v global.g
add.v.v
pop.v.v self.twice
push.v self.twice
ret.v
.code create
call.i double_g 0
call.i test_game_end 1
discard.v
exit.i
end
glob 0
script double_g double_code
object reader
event create 0 create
room only
instance 0 0 reader
order GEN8 STRG VARI SCPT OBJT GLOB ROOM FUNC CODE
)";
        load(text.c_str());
        ASSERT_TRUE(g_variable_names_legacy);
        // Messages name the variables of the older file from its one list.
        EXPECT_STREQ(variable_name_by_id("create", -5, legacy_variable_find("g")), "g");
        ASSERT_TRUE(data_file_post_load());  // runs the global-init code
        run_start();
        EXPECT_EQ(g_exit_code, 14);  // g = 7 from the global-init code, doubled by the script
        ScriptValue g;
        value_init_unset(&g);
        ASSERT_TRUE(global_variable_get(legacy_variable_find("g"), ARRAY_INDEX_NONE, &g));
        EXPECT_EQ(value_as_real(&g), 7.0);
        value_clear(&g);
        g_run_flag = 0;
        game_end_run();
        g_exit_code = 0;
    }
}

// With the pause-without-focus option and no window in front, a step latches input and stops:
// no event runs and the step count stays; every step first puts the cached render states back.
TEST_F(GameRun, ThePauseWithoutFocusOptionHoldsTheStepAndRenderStatesAreReapplied)
{
    load();
    run_start();
    const size_t entered = g_trace.size();
    g_option_flags |= 1u << OPTION_PAUSE_UNFOCUSED;  // no main window: never in front
    g_pipeline.values.depth_write = !g_pipeline.values.depth_write;  // the device drifted from the cache
    for (int i = 0; i < 3; ++i) frame_run();
    EXPECT_EQ(g_step_count, 0);
    EXPECT_EQ(g_trace.size(), entered);
    EXPECT_EQ(g_pipeline.values.depth_write, g_render_states.get(RS_DEPTH_WRITE) != 0);
    g_option_flags &= ~(1u << OPTION_PAUSE_UNFOCUSED);
    frame_run();
    EXPECT_EQ(g_step_count, 1);
    EXPECT_GT(g_trace.size(), entered);
    g_run_flag = 0;
    game_end_run();
}

// A quit taken while the game loaded (the window closed, a termination signal) ends the run as
// soon as it starts: the game starts, its end code runs, and no frame is run.
TEST_F(GameRun, AQuitTakenWhileTheGameLoadedEndsTheRunAtOnce)
{
    load();
    window_post_quit();  // what a message pump does with a close request during loading
    EXPECT_EQ(run(5), 0);
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_NE(std::find(g_trace.begin(), g_trace.end(), Entry{0, 7, 3, 100002}), g_trace.end()) << "game end ran";
    g_quit_seen = 0;
}

// A game whose byte code protects a block with a try handler links the handler and throw
// built-ins by name, and its create event catches its own throw.
TEST_F(GameRun, AGameUsingTryAndThrowLoadsAndCatchesItsThrow)
{
    load(R"(
header name=guarded systems=1 rooms=0
function try_handler_push
function try_handler_pop
function exception_throw
asm
.global caught
.code nop
exit.i
.code guarded
push.d -1
conv.d.v
push.i =catch
conv.i.v
call.i try_handler_push 2
discard.v
push.s "thrown"
conv.s.v
call.i exception_throw 1
discard.v
call.i try_handler_pop 0
discard.v
exit.i
catch:
pop.v.v global.caught
exit.i
end
object thrower
event create 0 guarded
room first
instance 0 0 thrower
)");
    EXPECT_GT(builtin_find("try_handler_push"), builtin_find("global_var_exists"));
    run(1);
    ScriptValue caught;
    value_init_unset(&caught);
    ASSERT_TRUE(global_variable_get(VARIABLE_ID_USER_BASE + 0, ARRAY_INDEX_NONE, &caught));
    ASSERT_EQ(value_kind(&caught), VALUE_STRING);
    EXPECT_STREQ(caught.text->text, "thrown");
    value_clear(&caught);
    EXPECT_EQ(g_exit_code, 0);
}
