// tests/games/run_script_game_test.cpp: scripts/run, the README's first command, as its reader types
// it: with nothing or with options only it plays the bundled sample with every option given; with
// a data file first it plays that file with the options after it. The script runs from a copy of
// the checkout's scripts whose build steps (the package set-up and cmake) stand aside, with this
// build's player where the release build puts its own and a small game where the sample lies; each
// game prints its name and the parameter -gamearg handed it, and ends itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

namespace fs = std::filesystem;

// A game whose first room prints "<name> [<launch parameter>]" and ends the game.
std::string named_game(const std::string& name)
{
    return game_listing::GameText("name=" + name)
        .code("room_start", "debug_message('" + name + " [' + launch_parameter() + ']'); game_end();")
        .lines("room only width=64 height=48 code=room_start\n")
        .text();
}

void write_script(const fs::path& path, const std::string& text)
{
    write_file_bytes(path.string(), text.data(), text.size());
    fs::permissions(path, fs::perms::owner_all);
}

TEST(RunScriptGame, OptionsAloneGoToTheSampleAndADataFileFirstIsPlayed)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    ASSERT_NE(source, nullptr);

    const GameResult sample = game_play("run_script_sample", named_game("sample"));
    const GameResult other = game_play("run_script_other", named_game("other"));
    ASSERT_EQ(sample.exit_code, 0) << sample.describe();
    ASSERT_EQ(other.exit_code, 0) << other.describe();

    // The checkout as scripts/run sees it, and the caller's folder holding another data file.
    const fs::path root = make_temp_dir("run_script_root_");
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "build/release/sample");
    fs::create_directories(root / "caller");
    fs::copy_file(fs::path(source) / "scripts/run", root / "scripts/run");
    write_script(root / "scripts/setup", "#!/bin/sh\nexit 0\n");
    write_script(root / "bin/cmake", "#!/bin/sh\nexit 0\n");
    fs::create_symlink(fs::absolute(game_player_binary()), root / "build/release/player");
    fs::copy_file(sample.folder + "/game.dat", root / "build/release/sample/game.dat");
    fs::copy_file(other.folder + "/game.dat", root / "caller/other.dat");

    struct Case {
        const char* args;
        const char* played;
    };
    const Case cases[] = {
        {"", "sample []"},
        {"-windowed", "sample []"},
        {"-windowed -noaudio -gamearg:hello", "sample [hello]"},
        {"other.dat -gamearg:there", "other [there]"},
        {"-gamearg:again -game other.dat", "other [again]"},
    };
    const std::string env = "PATH='" + (root / "bin").string() + "':\"$PATH\" SDL_VIDEODRIVER=offscreen " +
                            "SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + (root / "data").string() +
                            "' XDG_CONFIG_HOME='" + (root / "config").string() + "' ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        const bool ok = run_command("cd '" + (root / "caller").string() + "' && " + env + "timeout 120 '" +
                                        (root / "scripts/run").string() + "' " + c.args + " 2>&1",
                                    out);
        EXPECT_TRUE(ok) << out;
        EXPECT_NE(out.find(std::string(c.played) + "\n"), std::string::npos) << out;
    }
}

}  // namespace
