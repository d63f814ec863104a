// tests/games/net_extension_finals_game_test.cpp: extension files' init and final functions as
// the player runs them at game start and end: a file whose init fails, and every file after it,
// never started, so their final functions do not run; the files started before it are finished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// Three files of one package; each init and final is a script that prints its name. When the
// second file's init fails, its init name names neither a script nor a function of the package.
std::string game(bool second_fails)
{
    game_listing::GameText game("name=extfinals");
    for (const std::string f : {"first", "second", "third"}) {
        game.script(f + "_init", 0, "debug_message('" + f + " init');");
        game.script(f + "_final", 0, "debug_message('" + f + " final');");
        const std::string init = second_fails && f == "second" ? "no_such_init" : f + "_init";
        game.lines("extension pack lib" + f + ".so init=" + init + " final=" + f + "_final");
    }
    game.code("create", "game_end();");
    return game.lines("object o\nevent create 0 create\nroom only\ninstance 0 0 o\n").text();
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
