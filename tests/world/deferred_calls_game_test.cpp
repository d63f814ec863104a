// tests/world/deferred_calls_game_test.cpp: script calls queued for the main thread run in the
// asynchronous phase of the next game step of a written game, after its step event, with their
// arguments; a call of a script that does not exist is dropped without an error.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/load_error.h"
#include "data/script_store.h"
#include "io/async_request.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/world/written_game.h"
#include "world/frame/frame.h"

namespace {

// The step event reports "step"; the script reports its two arguments.
const char* const DEFERRED_GAME = R"(
header name=deferred systems=1 rooms=0
function test_report
function test_game_end
asm
.code echo_code
push.v arg.0
call.i test_report 1
discard.v
push.v arg.1
call.i test_report 1
discard.v
exit.i
.code step
push.s "step"
conv.s.v
call.i test_report 1
discard.v
exit.i
end
script echo echo_code
object runner
event step 0 step
room only speed=30
instance 0 0 runner
)";

int64_t g_deferred_now = 0;

}  // namespace

TEST(DeferredCallsGame, QueuedCallsRunInTheNextStepsAsynchronousPhase)
{
    g_deferred_now = 1000000;
    g_frame_clock_test_seam.now_us = []() { return g_deferred_now; };
    g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_deferred_now += us; };
    g_no_dialogs = true;
    ASSERT_TRUE(written_game::load(DEFERRED_GAME)) << load_error_text();
    run_start();
    frame_run();
    ASSERT_EQ(written_game::reports(), std::vector<std::string>{"step"});

    const int32_t echo = script_find("echo");
    ASSERT_GE(echo, 0);
    std::thread poster([echo] {
        ScriptValue args[2];
        value_set_released(&args[0]);
        value_set_released(&args[1]);
        value_set_real(&args[0], 7);
        value_set_string(&args[1], "eight");
        deferred_script_call_post(999, 2, args);  // no such script: dropped
        deferred_script_call_post(echo, 2, args);
        value_clear(&args[1]);
    });
    poster.join();
    text_release(g_last_error_text);
    g_last_error_text = nullptr;
    frame_run();
    EXPECT_EQ(written_game::reports(), (std::vector<std::string>{"step", "step", "7", "eight"}));
    EXPECT_EQ(g_last_error_text, nullptr);
    frame_run();  // the queue is empty now
    EXPECT_EQ(written_game::reports().size(), 5u);

    g_run_flag = 0;
    game_end_run();
    written_game::unload();
    async_requests_reset();
    g_frame_clock_test_seam = FrameClock{};
}
