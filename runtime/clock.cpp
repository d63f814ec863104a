// runtime/clock.cpp: the monotonic microsecond clock and precise short waits.
#include "runtime/clock.h"

#include <sched.h>

#include <ctime>

#include "runtime/run_state.h"

int64_t g_time_frequency = 0;
int64_t g_time_start = 0;
int64_t g_time_start_raw = 0;
bool g_wait_spin_only = false;

// Set from the game options and the command line.
uint32_t g_frame_sleep_margin_ms = 0;

namespace {

constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;
constexpr int64_t WAIT_CAP_US = 3000000;
// Above this much time left the pacing phase sleeps half of it; below, it only yields the time slice.
constexpr int64_t PACING_SLEEP_THRESHOLD_US = 100;

bool read_counter(int64_t& ticks)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    ticks = static_cast<int64_t>(ts.tv_sec) * NANOSECONDS_PER_SECOND + ts.tv_nsec;
    return true;
}

int64_t millisecond_timer()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_us(int64_t us)
{
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int64_t monotonic_ns()
{
    int64_t ticks = 0;
    read_counter(ticks);
    return ticks;
}

}  // namespace

int64_t time_ticks_to_us(int64_t ticks, int64_t frequency)
{
    // Split so that no product can overflow: whole seconds first, then the remainder (less than
    // one second of ticks) scaled in 128 bits.
    const int64_t seconds = ticks / frequency;
    const int64_t rest = ticks % frequency;
    return seconds * 1000000 + static_cast<int64_t>(static_cast<__int128>(rest) * 1000000 / frequency);
}

void time_init()
{
    int64_t ticks = 0;
    if (read_counter(ticks)) {
        g_time_frequency = NANOSECONDS_PER_SECOND;
        g_time_start = ticks;
    } else {
        g_time_frequency = 0;
        g_time_start = millisecond_timer() * 1000;
    }
    g_time_start_raw = g_time_start;
}

int64_t (*g_time_now_test_seam)() = nullptr;

int64_t time_now_us()
{
    if (g_time_now_test_seam) return g_time_now_test_seam();
    int64_t ticks = 0;
    if (g_time_frequency > 0 && read_counter(ticks))
        return time_ticks_to_us(ticks - g_time_start, g_time_frequency);
    return millisecond_timer() * 1000 - g_time_start;
}

bool time_sleep_unless_quit(int64_t us)
{
    const int64_t end = monotonic_ns() + (us > 0 ? us : 0) * 1000;
    for (;;) {
        if (run_state_quit_pending()) return false;
        const int64_t now = monotonic_ns();
        if (now >= end) return true;
        const int64_t until = end - now > QUIT_WAIT_SLICE_US * 1000 ? now + QUIT_WAIT_SLICE_US * 1000 : end;
        const timespec at{static_cast<time_t>(until / NANOSECONDS_PER_SECOND),
                          static_cast<long>(until % NANOSECONDS_PER_SECOND)};
        // A signal cuts the piece short (EINTR): the loop looks for the request at once.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
}

int64_t time_wait_us(int64_t us)
{
    if (us <= 0)
        return time_now_us();
    if (us > WAIT_CAP_US)
        us = WAIT_CAP_US;
    const int64_t start = time_now_us();
    const int64_t end = start + us;
    if (!g_wait_spin_only) {
        int64_t ms = (us - static_cast<int64_t>(g_frame_sleep_margin_ms) * 1000) / 1000;
        if (ms > 0 && !time_sleep_unless_quit(ms * 1000))
            return time_now_us();
    }
    // The margin: pump messages and pace out the rest in short timed waits rather than a hot spin.
    int64_t now;
    for (;;) {
        run_state_pump_messages();
        now = time_now_us();
        if (now >= end || now < start || run_state_quit_pending())
            break;
        const int64_t left = end - now;
        // Half of what is left, and never more than a slice, so that a quit request is seen.
        if (left > PACING_SLEEP_THRESHOLD_US)
            sleep_us(left / 2 < QUIT_WAIT_SLICE_US ? left / 2 : QUIT_WAIT_SLICE_US);
        else
            sched_yield();
    }
    return now;
}
