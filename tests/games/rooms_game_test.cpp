// tests/games/rooms_game_test.cpp: rooms as a game author uses them, played by the player with the
// older and the newer systems: a persistent keeper tours the rooms with room_goto_next, room_goto,
// room_goto_previous, room_restart, a return to the first room and game_restart; a persistent room
// keeps its instances and their state; room creation code, instance creation code and the room
// start, room end, game start and game end events come in the order the room changes give. A
// second game changes room from a create event of the first room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

std::string log(const std::string& what)
{
    return "debug_message('R ' + room_get_name(room) + ' " + what + " ' + string(id));";
}

std::vector<std::string> lines_starting(const GameResult& r, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (const std::string& l : r.lines())
        for (const std::string& p : prefixes)
            if (l.rfind(p, 0) == 0) out.push_back(l);
    return out;
}

// rm_first (keeper, a local instance), rm_second (persistent: a counter with creation code and a
// local instance), rm_third (a local instance). The keeper changes room every second step of a
// visit; at the sixth change it restarts the game once, at the twelfth it ends it.
std::string tour_game(int systems)
{
    GameText game("name=rooms systems=" + std::to_string(systems));
    game.builtins("id room");
    game.code("keeper_create", "global.tour = 0; global.visits = 0;" + log("keeper_create"));
    game.code("keeper_room_start", "global.visits += 1; local_steps = 0;" + log("keeper_room_start"));
    game.code("keeper_room_end", log("keeper_room_end"));
    game.code("keeper_game_start", log("keeper_game_start"));
    game.code("keeper_game_end", log("keeper_game_end"));
    game.code("keeper_step", R"(
        local_steps += 1;
        if (local_steps == 2) {
            global.tour += 1;
            debug_message('T ' + string(global.tour) + ' visits ' + string(global.visits) + ' next '
                          + string(room_next(room)) + ' previous ' + string(room_previous(room)));
            if (global.tour == 1) room_goto_next();
            if (global.tour == 2) room_goto(rm_third);
            if (global.tour == 3) room_goto_previous();
            if (global.tour == 4) room_restart();
            if (global.tour == 5) room_goto(rm_first);
            if (global.tour == 6) {
                if (global_var_exists('restarted')) game_end();
                else { global.restarted = 1; game_restart(); }
            }
        }
    )");
    game.code("counter_create", "count = 0;" + log("counter_create"));
    game.code("counter_step", "count += 1;");
    game.code("counter_room_start", log("counter_room_start") + "debug_message('  count ' + string(count));");
    game.code("counter_room_end", log("counter_room_end"));
    game.code("local_create", log("local_create"));
    game.code("room_code", "debug_message('R ' + room_get_name(room) + ' room_code');");
    game.code("counter_instcode", log("counter_instcode"));
    game.lines(R"(
object obj_keeper persistent=1
event create 0 keeper_create
event step 0 keeper_step
event other 4 keeper_room_start
event other 5 keeper_room_end
event other 2 keeper_game_start
event other 3 keeper_game_end
object obj_counter
event create 0 counter_create
event step 0 counter_step
event other 4 counter_room_start
event other 5 counter_room_end
object obj_local
event create 0 local_create
room rm_first speed=60 code=room_code
instance 0 0 obj_keeper
instance 0 0 obj_local
room rm_second speed=60 persistent=1 code=room_code
instance 0 0 obj_counter code=counter_instcode
instance 0 0 obj_local
room rm_third speed=60 code=room_code
instance 0 0 obj_local
)");
    return game.text();
}

// One run of the tour, from the game start to the sixth room change.
std::vector<std::string> one_tour()
{
    return {
        "R rm_first keeper_create 100001", "R rm_first local_create 100002", "R rm_first keeper_game_start 100001",
        "R rm_first room_code", "R rm_first keeper_room_start 100001",
        "T 1 visits 1 next 1 previous -1",
        // room_goto_next: room end, then the new room's creations, its code and room start; the
        // keeper, carried over, gets no create there, but room start (after the room's own
        // instances, in the room's list order).
        "R rm_first keeper_room_end 100001", "R rm_second counter_create 100003", "R rm_second counter_instcode 100003",
        "R rm_second local_create 100004", "R rm_second room_code", "R rm_second counter_room_start 100003",
        "  count 0", "R rm_second keeper_room_start 100001",
        "T 2 visits 2 next 2 previous 0",
        // The keeper's step asked for the change before the counter's step in the same pass: that
        // step does not run (a pending change lets no step event run).
        "R rm_second counter_room_end 100003", "R rm_second keeper_room_end 100001", "R rm_third local_create 100005",
        "R rm_third room_code", "R rm_third keeper_room_start 100001",
        "T 3 visits 3 next -1 previous 1",
        // Back in the persistent room: no creations, no room code; the counter kept its count.
        "R rm_third keeper_room_end 100001", "R rm_second counter_room_start 100003", "  count 1",
        "R rm_second keeper_room_start 100001",
        "T 4 visits 4 next 2 previous 0",
        // room_restart of the persistent room: left and entered again, state kept.
        "R rm_second counter_room_end 100003", "R rm_second keeper_room_end 100001",
        "R rm_second counter_room_start 100003", "  count 2", "R rm_second keeper_room_start 100001",
        "T 5 visits 5 next 2 previous 0",
        // The first room again: made anew (its local instance and code run again); its record of
        // the keeper gives way to the carried keeper, which gets no create.
        "R rm_second counter_room_end 100003", "R rm_second keeper_room_end 100001", "R rm_first local_create 100002",
        "R rm_first room_code", "R rm_first keeper_room_start 100001",
        "T 6 visits 6 next 1 previous -1",
        // game_restart or game_end: room end, then game end.
        "R rm_first keeper_room_end 100001", "R rm_first keeper_game_end 100001",
    };
}

class RoomsGame : public ::testing::TestWithParam<int> {};

TEST_P(RoomsGame, ATourOfRoomChangesKeepsPersistentRoomsAndInstancesAndRestartsTheGameAfresh)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("rooms_tour_" + std::to_string(GetParam()), tour_game(GetParam()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The restart destroys every room, the persistent one too: the second tour is the first again.
    std::vector<std::string> want = one_tour();
    for (const std::string& l : one_tour()) want.push_back(l);
    EXPECT_EQ(lines_starting(r, {"R ", "T ", "  count"}), want) << r.describe();
}

// A room change asked for in a create event of the first room: the room's later instances run
// their creation code but get no create event (unless persistent), no game start or room start
// runs there, the room code still runs; the game start never fires.
std::string early_change_game(int systems)
{
    GameText game("name=early_change systems=" + std::to_string(systems));
    game.builtins("id room");
    game.code("jumper_create", log("jumper_create") + "room_goto(rm_b);");
    game.code("late_create", log("late_create"));
    game.code("late_code", log("late_code"));
    game.code("keep_create", log("keep_create"));
    game.code("room_code", "debug_message('R ' + room_get_name(room) + ' room_code'); global.steps = 0;");
    for (const char* o : {"late", "keep"})
        for (const char* e : {"room_start", "room_end", "game_start"})
            game.code(std::string(o) + "_" + e, log(std::string(o) + "_" + e));
    game.code("keep_step", "global.steps += 1; if (global.steps == 2) game_end();");
    game.lines(R"(
object obj_jumper
event create 0 jumper_create
object obj_late
event create 0 late_create
event other 4 late_room_start
event other 5 late_room_end
event other 2 late_game_start
object obj_keep persistent=1
event create 0 keep_create
event other 4 keep_room_start
event other 5 keep_room_end
event other 2 keep_game_start
event step 0 keep_step
room rm_a speed=60 code=room_code
instance 0 0 obj_jumper
instance 0 0 obj_late code=late_code
instance 0 0 obj_keep
room rm_b speed=60 code=room_code
instance 0 0 obj_late
)");
    return game.text();
}

TEST_P(RoomsGame, ARoomChangeFromACreateEventOfTheFirstRoomSkipsTheStartEvents)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("rooms_early_" + std::to_string(GetParam()), early_change_game(GetParam()));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {
        "R rm_a jumper_create 100001", "R rm_a late_code 100002",   "R rm_a keep_create 100003",
        "R rm_a room_code",            "R rm_a late_room_end 100002", "R rm_a keep_room_end 100003",
        "R rm_b late_create 100004",   "R rm_b room_code",          "R rm_b late_room_start 100004",
        "R rm_b keep_room_start 100003", "R rm_b late_room_end 100004", "R rm_b keep_room_end 100003",
    };
    EXPECT_EQ(lines_starting(r, {"R "}), want) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(OlderAndNewerSystems, RoomsGame, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Older") : std::string("Newer");
                         });

}  // namespace
