// tests/games/closure_locals_game_test.cpp: counters made by a factory script, as a game author
// writes a counter or a callback factory: `make_counter(start)` returns a struct of two function
// values, one that reads the factory's argument and one that counts it up. The factory keeps
// locals of its own beside the argument the function values reach; each factory of the table lays
// its locals out differently, and every counter still reads and counts its own start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

struct CounterFactory {
    const char* name;  ///< the factory script, and the prefix of its line
    const char* body;  ///< its code; it answers a struct {value, next}
};

// Every factory is called as a function value with the start as its one argument (and once at load
// without one, as every script is).
const CounterFactory FACTORIES[] = {
    {"no_local", "return {value: fn counter_value, next: fn counter_next};"},
    {"one_local", "var box = 1;\n"
                  "return {value: fn counter_value, next: fn counter_next, box: box};"},
    {"several_locals", "var box = 1;\n"
                       "var label = 'coins';\n"
                       "var first = argument0;\n"
                       "return {value: fn counter_value, next: fn counter_next, label: label, first: first};"},
    {"local_after", "var counter = {value: fn counter_value, next: fn counter_next};\n"
                    "var first = argument0;\n"
                    "counter.first = first;\n"
                    "return counter;"},
};

TEST(ClosureLocalsGame, CountersReadAndCountTheirFactorysArgumentWhateverLocalsItKeeps)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=closure_locals flags=0x8000");
    // Scripts also run once at load, with no factory around them: the counters answer undefined.
    game.script("counter_value", 0, "return outer_argument0;");
    game.script("counter_next", 0, "if (typeof outer_argument0 != 'number') return undefined;\n"
                                   "outer_argument0 += 1;\n"
                                   "return outer_argument0;");
    std::string create;
    for (const CounterFactory& f : FACTORIES) {
        game.script_with_arguments(f.name, 1, f.body);
        // Two counters of one factory: each keeps its own start.
        create += "var make = fn " + std::string(f.name) + ";\n"
                  "var coins = make(5);\n"
                  "var gems = make(100);\n"
                  "var seen = string(coins.value()) + ' ' + string(coins.next()) + ' ' + string(coins.next());\n"
                  "seen += ' ' + string(gems.next()) + ' ' + string(coins.value()) + ' ' + string(gems.value());\n"
                  "debug_message('" + f.name + " ' + seen);\n";
    }
    game.code("create", create + "game_end();");
    game.lines("object counters\nevent create 0 create\nroom only speed=60\ninstance 0 0 counters");
    const GameResult r = game_play("closure_locals", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    for (const CounterFactory& f : FACTORIES) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(r.lines_after(std::string(f.name) + " "), std::vector<std::string>{"5 6 7 101 7 101"})
            << r.describe();
    }
}

}  // namespace
