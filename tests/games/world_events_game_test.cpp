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

}  // namespace
