// tests/world/frame_test.cpp: frame pacing by room speed and frame timer, on a clock the test controls.
#include <gtest/gtest.h>

#include <vector>

#include "data/chunk_container.h"
#include "data/room.h"
#include "runtime/format_flags.h"
#include "world/frame/frame.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/start/startup.h"

namespace {

int64_t g_now = 0;
std::vector<int64_t> g_waits;

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 5000000;
        g_waits.clear();
        g_frame_clock_test_seam.now_us = []() { return g_now; };
        g_frame_clock_test_seam.wait_us = [](int64_t us) {
            g_waits.push_back(us);
            g_now += us;
            return g_now;
        };
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = false;
        g_run_flag = 1;
        g_room_request = ROOM_REQUEST_NONE;
        frame_timing_reset();
        room_init(&room);
    }
    void TearDown() override
    {
        g_current_room_ptr = nullptr;
        room_destroy(&room);
        g_frame_clock_test_seam = FrameClock{};
        g_frame_timer = FrameTimer{};
        g_format.new_systems = saved_new_systems;
        g_run_flag = 0;
    }
    bool saved_new_systems = false;
    Room room;
};

}  // namespace

TEST_F(Frames, TheWaitFollowsTheRoomSpeed)
{
    struct Case {
        bool with_room;
        int32_t speed;
        int64_t work_us;  // time spent between frames
        int64_t wait, rate;
    };
    const Case cases[] = {
        {false, 0, 0, 16666, 60},          // no room: 60 frames per second
        {true, 30, 0, 33333, 30},
        {true, 30, 10000, 23333, 30},      // time already spent is not waited again
        {true, 30, 50000, 0, 30},          // a late frame does not wait
        {true, 0, 0, 1000000, 1},          // speed 0 becomes 1 in the room itself
        {true, -5, 0, 1000000, 1},
        {true, 1000, 0, 1000, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        room.speed = k.speed;
        g_current_room_ptr = k.with_room ? &room : nullptr;
        frame_run();  // settles the stamps
        g_waits.clear();
        g_now += k.work_us;
        EXPECT_EQ(frame_run(), k.rate);
        EXPECT_EQ(g_target_fps, k.rate);
        if (k.wait > 0) {
            ASSERT_EQ(g_waits.size(), 1u);
            EXPECT_EQ(g_waits[0], k.wait);
        } else {
            EXPECT_TRUE(g_waits.empty());
        }
        if (k.with_room && k.speed <= 0) {
            EXPECT_EQ(room.speed, 1);
        }
    }
}

TEST_F(Frames, AClockThatGoesBackDoesNotMakeANegativeElapsedTime)
{
    g_current_room_ptr = &room;
    frame_run();
    g_now -= 2000000;
    g_waits.clear();
    frame_run();
    EXPECT_EQ(g_frame_elapsed_us, 0);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], 33333);
}

TEST_F(Frames, StepsCountAndFramesPerSecondAreMeasured)
{
    g_current_room_ptr = &room;
    room.speed = 30;
    const int64_t steps = g_step_count;
    for (int i = 0; i < 95; ++i) frame_run();
    EXPECT_EQ(g_step_count - steps, 95);
    // 95 frames of a thirtieth of a second cross three second boundaries of the clock.
    EXPECT_EQ(g_fps, 30);
    EXPECT_EQ(g_frame_elapsed_us, 0);
}

TEST_F(Frames, FixedRateTimerPacesGamesWithTheNewerSystems)
{
    g_format.new_systems = true;
    g_current_room_ptr = &room;
    room.speed = 5;  // ignored: the timer gives the rate
    frame_timer_set_rate(g_frame_timer, 60.0);
    frame_run();
    g_waits.clear();
    EXPECT_EQ(frame_run(), 60);
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], 16666);
    // A fixed-rate timer advances by whole periods without reading the clock.
    const int64_t stamp = g_frame_timer.last_stamp;
    g_now += 123456;
    frame_timer_tick(g_frame_timer);
    EXPECT_EQ(g_frame_timer.last_stamp - stamp, 16666);
    EXPECT_EQ(g_frame_timer.last_delta, 16666);
    g_frame_timer.paused = 1;
    const int64_t total = g_frame_timer.total;
    frame_timer_tick(g_frame_timer);
    EXPECT_EQ(g_frame_timer.total, total);

    // Rate 0: real time, no wait at all, and the rate measured from the last tick.
    frame_timer_set_rate(g_frame_timer, 0.0);
    EXPECT_EQ(g_frame_timer.last_stamp, 0);
    EXPECT_EQ(frame_timer_get_rate(g_frame_timer), FRAME_TIMER_DEFAULT_RATE);
    g_frame_timer.last_stamp = g_now;
    g_waits.clear();
    g_now += 20000;
    frame_run();
    EXPECT_TRUE(g_waits.empty());
    EXPECT_EQ(g_frame_timer.last_delta, 20000);
    EXPECT_DOUBLE_EQ(frame_timer_get_rate(g_frame_timer), 50.0);
}

TEST_F(Frames, EndRequestsStopTheRun)
{
    g_current_room_ptr = &room;
    for (int32_t request : {ROOM_REQUEST_END_GAME, ROOM_REQUEST_QUIT}) {
        g_run_flag = 1;
        g_room_request = request;
        EXPECT_EQ(frame_run(), 60);
        EXPECT_EQ(g_run_flag, 0);
    }
    g_room_request = ROOM_REQUEST_NONE;
    // With the run flag cleared the frame only waits.
    const int64_t steps = g_step_count;
    frame_run();
    EXPECT_EQ(g_step_count, steps);
}

TEST_F(Frames, ADebuggerHoldStopsTheStep)
{
    g_current_room_ptr = &room;
    g_debug_paused = 1;
    const int64_t steps = g_step_count;
    frame_run();
    EXPECT_EQ(g_step_count, steps);
    g_debug_paused = 0;
}
