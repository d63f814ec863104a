// tests/games/hostile_save_game_test.cpp: files under a killed player and damaged saved games.
//
// A game rewrites a 4 MiB file with buffer_save every step, alternating two contents; the player
// is killed with SIGKILL while it writes (one kill a case, ten cases, each at a random write and a
// random moment in it), and each time the file must hold one whole version (never a truncated or
// empty file); once the game has saved again, nothing else may be left in the save folder.
// Another game damages its own saved game (a room request the format does not define) with the
// buffer built-ins and loads it: the load is refused and the game goes on; the sound save loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

namespace fs = std::filesystem;

constexpr int FILE_SIZE = 4 << 20;

// Saves the 'A' buffer on odd steps and the 'B' buffer on even ones, prints "saved <n>", and ends
// when the game folder holds a file "stop" (the kills come long before it would). `filled` makes
// a buffer of FILE_SIZE bytes, all its argument: the first KiB filled, then doubled by copies
// through the buffer global.tmp (a buffer is not copied into itself).
std::string writer_game()
{
    const std::string size = std::to_string(FILE_SIZE);
    return game_listing::GameText("name=hostile_save")
        .script("filled", 1,
                "var b = buffer_create(" + size + ", 0, 1);\n"
                "buffer_fill(b, 0, 1, argument0, 1024);\n"  // u8
                "global.size = 1024;\n"
                "while (global.size < " + size + ") {\n"
                "    buffer_copy(b, 0, global.size, global.tmp, 0);\n"
                "    buffer_copy(global.tmp, 0, global.size, b, global.size);\n"
                "    global.size = global.size * 2;\n"
                "}\n"
                "return b;\n")
        .code("create", "global.tmp = buffer_create(" + std::to_string(FILE_SIZE / 2) + ", 0, 1);\n"
                        "global.a = filled(65);\nglobal.b = filled(66);\n"
                        "buffer_delete(global.tmp);\nglobal.n = 0;\n")
        .code("step", "global.n = global.n + 1;\n"
                      "global.which = global.b;\n"
                      "if (global.n % 2 == 1) global.which = global.a;\n"
                      "buffer_save(global.which, 'big.bin');\n"
                      "debug_message('saved ' + string(global.n));\n"
                      "if (file_exists('stop')) game_end();\n")
        .lines("object writer\nevent create 0 create\nevent step 0 step\n"
               "room only speed=1000 width=64 height=64\ninstance 0 0 writer\n")
        .text();
}

// One version whole: FILE_SIZE bytes, every one 'A' or every one 'B'.
std::string whole_version(const std::string& path)
{
    const std::vector<unsigned char> bytes = read_file_bytes(path);
    if (bytes.size() != size_t(FILE_SIZE)) return "size " + std::to_string(bytes.size());
    for (unsigned char c : bytes)
        if (c != bytes[0]) return "mixed contents";
    return bytes[0] == 'A' || bytes[0] == 'B' ? std::string(1, char(bytes[0])) : "unknown contents";
}

// One kill per CTest case: each costs a player start-up under the sanitizers.
constexpr int KILLS = 10;

class HostileSaveKill : public ::testing::TestWithParam<int> {};

TEST_P(HostileSaveKill, AKilledPlayerLeavesTheOldFileOrTheNewOneWhole)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = hostile::build("hostile_save", writer_game());
    ASSERT_TRUE(r.built) << r.build_log;
    // The file exists whole before the player starts.
    const std::string folder = r.save_folder + "/hostile_save";
    fs::create_directories(folder);
    const std::string old(size_t(FILE_SIZE), 'A');
    ASSERT_TRUE(write_file_bytes(folder + "/big.bin", old.data(), old.size()));
    const hostile::Child child = hostile::start(r, "output.txt");
    ASSERT_GT(child.pid, 0);
    // After the first save of the run, while the player writes into the save folder: the k-th
    // time it is seen with a file open there (k random), a random few microseconds later.
    ASSERT_TRUE(child.wait_for("saved ", 1, 60)) << child.output();
    std::mt19937 rng(uint32_t(GetParam()) * 7919u + 1u);
    int writes_to_skip = int(rng() % 4);
    bool was_open = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        const bool open = child.has_open_file_in(folder);
        if (open && !was_open && writes_to_skip-- == 0) break;
        was_open = open;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a write lasts milliseconds
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    const int status = child.end(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << child.output();
    const std::string out = child.output();
    const std::string got = whole_version(folder + "/big.bin");
    EXPECT_TRUE(got == "A" || got == "B") << got << "; the run printed:\n" << out;
    // A kill between the new file's naming and its rename leaves it under its hidden name; the
    // next save of the file removes it. Played again with "stop" in the folder, the game saves
    // once and ends: the folder then holds the saved file and "stop", nothing else.
    ASSERT_TRUE(write_file_bytes(folder + "/stop", "", 0));
    const GameResult again = game_play_again(r);
    ASSERT_EQ(again.exit_code, 0) << again.describe();
    EXPECT_EQ(again.lines_after("saved "), std::vector<std::string>{"1"}) << again.describe();
    EXPECT_EQ(whole_version(folder + "/big.bin"), "A");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "stop"})) << "the first run printed:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Kills, HostileSaveKill, ::testing::Range(0, KILLS));

// Damages the saved game's room request (the fourth word) with each value in turn and loads the
// damaged copies one step after another, then the sound save. The globals tell what loaded:
// `marker` is 7 in the saved game and 1 in the running one; `phase` 100 in the saved game.
std::string damage_game(const std::vector<int>& requests)
{
    std::string first = "global.marker = 7;\nglobal.phase = 100;\ngame_save('good.sav');\n"
                        "global.marker = 1;\nglobal.phase = 1;\n";
    for (size_t i = 0; i < requests.size(); ++i)
        first += "global.buf = buffer_load('good.sav');\n"
                 "buffer_poke(global.buf, 12, 6, " + std::to_string(requests[i]) + ");\n"  // s32
                 "buffer_save(global.buf, 'bad" + std::to_string(i) + ".sav');\n"
                 "buffer_delete(global.buf);\n";
    // The blocks run latest phase first, so the phase a block sets is acted on in the next step.
    std::string step = "if (global.phase == 100) {\n"
                       "    debug_message('restored marker ' + string(global.marker));\n    game_end();\n}\n"
                       "if (global.phase == " + std::to_string(requests.size() + 2) + ") {\n"
                       "    debug_message('not restored marker ' + string(global.marker));\n    game_end();\n}\n";
    for (size_t i = requests.size() + 1; i-- > 0;) {
        const std::string file = i < requests.size() ? "bad" + std::to_string(i) + ".sav" : "good.sav";
        step += "if (global.phase == " + std::to_string(i + 1) + ") {\n"
                "    debug_message('marker ' + string(global.marker));\n"
                "    game_load('" + file + "');\n"
                "    global.phase = " + std::to_string(i + 2) + ";\n}\n";
    }
    step += "if (global.phase == 0) {\n" + first + "}\n";
    return game_listing::GameText("name=hostile_damage")
        .code("create", "global.phase = 0;\n")
        .code("step", step)
        .lines("object keeper\nevent create 0 create\nevent step 0 step\n"
               "room only speed=60 width=64 height=64\ninstance 0 0 keeper\n")
        .text();
}

TEST(HostileSaveDamage, ARoomRequestTheFormatDoesNotDefineIsRefused)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // Inside the old accepted range (-300 to -2) but none of the requests, and one room too many.
    const std::vector<int> requests = {-33, -2, -150, -299, 5};
    const GameResult r = game_play("hostile_damage", damage_game(requests));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Every damaged save was refused: the running game's marker stays 1 through each load.
    EXPECT_EQ(r.lines_after("marker "), std::vector<std::string>(requests.size() + 1, "1")) << r.describe();
    int refusals = 0;
    for (const std::string& l : r.lines())
        if (l.find("Loading a saved game failed") != std::string::npos &&
            (l.find("room request") != std::string::npos))
            ++refusals;
    EXPECT_EQ(refusals, int(requests.size())) << r.describe();
    // The sound save loads: its marker and phase come back.
    EXPECT_EQ(r.lines_after("restored marker "), std::vector<std::string>{"7"}) << r.describe();
}

}  // namespace
