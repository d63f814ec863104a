// tests/games/hostile_memory_game_test.cpp: byte code that asks for more memory than it may have.
// array_create past the element limit is a script error that allocates nothing (the player runs
// under a memory ceiling the old unbounded array would pass); a buffer whose memory cannot be had
// answers -1 and the game goes on (the sanitizer's allocator is told to refuse large blocks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/games/hostile_listing.h"
#include "tests/support/game_harness.h"

namespace {

using namespace hostile::listing;

std::string game(const std::string& name, const std::string& create)
{
    return "header name=" + name +
           "\nfunction array_create\nfunction array_length\nfunction buffer_create\nfunction buffer_exists\n"
           "function debug_message\nfunction string\nfunction game_end\n"
           "asm\n.global a b\n.code create\n" +
           create + run("game_end") + "exit.i\nend\nobject asker\nevent create 0 create\n" +
           "room only speed=60 width=64 height=64\ninstance 0 0 asker\n";
}

TEST(HostileMemory, ArrayCreatePastTheElementLimitIsAScriptError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string create = set("a", call("array_create", {real(1000), real(7)})) +
                               print("small ", call("array_length", {global("a")})) +
                               set("b", call("array_create", {real(2e9), real(0)})) + print("after ", real(1));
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
    const std::string create = set("a", call("buffer_create", {real(1500000000), real(1), real(1)})) +
                               print("huge ", global("a")) +
                               set("b", call("buffer_create", {real(1024), real(1), real(1)})) +
                               print("small exists ", call("buffer_exists", {global("b")}));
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
