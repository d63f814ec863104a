// tests/games/hostile_memory_game_test.cpp: game code that asks for more memory than it may have.
// array_create past the element limit is a script error that allocates nothing (the player runs
// under a memory ceiling the old unbounded array would pass); a buffer whose memory cannot be had
// answers -1 and the game goes on (the sanitizer's allocator is told to refuse large blocks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// The asker's create event runs `create`, then ends the game.
std::string game(const std::string& name, const std::string& create)
{
    return game_listing::GameText("name=" + name)
        .code("create", create + "game_end();\n")
        .lines("object asker\nevent create 0 create\nroom only speed=60 width=64 height=64\ninstance 0 0 asker\n")
        .text();
}

TEST(HostileMemory, ArrayCreatePastTheElementLimitIsAScriptError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = "global.a = array_create(1000, 7);\n"
                               "debug_message('small ' + string(array_length(global.a)));\n"
                               "global.b = array_create(2000000000, 0);\n"
                               "debug_message('after ' + string(1));\n";
    GameOptions options;
    // Two billion 16-byte elements would pass any ceiling; the player's own needs stay far below.
    options.env = {{"ASAN_OPTIONS", hostile::asan_options_with("hard_rss_limit_mb=2048")}};
    options.timeout_s = 30;
    const GameResult r = game_play("hostile_array", game("hostile_array", create), options);
    EXPECT_FALSE(r.timed_out) << r.describe();
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_NE(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("small "), std::vector<std::string>{"1000"}) << r.describe();
    EXPECT_NE(r.output.find("array_create: 2000000000 elements is more than the limit of 16777216"), std::string::npos)
        << r.describe();
    EXPECT_TRUE(r.lines_after("after ").empty()) << r.describe();
}

TEST(HostileMemory, ABufferWithoutMemoryAnswersMinusOne)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer's allocator limits";
#endif
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = "global.a = buffer_create(1500000000, 1, 1);\n"
                               "debug_message('huge ' + string(global.a));\n"
                               "global.b = buffer_create(1024, 1, 1);\n"
                               "debug_message('small exists ' + string(buffer_exists(global.b)));\n";
    GameOptions options;
    options.env = {{"ASAN_OPTIONS", hostile::asan_options_with("allocator_may_return_null=1:max_allocation_size_mb=512")}};
    const GameResult r = game_play("hostile_buffer", game("hostile_buffer", create), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("huge "), std::vector<std::string>{"-1"}) << r.describe();
    EXPECT_EQ(r.lines_after("small exists "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_NE(r.output.find("buffer_create: no memory for a buffer of 1500000000 bytes"), std::string::npos)
        << r.describe();
}

}  // namespace
