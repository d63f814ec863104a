// tests/system/date_builtins_test.cpp: the date built-ins against fixed cases and against
// python3's datetime, calendar and time modules (UTC, three local time zones, three locales).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "system/date_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "tests/input/builtin_call.h"
#include "tests/support/python_run.h"

using namespace input_test;

namespace {

// Each test starts with only the date built-ins registered, the local-time switch off and the
// error flag clear, so a test that wants a local zone has to turn the switch on and set TZ itself.
struct DateTest : testing::Test {
    void SetUp() override
    {
        builtins_free();
        date_builtins_register();
        g_date_use_local = false;
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    // The C library keeps the zone it last read, so unsetting TZ takes effect only with the
    // tzset() after it; without the pair a zone chosen by one test would carry over into the next.
    void TearDown() override
    {
        g_errors_trapped = 0;
        g_error_happened = 0;
        g_date_use_local = true;
        builtins_free();
        unsetenv("TZ");
        tzset();
    }
};

// Builds the date through the built-in itself, so the fields are read in whichever zone setting is
// in force at the time of the call.
double dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return call_real("date_create_datetime", {real(y), real(mo), real(d), real(h), real(mi), real(s)});
}

double get(const char* name, double date) { return call_real(name, {real(date)}); }

TEST_F(DateTest, FixedCases)
{
    EXPECT_EQ(get("date_get_day", call_real("date_create_date", {real(2020), real(2), real(29)})), 29);
    struct Valid {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // 31 December 1969 is refused by the validity check, although date_create_datetime accepts the
    // same day at the end of this test. Second 60 is refused too, so leap seconds do not count as
    // valid.
    const Valid valid[] = {
        {"date_valid_date", {2019, 2, 29}, 0}, {"date_valid_date", {2020, 2, 29}, 1},
        {"date_valid_date", {1969, 12, 31}, 0}, {"date_valid_date", {2021, 13, 1}, 0},
        {"date_valid_time", {24, 0, 0}, 0},     {"date_valid_time", {-1, 0, 0}, 0},
        {"date_valid_time", {23, 59, 59}, 1},   {"date_valid_datetime", {2020, 2, 29, 23, 59, 60}, 0},
        {"date_valid_datetime", {2020, 2, 29, 23, 59, 59}, 1},
    };
    for (const Valid& v : valid) {
        std::vector<ScriptValue> args;
        for (double a : v.args) args.push_back(real(a));
        EXPECT_EQ(call_real(v.name, args), v.want) << v.name << " " << v.args[0] << " " << v.args[1];
    }
    // Normalised, not clamped: 31 January 2021 + 1 month is 3 March.
    const double march = call_real("date_inc_month", {real(dt(2021, 1, 31, 10)), real(1)});
    // The month step first gives 31 February; February 2021 has 28 days, so the three days left
    // over run on to 3 March.
    EXPECT_EQ(get("date_get_month", march), 3);
    EXPECT_EQ(get("date_get_day", march), 3);
    // The week is the day of the year divided by 7, rounded down: 6 January is day 6 and gives 0,
    // 7 January is day 7 and gives 1. Week 0 therefore has only six days.
    EXPECT_EQ(get("date_get_week", dt(2021, 1, 1)), 0);
    EXPECT_EQ(get("date_get_week", dt(2021, 1, 6)), 0);
    EXPECT_EQ(get("date_get_week", dt(2021, 1, 7)), 1);
    EXPECT_EQ(get("date_get_day_of_year", dt(2021, 1, 1)), 1);
    // Days of the year count from 1 but hours of the year from 0, so 05:00 on 1 January is hour 5.
    EXPECT_EQ(get("date_get_hour_of_year", dt(2021, 1, 1, 5)), 5);
    const double a = dt(2022, 6, 1, 12), b = dt(2022, 6, 2, 12);
    // Spans are absolute: swapping the arguments must not change the result or its sign.
    EXPECT_EQ(call_real("date_day_span", {real(a), real(b)}), call_real("date_day_span", {real(b), real(a)}));
    EXPECT_GE(call_real("date_day_span", {real(b), real(a)}), 0);
    EXPECT_NEAR(call_real("date_second_span", {real(a), real(b)}), 86400, 1e-6);
    // The time comparison looks at the fraction of the day only: 1.25 and 7.25 are equal, and 3.9
    // is later than 4.1 because 0.9 is greater than 0.1. The date comparison looks at the whole
    // days only.
    EXPECT_EQ(call_real("date_compare_time", {real(1.25), real(7.25)}), 0);
    EXPECT_EQ(call_real("date_compare_date", {real(3.9), real(3.1)}), 0);
    EXPECT_EQ(call_real("date_compare_datetime", {real(3.1), real(3.9)}), -1);
    EXPECT_EQ(call_real("date_compare_time", {real(3.9), real(4.1)}), 1);
    EXPECT_EQ(call_real("date_date_of", {real(3.9)}), 3);
    EXPECT_NEAR(call_real("date_time_of", {real(3.25)}), 0.25, 1e-12);
    for (const char* now : {"date_now_a", "date_now_b", "date_now_c"}) {
        const double d = call_real(now);
        EXPECT_GT(d - std::floor(d), 0) << now;
        // Dates are counted in days, so 2.0 / 86400 allows two seconds between the two clock
        // readings.
        EXPECT_NEAR(d, date_from_seconds(int64_t(std::time(nullptr))), 2.0 / 86400) << now;
    }
    // The increments ignore the setting.
    call_real("date_timezone_set", {real(0)});
    EXPECT_EQ(call_real("date_timezone_get"), 0);
    setenv("TZ", "Asia/Kathmandu", 1);
    tzset();
    // The expected value comes from the day number alone: the days since DATE_EPOCH_DAY become
    // whole seconds, and one hour is 3600 more. No local field takes part in it.
    const double local_noon = dt(2022, 6, 1, 12);
    EXPECT_EQ(call_real("date_inc_hour", {real(local_noon), real(1)}), date_from_seconds(int64_t(std::floor((local_noon - DATE_EPOCH_DAY) * 86400)) + 3600));
    // The checks below need this setting: TZ still names Kathmandu, and 23:59:59 on 31 December
    // 1969 is second -1 only when the fields are read as UTC.
    call_real("date_timezone_set", {real(1)});
    EXPECT_EQ(call_real("date_timezone_get"), 1);
    // A time lies on the day before 1 January 1900 and reads back its own fields.
    const double t = call_real("date_create_time", {real(5), real(6), real(7)});
    EXPECT_EQ(get("date_get_hour", t), 5);
    EXPECT_EQ(get("date_get_minute", t), 6);
    EXPECT_EQ(get("date_get_second", t), 7);
    EXPECT_EQ(get("date_get_year", t), 1899);
    // 23:59:59 on 31 December 1969 is a real second, not a failed conversion.
    EXPECT_EQ(dt(1969, 12, 31, 23, 59, 59), date_from_seconds(-1));
    // None of the odd but valid inputs above may have raised a runtime error.
    EXPECT_EQ(g_error_happened, 0);
}

TEST_F(DateTest, UnrepresentableDates)
{
    // Beyond what the broken-down record can hold: every getter gives its fail value.
    const struct {
        const char* name;
        double fail;
    } getters[] = {
        {"date_get_year", -1}, {"date_get_month", -1}, {"date_get_week", -1}, {"date_get_day", -1},
        {"date_get_hour", -1}, {"date_get_minute", -1}, {"date_get_second", -1}, {"date_get_weekday", -1},
        {"date_get_day_of_year", 0}, {"date_get_hour_of_year", 0}, {"date_get_minute_of_year", 0},
        {"date_get_second_of_year", 0}, {"date_days_in_month", 0}, {"date_days_in_year", 365},
        {"date_leap_year", 0}, {"date_is_today", 0},
    };
    // 1e13 days are about 2.7e10 years, too many for a 32-bit year, though their 8.64e17 seconds
    // still fit in 64 bits. 1e300 days overflow the seconds as well, and NaN fails every ordinary
    // range comparison.
    for (double bad : {1e13, -1e13, 1e300, std::nan("")}) {
        for (auto& g : getters) EXPECT_EQ(get(g.name, bad), g.fail) << g.name << " " << bad;
        for (const char* t : {"date_datetime_text", "date_date_text", "date_time_text"})
            EXPECT_EQ(call_text(t, {real(bad)}), DATE_TEXT_INVALID) << t;
        EXPECT_EQ(call_real("date_inc_day", {real(bad), real(1)}), -1);
    }
    // An increment whose result the inverse conversion cannot represent keeps -1 (not 1969).
    const double far = call_real("date_inc_year", {real(dt(2000, 1, 1)), real(2147483647.0 - 100 - 100)});
    // Makes sure the starting date is really the far one; if it were already a fail value, the two
    // checks below would prove nothing about the overflow.
    ASSERT_GT(get("date_get_year", far), 2147483000.0);
    EXPECT_EQ(call_real("date_inc_month", {real(far), real(12 * 200)}), -1);
    EXPECT_EQ(call_real("date_inc_year", {real(far), real(1000)}), -1);
    EXPECT_EQ(g_error_happened, 0);
    // A construction the conversion rejects is a runtime error.
    call_real("date_create_date", {real(2147483647), real(2147483647), real(1)});
    EXPECT_EQ(g_error_happened, 1);
}

// python3 picks the random datetimes and answers for them; the built-ins must agree.
const char* ORACLE = R"PY(
import calendar, datetime, random, sys, time
mode, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(51 + len(mode))
def secs(d): return calendar.timegm(d.timetuple())
for _ in range(count):
    y, mo = rnd.randint(1971, 2200), rnd.randint(1, 12)
    d = rnd.randint(1, calendar.monthrange(y, mo)[1])
    h, mi, s = rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59)
    field = rnd.randint(0, 6)
    n = rnd.randint(-50, 50) if field < 2 else rnd.randint(-100000, 100000)
    if mode == 'utc':
        created = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))
        t = time.gmtime(created)
    else:
        created = int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)))
        t = time.localtime(created)
    # increments always in UTC, normalising overflowing fields
    u = datetime.datetime.utcfromtimestamp(created)
    tod = datetime.timedelta(hours=u.hour, minutes=u.minute, seconds=u.second)
    if field == 0: r = datetime.datetime(u.year + n, u.month, 1) + datetime.timedelta(days=u.day - 1) + tod
    elif field == 1:
        m0 = u.month - 1 + n
        r = datetime.datetime(u.year + m0 // 12, m0 % 12 + 1, 1) + datetime.timedelta(days=u.day - 1) + tod
    else:
        r = u + [None, None, datetime.timedelta(weeks=n), datetime.timedelta(days=n), datetime.timedelta(hours=n),
                 datetime.timedelta(minutes=n), datetime.timedelta(seconds=n)][field]
    other = rnd.randint(0, 7000000000)
    yday = t.tm_yday
    soy = ((yday - 1) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec)
    print(y, mo, d, h, mi, s, field, n, other, created, t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min,
          t.tm_sec, (t.tm_wday + 1) % 7, yday, yday // 7, soy // 3600, soy // 60, soy,
          calendar.monthrange(t.tm_year, t.tm_mon)[1], 366 if calendar.isleap(t.tm_year) else 365,
          int(calendar.isleap(t.tm_year)), secs(r), abs(created - other))
)PY";

// Runs ORACLE and checks one case per printed line. The random seed depends only on the length of
// the mode, so a failing line comes back on the next run. Any mode other than "utc" makes the
// script use local time, which needs TZ and g_date_use_local set beforehand. ASSERT leaves only
// this function, so a caller looping over zones goes on with the next one.
void compare_with_python(const char* mode, int count)
{
    std::string out;
    ASSERT_TRUE(python_run_code(ORACLE, {mode, std::to_string(count)}, out)) << out;
    std::istringstream lines(out);
    // The order must follow the script's field numbers, 0 for years up to 6 for seconds, since
    // v[6] is used as the index.
    static const char* INC[] = {"date_inc_year", "date_inc_month", "date_inc_week", "date_inc_day",
                                "date_inc_hour", "date_inc_minute", "date_inc_second"};
    // The order must follow the columns the script prints from tm_year onwards, since entry g is
    // compared with v[10 + g].
    static const char* GETS[] = {"date_get_year", "date_get_month", "date_get_day", "date_get_hour",
                                 "date_get_minute", "date_get_second", "date_get_weekday", "date_get_day_of_year",
                                 "date_get_week", "date_get_hour_of_year", "date_get_minute_of_year",
                                 "date_get_second_of_year", "date_days_in_month", "date_days_in_year",
                                 "date_leap_year"};
    int seen = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        // The columns are: 0 to 5 the fields, 6 and 7 the increment's kind and amount, 8 a second
        // instant, 9 the created instant, 10 to 24 the getters' answers, 25 the incremented
        // instant and 26 the span in seconds.
        int64_t v[27];
        for (int64_t& x : v) f >> x;
        // Reading the last number may reach the end of the line, which sets eof but not fail; fail
        // means a number was missing or malformed.
        ASSERT_FALSE(f.fail()) << line;
        const double created = dt(int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]));
        ASSERT_EQ(created, date_from_seconds(v[9])) << mode << ": " << line;
        // The answers come from the created instant and not from the fields that were asked for,
        // so an hour skipped by a clock change is expected to read back shifted.
        for (int g = 0; g < 15; ++g) ASSERT_EQ(get(GETS[g], created), double(v[10 + g])) << mode << " " << GETS[g] << ": " << line;
        ASSERT_EQ(call_real(INC[v[6]], {real(created), real(double(v[7]))}), date_from_seconds(v[25])) << INC[v[6]] << ": " << line;
        const double other = date_from_seconds(v[8]);
        // A double near 100000 days has steps of about 1.5e-11 day, roughly a microsecond, so
        // spans can only be compared with a tolerance.
        ASSERT_NEAR(call_real("date_second_span", {real(created), real(other)}), double(v[26]), 1e-3) << line;
        ASSERT_NEAR(call_real("date_day_span", {real(other), real(created)}), double(v[26]) / 86400, 1e-8) << line;
        ++seen;
    }
    // Without this count, a script that printed too few lines would pass unnoticed.
    EXPECT_EQ(seen, count);
}

TEST_F(DateTest, AgreesWithPythonInUtc) { compare_with_python("utc", 10000); }

TEST_F(DateTest, AgreesWithPythonInLocalZones)
{
    g_date_use_local = true;
    // The zones differ in kind: New York moves its clocks by an hour, Lord Howe by only half an
    // hour, and Kathmandu is 5:45 ahead of UTC, so code that assumes whole hours fails.
    for (const char* zone : {"America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        compare_with_python(zone, 2000);
    }
}

TEST_F(DateTest, TextsAgreeWithStrftime)
{
    const char* oracle = R"PY(
import locale, sys, time
locale.setlocale(locale.LC_ALL, sys.argv[1])
for s in sys.argv[3:]:
    t = time.gmtime(int(s))
    for fmt in sys.argv[2].split('|'):
        sys.stdout.buffer.write(time.strftime(fmt, t).encode('utf-8') + b'\n')
)PY";
    // Among the fixed instants are the epoch itself, 29 February 2000, the last second of 2099 and
    // the last second of the first day.
    std::vector<int64_t> seconds = {0, 951782400, 1700000000, 4102444799, 86399};
    // The cast comes before the product because 39 * 123456789 = 4814814771 does not fit in 32
    // bits.
    for (int i = 0; i < 40; ++i) seconds.push_back(int64_t(i) * 123456789 % 5000000000);
    // The script splits this argument at each bar and prints the formats in this order, which has
    // to match the order of the three text built-ins called below.
    const std::string formats = std::string(DATE_FORMAT_DATETIME) + "|" + DATE_FORMAT_DATE + "|" + DATE_FORMAT_TIME;
    for (const char* loc : {"de_DE.UTF-8", "ja_JP.UTF-8", "C"}) {
        SCOPED_TRACE(loc);
        std::vector<std::string> args = {loc, formats};
        for (int64_t s : seconds) args.push_back(std::to_string(s));
        std::string out;
        ASSERT_TRUE(python_run_code(oracle, args, out)) << out;
        // Changing LC_ALL does not alter a locale that is already loaded, so the reload has to
        // follow it, here and after the loop.
        setenv("LC_ALL", loc, 1);
        date_locale_reload();
        std::string mine;
        for (int64_t s : seconds)
            for (const char* t : {"date_datetime_text", "date_date_text", "date_time_text"})
                mine += call_text(t, {real(date_from_seconds(s))}) + "\n";
        EXPECT_EQ(mine, out);
    }
    unsetenv("LC_ALL");
    date_locale_reload();
}

}  // namespace
