// tests/world/debug_command_game_test.cpp: a written game that reads a variable never set: after
// the debug command's unset-variable word it goes on with undefined; after the word that turns
// it off, the same read is the runtime error again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/error.h"
#include "runtime/text.h"
#include "tests/world/written_game.h"
#include "vm/interp.h"

namespace {

const char* const GAME = R"(
header name=unset_reads systems=1 rooms=0
function test_report
function test_game_end
function debug_command
function typeof
function debug_message
asm
.global never
.code start
push.s "undefined_reads"
conv.s.v
call.i debug_command 1
discard.v
push.v global.never
call.i typeof 1
call.i debug_message 1
discard.v
push.s "undefined_errs"
conv.s.v
call.i debug_command 1
discard.v
push.s "before"
conv.s.v
call.i debug_message 1
discard.v
push.v global.never
call.i debug_message 1
discard.v
push.s "after"
conv.s.v
call.i debug_message 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object runner
event create 0 start
room only speed=30
instance 0 0 runner
)";

int64_t g_now = 0;

void run_game()
{
    // The debug log goes to standard output: here it joins standard error, which the death test reads.
    dup2(2, 1);
    g_now = 1000000;
    g_frame_clock_test_seam.now_us = []() { return g_now; };
    g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_now += us; };
    g_no_dialogs = true;
    g_lenient_undefined = false;
    if (!written_game::load(GAME)) std::exit(3);
    written_game::run(5);
    std::exit(0);
}

TEST(DebugCommandGame, UnsetReadsFollowTheDebugWords)
{
    // The first read goes on with undefined; the second is the fatal unset-variable error, so
    // "after" is never written.
    EXPECT_EXIT(run_game(), testing::ExitedWithCode(1),
                "undefined\n(.|\n)*before\n(.|\n)*global\\.never(.|\n)*not set before reading it");
}

}  // namespace
