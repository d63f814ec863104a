// tests/games/net_extension_finals_game_test.cpp: extension files' init and final functions as
// the player runs them at game start and end: a file whose init fails, and every file after it,
// never started, so their final functions do not run; the files started before it are finished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/listing_snippets.h"
#include "tests/support/game_harness.h"

namespace {

// Three files of one package; each init and final is a script that prints its name. When the
// second file's init fails, its init name names neither a script nor a function of the package.
std::string game(bool second_fails)
{
    std::string listing;
    for (const char* f : {"first", "second", "third"}) {
        listing += std::string(".code ") + f + "_init_code\n" + listing::say(std::string(f) + " init") + "exit.i\n";
        listing += std::string(".code ") + f + "_final_code\n" + listing::say(std::string(f) + " final") + "exit.i\n";
    }
    listing += ".code create\ncall.i game_end 0\ndiscard.v\nexit.i\n";
    std::string d = "header name=extfinals\nfunction debug_message\nfunction game_end\nasm\n" + listing + "end\n";
    for (const char* f : {"first", "second", "third"}) {
        d += std::string("script ") + f + "_init " + f + "_init_code\n";
        d += std::string("script ") + f + "_final " + f + "_final_code\n";
        const std::string init = second_fails && std::string(f) == "second" ? "no_such_init" : std::string(f) + "_init";
        d += std::string("extension pack lib") + f + ".so init=" + init + " final=" + f + "_final\n";
    }
    return d + "object o\nevent create 0 create\nroom only\ninstance 0 0 o\n";
}

std::vector<std::string> calls(const GameResult& r)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines())
        if (line.find(" init") != std::string::npos || line.find(" final") != std::string::npos)
            if (line.rfind("first", 0) == 0 || line.rfind("second", 0) == 0 || line.rfind("third", 0) == 0)
                out.push_back(line);
    return out;
}

TEST(NetExtensionFinalsGame, OnlyTheFilesWhoseInitRanAreFinished)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult good = game_play("ext_finals_good", game(false));
    EXPECT_EQ(good.exit_code, 0) << good.describe();
    EXPECT_EQ(calls(good), (std::vector<std::string>{"first init", "second init", "third init", "first final",
                                                     "second final", "third final"}))
        << good.describe();

    const GameResult failed = game_play("ext_finals_failed", game(true));
    EXPECT_EQ(failed.exit_code, 1) << failed.describe();
    EXPECT_EQ(calls(failed), (std::vector<std::string>{"first init", "first final"})) << failed.describe();
}

}  // namespace
