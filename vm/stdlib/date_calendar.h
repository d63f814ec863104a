// vm/stdlib/date_calendar.h: the calendar arithmetic of Date time values (milliseconds since 1970-01-01T00:00:00 UTC, NaN when invalid).
//
// There is no local time zone: every time is UTC. Components are floored (MakeTime, MakeDay,
// TimeClip), so negative fractional components and times round toward minus infinity.
#pragma once

inline constexpr double DATE_MS_PER_DAY = 86400000.0;
inline constexpr double DATE_TIME_LIMIT = 8.64e15;

/// The invalid time (quiet NaN, bit pattern 0x7FFFFFFFFFFFFFFF).
extern double g_date_nan;

double date_make_day(double year, double month, double date);
double date_make_time(double hour, double minute, double second, double ms);
double date_make_date(double day, double time);
double date_time_clip(double time);
double date_year_from_time(double t);
/// 0 to 11.
double date_month_from_time(double t);
/// 1 to 31.
double date_date_from_time(double t);
double date_day_from_year(double y);
double date_days_in_year(double y);
double date_time_from_year(double y);
/// 1 in a 366-day year, else 0.
double date_in_leap_year(double t);

/// floor(t / 86400000).
double date_day(double t);
double date_day_within_year(double t);

// Further calendar functions for native callers; nothing in the Date natives calls them.
// Their remainders are the C library's fmod: negative for times before 1970.
/// t remainder 86400000.
double date_time_within_day(double t);
/// (Day(t) + 4) remainder 7: 0 for Sunday.
double date_week_day(double t);
/// floor(t / 60000) remainder 60.
double date_min_from_time(double t);
/// 86400000 x DayFromYear(y).
double date_time_from_year_plain(double y);

/// floor(a / b) modulo b with the sign of b (for the time of day of any time).
double date_modulo(double a, double b);
