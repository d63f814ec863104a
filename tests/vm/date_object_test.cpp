// tests/vm/date_object_test.cpp: the Date natives called directly: UTC's carries and two-digit years, parse with a missing argument (the reader's error), and construction through toISOString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/date_object.h"

namespace {

using Native = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// Calls a native with real arguments only and null for both object parameters. The result's real
// field is returned without a check of its kind, so the value means something only for natives
// that answer with a number; an empty list passes a count of 0.
double call_real(Native f, std::vector<double> in)
{
    std::vector<ScriptValue> args(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        value_set_released(&args[i]);
        value_set_real(&args[i], in[i]);
    }
    ScriptValue r;
    value_set_released(&r);
    f(&r, nullptr, nullptr, int32_t(args.size()), args.data());
    return r.real;
}

TEST(DateObject, UtcCarriesMonthsAndWidensTwoDigitYears)
{
    StdlibWorld w;
    // Only year and month are given, so this also fixes the default day as 1 and the default time
    // as midnight.
    EXPECT_EQ(call_real(date_utc, {2000, 0}), 946684800000.0);
    EXPECT_EQ(call_real(date_utc, {99, 11, 31}), call_real(date_utc, {1999, 11, 31}));
    // 2000 is a leap year, so 29 February exists and 1 March is exactly one day later. In 2001 the
    // same day number runs over into 1 March, which the next check expects.
    EXPECT_EQ(call_real(date_utc, {2000, 2, 1}) - call_real(date_utc, {2000, 1, 29}), 86400000.0);
    EXPECT_EQ(call_real(date_utc, {2001, 1, 29}), call_real(date_utc, {2001, 2, 1}));
    // Month -1 borrows from the year and month 12 carries into it, so both land in the
    // neighbouring year.
    EXPECT_EQ(call_real(date_utc, {2000, -1}), call_real(date_utc, {1999, 11}));
    EXPECT_EQ(call_real(date_utc, {2000, 12}), call_real(date_utc, {2001, 0}));
    // A year far outside the time range must give NaN, not a wrapped or clamped time.
    EXPECT_TRUE(std::isnan(call_real(date_utc, {1e20})));
    // The current time is expected in whole seconds, although its unit is milliseconds.
    EXPECT_EQ(std::fmod(call_real(date_now, {}), 1000.0), 0.0);
}

TEST(DateObject, ParseReadsAMissingArgumentAsUndefined)
{
    // Like Date.parse(undefined): the text reader's kind error, never a read past the arguments.
    StdlibWorld w;
    // With errors trapped, the reader's error shows up in g_error_happened and the test goes on.
    // The flag is zeroed first so that an earlier error cannot satisfy the check.
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_happened = 0;
    call_real(date_parse, {});
    EXPECT_NE(g_error_happened, 0);
    // These are globals, so the error flag and the trap are put back to 0 before other tests run.
    g_error_happened = 0;
    g_errors_trapped = 0;
}

// Each row goes through two natives: date_construct builds the object from the arguments, then
// date_proto_to_iso_string formats it with that object as its this. A wrong text can therefore
// come from either step.
TEST(DateObject, ConstructedDatesFormatInIsoForm)
{
    StdlibWorld w;
    struct Row {
        std::vector<ScriptValue> args;
        const char* want;
    };
    auto real = [](double d) {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, d);
        return v;
    };
    // The value is returned to the row that holds it, and the loop below clears each row's
    // arguments after use.
    auto text = [](const char* t) {
        ScriptValue v;
        value_set_released(&v);
        value_set_string(&v, t);
        return v;
    };
    std::vector<Row> rows;
    rows.push_back({{real(0)}, "1970-01-01T00:00:00.000Z"});
    rows.push_back({{real(-1)}, "1969-12-31T23:59:59.999Z"});
    // The offset is added to the written time, so 12:30 with +02:00 becomes 14:30. The colon
    // before 250 is the separator the reader expects before milliseconds.
    rows.push_back({{text("2019-10-24T12:30:45:250+02:00")}, "2019-10-24T14:30:45.250Z"});
    rows.push_back({{text("2019-10-24")}, "2019-10-24T00:00:00.000Z"});
    rows.push_back({{text("")}, "1970-01-01T00:00:00.000Z"});
    // Day 29.5 floors to 29 and hour -0.5 floors to -1, which gives one hour before midnight of 29
    // February: 23:00 on the 28th.
    rows.push_back({{real(2020), real(1), real(29.5), real(-0.5)}, "2020-02-28T23:00:00.000Z"});
    for (Row& r : rows) {
        ScriptValue date, iso;
        value_set_released(&date);
        value_set_released(&iso);
        date_construct(&date, nullptr, nullptr, int32_t(r.args.size()), r.args.data());
        // The kind is asserted before date.object is read, and likewise before iso.text below,
        // since those fields are meaningful only for the matching kind.
        ASSERT_EQ(value_kind(&date), VALUE_OBJECT);
        date_proto_to_iso_string(&iso, date.object, nullptr, 0, nullptr);
        ASSERT_EQ(value_kind(&iso), VALUE_STRING);
        EXPECT_STREQ(iso.text->text, r.want);
        // Cleared only after the comparison, which reads the text through iso.
        value_clear(&iso);
        value_clear(&date);
        for (ScriptValue& a : r.args) value_clear(&a);
    }
}


// Writes a double as a JavaScript literal that node parses back to the same value, so both sides
// start from identical input. NaN and infinity would not come out as valid JavaScript, so the
// argument must be finite.
std::string js_number(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Our time of Date.UTC's components as node computes it with the two rules of our calendar
// arithmetic: components floored (the standard truncates toward zero) and the 0 to 99 year
// window tested on the year as given, before flooring. The setters apply no year window.
std::string floored_utc_js(const std::vector<double>& in)
{
    // Components not given default to 0, except the day, which defaults to 1: a lone year means 1
    // January at midnight.
    const double absent[7] = {0, 0, 1, 0, 0, 0, 0};
    double c[7];
    for (int i = 0; i < 7; ++i) c[i] = i < int(in.size()) ? in[size_t(i)] : absent[i];
    // The test uses the unfloored year. 50.5 becomes 1950.5 and later 1950, but 99.5 lies outside
    // the window and stays year 99, and -0.5 becomes year -1.
    if (c[0] >= 0 && c[0] <= 99) c[0] += 1900;
    std::string f[7];
    for (int i = 0; i < 7; ++i) f[i] = js_number(std::floor(c[i]));
    return "(() => { const d = new Date(0); d.setUTCFullYear(" + f[0] + ", " + f[1] + ", " + f[2] +
           "); d.setUTCHours(" + f[3] + ", " + f[4] + ", " + f[5] + ", " + f[6] + "); return d.getTime(); })()";
}

// Rows where our arithmetic departs from node's: the prescribed result is node's own answer to
// the floored form of the case (its index in `floored` is the case's input after "floored:").
std::vector<oracle::Departure> date_whitelist(const std::vector<oracle::Result>& floored)
{
    std::vector<oracle::Departure> rows;
    // The lambda keeps a reference to the floored results, so that vector must outlive the
    // returned rows. A row answers nullopt for any case it does not cover.
    rows.push_back({"floored components and times",
                    "negative fractional components and times are floored; the 0 to 99 year window is tested "
                    "on the year as given",
                    [&floored](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                        if (c.input.rfind("floored:", 0) != 0) return std::nullopt;
                        // Eight is the length of "floored:", so "floored:12" selects floored[12].
                        // There is no bounds check; the caller asserts the vector's size first.
                        return floored[std::stoul(c.input.substr(8))];
                    }});
    rows.push_back({"Date.UTC without arguments", "absent year and month read as 0, so 1900-01-01",
                    [](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                        if (c.input != "utc-empty") return std::nullopt;
                        // Year 0 falls in the two-digit window and becomes 1900, which is this
                        // many milliseconds before 1970. Node answers NaN for the same call.
                        return oracle::Result::number(-2208988800000.0);
                    }});
    rows.push_back({"Date called as a function", "its text conversion throws the unsupported ReferenceError",
                    [](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                        if (c.input != "date-call") return std::nullopt;
                        return oracle::Result::thrown("ReferenceError");
                    }});
    rows.push_back({"toISOString without a time value", "a this without the time-value property throws a RangeError",
                    [](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                        if (c.input != "no-time") return std::nullopt;
                        return oracle::Result::thrown("RangeError");
                    }});
    rows.push_back({"text components", "components are read as reals: a text not starting with a digit is the "
                    "reader's kind error",
                    [](const oracle::Case& c, const oracle::Result&) -> std::optional<oracle::Result> {
                        if (c.input != "text-component") return std::nullopt;
                        return oracle::Result::runtime_error();
                    }});
    return rows;
}

// True exactly where flooring and truncation disagree: -1.5 gives -2 or -1, while 1.5 gives 1 both
// ways and -2 has no fraction to lose.
bool has_negative_fraction(double d) { return d < 0 && d != std::floor(d); }

// Our natives run first and their results are stored in cases. Node then evaluates the floored
// expressions in one batch, and the comparison evaluates each case's own expression, using the
// whitelist rows where the two calendars are known to differ.
TEST(DateObject, UtcAndIsoTextAgreeWithNodeOrTheirWhitelistRow)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld w;
    std::mt19937_64 rng(170);
    // With fractions on, about half the draws keep their fraction and the rest are rounded; with
    // it off all are whole.
    auto pick = [&](double low, double high, bool fractions) {
        double d = std::uniform_real_distribution<double>(low, high)(rng);
        return fractions && rng() % 2 ? d : std::round(d);
    };
    std::vector<oracle::Case> cases;
    std::vector<std::string> floored_js;

    // Date.UTC over 10,000 component lists: one to seven components, months and days out of
    // range, negative and two-digit years, fractions.
    for (int i = 0; i < 10000; ++i) {
        const bool fractions = rng() % 3 == 0;
        const int count = 1 + int(rng() % 7);
        std::vector<double> in;
        // The four year ranges aim at the edges of the two-digit window, at early and negative
        // years, at years around and past the time limit, and at ordinary years.
        switch (rng() % 4) {
        case 0: in.push_back(pick(-1.5, 101, fractions)); break;
        case 1: in.push_back(pick(-3000, 3000, fractions)); break;
        case 2: in.push_back(pick(-280000, 280000, fractions)); break;
        default: in.push_back(pick(1900, 2100, fractions)); break;
        }
        // Ranges for month, day, hour, minute, second and millisecond in that order, all wider
        // than the normal ones so that carries and borrows happen. Component k uses row k - 1
        // because the year is already in the list.
        const double spans[6][2] = {{-30, 30}, {-400, 400}, {-50, 50}, {-3000, 3000}, {-100000, 100000}, {-1e7, 1e7}};
        for (int k = 1; k < count; ++k) in.push_back(pick(spans[k - 1][0], spans[k - 1][1], fractions));
        std::string js = "Date.UTC(";
        std::vector<ScriptValue> args;
        bool departs = false;
        for (size_t k = 0; k < in.size(); ++k) {
            js += (k ? ", " : "") + js_number(in[k]);
            args.push_back(oracle::real(in[k]));
            departs |= has_negative_fraction(in[k]);
        }
        // Positive fractions usually agree, but not at the top of the window: node truncates 99.5
        // to 99 and widens it to 1999, while here it stays year 99.
        departs |= in[0] != std::floor(in[0]) && ((in[0] > 99 && in[0] < 100) || (in[0] > -1 && in[0] < 0));
        oracle::Case c{"Date.UTC", js + ")", oracle::call_native(date_utc, oracle::undefined(), std::move(args)), ""};
        if (departs) {
            // The index is taken before the push, so it is the position of the expression added on
            // the next line. The two lines must stay in this order.
            c.input = "floored:" + std::to_string(floored_js.size());
            floored_js.push_back(floored_utc_js(in));
        }
        cases.push_back(c);
    }
    // toISOString of 10,000 times within the time-value limit.
    for (int i = 0; i < 10000; ++i) {
        double t = std::uniform_real_distribution<double>(-8.64e15, 8.64e15)(rng);
        if (rng() % 4) t = std::round(t);
        // One time in eight is scaled down to within 86400 ms of 1970, or to within about 9 ms,
        // because uniform draws over the full range would hardly ever land near the sign change.
        if (rng() % 8 == 0) t = std::round(t / 1e11 * (rng() % 2 ? 1 : 1e-4));
        ScriptValue date;
        value_set_released(&date);
        ScriptValue arg = oracle::real(t);
        date_construct(&date, nullptr, nullptr, 1, &arg);
        oracle::Case c{"toISOString", "new Date(" + js_number(t) + ").toISOString()",
                       oracle::call_native(date_proto_to_iso_string, date, {}), ""};
        value_clear(&date);
        // Node's Date truncates -1.5 to -1 but ours floors it to -2, so node is asked about the
        // floored time instead.
        if (has_negative_fraction(t)) {
            c.input = "floored:" + std::to_string(floored_js.size());
            floored_js.push_back("new Date(" + js_number(std::floor(t)) + ").toISOString()");
        }
        cases.push_back(c);
    }
    // The limits, a NaN time and the prototype itself.
    for (double t : {8.64e15, -8.64e15, 8.64e15 + 1, -8.64e15 - 1}) {
        ScriptValue date;
        value_set_released(&date);
        ScriptValue arg = oracle::real(t);
        date_construct(&date, nullptr, nullptr, 1, &arg);
        cases.push_back({"limit", "new Date(" + js_number(t) + ").toISOString()",
                         oracle::call_native(date_proto_to_iso_string, date, {}), ""});
        value_clear(&date);
    }
    {
        ScriptValue prototype;
        value_set_released(&prototype);
        // The prototype stands for an object with no time value. Node raises a TypeError for such
        // a this and ours a RangeError, so the case is tagged for its whitelist row.
        value_set_object(&prototype, g_date_prototype);
        cases.push_back({"the prototype", "Date.prototype.toISOString.call(Object.create(Date.prototype))",
                         oracle::call_native(date_proto_to_iso_string, prototype, {}), "no-time"});
    }
    cases.push_back({"Date.UTC()", "Date.UTC()", oracle::call_native(date_utc, oracle::undefined(), {}), "utc-empty"});
    cases.push_back({"Date(0)", "Date(0)",
                     oracle::call_native(date_constructor_call, oracle::undefined(), {oracle::real(0)}), "date-call"});

    // Node converts these texts to NaN and returns NaN, while our reader stops with an error; both
    // cases share one whitelist row.
    cases.push_back({"text year", "Date.UTC('x', 1)",
                     oracle::call_native(date_utc, oracle::undefined(), {oracle::text("x"), oracle::real(1)}),
                     "text-component"});
    cases.push_back({"text month", "Date.UTC(2000, 'May')",
                     oracle::call_native(date_utc, oracle::undefined(), {oracle::real(2000), oracle::text("May")}),
                     "text-component"});

    std::vector<oracle::Result> floored;
    std::string error;
    ASSERT_TRUE(oracle::node_eval("", floored_js, floored, error)) << error;
    // The whitelist indexes this vector by the numbers stored in the cases, so it must hold one
    // result per expression, in order.
    ASSERT_EQ(floored.size(), floored_js.size());
    const oracle::Summary s = oracle::compare("", cases, date_whitelist(floored));
    EXPECT_EQ(s.failed, 0);
    // There are 20009 cases, so at most about 2000 may lean on the whitelist. A change that marks
    // too many cases as departures fails here even if each of them matches its row.
    EXPECT_GT(s.equal, 18000) << "most cases need no whitelist row";
}


TEST(DateObject, PrototypeMembersOtherThanIsoTextThrowReferenceErrors)
{
    StdlibWorld w;
    const char* const members[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString", "toJSON"};
    // Catches a name dropped from or added to the list by accident, since the loop alone would
    // pass with fewer members.
    static_assert(sizeof members / sizeof *members == 42);
    ScriptValue date;
    value_set_released(&date);
    ScriptValue zero = oracle::real(0);
    date_construct(&date, nullptr, nullptr, 1, &zero);
    w.keep(date.object);
    for (const char* name : members) {
        // The lookup is for the prototype's own property, so a member that was never defined fails
        // here with its name rather than at the call.
        ScriptValue* slot = w.own(g_date_prototype, name);
        ASSERT_NE(slot, nullptr) << name;
        FunctionObject* f = value_function_object(slot);
        ASSERT_NE(f, nullptr) << name;
        // Getters and setters alike receive the same date and one real argument, and all must
        // throw before giving a result.
        const oracle::Result r = oracle::call_native(f->native, date, {oracle::real(1)});
        EXPECT_EQ(r.kind, oracle::Result::THROWN) << name;
        EXPECT_EQ(r.text, "ReferenceError") << name;
    }
    // The same date formats correctly through the one supported member, which shows that the
    // errors above come from the members and not from a badly built date.
    FunctionObject* iso = value_function_object(w.own(g_date_prototype, "toISOString"));
    ASSERT_NE(iso, nullptr);
    const oracle::Result r = oracle::call_native(iso->native, date, {});
    EXPECT_EQ(r.kind, oracle::Result::STRING);
    EXPECT_EQ(r.text, "1970-01-01T00:00:00.000Z");
    value_clear(&date);
}

}  // namespace
