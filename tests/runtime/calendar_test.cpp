// tests/runtime/calendar_test.cpp: leap years and valid days against python3's calendar and
// datetime modules over a wide table of years, months and days.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/calendar.h"
#include "tests/support/python_run.h"

namespace {

TEST(Calendar, NamedCases)
{
    EXPECT_FALSE(date_is_leap_year(1900));
    EXPECT_FALSE(date_is_leap_year(2100));
    EXPECT_TRUE(date_is_leap_year(2000));
    EXPECT_TRUE(date_is_leap_year(2024));
    // The rules carry on below year 0: -400 divides by 400 and -4 by 4, while -100 is a century
    // that 400 does not divide.
    EXPECT_TRUE(date_is_leap_year(-400));
    EXPECT_FALSE(date_is_leap_year(-100));
    EXPECT_TRUE(date_is_leap_year(-4));
    EXPECT_FALSE(date_is_leap_year(-1));

    // Fields run day, month, year. Dates before 1970 are invalid even if they existed, but there
    // is no upper limit on the year. The extreme values must be refused before any month lookup or
    // arithmetic uses them.
    const struct {
        int32_t day, month, year;
        bool valid;
    } days[] = {
        {29, 2, 2000, true}, {29, 2, 2024, true}, {29, 2, 2100, false}, {31, 12, 1969, false},
        {1, 1, 1970, true},  {1, 0, 2000, false}, {1, 13, 2000, false}, {0, 5, 2000, false},
        {31, 4, 2000, false}, {30, 4, 2000, true}, {1, 1, -4, false},   {1, 1, INT32_MIN, false},
        {INT32_MAX, 1, 2000, false}, {1, INT32_MIN, 2000, false}, {31, 12, INT32_MAX, true},
    };
    for (const auto& c : days)
        EXPECT_EQ(date_is_valid_day(c.day, c.month, c.year), c.valid) << c.day << "/" << c.month << "/" << c.year;
}

// python3 prints one line per year: the leap flag, then 16 x 34 validity digits for months
// -1..14 and days -1..32 (datetime.date judges validity; years before 1970 are never valid).
TEST(Calendar, EqualsPythonCalendarAndDatetime)
{
    // Python ranges leave out their end, so the years run from -400 to 3000. The 1970 test comes
    // first because datetime.date takes no year below 1.
    const char* code = R"PY(
import calendar, datetime, sys
out = []
for y in range(-400, 3001):
    leap = calendar.isleap(y)
    row = []
    for m in range(-1, 15):
        for d in range(-1, 33):
            ok = 0
            if y >= 1970:
                try:
                    datetime.date(y, m, d)
                    ok = 1
                except ValueError:
                    ok = 0
            row.append(str(ok))
    out.append(('1' if leap else '0') + ''.join(row))
sys.stdout.write('\n'.join(out))
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(code, {}, text));
    size_t pos = 0;
    int mismatches = 0;
    for (int32_t year = -400; year <= 3000; ++year) {
        // The last line has no newline after it, so npos means the rest of the text.
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // 1 + 16 * 34 = 545 characters. Output that stops early gives an empty line and ends the
        // test here, before line[0] is read.
        ASSERT_EQ(line.size(), 1u + 16 * 34) << year;
        // Each mismatch is counted, but only the first nine are printed.
        if ((line[0] == '1') != date_is_leap_year(year) && ++mismatches < 10) ADD_FAILURE() << "leap " << year;
        // Skips the leap flag, then follows python's order, days within months: 1 January is at 1
        // + 2 * 34 + 2 = 71.
        size_t i = 1;
        for (int32_t month = -1; month <= 14; ++month)
            for (int32_t day = -1; day <= 32; ++day, ++i)
                if ((line[i] == '1') != date_is_valid_day(day, month, year) && ++mismatches < 10)
                    ADD_FAILURE() << day << "/" << month << "/" << year;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
