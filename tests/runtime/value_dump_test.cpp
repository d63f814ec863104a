// tests/runtime/value_dump_test.cpp: the text of string values without conversion, and value dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/value_dump.h"
#include "vm/text_helpers.h"

namespace {

// Exactly `length` bytes are copied out, so the comparison covers what the dump wrote and does not
// depend on a terminator.
std::string dumped(const ScriptValue& v)
{
    TextBufferChannel out;
    text_builder_init(out);
    value_dump(&out, &v);
    return std::string(out.text, out.length);
}

// The payload goes in through `real`, so for other kinds the double's bits become the payload. The
// default 0 is all zero bits and reads as a missing text or array.
ScriptValue of(uint32_t kind, double real = 0)
{
    ScriptValue v;
    value_set_released(&v);
    v.real = real;
    v.kind = kind;
    return v;
}

}  // namespace

TEST(ValueDump, CstringAnswersOnlyForStringsWithText)
{
    ScriptValue real = of(VALUE_REAL, 1), undefined = of(VALUE_UNDEFINED), textless = of(VALUE_STRING);
    EXPECT_EQ(value_cstring(&real), nullptr);
    EXPECT_EQ(value_cstring(&undefined), nullptr);
    EXPECT_EQ(value_cstring(&textless), nullptr);
    ScriptValue s = of(VALUE_UNDEFINED);
    value_set_string(&s, "abc");
    EXPECT_EQ(value_cstring(&s), s.text->text) << "the object's own text, not a copy";
    s.kind |= VALUE_MARK_LIST;
    EXPECT_STREQ(value_cstring(&s), "abc") << "markers are ignored";
    s.kind = VALUE_STRING;
    value_clear(&s);
}

TEST(ValueDump, ScalarForms)
{
    // `of` can place only a double, so integer and pointer payloads are written through their own
    // members afterwards.
    ScriptValue i32 = of(VALUE_INT32), i64 = of(VALUE_INT64), ptr = of(VALUE_PTR), marked = of(VALUE_REAL, 5);
    i32.i32 = -12;
    i64.i64 = 1ll << 40;
    ptr.bits = 0xABCDEF;
    marked.kind |= VALUE_MARK_MAP;
    // 2^40 appears twice: as a real it is shortened to ten significant digits, as an int64 it
    // keeps all thirteen. Negative zero loses its sign. The marked real prints "(other)", so the
    // dump, unlike value_cstring, does not look past markers.
    const struct {
        ScriptValue value;
        const char* text;
    } rows[] = {
        {of(VALUE_REAL, 3.0), "3"},
        {of(VALUE_REAL, -0.0), "0"},
        {of(VALUE_REAL, 3.5), "3.5"},
        {of(VALUE_REAL, 1099511627776.0), "1.099511628e+12"},  // 2^40: the real form
        {of(VALUE_REAL, -2147483648.0), "-2147483648"},
        {of(VALUE_REAL, NAN), "nan"},
        {i32, "-12"},
        {i64, "1099511627776"},
        {ptr, "0x0000000000abcdef"},
        {of(VALUE_UNDEFINED), "undefined"},
        {of(VALUE_BOOL, 2.0), "true"},
        {of(VALUE_BOOL, 0.0), "false"},
        {of(VALUE_ITERATOR), "iterator"},
        {of(VALUE_UNSET), "unset"},
        {of(VALUE_NULL), "(other)"},
        {marked, "(other)"},
        {of(VALUE_ARRAY), "[]"},
    };
    for (const auto& r : rows) EXPECT_EQ(dumped(r.value), r.text) << "kind word 0x" << std::hex << r.value.kind;
}

TEST(ValueDump, LargeArraysAreCutAtThirtyRowsOfThirty)
{
    ScriptValue a = of(VALUE_UNDEFINED);
    // Both dimensions exceed the limit by ten, so the cut inside a row and the cut after the last
    // row are both exercised.
    for (int r = 0; r < 40; ++r)
        for (int i = 0; i < 40; ++i) {
            ScriptValue item = of(VALUE_REAL, double(i));
            value_array_set(&a, &item, r * ARRAY_ROW_STRIDE + i);
        }
    std::string row = "[";
    for (int i = 0; i < 30; ++i) row += (i ? "," : "") + std::to_string(i);
    row += ",...]";
    std::string expected = "[";
    // Rows follow each other without a comma; only items are separated by one.
    for (int r = 0; r < 30; ++r) expected += row;
    expected += "...]";
    EXPECT_EQ(dumped(a), expected);
    value_clear(&a);

    ScriptValue small = of(VALUE_UNDEFINED);
    value_make_real_array(&small, 2, 1.0, 2.5);
    ScriptValue text = of(VALUE_UNDEFINED);
    value_set_string(&text, "t");
    // Index ARRAY_ROW_STRIDE means row 1, item 0, so this starts a second row.
    value_array_set(&small, &text, ARRAY_ROW_STRIDE);
    EXPECT_EQ(dumped(small), "[[1,2.5][t]]");
    value_clear(&text);
    value_clear(&small);
}
