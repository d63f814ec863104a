// tests/runtime/clock_test.cpp: the microsecond clock (no overflow on long runs) and short waits.
#include <gtest/gtest.h>

#include <climits>

#include "runtime/clock.h"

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
        EXPECT_GE(end - start, 3000) << margin;
        EXPECT_LT(end - start, 500000) << margin;
        EXPECT_LE(end, time_now_us());
    }
    g_frame_sleep_margin_ms = 0;
    const int64_t before = time_now_us();
    time_wait_us(0);
    time_wait_us(-5);
    EXPECT_LT(time_now_us() - before, 100000);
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
