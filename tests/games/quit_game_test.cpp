// tests/games/quit_game_test.cpp: the user ends a busy game (SIGTERM, as a desktop session ending
// the program sends), played by the player: whatever the game is doing, the player ends soon (a
// loaded machine gets slack). One game repeats a text to hundreds of megabytes in a single
// instruction, another recurses without end with a non-fatal error at every level, whose reports
// show the call stack cut to its innermost and outermost 50 calls, a third sorts a long list in one
// instruction of a second or more: all end through the game-end path (the first unless the copies
// after its repeat keep the main thread from a message pump for the whole grace period), the third
// with what its game-end event saves. A fourth joins huge texts in a loop, each join one
// instruction that never reaches a message pump in time: the player ends once its grace period is
// over, without the game's end code, with the status that says so. A fifth saves to names in its
// save folder that are named pipes: each save fails at once and the game runs on to its end. A
// sixth, played with a follow-up game, ends the player: the follow-up is not played.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// What "within a second" is allowed to take on a loaded test machine (eight sanitizer tests at once
// beside other builds), in the sanitizer build, whose checks make each pass over hundreds of
// megabytes take a good part of a second and whose leak check at exit takes more: still far below
// the two minutes a player that missed the request would run on for.
constexpr double QUIT_BOUND_S = 15.0;
// What the player says when it ends because its main thread did not answer a quit request in time.
const char* const QUIT_UNANSWERED = "The quit request was not answered within 5 s";
// The time the player gives its main thread to answer a quit request.
constexpr double QUIT_GRACE_S = 5.0;

// Every step builds a text of 200 million bytes in one instruction, with no branch or script call
// after it that would pump the messages; the game-end event prints.
TEST(QuitGame, AHugeTextRepeatEndsSoonAfterTheQuitRequest)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_repeat");
    game.code("step", R"(
        debug_message('REPEAT-START');
        global.text = string_repeat('x', 200000000);
    )");
    game.code("game_end", "debug_message('game over');");
    game.lines("object worker\nevent step 0 step\nevent other 3 game_end\nroom only\ninstance 0 0 worker\n");
    GameOptions options;
    options.term_on_text = "REPEAT-START";
    options.timeout_s = 120;  // a loaded machine takes long over the start and the repeat
    const GameResult r = game_play("quit_repeat", game.text(), options);
    ASSERT_GE(r.seconds_after_term, 0) << r.describe();
    EXPECT_LT(r.seconds_after_term, QUIT_BOUND_S) << r.describe();
    // The game ended through its game-end event; or, when the copies that follow the repeat kept
    // the sanitizer build from its next message pump for the whole grace period, without it, and
    // the player said so and ended with 128 plus SIGTERM's number.
    const bool unanswered = r.output.find(QUIT_UNANSWERED) != std::string::npos;
    EXPECT_EQ(r.exit_code, unanswered ? 128 + SIGTERM : 0) << r.describe();
    EXPECT_EQ(r.lines_after("game over").size(), unanswered ? 0u : 1u) << r.describe();
}

// A step sorts a list of shuffled numbers when the user ends the game: the sort (one instruction)
// takes about a second and a half, as one of 45,000 numbers does in the optimised player; the game
// measures what its machine sorts in that time first (the sanitizer build sorts about ten times
// slower), at most 45,000. The sort is let finish, the game-end event saves the
// sorted list's ends and size in an INI file, and the player ends with status 0.
TEST(QuitGame, ASortOfASecondOrMoreWhenTheRequestComesIsLetFinishAndTheGameEndSaves)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_sort");
    game.builtins("current_time_ms");
    game.script("shuffled_list", 1, R"(
        var list = ds_list_create();
        for (var i = 1; i <= argument0; i += 1) ds_list_add(list, i + 0.5);
        random_set_seed(argument0);
        ds_list_shuffle(list);
        return list;
    )");
    // Lists of 2,000, 4,000, ... numbers until a sort takes a fifth of a second; the sort's time
    // grows with the square of the size.
    game.code("create", R"(
        var n = 2000;
        var ms = 0;
        while (true) {
            var trial = shuffled_list(n);
            var t0 = current_time_ms;
            ds_list_sort(trial, true);
            ms = current_time_ms - t0;
            ds_list_destroy(trial);
            if (ms >= 200) break;
            n *= 2;
        }
        global.list = shuffled_list(min(45000, floor(n * sqrt(1500 / ms))));
        global.sorted = false;
    )");
    game.code("step", R"(
        if (!global.sorted) {
            global.sorted = true;
            var t0 = current_time_ms;
            debug_message('SORTING ' + string(ds_list_size(global.list)));
            ds_list_sort(global.list, true);
            debug_message('sorted in ' + string(current_time_ms - t0) + ' ms');
        }
    )");
    game.code("game_end", R"(
        ini_open('sorted.ini');
        ini_write_real('list', 'first', ds_list_find_value(global.list, 0));
        ini_write_real('list', 'last', ds_list_find_value(global.list, ds_list_size(global.list) - 1));
        ini_write_real('list', 'size', ds_list_size(global.list));
        ini_close();
        debug_message('saved');
    )");
    game.lines("object sorter\nevent create 0 create\nevent step 0 step\nevent other 3 game_end\n"
               "room only\ninstance 0 0 sorter\n");
    GameOptions options;
    options.term_on_text = "SORTING";
    options.timeout_s = 120;
    const GameResult r = game_play("quit_sort", game.text(), options);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.output.find(QUIT_UNANSWERED), std::string::npos) << r.describe();
    EXPECT_EQ(r.lines_after("saved").size(), 1u) << r.describe();
    const std::vector<std::string> size = r.lines_after("SORTING ");
    ASSERT_EQ(size.size(), 1u) << r.describe();
    std::ifstream in(r.save_folder + "/quit_sort/sorted.ini");
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), "[list]\r\nfirst=\"1.5\"\r\nlast=\"" + size[0] + ".5\"\r\nsize=\"" + size[0] + "\"\r\n")
        << r.describe();
}

// The call stacks of the reports in the output that leave `left_out` calls out: the lines under
// each report's call-stack title. (Standard output and error share the output, so a report's copy
// on one of them may be split by the other's.)
std::vector<std::vector<std::string>> call_stacks_leaving_out(const GameResult& r, int left_out)
{
    const std::string cut = "    ... " + std::to_string(left_out) + " calls left out ...";
    const std::vector<std::string> lines = r.lines();
    std::vector<std::vector<std::string>> stacks;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != cut) continue;
        size_t first = i;
        while (first > 0 && lines[first - 1] != "call stack:") --first;
        size_t end = i;
        while (end < lines.size() && lines[end].rfind("    ", 0) == 0) ++end;
        stacks.emplace_back(lines.begin() + std::ptrdiff_t(first), lines.begin() + std::ptrdiff_t(end));
    }
    return stacks;
}

// A script that calls itself at every level after a non-fatal error (a text too long to make);
// level 600 prints a line that sends the quit request.
TEST(QuitGame, UnguardedRecursionWithAnErrorAtEveryLevelEndsSoonAndReportsACutCallStack)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_recursion");
    game.script("dive", 1, R"(
        if (argument0 == 600) debug_message('DIVE-DEEP');
        string_repeat('ab', 2000000000);
        dive(argument0 + 1);
    )");
    game.code("create", "dive(1);");
    game.code("game_end", "debug_message('game over');");
    game.lines("object diver\nevent create 0 create\nevent other 3 game_end\nroom only\ninstance 0 0 diver\n");
    GameOptions options;
    options.term_on_text = "DIVE-DEEP";
    options.timeout_s = 120;  // a loaded machine takes long over the 600 reports
    const GameResult r = game_play("quit_recursion", game.text(), options);
    ASSERT_GE(r.seconds_after_term, 0) << r.describe();
    EXPECT_LT(r.seconds_after_term, QUIT_BOUND_S) << "output of " << r.output_size << " bytes";
    EXPECT_EQ(r.signal, 0) << "output of " << r.output_size << " bytes";
    EXPECT_EQ(r.lines_after("game over").size(), 1u) << "output of " << r.output_size << " bytes";
    // Each report holds at most 101 call-stack lines: some 600 levels of them stay far below the
    // squared growth of whole stacks (about 2 kB a level, twice, at the deepest level alone).
    EXPECT_LT(r.output_size, uintmax_t(24) << 20);

    // The report at level 600: 601 calls (600 levels and the create event's code), the innermost
    // and outermost 50 of them, and a line for the 501 between.
    std::vector<std::string> want(101, "    dive");
    want[0] = "    dive";
    want[50] = "    ... 501 calls left out ...";
    want[100] = "    create";
    const std::vector<std::vector<std::string>> stacks = call_stacks_leaving_out(r, 501);
    ASSERT_FALSE(stacks.empty()) << "output of " << r.output_size << " bytes";
    EXPECT_NE(std::find(stacks.begin(), stacks.end(), want), stacks.end()) << testing::PrintToString(stacks.front());
}

// Each step joins a 64 MB text to itself, again and again in one loop: every join is a single
// instruction that takes the sanitizer build a good part of a second, and the loop's branches
// reach a message pump only every few thousand turns. The quit request goes unanswered, and the
// player ends on its own once its grace period is over, within the bound, with a line that says
// so and the status that tells the caller (128 plus SIGTERM's number).
TEST(QuitGame, JoiningHugeTextsInALoopEndsSoonAfterTheQuitRequest)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_join");
    game.code("create", "global.s = string_repeat('x', 67108864);");
    game.code("step", R"(
        debug_message('JOINING');
        while (true) global.t = global.s + global.s;
    )");
    game.lines("object joiner\nevent create 0 create\nevent step 0 step\nroom only\ninstance 0 0 joiner\n");
    GameOptions options;
    options.term_on_text = "JOINING";
    options.timeout_s = 120;  // a loaded machine takes long over the first huge text
    const GameResult r = game_play("quit_join", game.text(), options);
    ASSERT_GE(r.seconds_after_term, QUIT_GRACE_S) << r.describe();
    EXPECT_LT(r.seconds_after_term, QUIT_GRACE_S + QUIT_BOUND_S) << r.describe();
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.describe();
    EXPECT_NE(r.output.find(QUIT_UNANSWERED), std::string::npos) << r.describe();
}

// Named pipes stand at the names the game saves to (a buffer, an INI file, a text file through
// its handle, the single text file, the high-score table and the name it was once written beside
// first): opening one for writing would wait for a reader that never comes. Every save fails at
// once with a line naming the pipe, the game runs on to its end with status 0, and the pipes stay.
TEST(QuitGame, SavesToNamedPipesFailAtOnceAndTheGameRunsOn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_pipes");
    game.code("create", R"(
        var b = buffer_create(4, 0, 1);
        buffer_write(b, 1, 7);
        buffer_save(b, 'pipe.bin');
        buffer_delete(b);
        ini_open('pipe.ini');
        ini_write_real('s', 'k', 1);
        ini_close();
        var t = file_text_open_write('pipe.txt');
        file_text_write_string(t, 'x');
        file_text_close(t);
        file_open_write('single.txt');
        file_close();
        highscore_add('me', 10);
        debug_message('saves done');
        game_end();
    )");
    game.lines("object saver\nevent create 0 create\nroom only\ninstance 0 0 saver\n");
    GameResult built = hostile::build("quit_pipes", game.text());
    ASSERT_TRUE(built.built) << built.build_log;
    const std::string folder = built.save_folder + "/quit_pipes";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> pipes = {"pipe.bin", "pipe.ini", "pipe.txt", "single.txt", "highscores.dat"};
    for (const std::string& name : pipes) ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
    ASSERT_EQ(mkfifo((folder + "/highscores.dat.new").c_str(), 0600), 0);
    GameOptions options;
    options.timeout_s = 120;  // a loaded machine takes seconds over the start-up alone
    const GameResult r = game_play_again(built, options);
    EXPECT_FALSE(r.timed_out) << r.describe();
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("saves done").size(), 1u) << r.describe();
    for (const std::string& name : pipes) {
        EXPECT_NE(r.output.find("Cannot save " + folder + "/" + name + ": it is a named pipe, not a regular file"),
                  std::string::npos)
            << name << "\n" << r.describe();
        EXPECT_TRUE(std::filesystem::is_fifo(folder + "/" + name)) << name;
    }
}

// A game played with a follow-up (`-next`) is ended by the user: the player ends, through the
// game's end code, and plays no game after it. The follow-up is the same game, which would say it
// started a second time and end itself.
TEST(QuitGame, AQuitRequestEndsThePlayerWithoutPlayingTheNextGame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_next");
    game.code("create", "debug_message('started'); global.steps = 0;");
    game.code("step", "global.steps += 1;\nif (global.steps == 2) debug_message('PLAYING');\n"
                      "if (global.steps == 120) game_end();\n");
    game.code("game_end", "debug_message('game over');");
    game.lines("object player\nevent create 0 create\nevent step 0 step\nevent other 3 game_end\nroom only\n"
               "instance 0 0 player\n");
    GameOptions options;
    options.args = {"-next", "game.dat"};
    options.term_on_text = "PLAYING";
    options.timeout_s = 120;
    const GameResult r = game_play("quit_next", game.text(), options);
    ASSERT_GE(r.seconds_after_term, 0) << r.describe();
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("started").size(), 1u) << r.describe();
    EXPECT_EQ(r.lines_after("game over").size(), 1u) << r.describe();
}

}  // namespace
