// system/date_builtins.cpp: the date built-ins over the C library's calendar conversions.
#include "system/date_builtins.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>

#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/calendar.h"
#include "runtime/error.h"
#include "runtime/value.h"

// Converts between script dates, which are doubles counting days, and the C library's calendar
// records, and offers the results as built-ins. Reading goes through date_break_down to a struct
// tm and then a small getter; building goes from a struct tm through record_to_seconds to
// date_from_seconds. Stored dates count from a UTC epoch, so this flag changes only how fields are
// read, built and printed, while increments stay in UTC. The other shared state is a locale
// object, made on the first text and kept until date_locale_reload.
bool g_date_use_local = true;

namespace {

// Entry 0 is a filler so that months index from 1; the leap day is added in month_length.
constexpr int32_t MONTH_DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Null means not made yet; date_locale fills it on demand.
locale_t g_date_locale = nullptr;

// An impossible month gives 0 before the table is touched, so no index can run outside it.
// February 2024 gives 29.
int32_t month_length(int32_t month, int32_t year)
{
    if (month < 1 || month > 12) return 0;
    return month == 2 && date_is_leap_year(year) ? 29 : MONTH_DAYS[month];
}

// The inverse conversions answer -1 for a record they cannot represent; -1 is also 23:59:59
// on 31 December 1969, which a record with those fields really is.
bool record_to_seconds(struct tm* t, bool utc, int64_t* s)
{
    // Both calls also write the normalised fields back into t, which the comparison below relies
    // on.
    const time_t answer = utc ? timegm(t) : mktime(t);
    // Second -1 is broken down in the same zone as the record, so under local time it need not
    // read 23:59:59: one hour east of UTC it is 00:59:59 on 1 January 1970. Year and day of year
    // together fix the date, so month and day need no check.
    if (answer == time_t(-1)) {
        struct tm back{};
        const time_t minus_one = -1;
        if (!(utc ? gmtime_r(&minus_one, &back) : localtime_r(&minus_one, &back))) return false;
        // A real 23:59:59 on the last day of 1969 comes back normalised to exactly that.
        if (t->tm_year != back.tm_year || t->tm_yday != back.tm_yday || t->tm_hour != back.tm_hour ||
            t->tm_min != back.tm_min || t->tm_sec != back.tm_sec)
            return false;
    }
    *s = int64_t(answer);
    return true;
}

bool use_utc() { return !g_date_use_local; }

// --- the current moment, construction and validation ---

void builtin_date_now(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // The clock counts UTC seconds, so the time-zone setting plays no part here.
    value_set_real(result, date_from_seconds(int64_t(std::time(nullptr))));
}

// Takes the record by value because the conversion rewrites its fields.
void date_create(ScriptValue* result, struct tm t)
{
    // A negative value lets mktime work out whether daylight saving applies; the 0 of a cleared
    // record would declare standard time and move summer times by an hour.
    t.tm_isdst = -1;
    int64_t s = -1;
    if (!record_to_seconds(&t, use_utc(), &s)) {
        runtime_error_fmt("The date cannot be represented");
        // When the error call returns, the script still receives a date, the one for second -1,
        // just below 25569.
        s = -1;
    }
    value_set_real(result, date_from_seconds(s));
}

void builtin_date_create_datetime(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    struct tm t{};
    const int32_t year = arg_int(args, 0);
    // Years before 1900 become 1900. The other fields are not limited, because the conversion
    // carries overflow: month 13 of 2024 becomes January 2025.
    t.tm_year = year - 1900 < 0 ? 0 : year - 1900;
    t.tm_mon = arg_int(args, 1) - 1;
    t.tm_mday = arg_int(args, 2);
    t.tm_hour = arg_int(args, 3);
    t.tm_min = arg_int(args, 4);
    t.tm_sec = arg_int(args, 5);
    date_create(result, t);
}

void builtin_date_create_date(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    struct tm t{};
    // No clamp here, unlike date_create_datetime: year 1850 gives tm_year -50. The hour, minute
    // and second stay 0, so the result is midnight in the zone of the setting.
    t.tm_year = int32_t(int64_t(arg_int(args, 0)) - 1900);
    t.tm_mon = arg_int(args, 1) - 1;
    t.tm_mday = arg_int(args, 2);
    date_create(result, t);
}

void builtin_date_create_time(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Year, month and day stay 0, and day 0 of January 1900 normalises to 31 December 1899, which
    // is day 1. Under UTC, 12:00:00 therefore gives about 1.5.
    struct tm t{};
    t.tm_hour = arg_int(args, 0);
    t.tm_min = arg_int(args, 1);
    t.tm_sec = arg_int(args, 2);
    date_create(result, t);
}

// Stricter than the create functions, which carry overflow: hour 24 and second 60 are refused.
bool time_valid(int32_t h, int32_t m, int32_t s) { return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59; }

void builtin_date_valid_datetime(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Scripts pass year, month, day, while date_is_valid_day takes them in the opposite order.
    const bool ok = date_is_valid_day(arg_int(args, 2), arg_int(args, 1), arg_int(args, 0)) &&
                    time_valid(arg_int(args, 3), arg_int(args, 4), arg_int(args, 5));
    value_set_real(result, ok ? 1.0 : 0.0);
}

void builtin_date_valid_date(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, date_is_valid_day(arg_int(args, 2), arg_int(args, 1), arg_int(args, 0)) ? 1.0 : 0.0);
}

void builtin_date_valid_time(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, time_valid(arg_int(args, 0), arg_int(args, 1), arg_int(args, 2)) ? 1.0 : 0.0);
}

// --- increments: always UTC; a date that cannot be broken down or built again answers -1 ---

enum class Field { YEAR, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND };

// Adds to one field of the UTC record and lets timegm carry the excess into the others. One month
// after 31 January 2023 is 31 February, which becomes 3 March. Any part of a second is lost, since
// the result is the middle of its second.
template <Field F>
void builtin_date_inc(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Set first so that each early return below leaves -1 as the answer.
    value_set_real(result, -1.0);
    const double date = arg_double(args, 0);
    const int64_t n = arg_int(args, 1);
    struct tm t{};
    if (!date_break_down(date, true, &t)) return;
    int64_t field = 0;
    int* slot = nullptr;
    switch (F) {
    case Field::YEAR: slot = &t.tm_year; field = n; break;
    case Field::MONTH: slot = &t.tm_mon; field = n; break;
    case Field::WEEK: slot = &t.tm_mday; field = 7 * n; break;
    case Field::DAY: slot = &t.tm_mday; field = n; break;
    case Field::HOUR: slot = &t.tm_hour; field = n; break;
    case Field::MINUTE: slot = &t.tm_min; field = n; break;
    case Field::SECOND: slot = &t.tm_sec; field = n; break;
    }
    // Added in 64 bits because the record's fields are plain ints; a sum that does not fit is
    // refused rather than wrapped.
    const int64_t sum = int64_t(*slot) + field;
    if (sum < INT32_MIN || sum > INT32_MAX) return;
    *slot = int(sum);
    int64_t s = 0;
    if (!record_to_seconds(&t, true, &s)) return;
    value_set_real(result, date_from_seconds(s));
}

// --- fields: broken down with the setting; each answers its fail value when that fails ---

template <int FAIL, double (*GET)(const struct tm&)>
void builtin_date_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Stays as the answer when the date is NaN or out of range. The table in
    // date_builtins_register picks the value for each field, for example -1 for the year but 365
    // for the days in a year.
    value_set_real(result, double(FAIL));
    struct tm t{};
    if (!date_break_down(arg_double(args, 0), use_utc(), &t)) return;
    value_set_real(result, GET(t));
}

// Changes the record's years since 1900 and months from 0 into calendar numbers. A day_shift of 1
// makes the day counts start at 1: midnight on 1 January gives 86400 seconds, so day 1.
int64_t year_seconds(const struct tm& t, int32_t day_shift)
{
    return date_seconds_of_year(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + day_shift, t.tm_hour, t.tm_min, t.tm_sec);
}

double get_year(const struct tm& t) { return t.tm_year + 1900.0; }
double get_month(const struct tm& t) { return t.tm_mon + 1.0; }
// Whole sevens in the day of the year, not a calendar week: 1 to 6 January give 0 and 7 January
// gives 1.
double get_week(const struct tm& t) { return double(year_seconds(t, 1) / 86400 / 7); }
double get_day(const struct tm& t) { return t.tm_mday; }
double get_hour(const struct tm& t) { return t.tm_hour; }
double get_minute(const struct tm& t) { return t.tm_min; }
double get_second(const struct tm& t) { return t.tm_sec; }
// Counts from 0 for Sunday to 6 for Saturday.
double get_weekday(const struct tm& t) { return t.tm_wday; }
double get_day_of_year(const struct tm& t) { return double(year_seconds(t, 1) / 86400); }
// The hour, minute and second counts start at 0, so no day is added: 2 January 03:00 gives hour
// 27.
double get_hour_of_year(const struct tm& t) { return double(year_seconds(t, 0) / 3600); }
double get_minute_of_year(const struct tm& t) { return double(year_seconds(t, 0) / 60); }
double get_second_of_year(const struct tm& t) { return double(year_seconds(t, 0)); }
double get_days_in_month(const struct tm& t) { return month_length(t.tm_mon + 1, t.tm_year + 1900); }
double get_days_in_year(const struct tm& t) { return date_is_leap_year(t.tm_year + 1900) ? 366 : 365; }
double get_leap_year(const struct tm& t) { return date_is_leap_year(t.tm_year + 1900) ? 1 : 0; }
double get_is_today(const struct tm& t)
{
    // t was broken down with the same setting, so both records name days in the same zone.
    const struct tm now = date_now_tm();
    return now.tm_year == t.tm_year && now.tm_mon == t.tm_mon && now.tm_yday == t.tm_yday ? 1 : 0;
}

// --- spans and comparisons ---

template <double (*K)()>
void builtin_date_span(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The order of the two dates does not matter, and the result keeps its fraction: 36 hours
    // apart gives 1.5 days.
    value_set_real(result, std::fabs((arg_double(args, 0) - arg_double(args, 1)) * K()));
}
// Each of these functions gives the number of its units in one day, the factor for a difference in
// days.
double k_year() { return 1.0 / DATE_YEAR_DAYS; }
double k_month() { return 1.0 / DATE_MONTH_DAYS; }
double k_week() { return 1.0 / 7.0; }
double k_day() { return 1.0; }
double k_hour() { return 24.0; }
double k_minute() { return 1440.0; }
double k_second() { return 86400.0; }

// A NaN on either side is neither equal nor greater, so it gives -1.
template <typename T>
double compare(T a, T b) { return a == b ? 0.0 : (a > b ? 1.0 : -1.0); }

// modf keeps the sign, so a date before day 0 has a negative fraction: -1.25 gives -0.25.
double fraction(double d)
{
    double whole = 0;
    return std::modf(d, &whole);
}

void builtin_date_compare_datetime(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Exact, with no tolerance. Dates built from the same second are identical, but a whole number
    // such as 45000 is less than the built date for that midnight, which lies half a second later.
    value_set_real(result, compare(arg_double(args, 0), arg_double(args, 1)));
}

void builtin_date_compare_date(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Compares the stored day numbers without a zone conversion, so the time-zone setting has no
    // influence on which day a date counts to.
    value_set_real(result, compare(arg_int(args, 0), arg_int(args, 1)));
}

void builtin_date_compare_time(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The fractions are taken from the stored values, so these are UTC times of day even when the
    // setting is local.
    value_set_real(result, compare(fraction(arg_double(args, 0)), fraction(arg_double(args, 1))));
}

void builtin_date_date_of(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, double(arg_int(args, 0)));
}

void builtin_date_time_of(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, fraction(arg_double(args, 0)));
}

// --- texts ---

locale_t date_locale()
{
    // Made once and then reused by all three text built-ins. If the first request yields no
    // locale, the C locale takes its place.
    if (!g_date_locale) {
        g_date_locale = newlocale(LC_ALL_MASK, "", nullptr);
        if (!g_date_locale) g_date_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    return g_date_locale;
}

// The parameter is the address of a pointer because a string literal cannot be a template
// argument; the three FORMAT constants below exist to provide such addresses.
template <const char* const* FORMAT>
void builtin_date_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    char buffer[1024];
    struct tm t{};
    // strftime_l returns 0 when the text does not fit and leaves the buffer's contents
    // unspecified, so that case is overwritten with the invalid text too.
    if (!date_break_down(arg_double(args, 0), use_utc(), &t) ||
        strftime_l(buffer, sizeof buffer, *FORMAT, &t, date_locale()) == 0)
        std::snprintf(buffer, sizeof buffer, "%s", DATE_TEXT_INVALID);
    value_set_string(result, buffer);
}
constexpr const char* FORMAT_DATETIME = DATE_FORMAT_DATETIME;
constexpr const char* FORMAT_DATE = DATE_FORMAT_DATE;
constexpr const char* FORMAT_TIME = DATE_FORMAT_TIME;

void builtin_date_timezone_set(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // 0 selects local time and any other number UTC; date_timezone_get reports the choice as 0 or
    // 1.
    g_date_use_local = arg_int(args, 0) == 0;
    value_set_real(result, 0.0);
}

void builtin_date_timezone_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, g_date_use_local ? 0.0 : 1.0);
}

}  // namespace

// The half second keeps the value away from the edges of its second, so rounding in the division
// cannot push it into a neighbour. Second 0 gives about 25569.0000058.
double date_from_seconds(int64_t s) { return (double(s) + 0.5) / DATE_SECONDS_PER_DAY + DATE_EPOCH_DAY; }

bool date_to_seconds(double date, int64_t* s)
{
    // floor, not a cast: second -1 comes back as about -0.5, which a cast would turn into 0. The
    // test below is written as a negated range so that NaN, which fails both comparisons, is
    // refused as well.
    const double seconds = std::floor((date - DATE_EPOCH_DAY) * DATE_SECONDS_PER_DAY);
    // The 64-bit range, with room for the C library's own arithmetic on time_t.
    if (!(seconds > -9.0e18 && seconds < 9.0e18)) return false;
    *s = int64_t(seconds);
    return true;
}

bool date_break_down(double date, bool utc, struct tm* out)
{
    int64_t s = 0;
    // On this failure out is left untouched, so callers must check the result before using the
    // record.
    if (!date_to_seconds(date, &s)) return false;
    const time_t t = time_t(s);
    return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

struct tm date_now_tm()
{
    const time_t now = std::time(nullptr);
    struct tm t{};
    if (g_date_use_local) localtime_r(&now, &t);
    else gmtime_r(&now, &t);
    return t;
}

int64_t date_seconds_of_year(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int64_t days = 0;
    // Adds the full months before this one: for 1 March 2024, 31 + 29 = 60 days, or 5184000
    // seconds at midnight. It works on the fields alone, so daylight saving changes are not
    // counted.
    for (int32_t m = 1; m < month && m <= 12; ++m) days += month_length(m, year);
    return days * 86400 + (int64_t(day) - 1) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

// For tests that change the locale; the player reads it once.
void date_locale_reload()
{
    // Any locale_t obtained earlier from date_locale is invalid after this; the null makes the
    // next text build a new one.
    if (g_date_locale) freelocale(g_date_locale);
    g_date_locale = nullptr;
}

void date_builtins_register()
{
    struct Row {
        const char* name;
        BuiltinFunction function;
        int32_t argc;
    };
    // Rows are registered from top to bottom, so their order matters. A row's count must cover the
    // highest argument its function reads, since the functions do not check how many they were
    // given.
    static const Row rows[] = {
        {"date_now_a", builtin_date_now, 0},
        {"date_now_b", builtin_date_now, 0},
        {"date_now_c", builtin_date_now, 0},
        {"date_create_datetime", builtin_date_create_datetime, 6},
        {"date_create_date", builtin_date_create_date, 3},
        {"date_create_time", builtin_date_create_time, 3},
        {"date_valid_datetime", builtin_date_valid_datetime, 6},
        {"date_valid_date", builtin_date_valid_date, 3},
        {"date_valid_time", builtin_date_valid_time, 3},
        {"date_inc_year", builtin_date_inc<Field::YEAR>, 2},
        {"date_inc_month", builtin_date_inc<Field::MONTH>, 2},
        {"date_inc_week", builtin_date_inc<Field::WEEK>, 2},
        {"date_inc_day", builtin_date_inc<Field::DAY>, 2},
        {"date_inc_hour", builtin_date_inc<Field::HOUR>, 2},
        {"date_inc_minute", builtin_date_inc<Field::MINUTE>, 2},
        {"date_inc_second", builtin_date_inc<Field::SECOND>, 2},
        {"date_get_year", builtin_date_get<-1, get_year>, 1},
        {"date_get_month", builtin_date_get<-1, get_month>, 1},
        {"date_get_week", builtin_date_get<-1, get_week>, 1},
        {"date_get_day", builtin_date_get<-1, get_day>, 1},
        {"date_get_hour", builtin_date_get<-1, get_hour>, 1},
        {"date_get_minute", builtin_date_get<-1, get_minute>, 1},
        {"date_get_second", builtin_date_get<-1, get_second>, 1},
        {"date_get_weekday", builtin_date_get<-1, get_weekday>, 1},
        {"date_get_day_of_year", builtin_date_get<0, get_day_of_year>, 1},
        {"date_get_hour_of_year", builtin_date_get<0, get_hour_of_year>, 1},
        {"date_get_minute_of_year", builtin_date_get<0, get_minute_of_year>, 1},
        {"date_get_second_of_year", builtin_date_get<0, get_second_of_year>, 1},
        {"date_year_span", builtin_date_span<k_year>, 2},
        {"date_month_span", builtin_date_span<k_month>, 2},
        {"date_week_span", builtin_date_span<k_week>, 2},
        {"date_day_span", builtin_date_span<k_day>, 2},
        {"date_hour_span", builtin_date_span<k_hour>, 2},
        {"date_minute_span", builtin_date_span<k_minute>, 2},
        {"date_second_span", builtin_date_span<k_second>, 2},
        {"date_compare_datetime", builtin_date_compare_datetime, 2},
        {"date_compare_date", builtin_date_compare_date, 2},
        {"date_compare_time", builtin_date_compare_time, 2},
        {"date_date_of", builtin_date_date_of, 1},
        {"date_time_of", builtin_date_time_of, 1},
        {"date_date_text", builtin_date_text<&FORMAT_DATE>, 1},
        {"date_datetime_text", builtin_date_text<&FORMAT_DATETIME>, 1},
        {"date_time_text", builtin_date_text<&FORMAT_TIME>, 1},
        {"date_days_in_month", builtin_date_get<0, get_days_in_month>, 1},
        {"date_days_in_year", builtin_date_get<365, get_days_in_year>, 1},
        {"date_leap_year", builtin_date_get<0, get_leap_year>, 1},
        {"date_is_today", builtin_date_get<0, get_is_today>, 1},
        {"date_timezone_set", builtin_date_timezone_set, 1},
        {"date_timezone_get", builtin_date_timezone_get, 0},
    };
    // Stops the build when a row is added or lost without this number being changed too.
    static_assert(sizeof rows / sizeof rows[0] == 49);
    for (const Row& r : rows) builtin_register(r.name, r.function, r.argc);
}
