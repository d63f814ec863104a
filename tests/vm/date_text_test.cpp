// tests/vm/date_text_test.cpp: reading Date texts (the offset added, a colon before the milliseconds, unread texts as 0) and writing the ISO form, six-digit years included.
#include <gtest/gtest.h>

#include <string>

#include "vm/stdlib/date_calendar.h"
#include "vm/stdlib/date_text.h"

namespace {

double utc(double y, double mo, double d, double h = 0, double mi = 0, double s = 0, double ms = 0)
{
    return date_make_date(date_make_day(y, mo, d), date_make_time(h, mi, s, ms));
}

TEST(DateText, ParseTable)
{
    struct Row {
        const char* text;
        double want;
    };
    const Row rows[] = {
        {"2019-10-24T12:30:45:250+02:00", utc(2019, 9, 24, 14, 30, 45, 250)},
        {"2019-10-24T12:30:45:250-01:30", utc(2019, 9, 24, 11, 0, 45, 250)},
        {"2019-10-24T12:30:45:250+05", utc(2019, 9, 24, 17, 30, 45, 250)},
        {"2019-10-24", utc(2019, 9, 24)},
        {"2019-10-24T12:30", utc(2019, 9, 24, 12, 30)},
        // A full stop before the milliseconds is not read: the offset is not reached either.
        {"2019-10-24T12:30:45.250+02:00", utc(2019, 9, 24, 12, 30, 45)},
        {"2019-10", utc(2019, 0, 1)},
        {"2019-10-", utc(2019, 9, 1)},
        {"2019", 0},
        {"", 0},
        {"hello", 0},
        {"\xE2\x82\xAC" "2019-10-24", 0},
        {"2019-1", utc(2019, 0, 1)},
    };
    for (const Row& r : rows) EXPECT_EQ(date_parse_text(r.text), r.want) << r.text;
}

TEST(DateText, IsoFormIncludingSixDigitYears)
{
    struct Row {
        double t;
        const char* want;
    };
    const Row rows[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {946684800000.0, "2000-01-01T00:00:00.000Z"},
        {8.64e15, "+275760-09-13T00:00:00.000Z"},
        {-8.64e15, "-271821-04-20T00:00:00.000Z"},
        {utc(10000, 0, 1), "+010000-01-01T00:00:00.000Z"},
        {utc(-1, 11, 31, 23, 59, 59, 999), "-000001-12-31T23:59:59.999Z"},
        {utc(0, 0, 1), "0000-01-01T00:00:00.000Z"},
    };
    char buf[64];
    for (const Row& r : rows) {
        date_iso_text(r.t, buf, sizeof buf);
        EXPECT_STREQ(buf, r.want);
    }
}

}  // namespace
