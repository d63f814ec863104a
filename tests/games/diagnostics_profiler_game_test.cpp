// tests/games/diagnostics_profiler_game_test.cpp: the profiler's report (-profile) shows the phases
// of the game step: two overlapping sprites with precise masks collide every step, an alarm fires
// every step, the instances move, and both are drawn as they stand. The report's calls per frame
// of each phase are compared with what the step does once a frame. A report named without a folder
// lands in the game's save folder, which is made for it when the game has not made it yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

const char* const BLOCK_PNG = R"(
import sys
from PIL import Image
Image.new('RGBA', (8, 8), (200, 40, 40, 255)).save(sys.argv[1])
)";

// "a" creeps to the right over "b" (a twentieth of a pixel a step: they overlap throughout), so
// its box changes and the pair is tested every step; "a" sets its alarm to fire on the next step,
// every step; the game ends at step 60.
std::string game()
{
    return game_listing::GameText("name=profiled")
        .builtins("alarm speed")
        .code("create", "steps = 0; alarm[0] = 1; speed = 0.05;")
        .code("rearm", "alarm[0] = 1;")
        .code("touch", "")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 60) game_end();")
        .lines("sprite block block.png masks=1\n"
               "object a sprite=block\nevent create 0 create\nevent alarm 0 rearm\nevent step 0 step\n"
               "object b sprite=block\nevent collision 0 touch\n"
               "room only speed=60 width=160 height=120\ninstance 20 20 a\ninstance 24 24 b\n")
        .text();
}

// Name -> calls per frame, from the report's lines "name<TAB>ms per frame<TAB>ms per call<TAB>calls per frame".
std::map<std::string, double> calls_per_frame(const std::string& report)
{
    std::map<std::string, double> out;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, per_frame, per_call, calls;
        if (std::getline(fields, name, '\t') && std::getline(fields, per_frame, '\t') &&
            std::getline(fields, per_call, '\t') && std::getline(fields, calls, '\t'))
            out[name] = std::strtod(calls.c_str(), nullptr);
    }
    return out;
}

TEST(DiagnosticsProfilerGame, TheReportShowsThePhasesOfTheGameStep)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("profiled");
    std::string out;
    ASSERT_TRUE(python_run_code(BLOCK_PNG, {dir + "/block.png"}, out)) << out;
    const std::vector<unsigned char> png = read_file_bytes(dir + "/block.png");
    GameOptions options;
    options.files["block.png"] = std::string(png.begin(), png.end());
    options.args = {"-profile", "./profile.txt", "0"};
    const GameResult r = game_play("profiled", game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<unsigned char> bytes = read_file_bytes(r.folder + "/profile.txt");
    const std::string report(bytes.begin(), bytes.end());
    const std::map<std::string, double> calls = calls_per_frame(report);

    // Once a frame, or a fixed number of times: the step events (begin, step, end), motion,
    // alarms, other events, the collision pass and the whole frame; one pair of
    // instances tested per step, precisely; two sprites drawn as they stand.
    const std::map<std::string, double> exact = {
        {"Step events", 3},  {"Motion", 1},           {"Alarms", 1},       {"Other events", 1},
        {"Collision events", 1}, {"Whole frame", 1},   {"Plain sprite drawing", 2},
    };
    for (const auto& [name, want] : exact) {
        ASSERT_TRUE(calls.count(name)) << name << " missing from the report:\n" << report;
        EXPECT_NEAR(calls.at(name), want, 0.1) << name << "\n" << report;
    }
    // Tests and their parts: at least once a frame.
    for (const char* name : {"Instance collision test", "Precise sprite collision", "Bounding box update",
                             "Step housekeeping", "Game step"}) {
        ASSERT_TRUE(calls.count(name)) << name << " missing from the report:\n" << report;
        EXPECT_GE(calls.at(name), 0.9) << name << "\n" << report;
    }
}

// The game writes no file of its own, so its save folder does not exist when the first report
// (one second in) and the last one (at the end) are written.
TEST(DiagnosticsProfilerGame, AReportWithoutAFolderLandsInTheSaveFolderMadeForIt)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.args = {"-profile", "prof.txt", "1"};
    const GameResult r = game_play(
        "profile_bare",
        game_listing::GameText("name=barereport")
            .code("create", "steps = 0;")
            .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 90) game_end();")
            .lines("object counter\nevent create 0 create\nevent step 0 step\nroom only speed=60\ninstance 0 0 counter\n")
            .text(),
        options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<unsigned char> bytes = read_file_bytes(r.save_folder + "/barereport/prof.txt");
    const std::string report(bytes.begin(), bytes.end());
    EXPECT_NE(report.find("Frames: "), std::string::npos) << r.describe();
    EXPECT_EQ(r.output.find("cannot open the report"), std::string::npos) << r.describe();
}

}  // namespace
