// runtime/calendar.h: the Gregorian leap-year rule and the valid-day test that the date
// built-ins use for the dates they accept (1970 onwards).
#pragma once
#include <cstdint>

/// Gregorian rule: every fourth year, except centuries that are not multiples of 400.
/// Negative years follow the same rule (signed remainders).
bool date_is_leap_year(int32_t year);
/// True when month is 1..12, day is 1..the month's length and year is 1970 or later.
bool date_is_valid_day(int32_t day, int32_t month, int32_t year);
