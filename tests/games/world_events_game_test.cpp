// tests/games/world_events_game_test.cpp: the event phases as games use them, played by the player:
// instances made by events (new objects included) and when the passes first see them, and the
// order of the step's phases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/filled_png.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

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
    const std::string game =
        GameText("name=spawn")
            .code("spawner_create", "global.t = 0; action_alarm_set(2, 0);")
            .code("spawner_step", "global.t += 1;\n"
                                  "debug_message('spawner ' + string(global.t));\n"
                                  "if (global.t == 1) instance_create_depth(0, 0, 0, child);\n"
                                  "if (global.t == 4) game_end();\n")
            .code("spawner_alarm", "debug_message('alarm ' + string(global.t)); instance_create_depth(0, 0, 0, grand);")
            .code("child_create", "debug_message('child made ' + string(global.t));")
            .code("child_step", "debug_message('child step ' + string(global.t));")
            .code("grand_create", "debug_message('grand made ' + string(global.t));")
            .code("grand_step", "debug_message('grand step ' + string(global.t));")
            .lines("object spawner\nevent create 0 spawner_create\nevent step 0 spawner_step\n"
                   "event alarm 0 spawner_alarm\n"
                   "object idle\n"
                   "object child\nevent create 0 child_create\nevent step 0 child_step\n"
                   "object grand\nevent create 0 grand_create\nevent step 0 grand_step\n"
                   "room only speed=60\ninstance 10 10 spawner\ninstance 20 20 idle\n")
            .text();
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

// A 16 x 16 instance (origin at its top left) moves left 8 pixels a step from x = 40; nothing
// reads its box. It is partly outside from x = -8 (step 6: the boundary event, every step from
// then on) and wholly outside from x = -16 (step 7: the outside-room event, once). The other
// events see where it is after the motion of their own step.
TEST(WorldEventsGame, OutsideRoomAndBoundaryEventsSeeTheBoxWhereTheInstanceIs)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string game = GameText("name=outside")
                                 .builtins("x horizontal_speed")
                                 .code("mover_create", "global.t = 0; horizontal_speed = -8;")
                                 .code("mover_begin", "global.t += 1; if (global.t == 10) game_end();")
                                 .code("mover_outside", "debug_message('outside ' + string(global.t) + ' ' + string(x));")
                                 .code("mover_boundary", "debug_message('boundary ' + string(global.t) + ' ' + string(x));")
                                 .lines("sprite block block.png\n"
                                        "object mover sprite=block\nevent create 0 mover_create\nevent step 1 mover_begin\n"
                                        "event other 0 mover_outside\nevent other 1 mover_boundary\n"
                                        "room only speed=60 width=320 height=240\ninstance 40 100 mover\n")
                                 .text();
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
    const std::string game =
        GameText("name=views")
            .code("watcher_start", "global.t = 0; camera_set_view_position(view_get_camera(0), 200, 0);")
            .code("watcher_begin", "global.t += 1; if (global.t == 5) game_end();")
            .code("watcher_outside", "debug_message('outside view ' + string(global.t));")
            .code("watcher_boundary", "debug_message('boundary view ' + string(global.t));")
            .lines("sprite block block.png\n"
                   "object watcher sprite=block\nevent other 4 watcher_start\nevent step 1 watcher_begin\n"
                   "event other 40 watcher_outside\nevent other 50 watcher_boundary\n"
                   "room only speed=60 width=400 height=240 views=1\n"
                   "view 0 visible=1 x=0 y=0 w=100 h=100 port_x=0 port_y=0 port_w=100 port_h=100\n"
                   "instance 292 50 watcher\n")
            .text();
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
    const std::string save = "buffer_save_async(global.b, 'chain.bin', 0, 16);";
    const std::string game = GameText("name=chain")
                                 .code("saver_create", "global.t = 0; global.n = 0; global.b = buffer_create(16, 1, 1);\n" + save)
                                 .code("saver_begin", "global.t += 1; if (global.t == 8) game_end();")
                                 .code("saver_async", "global.n += 1;\n"
                                                      "debug_message('saved ' + string(global.t) + ' ' + string(global.n));\n"
                                                      "if (global.n < 5) " + save)
                                 .lines("object saver\nevent create 0 saver_create\nevent step 1 saver_begin\n"
                                        "event other 72 saver_async\n"
                                        "room only speed=60\ninstance 0 0 saver\n")
                                 .text();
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
    for (int k = 0; k < 10; ++k) loads += "buffer_load_async(global.b, 'missing.bin', 0, 1);\n";
    const std::string game =
        GameText("name=term")
            .code("loader_create", "global.n = 0;\n"
                                   "global.b = buffer_create(1, 1, 1);\n"
                                   "global.shell = native_define1('libc.so.6', 'system', 1, 0);\n" + loads)
            .code("loader_async", "global.n += 1;\n"
                                  "debug_message('loaded ' + string(global.n));\n"
                                  "if (global.n == 3) native_call1(global.shell, 'kill -TERM $PPID');\n")
            .code("loader_end", "debug_message('ended ' + string(global.n));")
            .lines("object loader\nevent create 0 loader_create\nevent other 72 loader_async\n"
                   "event other 3 loader_end\n"
                   "room only speed=60\ninstance 0 0 loader\n")
            .text();
    GameOptions options;
    options.timeout_s = 30;
    const GameResult r = game_play("world_term", game, options);
    // The dispatch stops after the third load, and the main thread answers the request at the
    // frame's end, well within the seconds the player gives it on a loaded machine.
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_FALSE(r.timed_out) << r.describe();
    EXPECT_EQ(joined(lines_with(r, {"loaded ", "ended "})), joined({"loaded 1", "loaded 2", "loaded 3", "ended 3"}))
        << r.describe();
}

}  // namespace
