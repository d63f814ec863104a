// tests/games/collector_stores_game_test.cpp: games under the collector (header flag 0x8000) that
// store objects into what older objects hold, by every way game code has: the value-array
// built-ins writing into an array a global or an old struct holds, a with-block over an old struct
// writing self's variables, a method writing its this-value's variables, the built-ins that set a
// variable by name, the standard library's methods, and a function value writing an argument of the
// call whose scope it captured. Each game makes enough garbage for the frame policy to collect every
// generation and to recycle freed objects, then reads back, every step, what it stored. The games
// run under the stress setting as well, so a store the collector misses is collected at the end of
// the event that made it (and, in the sanitizer build, reported there by the collection check).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/game_listing/game_text.h"
#include "tests/support/game_harness.h"

namespace {

using game_listing::GameText;

// The churn of every game: 200 objects a step into a list, emptied every 30 steps, so the young
// generation grows and survives (the policy escalates to the older generations, which age what
// survives) and then dies (its records go back to the free list and are handed out again).
GameOptions stressed()
{
    GameOptions options;
    options.env.push_back({"PLAYER_GC_STRESS", "1"});
    return options;
}

const char* const CHURN = R"(
    global.steps += 1;
    repeat (200) ds_list_add(global.churn, {n: 0});
    if (global.steps % 30 == 0) ds_list_clear(global.churn);
)";

// One object stored by each value-array built-in into an array that a global holds, at the
// start, while the global object is the oldest generation's.
const char* const ARRAY_STORES = R"(
    global.steps = 0;
    global.churn = ds_list_create();
    global.set = array_create(1, 0);
    array_set(global.set, 0, {n: 11});
    global.stored = array_create(1, 0);
    array_store(global.stored, 0, {n: 12});
    global.exchanged = array_create(1, 0);
    array_exchange(global.exchanged, 0, {n: 13});
    global.set2 = array_create(1, 0);
    array_set_2d(global.set2, 0, 0, {n: 14});
    global.stored2 = array_create(1, 0);
    array_store_2d(global.stored2, 0, 0, {n: 15});
    global.exchanged2 = array_create(1, 0);
    array_exchange_2d(global.exchanged2, 0, 0, {n: 16});
    global.copied = array_create(1, 0);
    array_copy(global.copied, 0, @[{n: 17}], 0, 1);
    global.nested = @[0, array_create(1, 0)];
    array_set(global.nested[1], 0, {n: 18});
    global.box = {list: array_create(1, 0), later: array_create(1, 0)};
)";

const char* const ARRAY_READS = R"(
    debug_message('A ' + string(array_get(global.set, 0).n) + ' ' + string(array_get(global.stored, 0).n) + ' '
                  + string(array_get(global.exchanged, 0).n) + ' ' + string(array_get_2d(global.set2, 0, 0).n) + ' '
                  + string(array_get_2d(global.stored2, 0, 0).n) + ' '
                  + string(array_get_2d(global.exchanged2, 0, 0).n) + ' ' + string(array_get(global.copied, 0).n)
                  + ' ' + string(array_get(global.nested[1], 0).n));
    // Once the struct is old, a built-in stores into the array it holds.
    if (global.steps == 40) array_set(global.box.later, 0, {n: 21});
    if (global.steps > 40) debug_message('B ' + string(array_get(global.box.later, 0).n));
    if (global.steps == 80) game_end();
)";

TEST(CollectorStoresGame, AnObjectAValueArrayBuiltInStoresIntoAHeldArrayLives)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=array_stores flags=0x8000");
    game.code("create", ARRAY_STORES);
    game.code("step", std::string(CHURN) + ARRAY_READS);
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nroom stores_room speed=1000\n"
               "instance 0 0 keeper");
    const GameResult r = game_play("collector_array_stores", game.text(), stressed());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> a = r.lines_after("A ");
    EXPECT_EQ(a.size(), 80u) << r.describe();
    for (const std::string& line : a) EXPECT_EQ(line, "11 12 13 14 15 16 17 18");
    const std::vector<std::string> b = r.lines_after("B ");
    EXPECT_EQ(b.size(), 40u) << r.describe();
    for (const std::string& line : b) EXPECT_EQ(line, "21");
}

// A struct the global holds ages while the churn runs; at step 40 a with-block over it and a method
// with it as this-value store new structs into its variables, and instance_var_set and
// global_var_set store by name into an instance's and the global object's variables.
const char* const SELF_STORES = R"(
    global.steps = 0;
    global.churn = ds_list_create();
    global.box = {child: 0, child2: 0};
    global.box.put = fn put_child;
)";

const char* const SELF_READS = R"(
    if (global.steps == 40) {
        with struct (global.box) { self.child = {n: 91}; }
        global.box.put({n: 92});
        instance_var_set(id, 'kept', {n: 93});
        global_var_set('named', {n: 94});
    }
    if (global.steps > 40)
        debug_message('S ' + string(global.box.child.n) + ' ' + string(global.box.child2.n) + ' '
                      + string(self.kept.n) + ' ' + string(global.named.n));
    if (global.steps == 80) game_end();
)";

TEST(CollectorStoresGame, AnObjectStoredIntoSelfOfAnOldStructLives)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=self_stores flags=0x8000");
    game.builtins("id");
    game.script("put_child", 1, "self.child2 = argument0;");
    game.code("create", SELF_STORES);
    game.code("step", std::string(CHURN) + SELF_READS);
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nroom stores_room speed=1000\n"
               "instance 0 0 keeper");
    const GameResult r = game_play("collector_self_stores", game.text(), stressed());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> s = r.lines_after("S ");
    EXPECT_EQ(s.size(), 40u) << r.describe();
    for (const std::string& line : s) EXPECT_EQ(line, "91 92 93 94");
}

// Objects and arrays of the standard library, made at the start, age while the churn runs; at step
// 40 their own methods and the Object functions store new structs into them: an array object's
// push, unshift, splice and element store, Object.defineProperty (a value and a getter) and a
// sort that moves a stored struct.
const char* const LIBRARY_STORES = R"(
    global.steps = 0;
    global.churn = ds_list_create();
    global.list = [0];
    global.front = [0];
    global.cut = [0, 0];
    global.slot = [0];
    global.defined = {n: 0};
    global.sorted = [{n: 9}, 0];
    global.get_box = fn box_getter;
)";

const char* const LIBRARY_READS = R"(
    if (global.steps == 40) {
        global.list.push({n: 51});
        global.front.unshift({n: 52});
        global.cut.splice(1, 1, {n: 53});
        global.slot.[0] = {n: 54};
        Object.defineProperty(global.defined, 'kept', {value: {n: 55}});
        Object.defineProperty(global.defined, 'got', {get: global.get_box});
        global.sorted.[1] = {n: 1};
        global.sorted.sort(fn by_n);
    }
    if (global.steps > 40)
        debug_message('L ' + String(global.list.[1].n) + ' ' + String(global.front.[0].n) + ' '
                      + String(global.cut.[1].n) + ' ' + String(global.slot.[0].n) + ' '
                      + String(global.defined.kept.n) + ' ' + String(global.defined.got) + ' '
                      + String(global.sorted.[0].n) + ' ' + String(global.sorted.[1].n));
    if (global.steps == 80) game_end();
)";

TEST(CollectorStoresGame, AnObjectALibraryMethodStoresIntoAnOldObjectLives)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=library_stores flags=0x8000");
    game.script("box_getter", 0, "return 56;");
    // Scripts also run once at load, with no arguments.
    game.script("by_n", 2, "if (typeof argument0 != 'object') return 0; return argument0.n - argument1.n;");
    game.code("create", LIBRARY_STORES);
    game.code("step", std::string(CHURN) + LIBRARY_READS);
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nroom stores_room speed=1000\n"
               "instance 0 0 keeper");
    const GameResult r = game_play("collector_library_stores", game.text(), stressed());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> l = r.lines_after("L ");
    EXPECT_EQ(l.size(), 40u) << r.describe();
    for (const std::string& line : l) EXPECT_EQ(line, "51 52 53 54 55 56 1 9");
}

// A function value made inside a script keeps that call's scope, and with it the call's arguments.
// The call (of a function value) happens at the start; at step 40 an instance made that step (a young self) calls the
// value, which writes a new struct into the old call's argument; a second value reads it back.
TEST(CollectorStoresGame, AnObjectStoredIntoAnEnclosingCallsArgumentLives)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=outer_stores flags=0x8000");
    // Scripts also run once at load, with no arguments.
    game.script_with_arguments("make_pair", 1, "global.setter = fn set_outer; global.getter = fn get_outer; return 0;");
    game.script("set_outer", 1, "if (typeof argument0 == 'object') outer_argument0 = argument0;");
    game.script("get_outer", 1, "if (argument0 != 1) return 0; return outer_argument0;");
    game.code("create", "global.steps = 0; global.churn = ds_list_create(); var make = fn make_pair; make(0);");
    game.code("step", std::string(CHURN) + R"(
        if (global.steps == 40) instance_create_depth(0, 0, 0, setter_object);
        if (global.steps > 40) {
            var get = global.getter;
            debug_message('O ' + String(get(1).n));
        }
        if (global.steps == 80) game_end();
    )");
    game.code("setter_create", "var set = global.setter; set({n: 61});");
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nobject setter_object\n"
               "event create 0 setter_create\nroom stores_room speed=1000\ninstance 0 0 keeper");
    const GameResult r = game_play("collector_outer_stores", game.text(), stressed());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> o = r.lines_after("O ");
    EXPECT_EQ(o.size(), 40u) << r.describe();
    for (const std::string& line : o) EXPECT_EQ(line, "61");
}

// A game that makes and drops objects, then changes to a game file (itself, told by its parameter
// to end): the second game starts without the first one's released objects.
TEST(CollectorStoresGame, AChangedGameStartsWithoutThePreviousGamesReleasedObjects)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=changed flags=0x8000");
    game.code("create", R"(
        var junk = ds_list_create();
        repeat (500) ds_list_add(junk, {n: 1});
        ds_list_destroy(junk);
        if (string_count('again', parameter_string(3)) > 0) game_end();
        else game_change('game.dat', 'again', 0, 0);
    )");
    game.lines("object changer\nevent create 0 create\nroom only speed=60\ninstance 0 0 changer");
    GameOptions options;
    options.env.push_back({"PLAYER_COLLECTOR_LOG", "1"});
    options.timeout_s = 120;  // two games start in one run
    const GameResult r = game_play("collector_game_change", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("collector: game start: "),
              (std::vector<std::string>{"0 released objects waiting for reuse", "0 released objects waiting for reuse"}))
        << r.describe();
}

}  // namespace
