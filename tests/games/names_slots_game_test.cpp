// tests/games/names_slots_game_test.cpp: under object references the game file's globals and
// instance variables share one numbering with the names the run time adds for itself (the
// standard objects' property names, names made by code). Each of the file's slots stays its own
// variable's: the run time's names never land on one, and the globals are found by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"

namespace {

// Names the run time gives its standard objects, which the global object does not hold.
const char* const RUNTIME_NAMES[] = {"length", "toString", "prototype", "constructor", "valueOf", "name", "message"};

std::string print(const std::string& label, const std::string& value_code)
{
    return "push.s \"" + label + " \"\nconv.s.v\n" + value_code + "call.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
}

std::string text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

// The game writes its two globals and its instance variable through their slots, then reads the
// globals back by name and asks whether the global object holds any of the run time's names.
std::string game(const std::string& variables, int a, int g1, int g2)
{
    std::string g = "header name=names_slots flags=0x8000\n" + variables +
                     "function debug_message\nfunction game_end\nfunction string\nfunction global_var_get\n"
                     "function global_var_exists\nasm\n.code create\n";
    auto slot = [](int s) { return "#" + std::to_string(100000 + s); };
    g += "push.d 11\nconv.d.v\npop.v.v global." + slot(g1) + "\n";
    g += "push.d 22\nconv.d.v\npop.v.v global." + slot(g2) + "\n";
    g += "push.d 33\nconv.d.v\npop.v.v self." + slot(a) + "\n";
    g += print("slot g1", "push.v global." + slot(g1) + "\n");
    g += print("slot g2", "push.v global." + slot(g2) + "\n");
    g += print("slot a", "push.v self." + slot(a) + "\n");
    g += print("named g1", text("g1") + "call.i global_var_get 1\n");
    g += print("named g2", text("g2") + "call.i global_var_get 1\n");
    for (const char* n : RUNTIME_NAMES) g += print(std::string("own ") + n, text(n) + "call.i global_var_exists 1\n");
    g += "call.i game_end 0\ndiscard.v\nexit.i\nend\nobject main\nevent create 0 create\nroom only\ninstance 0 0 main\n";
    return g;
}

TEST(NamesSlotsGame, TheFileKeepsItsSlotsFromTheRunTimesOwnNames)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Layout {
        const char* what;
        std::string variables;
        int a, g1, g2;
    };
    const Layout layouts[] = {
        // One numbering for both kinds, both counts its size, the kinds interleaved: the
        // instance table has holes where the globals are.
        {"interleaved", "variable a -1 0\nvariable g1 -5 1\nvariable b -1 2\nvariable g2 -5 3\ncounts globals=4 instances=4\n",
         0, 1, 3},
        // The writer's own layout: the globals after the instance variables, the instance count
        // ending before them.
        {"globals after", "variable a -1 0\nvariable b -1 1\nvariable g1 -5 2\nvariable g2 -5 3\n", 0, 2, 3},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        const GameResult r = game_play(std::string("names_slots_") + (l.what[0] == 'i' ? "interleaved" : "after"),
                                       game(l.variables, l.a, l.g1, l.g2));
        ASSERT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(r.lines_after("slot "), (std::vector<std::string>{"g1 11", "g2 22", "a 33"})) << r.describe();
        EXPECT_EQ(r.lines_after("named "), (std::vector<std::string>{"g1 11", "g2 22"})) << r.describe();
        std::vector<std::string> want;
        for (const char* n : RUNTIME_NAMES) want.push_back(std::string(n) + " 0");
        EXPECT_EQ(r.lines_after("own "), want) << r.describe();
    }
}

}  // namespace
