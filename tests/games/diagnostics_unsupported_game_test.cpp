// tests/games/diagnostics_unsupported_game_test.cpp: an extension library that reports, through the
// callbacks the player hands it, an item of the game this platform cannot do ends the start-up with
// one error naming the item and exit status 1: the first room is entered (start-up checks once the
// game is loaded), but no step runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace fs = std::filesystem;

namespace {

std::string game(const std::string& library)
{
    return game_listing::GameText("name=unsupported")
        .code("step", "debug_message('stepped'); game_end();")
        .lines("extension platform " + library + "\nextension_function native_report_RegisterCallbacks\n"
               "object o\nevent step 0 step\nroom only\ninstance 0 0 o\n")
        .text();
}

TEST(DiagnosticsUnsupportedGame, AnItemReportedWhileLoadingEndsTheStartUp)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const fs::path library = fs::path(game_player_binary()).parent_path() / "tests" / "native_test_library.so";
    ASSERT_TRUE(fs::exists(library)) << "build the native_test_library target first: " << library;
    const GameResult r = game_play("unsupported", game(library.string()));
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_EQ(r.signal, 0) << r.describe();
    bool said = false, ran = false;
    for (const std::string& line : r.lines()) {
        said = said || line.find("1 item(s) this player does not support; the last: a feature of another platform") !=
                           std::string::npos;
        ran = ran || line == "stepped";
    }
    EXPECT_TRUE(said) << r.describe();
    EXPECT_FALSE(ran) << r.describe();
}

}  // namespace
