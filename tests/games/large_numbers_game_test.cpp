// tests/games/large_numbers_game_test.cpp: numbers that grow large, played by the player: an
// idle game's gold that overflows to infinity still buys what costs as much (two equal
// infinities compare equal in every comparison, whether a branch or a value takes the answer),
// and an int64 counter shifted by a count written as a number stays an int64 with all its digits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

const char* const OPERATORS[] = {"<", "<=", "==", "!=", ">=", ">"};

// One comparison pair: the left and right operands as the game writes them, and what the six
// operators answer (in the order of OPERATORS).
struct ComparePair {
    const char* label;
    const char* left;
    const char* right;
    const char* answers;
};

const ComparePair COMPARE_PAIRS[] = {
    // Two variables (instance, global, local) that both overflowed.
    {"gold_cost", "gold", "cost", "011010"},
    {"global_limits", "global.top", "global.cap", "011010"},
    {"local_limits", "a", "b", "011010"},
    {"debts", "debt", "debt2", "011010"},
    // A variable against a number worked out on the spot, and against the number read from a text.
    {"gold_computed", "gold", "1e308 * 10", "011010"},
    {"gold_text", "gold", "'inf'", "011010"},
    // The two infinities apart, and an infinity against a large finite number.
    {"gold_debt", "gold", "debt", "000111"},
    {"debt_gold", "debt", "gold", "110100"},
    {"gold_big", "gold", "1e308", "000111"},
};

// Prints "B label answers" with each comparison taken by an if, and "V label answers" with each
// comparison's value stored and printed.
std::string compare_code(const ComparePair& p)
{
    std::string s = "s = '';\n";
    for (const char* op : OPERATORS)
        s += std::string("if (") + p.left + " " + op + " " + p.right + ") s += '1'; else s += '0';\n";
    s += std::string("debug_message('B ") + p.label + " ' + s);\ns = '';\n";
    for (const char* op : OPERATORS)
        s += std::string("r = ") + p.left + " " + op + " " + p.right + "; if (r) s += '1'; else s += '0';\n";
    s += std::string("debug_message('V ") + p.label + " ' + s);\n";
    return s;
}

TEST(LargeNumbersGame, EqualInfinitiesCompareEqualInEveryForm)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string create = "var a, b;\n"
                         "gold = 1e308 * 10; cost = 1e308 * 10;\n"
                         "debt = -1e308 * 10; debt2 = 0 - 1e308 * 10;\n"
                         "global.top = gold * 2; global.cap = cost + 1;\n"
                         "a = gold; b = cost;\n";
    for (const ComparePair& p : COMPARE_PAIRS) create += compare_code(p);
    // The idle game's shop: gold that overflowed still buys what costs as much.
    create += "if (gold >= cost) { gold -= cost; debug_message('bought'); }\n"
              "game_end();\n";
    GameText game("name=large_numbers");
    game.code("create", create);
    game.lines("object shop\nevent create 0 create\nroom only\ninstance 0 0 shop\n");
    const GameResult r = game_play("large_numbers_compare", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (const ComparePair& p : COMPARE_PAIRS) want.push_back(std::string(p.label) + " " + p.answers);
    EXPECT_EQ(r.lines_after("B "), want) << r.describe();
    EXPECT_EQ(r.lines_after("V "), want) << r.describe();
    EXPECT_EQ(r.lines_after("bought").size(), 1u) << r.describe();
}

// One shift: the expression the game writes, the text of its result and whether that is an int64.
struct ShiftCase {
    const char* label;
    const char* expression;
    const char* text;
    const char* int64;
};

// t is the int64 2^60 + 3, n the number 2^60.
const ShiftCase SHIFT_CASES[] = {
    {"int64_right_by_number", "t >> 4", "72057594037927936", "1"},
    {"int64_left_by_number", "t << 1", "2305843009213693958", "1"},
    {"int64_right_by_int64", "t >> int64(4)", "72057594037927936", "1"},
    {"int64_left_by_int64", "t << int64(2)", "4611686018427387916", "1"},
    {"number_by_int64", "n >> int64(4)", "72057594037927936", "0"},
    {"number_by_number", "n >> 4", "72057594037927936", "0"},
};

TEST(LargeNumbersGame, AnInt64ShiftedByAnyCountStaysAnInt64)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string create = "t = int64(1 << 60) + int64(3);\n"
                         "n = 1 << 60;\n";
    for (const ShiftCase& c : SHIFT_CASES)
        create += std::string("v = ") + c.expression + ";\ndebug_message('S " + c.label +
                   " ' + string(v) + ' ' + string(value_is_int64(v)));\n";
    // A counter that grows by a sixteenth of itself keeps its low digits.
    create += "t += t >> 4;\n"
              "debug_message('grown ' + string(t) + ' ' + string(value_is_int64(t)));\n"
              "game_end();\n";
    GameText game("name=large_numbers");
    game.code("create", create);
    game.lines("object counter\nevent create 0 create\nroom only\ninstance 0 0 counter\n");
    const GameResult r = game_play("large_numbers_shift", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (const ShiftCase& c : SHIFT_CASES) want.push_back(std::string(c.label) + " " + c.text + " " + c.int64);
    EXPECT_EQ(r.lines_after("S "), want) << r.describe();
    // 2^60 + 3 + 2^56: exact only as an int64.
    EXPECT_EQ(r.lines_after("grown "), std::vector<std::string>{"1224979098644774915 1"}) << r.describe();
}

}  // namespace
