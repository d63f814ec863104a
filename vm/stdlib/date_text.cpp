// vm/stdlib/date_text.cpp: reading and writing Date time values as text.
#include "vm/stdlib/date_text.h"

#include <cstdint>
#include <cmath>
#include <cstdio>

#include "runtime/utf8.h"
#include "vm/stdlib/date_calendar.h"

namespace {

/// Walks a text code point by code point.
struct Reader {
    // The next unread character. It moves when something matches, so after a failed take or digits
    // the caller can try another reading from the same place.
    const char* pos;
    uint32_t peek() const { return utf8_decode_at(pos); }
    bool take(uint32_t c)
    {
        if (peek() != c) return false;
        utf8_decode_next(pos);
        return true;
    }
    /// Reads exactly n ASCII digits into `out`; false (with `out` untouched) otherwise.
    bool digits(int n, double* out)
    {
        const char* save = pos;
        double v = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t c = peek();
            if (c < '0' || c > '9') {
                // Goes back to where the number began, so a partly matching run of digits is not
                // consumed.
                pos = save;
                return false;
            }
            v = v * 10 + double(c - '0');
            utf8_decode_next(pos);
        }
        *out = v;
        return true;
    }
};

}  // namespace

double date_parse_text(const char* text)
{
    // The defaults describe 1970-01-01T00:00:00, so a text that breaks off early is completed from
    // them. The month counts from 1 here, as in the text.
    double year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
    double sign = 1, off_hours = 0, off_minutes = 0;
    Reader r{text ? text : ""};
    // A return inside the lambda ends the reading but not the function: the fields gathered so far
    // still go into the time computed below.
    [&] {
        // The year and the month count only with the '-' that follows them.
        double field = 0;
        if (!r.digits(4, &field) || !r.take('-')) return;
        year = field;
        if (!r.digits(2, &field) || !r.take('-')) return;
        month = field;
        // Day, hour and minute are written straight into their variables, so they count even when
        // the separator after them is missing: "2024-03-15" keeps the 15.
        if (!r.digits(2, &day) || !r.take('T') || !r.digits(2, &hour) || !r.take(':') || !r.digits(2, &minute)) return;
        // With a dot before the milliseconds, as in "30.500", reading stops after the seconds, and
        // ms stays 0.
        if (!r.take(':') || !r.digits(2, &second) || !r.take(':') || !r.digits(3, &ms)) return;
        const uint32_t s = r.peek();
        if (s != '+' && s != '-') return;
        r.take(s);
        if (!r.digits(2, &off_hours)) return;
        sign = s == '+' ? 1 : -1;
        // The offset's minutes need the colon: "+0530" is read as 5 hours and 0 minutes.
        if (r.take(':')) r.digits(2, &off_minutes);
    }();
    // Fields are not range checked, since the calendar carries them: "2023-13-01" passes month 12,
    // which becomes January 2024.
    return date_make_date(date_make_day(year, month - 1, day), date_make_time(hour, minute, second, ms)) +
           sign * date_make_time(off_hours, off_minutes, 0, 0);
}

int date_iso_text(double t, char* out, size_t capacity)
{
    const int32_t year = int32_t(date_year_from_time(t));
    const int32_t month = int32_t(date_month_from_time(t)) + 1;
    const int32_t day = int32_t(date_date_from_time(t));
    // Floor and a non-negative remainder keep times before 1970 right: t = -1 gives hour 23,
    // minute 59, second 59 and 999 ms on 1969-12-31.
    const int32_t hour = int32_t(date_modulo(std::floor(t / 3600000.0), 24));
    const int32_t minute = int32_t(date_modulo(std::floor(t / 60000.0), 60));
    const int32_t second = int32_t(date_modulo(std::floor(t / 1000.0), 60));
    const int32_t milli = int32_t(date_modulo(t, 1000));
    const char* format = year >= 0 && year <= 9999 ? "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"
                         : year < 0               ? "-%06d-%02d-%02dT%02d:%02d:%02d.%03dZ"
                                                  : "+%06d-%02d-%02dT%02d:%02d:%02d.%03dZ";
    // The format already contains the sign for a negative year, so the magnitude is passed: year
    // -1 prints as -000001.
    const int n = std::snprintf(out, capacity, format, year < 0 ? -year : year, month, day, hour, minute, second, milli);
    // snprintf reports the length the whole text would need, so a cut text is answered as capacity
    // - 1 and a formatting error as 0.
    return n < 0 ? 0 : (size_t(n) < capacity ? n : int(capacity) - 1);
}
