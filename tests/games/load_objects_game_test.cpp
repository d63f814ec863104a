// tests/games/load_objects_game_test.cpp: what a loaded game's variables hold where the game saved
// objects, played by the player. A saved game keeps numbers and texts but no objects: a struct or
// an array object the game kept in a global or an instance variable reads null after the load,
// whatever the variable held just before it; the standard objects (Object, JSON, Math, Array,
// Error, ...) are not the game's state and work after the load; function values hold no state of
// their own and stay callable: the constructors and functions the global initialisation and the
// scripts set up, and those an instance keeps; a method bound to an instance acts on that instance
// as the load brought it back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// One case: what the game holds when it saves, what it changes afterwards (before the load), what
// it reads after the load into r (a text), and that text.
struct LoadCase {
    const char* label;
    const char* before_save;
    const char* after_save;
    const char* read;
    const char* expected;
};

const LoadCase LOAD_CASES[] = {
    // Globals.
    {"gold", "global.gold = 10;", "global.gold = 99;", "r = string(global.gold);", "10"},
    {"title", "global.title = 'start';", "global.title = 'later';", "r = global.title;", "start"},
    {"quest", "global.quest = {stage: 1};", "global.quest = {stage: 5};",
     "r = typeof global.quest + ' ' + string(global.quest);", "object null"},
    {"bag", "global.bag = ['sword'];", "global.bag.push('shield');",
     "r = typeof global.bag + ' ' + string(global.bag);", "object null"},
    {"map_now_number", "global.map = {seen: 2};", "global.map = 4;",
     "r = typeof global.map + ' ' + string(global.map);", "object null"},
    // Its fields are gone with it: reading one throws, as for any null.
    {"quest_field", "", "", "r = string(global.quest.stage);", "error TypeError: the value cannot be used as an object"},
    // The global initialisation's constructor and a script's function, made at load.
    {"constructor", "", "", "var Q = global.Quest; var q = new Q(3); r = string(q.stage);", "3"},
    {"script_function", "", "", "var d = global.describe; r = d(4);", "level 4"},
    // A function value a global holds now stays, whatever was saved.
    {"function_replaced", "global.pick = fn one;", "global.pick = fn two;", "var p = global.pick; r = string(p(0));",
     "2"},
    // One the game replaced by a struct after the save is gone as the struct is.
    {"function_now_struct", "global.hook = fn one;", "global.hook = {a: 1};",
     "r = typeof global.hook + ' ' + string(global.hook);", "object null"},
    // Bound to the runner: it counts on the runner the load brought back.
    {"bound_global", "global.bump = (fn bump_hits).bind(self_object());", "hits = 50;",
     "var b = global.bump; b(1); b(1); r = string(hits);", "2"},
    // The standard objects.
    {"object_keys", "", "", "r = string(Object.keys({a: 1, b: 2}).length);", "2"},
    {"json", "", "", "r = string(JSON.parse(JSON.stringify({n: [1, 2]})).n.[1]);", "2"},
    {"error", "", "", "var e = new Error('lost'); r = e.message + ' ' + string(e instanceof Error);", "lost 1"},
    {"math_array", "", "", "r = string(Math.max(2, 5)) + ' ' + string(Array.isArray([1]));", "5 1"},
    {"global_self", "", "", "r = string(global.gold == global_object().gold);", "1"},
    // The runner's own variables.
    {"coins", "coins = 5;", "coins = 50;", "r = string(coins);", "5"},
    {"inv", "inv = {slots: 3};", "inv = {slots: 9};", "r = typeof inv + ' ' + string(inv);", "object null"},
    {"pouch", "pouch = [1, 2];", "pouch = 0;", "r = typeof pouch + ' ' + string(pouch);", "object null"},
    {"on_use", "on_use = fn seven;", "", "var f = on_use; r = string(f(0));", "7"},
    {"maker", "maker = fn quest_ctor;", "", "var M = maker; var q = new M(8); r = string(q.stage);", "8"},
    // Bound to the runner too: one more after bound_global's two.
    {"bound_own", "poke = (fn bump_hits).bind(self_object());", "",
     "var p = poke; p(1); r = string(hits);", "3"},
};

// The global initialisation sets the constructor; the script that declares `describe` runs once
// at load with the global object as its self. The other scripts run then too, with no argument,
// which changes nothing.
void load_scripts(GameText& game)
{
    game.code("gi", "global.Quest = fn quest_ctor;");  // code 0, which the glob line names
    game.script("quest_ctor", 1, "if (argument_count == 0) return 0; stage = argument0;");
    game.script("describe_level", 1, "if (argument_count == 0) return 0; return 'level ' + string(argument0);");
    game.script("declare", 0, "describe = fn describe_level;");
    game.script("one", 1, "return 1;");
    game.script("two", 1, "return 2;");
    game.script("seven", 1, "return 7;");
    game.script("bump_hits", 1, "if (argument_count == 0) return 0; hits += 1;");
}

// Step 1 sets up, saves and changes everything; step 2 loads; the step after the load (phase 1
// again, as saved) reads every case.
std::string load_step()
{
    std::string setup = "hits = 0;\n", change, read;
    for (const LoadCase& c : LOAD_CASES) {
        setup += std::string(c.before_save) + "\n";
        change += std::string(c.after_save) + "\n";
        read += std::string("{ var r = 'not read'; try { ") + c.read + " } catch (e) { r = 'error ' + string(e); } " +
                "debug_message('C " + c.label + " ' + r); }\n";
    }
    return "if (global.phase == 0) {\n" + setup +
           "    global.phase = 1;\n"
           "    game_save('objects.sav');\n"
           "    global.phase = 2;\n" +
           change +
           "} else if (global.phase == 2) {\n"
           "    game_load('objects.sav');\n"
           "} else {\n" +
           read +
           "    game_end();\n"
           "}\n";
}

TEST(LoadObjectsGame, SavedObjectsReadNullAndFunctionsAndTheStandardObjectsWorkAfterTheLoad)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=load_objects flags=0x8000");
    game.builtins("argument_count");
    load_scripts(game);
    game.code("create", "global.phase = 0;");
    game.code("step", load_step());
    game.lines("glob 0\nobject runner\nevent create 0 create\nevent step 0 step\nroom load_room speed=60\n"
               "instance 0 0 runner");
    const GameResult r = game_play("load_objects", game.text());
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    std::map<std::string, std::string> got;
    for (const std::string& line : r.lines_after("C ")) {
        const size_t space = line.find(' ');
        got[line.substr(0, space)] = line.substr(space + 1);
    }
    for (const LoadCase& c : LOAD_CASES) {
        SCOPED_TRACE(c.label);
        auto it = got.find(c.label);
        ASSERT_NE(it, got.end()) << r.describe();
        EXPECT_EQ(it->second, c.expected);
    }
}

}  // namespace
