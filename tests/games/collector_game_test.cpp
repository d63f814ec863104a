// tests/games/collector_game_test.cpp: games that turn the collector on (header flag 0x8000), played
// by the player: what a game holds (a global, an instance variable's object, a container's object,
// an instance's built-in variable accessors, the standard library's shared objects, an iteration
// saved in a variable, the locals a function value captured, a persistent instance carried to
// another room, the instances of a persistent room left for another, an instance destroyed while
// a variable still names it) lives through generation and full collections, while what it drops is
// freed. Every collection writes a line (PLAYER_COLLECTOR_LOG), so a test sees which collections
// ran and what they left live; the games allocate enough to make the frame policy escalate to the
// oldest generation within a few dozen steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"

namespace {

const std::pair<std::string, std::string> COLLECTOR_LOG = {"PLAYER_COLLECTOR_LOG", "1"};

// One collection line of the log.
struct Collection {
    std::string kind;  // "0" to "3", or "full"
    int live = 0;
};

bool parse_collection(const std::string& line, Collection& out)
{
    int g = 0, frame = 0, marked = 0, freed = 0, live = 0;
    if (std::sscanf(line.c_str(), "collector: generation %d at frame %d: %d marked, %d freed, %d live", &g, &frame,
                    &marked, &freed, &live) == 5) {
        out = {std::to_string(g), live};
        return true;
    }
    if (std::sscanf(line.c_str(), "collector: full: %d marked, %d live", &marked, &live) == 2) {
        out = {"full", live};
        return true;
    }
    return false;
}

int count_kind(const std::vector<std::string>& lines, const std::string& kind)
{
    int n = 0;
    Collection c;
    for (const std::string& l : lines)
        if (parse_collection(l, c) && c.kind == kind) ++n;
    return n;
}

// Step code that makes 200 small objects into the list global.churn and empties the list every 30
// steps (printing "cleared"); self.i is its counter. The young generation grows by 200 objects a
// step and survives, which makes the frame policy escalate to the older generations.
const char* const CHURN = R"(
push.d 0
conv.d.v
pop.v.v self.i
churn_loop:
push.v self.i
push.s "n"
conv.s.v
call.i object_literal 2
push.v global.churn
call.i ds_list_add 2
discard.v
push.v self.i
push.d 1
conv.d.v
add.v.v
pop.v.v self.i
push.v self.i
push.d 200
conv.d.v
cmp.v.v lt
bt churn_loop
push.v self.steps
push.d 30
conv.d.v
mod.v.v
push.d 0
conv.d.v
cmp.v.v ne
bt churn_kept
push.v global.churn
call.i ds_list_clear 1
discard.v
push.s "cleared"
conv.s.v
call.i debug_message 1
discard.v
churn_kept:
)";

const char* const FUNCTIONS = R"(function debug_message
function game_end
function game_restart
function room_goto
function string
function object_literal
function array_literal
function self_object
function ds_list_create
function ds_list_add
function ds_list_clear
function ds_list_find_value
function property_iterator_new
function property_iterator_next
function property_iterator_free
function function_make
function instance_create_depth
function instance_destroy
)";

// The holder prints, every step, "held" and six values: the global keep, its instance variable's
// object, the container's object, its y read through its accessor (self["y"]), the length of a new
// array (the accessor every array shares) and what its function value reads from the locals it
// captured. Every seventh step it takes the next name of an iteration over an array that only the
// iteration holds. The game restarts twice (each game end is a full collection, and each run ends
// with the churn list emptied); the first run lasts 60 steps, the others 10.
std::string held_game()
{
    std::string out = std::string("header name=held flags=0x8000\n") + FUNCTIONS + "function maker\nbuiltin y\nasm\n";
    out += R"(.instvar steps keep it reader i
.global keep list churn runs limit
.code inner
.local args held
push.v scopechain.held
ret.v
.code maker
.local args held
push.d 9
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
pop.v.v local.held
push.i 100000
conv.i.v
call.i function_make 1
ret.v
.code game_start
push.d 0
conv.d.v
pop.v.v global.runs
push.d 60
conv.d.v
pop.v.v global.limit
call.i ds_list_create 0
pop.v.v global.list
push.d 7
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
push.v global.list
call.i ds_list_add 2
discard.v
call.i ds_list_create 0
pop.v.v global.churn
push.d 42
conv.d.v
pop.v.v global.keep
exit.i
.code create
push.d 0
conv.d.v
pop.v.v self.steps
push.d 42
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
pop.v.v self.keep
push.d 7
conv.d.v
push.d 6
conv.d.v
push.d 5
conv.d.v
push.d 4
conv.d.v
push.d 3
conv.d.v
push.d 2
conv.d.v
push.d 1
conv.d.v
push.d 0
conv.d.v
call.i array_literal 8
call.i property_iterator_new 1
pop.v.v self.it
call.i maker 0
pop.v.v self.reader
exit.i
.code step
push.s "held "
conv.s.v
push.v global.keep
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.keep
push.v member.n
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.d 0
conv.d.v
push.v global.list
call.i ds_list_find_value 2
push.v member.n
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.s "y"
conv.s.v
call.i self_object 0
push.v memberkey.k
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.d 3
conv.d.v
push.d 2
conv.d.v
push.d 1
conv.d.v
call.i array_literal 3
push.v member.length
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
call.i self_object 0
push.v self.reader
call.v 0
push.v member.n
call.i string 1
add.v.v
call.i debug_message 1
discard.v
push.v self.steps
push.d 7
conv.d.v
mod.v.v
push.d 0
conv.d.v
cmp.v.v ne
bt iterated
push.s "name "
conv.s.v
push.v self.it
call.i property_iterator_next 1
call.i string 1
add.v.v
call.i debug_message 1
discard.v
iterated:
push.v self.steps
push.d 1
conv.d.v
add.v.v
pop.v.v self.steps
)";
    out += CHURN;
    out += R"(push.v self.steps
push.v global.limit
cmp.v.v lt
bt more
push.v self.it
call.i property_iterator_free 1
discard.v
push.v global.churn
call.i ds_list_clear 1
discard.v
push.v global.runs
push.d 1
conv.d.v
add.v.v
pop.v.v global.runs
push.d 10
conv.d.v
pop.v.v global.limit
push.s "run "
conv.s.v
push.v global.runs
call.i string 1
add.v.v
call.i debug_message 1
discard.v
push.v global.runs
push.d 3
conv.d.v
cmp.v.v lt
bt again
call.i game_end 0
discard.v
exit.i
again:
call.i game_restart 0
discard.v
more:
exit.i
end
script inner inner
script maker maker
glob 2
object holder
event create 0 create
event step 0 step
room only speed=600 width=320 height=240
instance 100 5 holder
)";
    return out;
}

TEST(CollectorGame, WhatTheGameHoldsLivesThroughEveryCollectionAndWhatItDropsIsFreed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.env.push_back(COLLECTOR_LOG);
    // The counts below follow the frame policy's collections alone.
    options.env.push_back({"PLAYER_GC_STRESS", "0"});
    const GameResult r = game_play("collector_held", held_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.describe();

    // Every step of every run sees everything it holds.
    const std::vector<std::string> held = r.lines_after("held ");
    EXPECT_EQ(held.size(), 80u) << r.describe();
    for (const std::string& line : held) EXPECT_EQ(line, "42 42 7 5 3 9");

    // The saved iteration goes on where it stopped, one name every seventh step, across the
    // collections of the first run.
    const std::vector<std::string> names = r.lines_after("name ");
    const std::vector<std::string> first_run(names.begin(), names.begin() + std::min<size_t>(names.size(), 9));
    EXPECT_EQ(first_run, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "undefined"}));

    // The policy reached the oldest generation more than once, and each game end collected all.
    const std::vector<std::string> lines = r.lines();
    EXPECT_GE(count_kind(lines, "3"), 2) << r.describe();
    EXPECT_EQ(count_kind(lines, "full"), 3) << r.describe();

    // Emptying the churn list frees its 6000 objects at the next collection: the live count falls
    // back. Each run ends with the same live count, so nothing accumulates across restarts.
    int falls = 0;
    std::vector<int> ends;
    int live_before = 0;
    bool after_clear = false;
    for (const std::string& l : lines) {
        Collection c;
        if (l == "cleared") {
            after_clear = true;
        } else if (parse_collection(l, c)) {
            if (after_clear && c.live < live_before - 5000) ++falls;
            after_clear = false;
            live_before = c.live;
            if (c.kind == "full") ends.push_back(c.live);
        }
    }
    EXPECT_GE(falls, 2) << r.describe();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[1], ends[0]);
    EXPECT_EQ(ends[2], ends[0]);
}

// The same game under the stress setting: a young collection is due after every allocation and runs
// after each event (every eighth one collects generation 2, which ages what survives), and, in the
// sanitizer build, each collection checks that nothing older holds an object it would free and a
// released object's record is poisoned until it is handed out again. What the game holds still
// reads the same every step.
TEST(CollectorGame, WhatTheGameHoldsLivesThroughStressCollections)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.env.push_back({"PLAYER_GC_STRESS", "1"});
    const GameResult r = game_play("collector_held_stress", held_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.describe();
    const std::vector<std::string> held = r.lines_after("held ");
    EXPECT_EQ(held.size(), 80u) << r.describe();
    for (const std::string& line : held) EXPECT_EQ(line, "42 42 7 5 3 9");
    const std::vector<std::string> names = r.lines_after("name ");
    const std::vector<std::string> first_run(names.begin(), names.begin() + std::min<size_t>(names.size(), 9));
    EXPECT_EQ(first_run, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "undefined"}));
}

// A persistent instance (the traveller) goes from the persistent room "first" to "second" at step
// 20 and back at step 60; the stayer waits in "first" meanwhile. Each prints, every step it runs,
// what its instance variable's object holds; the traveller's churn makes the oldest generation
// collect while the stayer is away from the running room.
const char* const ROOMS_GAME = R"(.instvar steps keep i
.global churn
.code traveller_create
push.d 0
conv.d.v
pop.v.v self.steps
push.d 5
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
pop.v.v self.keep
call.i ds_list_create 0
pop.v.v global.churn
exit.i
.code traveller_step
push.s "traveller "
conv.s.v
push.v self.keep
push.v member.n
call.i string 1
add.v.v
call.i debug_message 1
discard.v
push.v self.steps
push.d 1
conv.d.v
add.v.v
pop.v.v self.steps
CHURN
push.v self.steps
push.d 20
conv.d.v
cmp.v.v ne
bt not_away
push.s "to second"
conv.s.v
call.i debug_message 1
discard.v
push.d 1
conv.d.v
call.i room_goto 1
discard.v
not_away:
push.v self.steps
push.d 60
conv.d.v
cmp.v.v ne
bt not_back
push.s "to first"
conv.s.v
call.i debug_message 1
discard.v
push.d 0
conv.d.v
call.i room_goto 1
discard.v
not_back:
push.v self.steps
push.d 80
conv.d.v
cmp.v.v lt
bt more
push.v global.churn
call.i ds_list_clear 1
discard.v
call.i game_end 0
discard.v
more:
exit.i
.code stayer_create
push.d 6
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
pop.v.v self.keep
exit.i
.code stayer_step
push.s "stayer "
conv.s.v
push.v self.keep
push.v member.n
call.i string 1
add.v.v
call.i debug_message 1
discard.v
exit.i
end
object traveller persistent=1
event create 0 traveller_create
event step 0 traveller_step
object stayer
event create 0 stayer_create
event step 0 stayer_step
room first persistent=1 speed=600 width=320 height=240
instance 100 5 traveller
instance 50 5 stayer
room second speed=600 width=320 height=240
)";

TEST(CollectorGame, PersistentInstancesKeepWhatTheyHoldInAndOutOfTheRunningRoom)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string game = std::string("header name=rooms flags=0x8000\n") + FUNCTIONS + "asm\n" + ROOMS_GAME;
    game.replace(game.find("CHURN\n"), 6, CHURN);
    GameOptions options;
    options.env.push_back(COLLECTOR_LOG);
    const GameResult r = game_play("collector_rooms", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.describe();

    const std::vector<std::string> traveller = r.lines_after("traveller ");
    EXPECT_EQ(traveller.size(), 80u) << r.describe();
    for (const std::string& v : traveller) EXPECT_EQ(v, "5");
    // The stayer steps in "first" only: 19 steps before the traveller leaves (its step does not run
    // in the step that asks for the room change) and 19 after it is back.
    const std::vector<std::string> stayer = r.lines_after("stayer ");
    EXPECT_EQ(stayer.size(), 38u) << r.describe();
    for (const std::string& v : stayer) EXPECT_EQ(v, "6");

    // The oldest generation was collected while the stayer's room was not the running one.
    int away_collections = 0;
    bool away = false;
    Collection c;
    for (const std::string& l : r.lines()) {
        if (l == "to second") away = true;
        if (l == "to first") away = false;
        if (away && parse_collection(l, c) && c.kind == "3") ++away_collections;
    }
    EXPECT_GE(away_collections, 1) << r.describe();
}

// A controller makes an instance of `target`, stores it in a global, gives it an object and
// destroys it in its create event. For 40 steps it reads that object through the global (the
// destroyed instance keeps its variables while a value names it) and counts the instances of
// `target` the world has; then it drops the global, and the instance is deleted by a later collection.
const char* const RETIRED_GAME = R"(.instvar steps i
.global churn ref
.code target_create
exit.i
.code controller_create
push.d 0
conv.d.v
pop.v.v self.steps
call.i ds_list_create 0
pop.v.v global.churn
push.d 1
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
push.d 0
conv.d.v
call.i instance_create_depth 4
pop.v.v global.ref
push.d 11
conv.d.v
push.s "n"
conv.s.v
call.i object_literal 2
push.v global.ref
pop.v.v member.keep
push.v global.ref
pushenv.v destroyed
destroy:
call.i instance_destroy 0
discard.v
destroyed:
popenv destroy
exit.i
.code controller_step
push.v self.steps
push.d 40
conv.d.v
cmp.v.v lt
bf read_done
push.s "ref "
conv.s.v
push.v global.ref
push.v member.keep
push.v member.n
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.d 1
conv.d.v
call.i instance_number 1
call.i string 1
add.v.v
call.i debug_message 1
discard.v
read_done:
push.v self.steps
push.d 1
conv.d.v
add.v.v
pop.v.v self.steps
CHURN
push.v self.steps
push.d 40
conv.d.v
cmp.v.v ne
bt kept
push.d 0
conv.d.v
pop.v.v global.ref
push.s "dropped"
conv.s.v
call.i debug_message 1
discard.v
kept:
push.v self.steps
push.d 70
conv.d.v
cmp.v.v lt
bt more
push.v global.churn
call.i ds_list_clear 1
discard.v
call.i game_end 0
discard.v
more:
exit.i
end
object controller
event create 0 controller_create
event step 0 controller_step
object target
event create 0 target_create
room only speed=600 width=320 height=240
instance 100 5 controller
)";

TEST(CollectorGame, AnInstanceDestroyedWhileAVariableNamesItLastsUntilNothingDoes)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // Either the game drops the global at step 40, or it keeps naming the instance until the game
    // ends and the player shuts down.
    for (bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "dropped" : "named to the end");
        std::string game = std::string("header name=retired flags=0x8000\n") + FUNCTIONS +
                           "function instance_number\nasm\n" + RETIRED_GAME;
        game.replace(game.find("CHURN\n"), 6, CHURN);
        if (!dropped) {
            const std::string drop = "push.d 0\nconv.d.v\npop.v.v global.ref\n";
            game.erase(game.find(drop), drop.size());
        }
        GameOptions options;
        options.env.push_back(COLLECTOR_LOG);
        const GameResult r = game_play("collector_retired", game, options);
        // The collections that mark through the global (and, after the drop, delete the instance)
        // and the shut-down touch no freed memory and leak nothing: the sanitizers would end the
        // player with a report.
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.describe();
        // The destroyed instance keeps its variables for the value, but the world no longer has it.
        const std::vector<std::string> reads = r.lines_after("ref ");
        EXPECT_EQ(reads.size(), 40u) << r.describe();
        for (const std::string& v : reads) EXPECT_EQ(v, "11 0");
        EXPECT_GE(count_kind(r.lines(), "3"), 2) << r.describe();
    }
}

// The ways byte code reaches a built-in. Each row calls `typeof` (which reads one argument) with
// none, while a text lies just below the call on the operand stack: a path that did not pad the
// missing argument would hand the built-in that text, and it would answer "string".
struct CallPath {
    const char* name;
    const char* code;       // leaves the built-in's result on top of the text
    bool needs_object_model;  // reaches the built-in through the standard library's objects
};
const CallPath CALL_PATHS[] = {
    {"direct", "call.i typeof 0\n", false},
    {"built-ins object", "call.i self_object 0\ncall.i global_object 0\npush.v member.builtins\npush.v member.typeof\ncall.v 0\n", true},
    {"method of an object",
     "call.i global_object 0\npush.v member.builtins\npush.v member.typeof\npush.s \"f\"\nconv.s.v\ncall.i object_literal 2\ndup.v 0\n"
     "push.v member.f\ncall.v 0\n",
     true},
    {"function call method", "call.i global_object 0\npush.v member.builtins\npush.v member.typeof\ndup.v 0\npush.v member.call\ncall.v 0\n",
     true},
    {"unset global of a built-in's name", "call.i self_object 0\npush.v global.typeof\ncall.v 0\n", false},
    // The function made for the unset global is a standard one: it has the Function prototype's call.
    {"call method of that function", "push.v global.typeof\ndup.v 0\npush.v member.call\ncall.v 0\n", true},
};

// The instance variable keeps the global's slot clear of the names the standard library adds to
// the global object at run time (with the object model, both share one numbering).
std::string call_paths_game(bool object_model)
{
    std::string out = std::string("header name=paths flags=") + (object_model ? "0x8000" : "0") + "\n" + FUNCTIONS +
                      "function typeof unchecked\nfunction global_object\nasm\n.instvar pad\n.global typeof\n.code create\n";
    for (const CallPath& p : CALL_PATHS) {
        if (p.needs_object_model && !object_model) continue;
        out += "push.s \"a text below the call\"\nconv.s.v\n";
        out += p.code;
        out += std::string("push.s \"") + p.name + ": \"\nconv.s.v\nswap.v\nadd.v.v\n";
        out += "call.i debug_message 1\ndiscard.v\ndiscard.v\n";
    }
    out += "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject caller\nevent create 0 create\n"
           "room only width=320 height=240\ninstance 0 0 caller\n";
    return out;
}

TEST(CollectorGame, EveryCallPathOfABuiltInPadsTheArgumentsItReads)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (bool object_model : {false, true}) {
        SCOPED_TRACE(object_model ? "object model" : "no object model");
        const GameResult r = game_play(object_model ? "paths_objects" : "paths_plain", call_paths_game(object_model));
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        for (const CallPath& p : CALL_PATHS) {
            if (p.needs_object_model && !object_model) continue;
            const std::vector<std::string> got = r.lines_after(std::string(p.name) + ": ");
            ASSERT_EQ(got.size(), 1u) << p.name << "\n" << r.describe();
            EXPECT_EQ(got[0], "undefined") << p.name;
        }
    }
}

// A built-in whose argument reader refuses the padded undefined reports it, naming the built-in,
// whichever path called it; before, the function made for an unset global of a built-in's name
// read the text below the call and answered its length.
TEST(CollectorGame, AMissingArgumentIsRefusedThroughAFunctionValueAsInADirectCall)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const char* call : {"call.i string_length 0\n", "call.i self_object 0\npush.v global.string_length\ncall.v 0\n"}) {
        SCOPED_TRACE(call);
        const std::string game = std::string("header name=refused\n") + FUNCTIONS +
                                 "function string_length unchecked\nasm\n.global string_length\n.code create\n"
                                 "push.s \"thirteen char\"\nconv.s.v\n" +
                                 call +
                                 "call.i string 1\ncall.i debug_message 1\ndiscard.v\ndiscard.v\n"
                                 "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject caller\nevent create 0 create\n"
                                 "room only width=320 height=240\ninstance 0 0 caller\n";
        const GameResult r = game_play("refused", game);
        EXPECT_EQ(r.exit_code, 1) << r.describe();
        EXPECT_NE(r.output.find("string_length: argument 1 must be a string or a number, not undefined"),
                  std::string::npos)
            << r.describe();
        const std::vector<std::string> lines = r.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "13"), 0) << r.describe();
    }
}

}  // namespace
