// tests/games/event_pass_game_test.cpp: an event pass over many instances, played by the player:
// the runs of one handler follow each other (across the objects that inherit it) while each sees
// its own self, other and locals, and whatever a run does (a caught exception, an early exit, a
// nested event, a with-block, destroying or making instances, asking for another room, an error
// that ends the game) shows as it would for a run of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/game_listing/game_text.h"
#include "tests/support/game_harness.h"

namespace {

using game_listing::GameText;

// Objects, by index: base (step, alarm 0 and user event 0), kid and other_kid (children of base;
// other_kid has a step event of its own), watcher (begin step counts the steps, step and end step
// print), closer (in the second room, ends the game). The first room holds watcher 1, base 2,
// kid 3, other_kid 4, kid 5 and base 6 (ids less 100000). Every base step event prints one line
// "S<step> <id> ..." of what its run did.
std::string crowd_game()
{
    GameText game("name=passes");
    game.builtins("id alarm");
    game.code("base_create", "alarm[0] = 2;");
    game.code("base_step", R"(
        var label = 'S' + string(global.step) + ' ' + string(id - 100000);
        if (global.step == 1 && id == 100002) event_user(0);
        if (global.step == 1 && id == 100006) {
            try { throw 'boom'; } catch (e) { label += ' caught ' + e; }
        }
        if (global.step == 1 && id == 100003) { instance_destroy(100005); label += ' destroys 5'; }
        if (global.step == 2 && id == 100002) {
            var made = instance_create_depth(0, 0, 0, base);
            label += ' makes ' + string(made - 100000);
        }
        if (global.step == 3 && id == 100006) exit;
        with (watcher) global.watched += 1;
        debug_message(label + ' other ' + string(other.id - 100000));
    )");
    game.code("base_user0", "debug_message('U ' + string(id - 100000));");
    game.code("base_alarm", "debug_message('A' + string(global.step) + ' ' + string(id - 100000));");
    game.code("kid_step", R"(
        debug_message('K' + string(global.step) + ' ' + string(id - 100000));
        if (global.step == 3) room_goto(second);
    )");
    game.code("watcher_create", "global.step = 0; global.watched = 0;");
    game.code("watcher_begin", "global.step += 1;");
    game.code("watcher_step", "debug_message('W' + string(global.step) + ' ' + string(global.watched));");
    game.code("watcher_end", "debug_message('E' + string(global.step));");
    game.code("closer_create", "debug_message('C ' + string(global.step)); game_end();");
    game.lines(R"(
object base
event create 0 base_create
event step 0 base_step
event alarm 0 base_alarm
event other 10 base_user0
object kid parent=base
object other_kid parent=base
event step 0 kid_step
object watcher
event create 0 watcher_create
event step 1 watcher_begin
event step 0 watcher_step
event step 2 watcher_end
object closer
event create 0 closer_create
room first speed=60
instance 0 0 watcher
instance 0 0 base
instance 0 0 kid
instance 0 0 other_kid
instance 0 0 kid
instance 0 0 base
room second speed=60
instance 0 0 closer
)");
    return game.text();
}

std::vector<std::string> event_lines(const GameResult& r)
{
    std::vector<std::string> out;
    for (const std::string& l : r.lines())
        if (!l.empty() && std::string("SUAKWEC").find(l[0]) != std::string::npos && l.size() > 1 &&
            (l[1] == ' ' || (l[1] >= '0' && l[1] <= '9')))
            out.push_back(l);
    return out;
}

TEST(EventPassGame, RunsOfOneHandlerEachSeeTheirOwnInstanceAndWhatEarlierRunsDid)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The step events run base's instances (2, 6), then kid's (3, 5) with the same handler,
    // other_kid's (4) and the watcher's (1).
    const GameResult r = game_play("event_pass_crowd", crowd_game());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> want = {
        // Step 1: a nested user event inside the first run, a caught exception in the second, the
        // third destroys the kid that would come next, which does not run.
        "U 2", "S1 2 other 2", "S1 6 caught boom other 6", "S1 3 destroys 5 other 3", "K1 4", "W1 3", "E1",
        // Step 2: the alarms of base's and kid's instances and other_kid's (inherited) fire; the
        // instance made by the first step event (8: the second room's instance holds 7) is not
        // visited by the pass that made it.
        "A2 2", "A2 6", "A2 3", "A2 4", "S2 2 makes 8 other 2", "S2 6 other 6", "S2 3 other 3", "K2 4", "W2 6",
        "E2",
        // Step 3: base 6 exits early; other_kid asks for the second room, so no step event runs
        // after it (the watcher's) and no end step.
        "S3 2 other 2", "S3 8 other 8", "S3 3 other 3", "K3 4",
        "C 3",
    };
    EXPECT_EQ(event_lines(r), want) << r.describe();
}

// Three instances of one object whose step event prints, the second calling a script that reads a
// variable its instance never set; the game ends at the end of the first step.
std::string faulty_game()
{
    GameText game("name=faulty");
    game.builtins("id");
    game.code("faulty_step", R"(
        debug_message('ran ' + string(id - 100000));
        if (id == 100002) blow();
    )");
    game.script("blow", 0, "return nothing_set_here;");
    game.code("faulty_end", "game_end();");
    game.lines(R"(
object faulty
event step 0 faulty_step
event step 2 faulty_end
room only speed=60
instance 0 0 faulty
instance 0 0 faulty
instance 0 0 faulty
)");
    return game.text();
}

TEST(EventPassGame, AnErrorInOneRunOfAPassReportsThatRunsEventAndCallStack)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("event_pass_faulty", faulty_game());
    EXPECT_NE(r.exit_code, 0) << r.describe();
    const std::vector<std::string> ran = r.lines_after("ran ");
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2"})) << r.describe();
    // The report names the step event of the object, then the script, then the event code that
    // called it, innermost first.
    const std::string& out = r.output;
    const size_t header = out.find("of Step Event 0 for object faulty");
    ASSERT_NE(header, std::string::npos) << r.describe();
    const size_t script = out.find("    blow\n", header);
    ASSERT_NE(script, std::string::npos) << r.describe();
    EXPECT_NE(out.find("    faulty_step", script), std::string::npos) << r.describe();
}

TEST(EventPassGame, TheCallTraceNamesEveryRunOfAPass)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=traced");
    game.code("walker_step", "global.runs += 1;");
    game.code("walker_end", "if (global.runs == 6) game_end();");
    game.code("room_start", "global.runs = 0;");
    game.lines(R"(
object walker
event step 0 walker_step
event step 2 walker_end
room only speed=60 code=room_start
instance 0 0 walker
instance 0 0 walker
instance 0 0 walker
)");
    GameOptions options;
    options.args = {"-calltrace"};
    const GameResult r = game_play("event_pass_traced", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    int steps = 0;
    for (const std::string& line : r.lines()) steps += line == "call walker_step";
    EXPECT_EQ(steps, 6) << r.describe();
}

}  // namespace
