// vm/stdlib/date_calendar.cpp: the calendar arithmetic of Date time values.
#include "vm/stdlib/date_calendar.h"

#include <bit>
#include <cmath>
#include <cstdint>

// Converts between time values in milliseconds and calendar fields, in plain double arithmetic.
// Going forward, a day number and a time of day are built separately, joined into one time, and
// clipped to the valid range. Going back, the year is found first, and the month and the day of
// the month are derived from the position within that year. The building steps turn a non-finite
// input into the shared NaN, so an invalid field carries through to the final time.
double g_date_nan = std::bit_cast<double>(uint64_t(0x7FFFFFFFFFFFFFFF));

namespace {

/// Days before each month in a 365-day year.
constexpr double MONTH_START[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_finite(double x) { return std::isfinite(x); }

}  // namespace

double date_modulo(double a, double b)
{
    // fmod takes the sign of a, so a negative remainder is shifted up by b, which has to be
    // positive: date_modulo(-1, 12) is -1 + 12 = 11.
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double date_day(double t) { return std::floor(t / DATE_MS_PER_DAY); }

double date_day_from_year(double y)
{
    // The floors count the leap days before January 1 of y: multiples of 4, less centuries, plus
    // multiples of 400. For 2001 that is 365 * 31 + 8 - 1 + 1 = 11323.
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double date_time_from_year(double y) { return DATE_MS_PER_DAY * date_day_from_year(y); }
double date_time_from_year_plain(double y) { return date_time_from_year(y); }

double date_days_in_year(double y)
{
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) != 0) return 366;
    if (std::fmod(y, 400) != 0) return 365;
    return 366;
}

double date_year_from_time(double t)
{
    if (!is_finite(t)) return g_date_nan;
    // The average year length gives an estimate that can be off near a year boundary, and the
    // loops then correct it. For 1971-01-01, day 365 / 365.2425 is below 1, so the estimate is
    // 1970 and the second loop moves it to 1971.
    double y = std::floor(t / (365.2425 * DATE_MS_PER_DAY)) + 1970;
    while (date_time_from_year(y) > t) y -= 1;
    while (date_time_from_year(y + 1) <= t) y += 1;
    return y;
}

double date_in_leap_year(double t) { return date_days_in_year(date_year_from_time(t)) != 365 ? 1 : 0; }

double date_day_within_year(double t) { return date_day(t) - date_day_from_year(date_year_from_time(t)); }

double date_month_from_time(double t)
{
    const double d = date_day_within_year(t);
    const double leap = date_in_leap_year(t);
    if (d < 31) return 0;
    // Starts from March move by one day in a leap year, which is why January is tested apart. Day
    // 59 is below 59 + 1 in a leap year and gives 1 (February 29); in a common year it passes that
    // test, is below 90, and gives 2 (March 1).
    for (int m = 2; m < 12; ++m) {
        if (d < MONTH_START[m] + leap) return m - 1;
    }
    return 11;
}

double date_date_from_time(double t)
{
    const double d = date_day_within_year(t);
    const int m = int(date_month_from_time(t));
    if (m == 0) return d + 1;
    if (m == 1) return d - 30;
    return d - MONTH_START[m] + 1 - date_in_leap_year(t);
}

double date_make_time(double hour, double minute, double second, double ms)
{
    if (!is_finite(hour) || !is_finite(minute) || !is_finite(second) || !is_finite(ms)) return g_date_nan;
    return std::floor(hour) * 3600000.0 + std::floor(minute) * 60000.0 + std::floor(second) * 1000.0 + std::floor(ms);
}

double date_make_day(double year, double month, double date)
{
    if (!is_finite(year) || !is_finite(month) || !is_finite(date)) return g_date_nan;
    const double m = std::floor(month);
    // Months outside 0 to 11 carry into the year: month 13 of 2024 becomes month 1 of 2025, and
    // month -1 becomes month 11 of 2023.
    const double ym = std::floor(year) + std::floor(m / 12);
    const int mn = int(date_modulo(m, 12));
    const double leap = mn >= 2 && date_days_in_year(ym) == 366 ? 1 : 0;
    // The date counts from 1, hence the - 1; date 0 therefore names the last day of the month
    // before.
    return date_day(date_time_from_year(ym)) + MONTH_START[mn] + leap + std::floor(date) - 1;
}

double date_make_date(double day, double time)
{
    if (!is_finite(day) || !is_finite(time)) return g_date_nan;
    return day * DATE_MS_PER_DAY + time;
}

double date_time_clip(double time)
{
    if (!is_finite(time) || std::fabs(time) > DATE_TIME_LIMIT) return g_date_nan;
    return std::floor(time);
}

double date_time_within_day(double t) { return std::fmod(t, DATE_MS_PER_DAY); }
double date_week_day(double t) { return std::fmod(date_day(t) + 4, 7); }
double date_min_from_time(double t) { return std::fmod(std::floor(t / 60000.0), 60); }
