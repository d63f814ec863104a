// system/date_builtins.h: dates as reals (days, the fraction the time of day) and the 49 date
// built-ins of the runtime family: the current moment, construction, validation, fields,
// increments, spans, comparisons, texts and the time-zone setting.
//
// Conversions go through the C library: timegm/gmtime_r for UTC, mktime/localtime_r for local
// time; texts through strftime_l on one locale object made from the user's locale settings.
#pragma once
#include <cstdint>
#include <ctime>

struct ScriptValue;
struct ScriptObject;

/// The date value of 1 January 1970 00:00:00 UTC (day 0 is 30 December 1899).
inline constexpr double DATE_EPOCH_DAY = 25569.0;
inline constexpr double DATE_SECONDS_PER_DAY = 86400.0;
/// Average lengths behind the year and month spans (the Gregorian cycle's).
inline constexpr double DATE_YEAR_DAYS = 365.2425;
inline constexpr double DATE_MONTH_DAYS = 365.2425 / 12.0;

/// strftime formats of the three text built-ins and the text for a date that cannot be broken down.
inline constexpr const char* DATE_FORMAT_DATETIME = "%x %X";
inline constexpr const char* DATE_FORMAT_DATE = "%x";
inline constexpr const char* DATE_FORMAT_TIME = "%X";
inline constexpr const char* DATE_TEXT_INVALID = "invalid date";

/// Set: conversions that follow the setting use local time; clear: UTC. Starts set.
extern bool g_date_use_local;
/// Local time again, as every game starts (each pass of the restart loop).
inline void date_timezone_reset() { g_date_use_local = true; }

/// The middle of second `s` (seconds since 1970 UTC) as a date value.
double date_from_seconds(int64_t s);
/// The second a date value lies in (rounded down, so every value from date_from_seconds gives
/// its own second back, before 1970 too). False for a value outside the 64-bit second range or NaN.
bool date_to_seconds(double date, int64_t* s);
/// Breaks a date down with the time-zone setting (or UTC when `utc`); false when the C library
/// cannot represent it.
bool date_break_down(double date, bool utc, struct tm* out);
/// The current time broken down with the setting, into a record the caller owns.
struct tm date_now_tm();
/// Seconds from the start of `year` to the given moment (month 1..12, day from 1); 0 when year < 0.
int64_t date_seconds_of_year(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
/// Reads the user's locale settings again for the text built-ins (the first text reads them once).
void date_locale_reload();

/// Registers the 49 date built-ins in the runtime family's order.
void date_builtins_register();

