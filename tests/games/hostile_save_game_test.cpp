// tests/games/hostile_save_game_test.cpp: files under a killed player and damaged saved games.
//
// A game rewrites a 4 MiB file with buffer_save every step, alternating two contents; the player
// is killed with SIGKILL while it writes (one kill a case, ten cases, each at a random write and a
// random moment in it), and each time the file must hold one whole version (never a truncated or
// empty file) and nothing else may be left in the save folder.
// Another game damages its own saved game (a room request the format does not define) with the
// buffer built-ins and loads it: the load is refused and the game goes on; the sound save loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/games/hostile_listing.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

namespace fs = std::filesystem;
using namespace hostile::listing;

constexpr int FILE_SIZE = 4 << 20;

// Buffer `name` of FILE_SIZE bytes, all `byte`: the first KiB filled, then doubled by copies
// through the buffer `tmp` (a buffer is not copied into itself).
std::string make_filled(const std::string& name, int byte)
{
    const std::string loop = name + "_double", done = name + "_done";
    return set(name, call("buffer_create", {real(FILE_SIZE), real(0), real(1)})) +
           run("buffer_fill", {global(name), real(0), real(1), real(byte), real(1024)}) +  // u8
           set("size", real(1024)) + loop + ":\n" + global("size") + real(FILE_SIZE) + "cmp.v.v ge\nbt " + done + "\n" +
           run("buffer_copy", {global(name), real(0), global("size"), global("tmp"), real(0)}) +
           run("buffer_copy", {global("tmp"), real(0), global("size"), global(name), global("size")}) +
           set("size", global("size") + real(2) + "mul.v.v\n") + "b " + loop + "\n" + done + ":\n";
}

// Saves the 'A' buffer on odd steps and the 'B' buffer on even ones, prints "saved <n>", and ends
// when the game folder holds a file "stop" (the kills come long before it would).
std::string writer_game()
{
    std::string create = set("tmp", call("buffer_create", {real(FILE_SIZE / 2), real(0), real(1)})) +
                         make_filled("a", 'A') + make_filled("b", 'B') + run("buffer_delete", {global("tmp")}) +
                         set("n", real(0));
    std::string step = set("n", global("n") + real(1) + "add.v.v\n") +
                       set("which", global("b")) +
                       when(global("n") + real(2) + "mod.v.v\n", "eq", real(1), "odd", set("which", global("a"))) +
                       run("buffer_save", {global("which"), text("big.bin")}) + print("saved ", global("n")) +
                       when_true(call("file_exists", {text("stop")}), "go_on", run("game_end"));
    return "header name=hostile_save\n"
           "function buffer_create\nfunction buffer_fill\nfunction buffer_copy\nfunction buffer_save\n"
           "function buffer_delete\nfunction debug_message\nfunction string\nfunction file_exists\nfunction game_end\n"
           "asm\n.global a b n size which tmp\n.code create\n" +
           create + "exit.i\n.code step\n" + step + "exit.i\nend\n" +
           "object writer\nevent create 0 create\nevent step 0 step\n"
           "room only speed=1000 width=64 height=64\ninstance 0 0 writer\n";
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
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
}

INSTANTIATE_TEST_SUITE_P(Kills, HostileSaveKill, ::testing::Range(0, KILLS));

// Damages the saved game's room request (the fourth word) with each value in turn and loads the
// damaged copies one step after another, then the sound save. The globals tell what loaded:
// `marker` is 7 in the saved game and 1 in the running one; `phase` 100 in the saved game.
std::string damage_game(const std::vector<int>& requests)
{
    std::string first = set("marker", real(7)) + set("phase", real(100)) + run("game_save", {text("good.sav")}) +
                        set("marker", real(1)) + set("phase", real(1));
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string name = "bad" + std::to_string(i) + ".sav";
        first += set("buf", call("buffer_load", {text("good.sav")})) +
                 run("buffer_poke", {global("buf"), real(12), real(6), real(requests[i])}) +  // s32
                 run("buffer_save", {global("buf"), text(name)}) + run("buffer_delete", {global("buf")});
    }
    // The blocks run latest phase first, so the phase a block sets is acted on in the next step.
    std::string step = when(global("phase"), "eq", real(100), "restored",
                            print("restored marker ", global("marker")) + run("game_end"));
    step += when(global("phase"), "eq", real(double(requests.size() + 2)), "not_restored",
                 print("not restored marker ", global("marker")) + run("game_end"));
    for (size_t i = requests.size() + 1; i-- > 0;) {
        const std::string file = i < requests.size() ? "bad" + std::to_string(i) + ".sav" : "good.sav";
        step += when(global("phase"), "eq", real(double(i + 1)), "phase" + std::to_string(i),
                     print("marker ", global("marker")) + run("game_load", {text(file)}) +
                         set("phase", real(double(i + 2))));
    }
    step += when(global("phase"), "eq", real(0), "first", first);
    return "header name=hostile_damage\n"
           "function game_save\nfunction game_load\nfunction buffer_load\nfunction buffer_poke\n"
           "function buffer_save\nfunction buffer_delete\nfunction debug_message\nfunction string\n"
           "function game_end\n"
           "asm\n.global marker phase buf\n.code create\n" +
           set("phase", real(0)) + "exit.i\n.code step\n" + step + "exit.i\nend\n" +
           "object keeper\nevent create 0 create\nevent step 0 step\n"
           "room only speed=60 width=64 height=64\ninstance 0 0 keeper\n";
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
