// world/frame/frame.h: the frame function (one turn of the main loop), the frame timer and the frame clock.
#pragma once
#include "gfx/frame_pacer.h"

#include <cstdint>

/// The clock the frame loop reads and waits on. Tests install a clock of their own so frame
/// pacing can be checked without real time passing.
struct FrameClock {
    int64_t (*now_us)() = nullptr;           ///< null: the monotonic microsecond clock
    int64_t (*wait_us)(int64_t us) = nullptr;  ///< null: the clock's precise wait; answers the time after
};
extern FrameClock g_frame_clock_test_seam;
int64_t frame_clock_now();
int64_t frame_clock_wait(int64_t us);

/// Rate below or at which the frame timer runs in real time.
inline constexpr double FRAME_TIMER_REAL_TIME = 0.0;
/// Rate reported in real time before the first measured tick.
inline constexpr double FRAME_TIMER_DEFAULT_RATE = 60.0;

/// The fixed-rate (or real-time) timer of games with the newer systems.
struct FrameTimer {
    int64_t total = 0;       ///< microseconds of all ticks while not paused
    int64_t last_stamp = 0;
    uint8_t paused = 0;
    double fixed_rate = FRAME_TIMER_REAL_TIME;
    int64_t last_delta = 0;
};
extern FrameTimer g_frame_timer;

void frame_timer_reset(FrameTimer& timer);
void frame_timer_set_rate(FrameTimer& timer, double rate);
void frame_timer_tick(FrameTimer& timer);
double frame_timer_get_rate(const FrameTimer& timer);

extern int32_t g_target_fps;
extern int32_t g_fps;
extern int32_t g_fps_frame_count;
extern int64_t g_fps_second_start_us;
extern int64_t g_frame_last_us;
extern int64_t g_frame_elapsed_us;
extern int64_t g_frame_wait_us;
extern int64_t g_calendar_time;
extern uint8_t g_game_change_pending;
/// Frame pacing: when off, frames do not wait for their time slot.
extern uint8_t g_frame_pacing;

/// Runs one frame: picks the rate, waits for the frame's slot, runs the game step and acts on
/// the room request. Answers the rate to use.
int64_t frame_run();
/// The debugger's single step while the game is held: one game step, then the room request is
/// acted on as the frame function does (an end or quit request only ends the run).
void game_step_paused();
/// Stops the game on the debugger's request: the run ends and, unless the program was started
/// for debugging, the game ends and the program is asked to quit.
void game_stop();
/// Restarts the frame and fps stamps (every run start).
void frame_timing_reset();
