// tests/vm/date_object_test.cpp: the Date natives called directly: UTC's carries and two-digit years, parse with a missing argument (the reader's error), and construction through toISOString.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/date_object.h"

namespace {

using Native = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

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
    EXPECT_EQ(call_real(date_utc, {2000, 0}), 946684800000.0);
    EXPECT_EQ(call_real(date_utc, {99, 11, 31}), call_real(date_utc, {1999, 11, 31}));
    EXPECT_EQ(call_real(date_utc, {2000, 2, 1}) - call_real(date_utc, {2000, 1, 29}), 86400000.0);
    EXPECT_EQ(call_real(date_utc, {2001, 1, 29}), call_real(date_utc, {2001, 2, 1}));
    EXPECT_EQ(call_real(date_utc, {2000, -1}), call_real(date_utc, {1999, 11}));
    EXPECT_EQ(call_real(date_utc, {2000, 12}), call_real(date_utc, {2001, 0}));
    EXPECT_TRUE(std::isnan(call_real(date_utc, {1e20})));
    EXPECT_EQ(std::fmod(call_real(date_now, {}), 1000.0), 0.0);
}

TEST(DateObject, ParseReadsAMissingArgumentAsUndefined)
{
    // Like Date.parse(undefined): the text reader's kind error, never a read past the arguments.
    StdlibWorld w;
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_happened = 0;
    call_real(date_parse, {});
    EXPECT_NE(g_error_happened, 0);
    g_error_happened = 0;
    g_errors_trapped = 0;
}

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
    auto text = [](const char* t) {
        ScriptValue v;
        value_set_released(&v);
        value_set_string(&v, t);
        return v;
    };
    std::vector<Row> rows;
    rows.push_back({{real(0)}, "1970-01-01T00:00:00.000Z"});
    rows.push_back({{real(-1)}, "1969-12-31T23:59:59.999Z"});
    rows.push_back({{text("2019-10-24T12:30:45:250+02:00")}, "2019-10-24T14:30:45.250Z"});
    rows.push_back({{text("2019-10-24")}, "2019-10-24T00:00:00.000Z"});
    rows.push_back({{text("")}, "1970-01-01T00:00:00.000Z"});
    rows.push_back({{real(2020), real(1), real(29.5), real(-0.5)}, "2020-02-28T23:00:00.000Z"});
    for (Row& r : rows) {
        ScriptValue date, iso;
        value_set_released(&date);
        value_set_released(&iso);
        date_construct(&date, nullptr, nullptr, int32_t(r.args.size()), r.args.data());
        ASSERT_EQ(value_kind(&date), VALUE_OBJECT);
        date_proto_to_iso_string(&iso, date.object, nullptr, 0, nullptr);
        ASSERT_EQ(value_kind(&iso), VALUE_STRING);
        EXPECT_STREQ(iso.text->text, r.want);
        value_clear(&iso);
        value_clear(&date);
        for (ScriptValue& a : r.args) value_clear(&a);
    }
}

}  // namespace
