// tests/games/world_events_game_test.cpp: the event phases as games use them, played by the player:
// instances made by events (new objects included) and when the passes first see them, and the
// order of the step's phases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/world_game_asm.h"
#include "tests/support/game_harness.h"

namespace {

using namespace world_asm;

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Object 0 makes the first instance of object 2 in its step event of step 1, and the first
// instance of object 3 from its alarm in step 2: both objects lie above every object that has
// instances, so their instance lists are made while the pass walks object 0's. A pass never sees
// the instances made while it runs: object 2's step event first runs in step 2; object 3, made in
// the alarm phase, runs its step event in the same step.
TEST(WorldEventsGame, EventsMakeInstancesOfNewObjectsWhileThePassesWalk)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("spawner_create", set("global.t", num(0)) + run("action_alarm_set", {num(2), num(0)})) +
        code("spawner_step", add("global.t", 1) + print("spawner ", {var("global.t")}) +
                                 when(var("global.t"), "eq", num(1), run("instance_create_depth", {num(0), num(0), num(0), num(2)}), "one") +
                                 when(var("global.t"), "eq", num(4), run("game_end"), "end")) +
        code("spawner_alarm", print("alarm ", {var("global.t")}) + run("instance_create_depth", {num(0), num(0), num(0), num(3)})) +
        code("child_create", print("child made ", {var("global.t")})) +
        code("child_step", print("child step ", {var("global.t")})) +
        code("grand_create", print("grand made ", {var("global.t")})) +
        code("grand_step", print("grand step ", {var("global.t")}));
    const std::string game = "header name=spawn\n"
                             "function debug_message\nfunction string\nfunction game_end\n"
                             "function instance_create_depth\nfunction action_alarm_set\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "object spawner\nevent create 0 spawner_create\nevent step 0 spawner_step\n"
                             "event alarm 0 spawner_alarm\n"
                             "object idle\n"
                             "object child\nevent create 0 child_create\nevent step 0 child_step\n"
                             "object grand\nevent create 0 grand_create\nevent step 0 grand_step\n"
                             "room only speed=60\ninstance 10 10 spawner\ninstance 20 20 idle\n";
    const GameResult r = game_play("world_spawn", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {
        "spawner 1", "child made 1", "alarm 1",      "grand made 1", "spawner 2",    "child step 2",
        "grand step 2", "spawner 3", "child step 3", "grand step 3", "spawner 4",
    };
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        for (const char* p : {"spawner ", "child ", "alarm ", "grand "})
            if (l.rfind(p, 0) == 0) got.push_back(l);
    EXPECT_EQ(joined(got), joined(want)) << r.describe();
}

// Lines of the output that start with one of the prefixes, in order.
std::vector<std::string> lines_with(const GameResult& r, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> got;
    for (const std::string& l : r.lines())
        for (const std::string& p : prefixes)
            if (l.rfind(p, 0) == 0) {
                got.push_back(l);
                break;
            }
    return got;
}

const char* const GAME_HEAD = "function debug_message\nfunction string\nfunction game_end\n";

// A 16 x 16 instance (origin at its top left) moves left 8 pixels a step from x = 40; nothing
// reads its box. It is partly outside from x = -8 (step 6: the boundary event, every step from
// then on) and wholly outside from x = -16 (step 7: the outside-room event, once). The other
// events see where it is after the motion of their own step.
TEST(WorldEventsGame, OutsideRoomAndBoundaryEventsSeeTheBoxWhereTheInstanceIs)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("mover_create", set("global.t", num(0)) + set("self.horizontal_speed", num(-8))) +
        code("mover_begin", add("global.t", 1) + when(var("global.t"), "eq", num(10), run("game_end"), "end")) +
        code("mover_outside", print("outside ", {var("global.t"), var("self.x")})) +
        code("mover_boundary", print("boundary ", {var("global.t"), var("self.x")}));
    const std::string game = std::string("header name=outside\n") + GAME_HEAD +
                             "builtin x horizontal_speed\nasm\n.global t\n" + listing + "end\n"
                             "sprite block block.png\n"
                             "object mover sprite=block\nevent create 0 mover_create\nevent step 1 mover_begin\n"
                             "event other 0 mover_outside\nevent other 1 mover_boundary\n"
                             "room only speed=60 width=320 height=240\ninstance 40 100 mover\n";
    GameOptions options;
    options.files["block.png"] = png_filled(16, 16, 0xFF0000FFu);
    const GameResult r = game_play("world_outside", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {
        "boundary 6 -8",  "outside 7 -16",  "boundary 7 -16", "boundary 8 -24", "boundary 9 -32",
    };
    EXPECT_EQ(joined(lines_with(r, {"outside ", "boundary "})), joined(want)) << r.describe();
}

// A view shows what its camera shows. The room's view 0 looks at x 0 to 100; at room start a
// script moves the view's camera to x 200 to 300 and leaves the view record as it is. The first
// frame is drawn through the camera's old place, so step 1 still finds the instance at x 292
// outside the view; from step 2 the screen shows the camera's new place, which the 16-pixel box
// (292 to 307) crosses at its right edge: the view's boundary event and no outside event.
TEST(WorldEventsGame, ViewEventsFollowTheViewsCamera)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string listing =
        code("watcher_start", set("global.t", num(0)) +
                                  run("camera_set_view_position", {call("view_get_camera", {num(0)}), num(200), num(0)})) +
        code("watcher_begin", add("global.t", 1) + when(var("global.t"), "eq", num(5), run("game_end"), "end")) +
        code("watcher_outside", print("outside view ", {var("global.t")})) +
        code("watcher_boundary", print("boundary view ", {var("global.t")}));
    const std::string game = std::string("header name=views\n") + GAME_HEAD +
                             "function camera_set_view_position\nfunction view_get_camera\n"
                             "asm\n.global t\n" + listing + "end\n"
                             "sprite block block.png\n"
                             "object watcher sprite=block\nevent other 4 watcher_start\nevent step 1 watcher_begin\n"
                             "event other 40 watcher_outside\nevent other 50 watcher_boundary\n"
                             "room only speed=60 width=400 height=240 views=1\n"
                             "view 0 visible=1 x=0 y=0 w=100 h=100 port_x=0 port_y=0 port_w=100 port_h=100\n"
                             "instance 292 50 watcher\n";
    GameOptions options;
    options.files["block.png"] = png_filled(16, 16, 0xFF0000FFu);
    const GameResult r = game_play("world_views", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {"outside view 1", "boundary view 2", "boundary view 3", "boundary view 4"};
    EXPECT_EQ(joined(lines_with(r, {"outside view ", "boundary view "})), joined(want)) << r.describe();
}

// A buffer save asked for from the save/load event of the one before it: one a frame, never a
// chain that keeps the frame's dispatch going. The first request is made in the create event and
// completes in step 1; each completion asks for the next until five have been saved.
TEST(WorldEventsGame, ABufferSaveAskedForByTheSaveEventCompletesInTheNextFrame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string save = run("buffer_save_async", {var("global.b"), text("chain.bin"), num(0), num(16)});
    const std::string listing =
        code("saver_create", set("global.t", num(0)) + set("global.n", num(0)) +
                                 set("global.b", call("buffer_create", {num(16), num(1), num(1)})) + save) +
        code("saver_begin", add("global.t", 1) + when(var("global.t"), "eq", num(8), run("game_end"), "end")) +
        code("saver_async", add("global.n", 1) + print("saved ", {var("global.t"), var("global.n")}) +
                                when(var("global.n"), "lt", num(5), save, "more"));
    const std::string game = std::string("header name=chain\n") + GAME_HEAD +
                             "function buffer_create\nfunction buffer_save_async\n"
                             "asm\n.global t n b\n" + listing + "end\n"
                             "object saver\nevent create 0 saver_create\nevent step 1 saver_begin\n"
                             "event other 72 saver_async\n"
                             "room only speed=60\ninstance 0 0 saver\n";
    const GameResult r = game_play("world_chain", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {"saved 1 1", "saved 2 2", "saved 3 3", "saved 4 4", "saved 5 5"};
    EXPECT_EQ(joined(lines_with(r, {"saved "})), joined(want)) << r.describe();
}

// A termination request ends a dispatch that runs many short events, none of which runs long
// enough to pump the window's messages: the game asks for ten loads of a missing file in its
// create event, and the third load's event sends the player SIGTERM (through a shell, whose parent
// is the player). The dispatcher stops there, and the game ends through its game-end path.
TEST(WorldEventsGame, ATerminationRequestStopsTheDispatchOfAsynchronousEvents)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string loads;
    for (int k = 0; k < 10; ++k)
        loads += run("buffer_load_async", {var("global.b"), text("missing.bin"), num(0), num(1)});
    const std::string listing =
        code("loader_create", set("global.n", num(0)) + set("global.b", call("buffer_create", {num(1), num(1), num(1)})) +
                                  set("global.shell", call("native_define1", {text("libc.so.6"), text("system"), num(1), num(0)})) +
                                  loads) +
        code("loader_async", add("global.n", 1) + print("loaded ", {var("global.n")}) +
                                 when(var("global.n"), "eq", num(3),
                                      run("native_call1", {var("global.shell"), text("kill -TERM $PPID")}), "term")) +
        code("loader_end", print("ended ", {var("global.n")}));
    const std::string game = std::string("header name=term\n") + GAME_HEAD +
                             "function buffer_create\nfunction buffer_load_async\n"
                             "function native_define1\nfunction native_call1\n"
                             "asm\n.global n b shell\n" + listing + "end\n"
                             "object loader\nevent create 0 loader_create\nevent other 72 loader_async\n"
                             "event other 3 loader_end\n"
                             "room only speed=60\ninstance 0 0 loader\n";
    GameOptions options;
    options.timeout_s = 30;
    const GameResult r = game_play("world_term", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_FALSE(r.timed_out) << r.describe();
    const std::vector<std::string> want = {"loaded 1", "loaded 2", "loaded 3", "ended 3"};
    EXPECT_EQ(joined(lines_with(r, {"loaded ", "ended "})), joined(want)) << r.describe();
}

}  // namespace
