// tests/runtime/clock_test.cpp: the microsecond clock (no overflow on long runs) and short waits.
#include <gtest/gtest.h>

#include <climits>

#include "runtime/clock.h"
#include "runtime/run_state.h"
#include "tests/support/hook_table_scope.h"

namespace {

TEST(Clock, TickConversionDoesNotOverflow)
{
    const int64_t ns = 1000000000;
    const struct {
        int64_t ticks, frequency, us;
    } cases[] = {
        {0, ns, 0},
        {1500, ns, 1},
        {ns, ns, 1000000},
        // Three hours of a nanosecond counter: ticks x 1000000 would pass 2^63.
        {3LL * 3600 * ns, ns, 3LL * 3600 * 1000000},
        // Two hundred years, and the largest tick count.
        {200LL * 365 * 86400 * ns + 999, ns, 200LL * 365 * 86400 * 1000000},
        {INT64_MAX, ns, INT64_MAX / 1000},
        // An odd frequency: a remainder of almost a second still scales exactly.
        {3 * 10000000LL + 9999999, 10000000, 3999999},
        {-1500, ns, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_ticks_to_us(c.ticks, c.frequency), c.us) << c.ticks;
}

TEST(Clock, RunsForwardFromItsStart)
{
    time_init();
    EXPECT_GT(g_time_frequency, 0);
    EXPECT_EQ(g_time_start_raw, g_time_start);
    const int64_t a = time_now_us();
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 1000000);
    const int64_t b = time_now_us();
    EXPECT_GE(b, a);
}

TEST(Clock, WaitsAtLeastTheTimeAsked)
{
    time_init();
    for (uint32_t margin : {0u, 1u}) {
        g_frame_sleep_margin_ms = margin;
        const int64_t start = time_now_us();
        const int64_t end = time_wait_us(3000);
        // Well below the three seconds a wait is capped at, with seconds for a loaded machine to
        // hold the thread back.
        EXPECT_GE(end - start, 3000) << margin;
        EXPECT_LT(end - start, 2000000) << margin;
        EXPECT_LE(end, time_now_us());
    }
    g_frame_sleep_margin_ms = 0;
    // No wait at all: the same.
    const int64_t before = time_now_us();
    time_wait_us(0);
    time_wait_us(-5);
    EXPECT_LT(time_now_us() - before, 2000000);
}

// A quit request that comes (as the hooks the program installs report it) during a long wait ends
// the wait within a slice, whether it comes in the slept part or in the paced margin, and the pump
// runs so that the request is acted on; a request already there ends a wait at once. Without one
// the whole time is waited.
struct QuitAfter {
    static int64_t at_us;  // clock reading from which a quit is pending; -1: never
    static int pumps;
    static bool pending() { return at_us >= 0 && time_now_us() >= at_us; }
};
int64_t QuitAfter::at_us = -1;
int QuitAfter::pumps = 0;

TEST(Clock, AQuitRequestCutsAWaitShort)
{
    time_init();
    HookTableScope scope(g_run_state_hooks);
    g_run_state_hooks.quit_pending = QuitAfter::pending;
    g_run_state_hooks.pump_messages = [] { ++QuitAfter::pumps; };
    const struct {
        bool spin_only;
        uint32_t margin_ms;
        int64_t quit_after_us;  // after the wait begins; -1: no request
        int64_t wait_us;
    } cases[] = {
        {false, 0, 100000, 2000000},    // in the sleep
        {false, 0, 0, 2000000},         // already there
        {false, 2400, 300000, 2500000}, // in the paced margin
        {true, 0, 100000, 2000000},     // a wait that only paces
        {false, 0, -1, 200000},         // none: the whole time
    };
    for (const auto& c : cases) {
        g_wait_spin_only = c.spin_only;
        g_frame_sleep_margin_ms = c.margin_ms;
        QuitAfter::pumps = 0;
        const int64_t start = time_now_us();
        QuitAfter::at_us = c.quit_after_us < 0 ? -1 : start + c.quit_after_us;
        const int64_t end = time_wait_us(c.wait_us);
        const int64_t waited = end - start;
        if (c.quit_after_us < 0) {
            EXPECT_GE(waited, c.wait_us);
            continue;
        }
        // Within a slice (25 ms) of the request, which shows as a wait cut short: a wait that missed
        // the request takes the whole time, which each case puts at least 1.9 s after the request
        // so that a loaded machine may wake the thread late.
        EXPECT_GE(waited, c.quit_after_us) << c.quit_after_us;
        EXPECT_LT(waited, c.wait_us) << c.quit_after_us << " " << c.spin_only << " " << c.margin_ms;
        EXPECT_GT(QuitAfter::pumps, 0) << c.quit_after_us;
    }
    g_wait_spin_only = false;
    g_frame_sleep_margin_ms = 0;
    QuitAfter::at_us = -1;
}

TEST(Clock, WithoutACounterItAdvancesInMilliseconds)
{
    time_init();
    const int64_t saved_frequency = g_time_frequency;
    const int64_t saved_start = g_time_start;
    g_time_frequency = 0;
    g_time_start = 0;
    EXPECT_EQ(time_now_us() % 1000, 0);
    g_time_frequency = saved_frequency;
    g_time_start = saved_start;
}

}  // namespace
