// tests/games/typed_conversion_game_test.cpp: the typed conversion instruction on bool items, played
// by the player: a bool item holding another integer than 0 or 1 (the integer instructions work on
// bool items too) converts as true or false to every target type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

struct Target {
    const char* type;     ///< the conversion's target type letter
    const char* to_value; ///< how the converted item becomes a value for string()
};

const Target TARGETS[] = {{"d", "conv.d.v"}, {"f", "conv.f.v"}, {"i", "conv.i.v"}, {"l", "conv.l.v"},
                          {"b", "conv.b.v"}, {"s", "conv.s.v"}, {"v", ""}};

// Prints "C <source> <target> <text>" for the bool item that `make` leaves, converted to `target`.
std::string print_converted(const std::string& source, const std::string& make, const Target& target)
{
    return std::string("    push.s \"C ") + source + " " + target.type + " \"\n    conv.s.v\n" + make +
           "    conv.b." + target.type + "\n" + (target.to_value[0] ? std::string("    ") + target.to_value + "\n" : "") +
           "    call.i string 1\n    add.v.v\n    call.i debug_message 1\n    discard.v\n";
}

TEST(TypedConversionGame, ABoolItemConvertsAsTrueOrFalseWhateverIntegerItHolds)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // -1 (true negated as an integer), 0 (false negated) and true itself.
    const std::pair<const char*, const char*> sources[] = {
        {"minus_one", "    push.b 1\n    neg.b.b\n"},
        {"zero", "    push.b 0\n    neg.b.b\n"},
        {"one", "    push.b 1\n"},
    };
    std::string listing = ".code create\n";
    for (const auto& [name, make] : sources)
        for (const Target& t : TARGETS) listing += print_converted(name, make, t);
    listing += "    call.i game_end 0\n    discard.v\n    exit.i\n";
    GameText game("name=bool_conversions");
    game.listing(listing);
    game.lines("object converter\nevent create 0 create\nroom conv_room speed=60\ninstance 0 0 converter");
    const GameResult r = game_play("typed_conversion_bool", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (const auto& [name, make] : sources) {
        const bool truth = std::string(name) != "zero";
        for (const Target& t : TARGETS)
            want.push_back(std::string(name) + " " + t.type + " " +
                           (t.type[0] == 's' ? (truth ? "true" : "false") : (truth ? "1" : "0")));
    }
    EXPECT_EQ(r.lines_after("C "), want) << r.describe();
}

}  // namespace
