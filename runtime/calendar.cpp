// runtime/calendar.cpp: leap years and valid days.
#include "runtime/calendar.h"

bool date_is_leap_year(int32_t year)
{
    if (year % 4 != 0) return false;
    if (year % 400 == 0) return true;
    return year % 100 != 0;
}

bool date_is_valid_day(int32_t day, int32_t month, int32_t year)
{
    // A negative year is refused before the leap test is made.
    if (year < 0) return false;
    static const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || year < 1970) return false;
    int32_t length = kMonthDays[month - 1];
    if (month == 2 && date_is_leap_year(year)) length = 29;
    return day <= length;
}
