// tests/vm/date_calendar_test.cpp: the calendar arithmetic of time values against python3's datetime over years 1 to 9999, the remainders kept for native callers against python's fmod, and the floored components.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/python_run.h"
#include "vm/stdlib/date_calendar.h"

namespace {

// One python3 run prints year, month, day, leap flag and weekday for each random time, and the
// loop below compares them in the same order. Each time is also rebuilt from python's year, month
// and day plus its own time of day, so splitting and composing must be exact inverses.
TEST(DateCalendar, AgreesWithPythonDatetimeForYears1To9999)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    // The fixed seed draws the same cases on every run, so a reported failure can be reproduced.
    std::mt19937_64 rng(170);
    // Days from 0001-01-01 (-719162) to 9999-12-31 (2932896), each with a time of day.
    std::vector<double> times;
    std::vector<std::string> args;
    for (int i = 0; i < 3000; ++i) {
        // The modulus is the inclusive number of days, 3652059, so both end days can be drawn: a
        // remainder of 0 gives -719162 and 3652058 gives 2932896.
        const int64_t day = -719162 + int64_t(rng() % (2932896 + 719162 + 1));
        const int64_t ms = int64_t(rng() % 86400000);
        // The same time is kept as a double for our functions and as a decimal integer for python.
        // Its magnitude stays near 2.5e14 at most, below 2^53, so the double is exact.
        times.push_back(double(day) * DATE_MS_PER_DAY + double(ms));
        args.push_back(std::to_string(day * 86400000 + ms));
    }
    // Python counts months from 1 and Sunday as isoweekday 7, so the script subtracts 1 from the
    // month and takes the weekday modulo 7 to match our zero-based month and Sunday as 0.
    const std::string code =
        "import sys, datetime, calendar\n"
        "base = datetime.datetime(1970, 1, 1)\n"
        "for a in sys.argv[1:]:\n"
        "    d = base + datetime.timedelta(milliseconds=int(a))\n"
        "    print(d.year, d.month - 1, d.day, int(calendar.isleap(d.year)), d.isoweekday() % 7)\n";
    std::string out;
    ASSERT_TRUE(python_run_code(code, args, out));
    std::istringstream lines(out);
    int failures = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        double y, m, d, leap, wd;
        lines >> y >> m >> d >> leap >> wd;
        const double t = times[i];
        // Day 0 was a Thursday, hence the 4. date_modulo must not return a negative here: day -5
        // gives -1, which has to become 6, a Saturday.
        const bool ok = date_year_from_time(t) == y && date_month_from_time(t) == m && date_date_from_time(t) == d &&
                        date_in_leap_year(t) == leap && date_modulo(date_day(t) + 4, 7) == wd &&
                        date_make_date(date_make_day(y, m, d), date_modulo(t, DATE_MS_PER_DAY)) == t;
        // Only the first ten mismatches are printed, but the counter keeps running so the final
        // check reports the full number.
        if (!ok && ++failures <= 10) ADD_FAILURE() << "time " << args[i] << ": python3 " << y << "-" << m << "-" << d;
    }
    EXPECT_EQ(failures, 0);
}

// The further calendar functions: their remainders are python's math.fmod (negative before 1970),
// and the plain time of a year is python's day count from 1970 to that year's first day.
TEST(DateCalendar, RemaindersForNativeCallersAreTheCLibrarysFmod)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    std::mt19937_64 rng(171);
    std::vector<double> times;
    std::vector<std::string> args;
    for (int i = 0; i < 400; ++i) {
        // Times from about 1700 to 2240, whole and fractional milliseconds.
        const double t = (double(int64_t(rng() % 17000000000000ull)) - 8.5e12) + (i % 2 ? 0.25 : 0.0);
        times.push_back(t);
        char text[64];
        // Seventeen significant digits are enough for python's float() to read back exactly the
        // same double, fraction included.
        std::snprintf(text, sizeof text, "%.17g", t);
        args.push_back(text);
    }
    // fmod keeps the sign of its dividend: for day -10 the weekday is fmod(-6, 7) = -6, where a
    // floored modulo would give 1. The values are printed with repr so they return without
    // rounding.
    const std::string code =
        "import sys, math, datetime\n"
        "for a in sys.argv[1:]:\n"
        "    t = float(a)\n"
        "    y = (datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=t)).year\n"
        "    plain = (datetime.date(y, 1, 1) - datetime.date(1970, 1, 1)).days * 86400000.0\n"
        "    print(repr(math.fmod(t, 86400000.0)), repr(math.fmod(math.floor(t / 86400000.0) + 4, 7)),\n"
        "          repr(math.fmod(math.floor(t / 60000.0), 60)), y, repr(plain))\n";
    std::string out;
    ASSERT_TRUE(python_run_code(code, args, out)) << out;
    std::istringstream lines(out);
    int failures = 0;
    // The two kinds of remainder differ only for negative values, so the sample must be shown to
    // contain a negative weekday or the comparison would prove little.
    bool negative_seen = false;
    for (size_t i = 0; i < times.size(); ++i) {
        double within, week, minute, year, plain;
        // Stops at missing or malformed output rather than comparing leftover values.
        ASSERT_TRUE(lines >> within >> week >> minute >> year >> plain);
        const double t = times[i];
        negative_seen = negative_seen || date_week_day(t) < 0;
        const bool ok = date_time_within_day(t) == within && date_week_day(t) == week &&
                        date_min_from_time(t) == minute && date_time_from_year_plain(year) == plain &&
                        date_time_from_year_plain(year) == date_time_from_year(year);
        if (!ok && ++failures <= 10) ADD_FAILURE() << "time " << args[i];
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(negative_seen);
}

TEST(DateCalendar, ComponentsAreFlooredAndOutOfRangeMonthsCarry)
{
    // Rounding toward zero would give 0 here; flooring gives -1. In the next check half an hour
    // below zero likewise becomes a whole hour below zero.
    EXPECT_EQ(date_make_time(0, 0, 0, -0.5), -1.0);
    EXPECT_EQ(date_make_time(-0.5, 0, 0, 0), -3600000.0);
    EXPECT_EQ(date_time_clip(-1.5), -2.0);
    // 8.64e15 + 1 is still below 2^53, so it is a distinct double just past the limit. The limit
    // itself is accepted, as the next check shows on the negative side.
    EXPECT_TRUE(std::isnan(date_time_clip(8.64e15 + 1)));
    EXPECT_EQ(date_time_clip(-8.64e15), -8.64e15);
    EXPECT_TRUE(std::isnan(date_make_day(2000, NAN, 1)));
    // Month 12 of 1999 is January 2000; month -1 of 2000 is December 1999.
    EXPECT_EQ(date_make_day(1999, 12, 1), date_make_day(2000, 0, 1));
    EXPECT_EQ(date_make_day(2000, -1, 31), date_make_day(1999, 11, 31));
    EXPECT_EQ(date_make_day(1970, 0, 1), 0.0);
    // Year -400 is divisible by 400 and so is a leap year, while 1900 is divisible by 100 but not
    // by 400.
    EXPECT_EQ(date_days_in_year(-400), 366.0);
    EXPECT_EQ(date_days_in_year(1900), 365.0);
    // A NaN never equals itself, so the constant is compared through its bits, which also pins the
    // exact sign and payload.
    uint64_t bits;
    std::memcpy(&bits, &g_date_nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
}

}  // namespace
