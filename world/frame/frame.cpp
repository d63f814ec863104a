// world/frame/frame.cpp: the frame function (one turn of the main loop), the frame timer and the frame clock.
#include "world/frame/frame.h"

#include <algorithm>
#include <ctime>

#include "audio/audio_update.h"
#include "data/chunk_container.h"
#include "data/load_error.h"
#include "world/save/game_save.h"
#include "data/room.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "input/gamepad_device.h"
#include "input/virtual_keys.h"
#include "input/input_state.h"
#include "diagnostics/debug_overlay.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/profiler.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/profiler_samples.h"
#include "runtime/text.h"
#include "world/start/app_shell.h"
#include "world/start/command_line.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/start/startup.h"

FrameClock g_frame_clock_test_seam;
FrameTimer g_frame_timer;
int32_t g_target_fps = 60;
int32_t g_fps = 0;
int32_t g_fps_frame_count = 0;
int64_t g_fps_second_start_us = 0;
int64_t g_frame_last_us = 0;
int64_t g_frame_elapsed_us = 0;
int64_t g_frame_wait_us = 0;
int64_t g_calendar_time = 0;
uint8_t g_game_change_pending = 0;
uint8_t g_frame_pacing = 1;

namespace {

constexpr int64_t ONE_SECOND_US = 1000000;
// The debug overlay's marker of the wait for the frame's slot (0xAARRGGBB).
constexpr uint32_t WAIT_MARKER_COLOUR = 0xFF606060u;

// The frame timer's period: a second divided by the rate, in microseconds. A rate
// so small that the period would not fit is held at one period per hour.
int64_t timer_period_us(double rate)
{
    constexpr double LONGEST_PERIOD_US = 3600.0 * 1e6;
    const double period = 1000.0 * (1000.0 / rate);
    return period < LONGEST_PERIOD_US ? int64_t(period) : int64_t(LONGEST_PERIOD_US);
}

// The current room's speed, raised to 1 in the room itself when it is 0 or less.
int32_t room_speed_checked()
{
    Room* room = g_current_room_ptr;
    if (!room) return 60;
    if (room->speed <= 0) room->speed = 1;
    return room->speed;
}

// The room request switch of the frame function. Answers false when the frame function must
// return at once (the run ends).
bool room_request_act()
{
    switch (g_room_request) {
    case ROOM_REQUEST_NONE: return true;
    case ROOM_REQUEST_END_GAME:
    case ROOM_REQUEST_QUIT: g_run_flag = 0; return false;
    case ROOM_REQUEST_RESTART:
        game_end_run();
        gamepads_post_connected();  // the restarted game learns of the pads it already had
        game_start();
        return true;
    case ROOM_REQUEST_LOAD: game_load_requested(); return true;
    default: room_goto(g_room_request); return true;
    }
}

}  // namespace

int64_t frame_clock_now() { return g_frame_clock_test_seam.now_us ? g_frame_clock_test_seam.now_us() : time_now_us(); }
int64_t frame_clock_wait(int64_t us) { return g_frame_clock_test_seam.wait_us ? g_frame_clock_test_seam.wait_us(us) : time_wait_us(us); }

void frame_timer_reset(FrameTimer& t)
{
    t.total = 0;
    t.last_stamp = t.fixed_rate > FRAME_TIMER_REAL_TIME ? frame_clock_now() : 0;
    t.last_delta = 0;
    t.paused = 0;
}

void frame_timer_set_rate(FrameTimer& t, double rate)
{
    t.fixed_rate = rate;
    frame_timer_reset(t);
}

void frame_timer_tick(FrameTimer& t)
{
    int64_t stamp = t.fixed_rate > FRAME_TIMER_REAL_TIME ? t.last_stamp + timer_period_us(t.fixed_rate) : frame_clock_now();
    t.last_delta = stamp - t.last_stamp;
    if (!t.paused) t.total += t.last_delta;
    t.last_stamp = stamp;
}

double frame_timer_get_rate(const FrameTimer& t)
{
    if (t.fixed_rate > FRAME_TIMER_REAL_TIME) return t.fixed_rate;
    if (t.last_delta > 0) return double(ONE_SECOND_US) / double(t.last_delta);
    return FRAME_TIMER_DEFAULT_RATE;
}

int64_t frame_run()
{
    // Texts made for this frame only are given back; the memory tracker's frame marks come
    // with its subsystem.
    scratch_reset();
    profiler_frame_begin();
    // The whole frame is one phase of the profiler; one begun is ended even when the profiler
    // stops during the frame.
    const bool whole_frame_sampled = g_profiler_samples.on && g_profiler_samples.begin;
    if (whole_frame_sampled) g_profiler_samples.begin(PROFILE_KIND_PHASE, PROFILE_WHOLE_FRAME);
    auto frame_end = [whole_frame_sampled] {
        if (whole_frame_sampled && g_profiler_samples.end) g_profiler_samples.end();
        profiler_frame_end();
    };
    int64_t now = frame_clock_now();
    if (now < g_frame_last_us) g_frame_last_us = now;
    // The rate of this frame.
    int32_t fps = 60;
    bool fixed = true;
    if (g_format.new_systems) {
        frame_timer_tick(g_frame_timer);
        if (g_frame_timer.fixed_rate > FRAME_TIMER_REAL_TIME)
            fps = std::max(1, int32_t(frame_timer_get_rate(g_frame_timer)));
        else
            fixed = false;
    } else {
        fps = room_speed_checked();
    }
    g_target_fps = fps;
    // The device paces its presents to the same rate; a real-time timer or pacing off presents at once.
    g_gfx_frame_rate = (g_frame_pacing && fixed) ? double(fps) : 0.0;
    g_calendar_time = int64_t(std::time(nullptr));
    g_frame_elapsed_us = now - g_frame_last_us;
    // The profiler's own time in the last frame is not the game's: it does not shorten the wait.
    if (g_profiler_samples.on) g_frame_elapsed_us -= g_profiler.handed_overhead;
    // The wait for this frame's slot, clamped to [0, one second].
    if (g_format.new_systems && !fixed) {
        g_frame_wait_us = 0;
    } else {
        float period = float(ONE_SECOND_US) / float(fps);
        float wait = std::min(std::max(0.0f, period - float(g_frame_elapsed_us)), float(ONE_SECOND_US));
        g_frame_wait_us = int64_t(wait);
    }
    // The frame always waits on the clock: matching the display's refresh rate instead (no wait,
    // a present sync interval of whole refresh periods) is not built; the device's frame pacer
    // holds presents to the rate.
    if (g_frame_pacing) {
        debug_marker_begin(WAIT_MARKER_COLOUR, "Wait");
        if (g_frame_wait_us > 0) frame_clock_wait(g_frame_wait_us);
        debug_marker_end();
    }
    if (g_run_flag == 0) {
        frame_end();
        return 60;
    }

    now = frame_clock_now();
    g_frame_last_us = now;
    if (now < g_fps_second_start_us) g_fps_second_start_us = now;
    if (now / ONE_SECOND_US > g_fps_second_start_us / ONE_SECOND_US) {
        g_fps = g_fps_frame_count;
        g_fps_frame_count = 0;
        g_fps_second_start_us = now;
    }
    ++g_fps_frame_count;

    audio_frame_update();
    if (!g_debug_paused) {
        display_change_tick();
        // Without a device (no window yet, or headless) the step runs without a device frame.
        const bool device = gpu_begin_frame();
        input_pointers_frame_copy();
        profiler_step_begin();
        game_step();
        profiler_step_end();
        if (device) virtual_keys_draw();
        // A frame with a room change pending, or with drawing off, is not shown.
        if (device) gpu_present(g_room_request < 0 && g_room_auto_draw);
        if (g_game_change_pending) g_room_request = ROOM_REQUEST_QUIT;
        if (!room_request_act()) {
            frame_end();
            debugger_frame_update();
            return 60;
        }
    }
    frame_end();
    debugger_frame_update();
    if (g_format.new_systems) return int64_t(frame_timer_get_rate(g_frame_timer));
    return room_speed_checked();
}

void game_step_paused()
{
    if (g_run_flag != 1 || !g_debug_paused) return;
    window_pump_messages();
    // One step inside a device frame, shown when no room change is pending and drawing is on.
    const bool device = gpu_begin_frame();
    game_step();
    if (device) gpu_present(g_room_request == ROOM_REQUEST_NONE && g_room_auto_draw);
    if (g_room_request == ROOM_REQUEST_END_GAME || g_room_request == ROOM_REQUEST_QUIT) {
        g_run_flag = 0;
        return;
    }
    room_request_act();
    window_pump_messages();
}

void game_stop()
{
    g_run_flag = 0;
    g_debug_paused = 0;
    // A program started with the debug-run option keeps running: the game is not ended here.
    if (!g_command_line_settings.debug_run) {
        game_end_run();
        window_post_quit();
    }
}

void frame_timing_reset()
{
    int64_t now = frame_clock_now();
    g_frame_last_us = now;
    g_fps = 0;
    g_fps_frame_count = 0;
    g_fps_second_start_us = now;
    window_pump_messages();
    load_log_debug("----------------------------------------");
    load_log_debug("Frame timing reset at %lld us", static_cast<long long>(now));
    load_log_debug("----------------------------------------");
    g_step_stamp_us = now;
}
