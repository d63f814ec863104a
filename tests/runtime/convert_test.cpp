// tests/runtime/convert_test.cpp: the script conversions, with ToNumber of texts compared against node's Number(s).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"

namespace {

// Checks the conversions between script values: to number, integer, boolean, string, primitive and
// object. Number texts go to a node script in one batch and the answers are compared bit for bit,
// except for the departures, which have their own table and test. The other tests build a
// ScriptValue with a small helper, convert it into a destination first marked as released, and
// check the return code as well as the result. For objects, native methods append a letter to
// g_calls, which makes the order of the calls visible.
uint64_t bits_of(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Seventeen significant digits tell any two finite doubles apart, and the bits also separate one
// NaN from another. For example, 1.0 gives "1 (3ff0000000000000)".
std::string describe(double x)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g (%016" PRIx64 ")", x, bits_of(x));
    return text;
}

// Same number: NaN equals NaN, and the sign of zero counts.
bool same_number(double a, double b)
{
    // Comparing with == would accept 0.0 for -0.0 and reject NaN against NaN. The bits settle the
    // first case and the isnan test the second.
    return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b);
}

// Texts for ToNumber. Node's Number(s) is the reference, except where the table below says why not.
const char* const TO_NUMBER_TEXTS[] = {
    "", "   ", "\u2028\u2028", "\t\n\v\f\r 42 \u00a0", "\u3000\u20097\u205f", "\ufeff8", "\u180e9",
    "0x1A", "0X1a", "0x", "0xG", "0x7FFFFFFF", "5X", "0x1g", " 0xff ", "00x1",
    "Infinity", "+Infinity", "-Infinity", "  -Infinity  ", "Infinit", "infinity", "Infinityx", "INFINITY",
    "12abc", "1e3", ".5", ".", "5.", "-.5e-3", "+12", "-0", "+-1", "- 1", "1e", "1e+", "1.5e308", "1e400",
    "-1e400", "1e-400", "4.9e-324", "2.4703282292062328e-324", "0.1", "123456789012345678901234567890",
    "9007199254740993", "1_000", "1,5", "0.0000001", "NaN", "nan", "abc", "\u00a0", "1\u00a05", "12\u2029",
    "0b101", "0o17", "1 2",
};

// Where ToNumber departs from today's ECMAScript on purpose.
const struct {
    // A text that also stands in TO_NUMBER_TEXTS, such as "0b101", is skipped in the comparison
    // with node and checked against this table instead.
    const char* text;
    // For "0x1FFFFFFFF" the low 32 bits are 0xFFFFFFFF, which read as a signed number give -1.
    // "0x80000000" has just the sign bit set and gives -2147483648.
    double ours;
    const char* why;
} TO_NUMBER_DEPARTURES[] = {
    {"0x80000000", -2147483648.0, "hexadecimal digits wrap around in 32 bits"},
    {"0x1FFFFFFFF", -1.0, "hexadecimal digits keep their low 32 bits"},
    {"0xFFFFFFFF", -1.0, "hexadecimal digits wrap around in 32 bits"},
    {"-0x10", -16.0, "after a sign the C library's hexadecimal form is read"},
    {"+0x10", 16.0, "after a sign the C library's hexadecimal form is read"},
    {"+inf", std::numeric_limits<double>::infinity(), "after a sign the C library's infinity form is read"},
    {"-infinity", -std::numeric_limits<double>::infinity(), "after a sign the C library's infinity form is read"},
    {"-INF", -std::numeric_limits<double>::infinity(), "after a sign the C library's infinity form is read"},
    {"0b101", std::numeric_limits<double>::quiet_NaN(), "binary literals are later than the grammar kept here"},
    {"0o17", std::numeric_limits<double>::quiet_NaN(), "octal literals are later than the grammar kept here"},
    {"\u180e9", 9.0, "format characters (general category Cf) count as white space"},
};

TEST(ToNumber, TextsAgreeWithNode)
{
    if (!node_available())
        GTEST_SKIP() << "node is not installed";
    // A JSON array of the texts (all printable or \u escapes).
    std::vector<std::string> texts(std::begin(TO_NUMBER_TEXTS), std::end(TO_NUMBER_TEXTS));
    std::string json = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        json += i == 0 ? "\"" : ",\"";
        // The byte must be unsigned: as a signed char, the UTF-8 bytes from 0x80 up would be
        // negative, pass the test for control characters and be escaped wrongly.
        for (unsigned char c : texts[i]) {
            // The escape takes six characters and a terminator, so eight bytes are enough.
            char escaped[8];
            if (c < 0x20 || c == '"' || c == '\\') {
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                json += escaped;
            } else {
                // Bytes of multi-byte characters are passed on unchanged, so the JSON text is
                // UTF-8.
                json += static_cast<char>(c);
            }
        }
        json += "\"";
    }
    json += "]";
    std::string output;
    ASSERT_TRUE(node_run(source_path("tests/runtime/node/to_number.js"), json, output));
    std::istringstream lines(output);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        // Answers are matched to texts by position alone. Surplus output stops the test here,
        // before it can index past the end.
        ASSERT_LT(i, texts.size());
        // The index moves on before departures are skipped, which keeps the following lines
        // aligned and lets the final count include the skipped texts.
        const std::string& text = texts[i++];
        bool departure = false;
        for (const auto& d : TO_NUMBER_DEPARTURES)
            departure = departure || text == d.text;
        if (departure)
            continue;
        const double node = line == "nan" ? std::numeric_limits<double>::quiet_NaN()
                                          : [&] { uint64_t b = std::stoull(line, nullptr, 16); double x; memcpy(&x, &b, 8); return x; }();
        const double ours = text_to_number(text.c_str());
        EXPECT_TRUE(same_number(ours, node)) << "\"" << text << "\": node " << describe(node) << ", ours " << describe(ours);
    }
    // Without this check, output that ends early would pass, because the loop just runs out of
    // lines.
    EXPECT_EQ(i, texts.size());
}

TEST(ToNumber, Departures)
{
    for (const auto& d : TO_NUMBER_DEPARTURES)
        EXPECT_TRUE(same_number(text_to_number(d.text), d.ours)) << d.text << ": " << d.why;
    // A null text counts as zero and not as NaN.
    EXPECT_EQ(text_to_number(nullptr), 0.0);
}

TEST(ToNumber, WhiteSpaceFollowsTheGeneralCategoryAboveNoBreakSpace)
{
    // The standard set, and above U+00A0 also spacing marks (Mc), format characters (Cf),
    // surrogates (Cs) and private use (Co).
    const uint32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                              0x202F, 0x205F, 0x3000, 0xFEFF, 0x0903, 0x00AD, 0x180E, 0x200B, 0xD800, 0xE000, 0xF0000};
    for (uint32_t c : white)
        EXPECT_TRUE(codepoint_is_white_space(c)) << std::hex << c;
    // Up to U+00A0 only the listed ones (not the other controls); above it letters, non-spacing
    // marks and code points past Unicode are not white space.
    const uint32_t not_white[] = {0x00, 0x1C, 0x85, 0x9F, 0xE9, 0x0300, 0x110000, 0xFFFFFFFF, 'a'};
    for (uint32_t c : not_white)
        EXPECT_FALSE(codepoint_is_white_space(c)) << std::hex << c;
}

TEST(Digits, BothCasesUpToTheBase)
{
    // The value must be below the base: '7' is the last digit in base 8 and '8' is already
    // refused. In base 36 the last letter gives 10 + 25 = 35.
    EXPECT_EQ(digit_value_in_base('7', 8), 7);
    EXPECT_EQ(digit_value_in_base('8', 8), -1);
    EXPECT_EQ(digit_value_in_base('f', 16), 15);
    EXPECT_EQ(digit_value_in_base('F', 16), 15);
    EXPECT_EQ(digit_value_in_base('g', 16), -1);
    EXPECT_EQ(digit_value_in_base('z', 36), 35);
    EXPECT_EQ(digit_value_in_base('Z', 36), 35);
    // '/' and ':' are the ASCII neighbours of '0' and '9', so a range check that is off by one
    // shows up here.
    EXPECT_FALSE(char_is_digit_in_base('/', 10));
    EXPECT_FALSE(char_is_digit_in_base(':', 36));
}

ScriptValue real(double x) { ScriptValue v{}; v.real = x; v.kind = VALUE_REAL; return v; }
ScriptValue int32(int32_t x) { ScriptValue v{}; v.i32 = x; v.kind = VALUE_INT32; return v; }
ScriptValue int64(int64_t x) { ScriptValue v{}; v.i64 = x; v.kind = VALUE_INT64; return v; }
// A boolean keeps its state as 1.0 or 0.0 in the real field, not in an integer field.
ScriptValue boolean(bool b) { ScriptValue v{}; v.real = b ? 1.0 : 0.0; v.kind = VALUE_BOOL; return v; }
// Sets the kind alone and leaves the payload at zero. With VALUE_STRING this makes a string value
// that has no text object, a case the boolean test relies on.
ScriptValue of_kind(uint32_t kind) { ScriptValue v{}; v.kind = kind; return v; }

// Owns one reference to a text for the length of a scope. The value is marked as released first,
// so that it has a defined state before the text is put in.
struct StringValue {
    ScriptValue value;
    explicit StringValue(const char* text) { value_set_released(&value); value_make_string(&value, text); }
    ~StringValue() { value_clear(&value); }
};

// Suits kinds that do yield a number. A failed expectation is recorded but does not stop the
// helper, so the caller still gets whatever out.real holds.
double number_of(const ScriptValue& v)
{
    ScriptValue out;
    value_set_released(&out);
    EXPECT_EQ(value_to_number(&out, &v), CONVERT_DONE);
    EXPECT_EQ(value_kind(&out), VALUE_REAL);
    return out.real;
}

TEST(ToNumber, Kinds)
{
    EXPECT_EQ(number_of(int32(-7)), -7.0);
    // 2^53 + 1 is 9007199254740993, which no double can hold, so it rounds to the even neighbour
    // 9007199254740992.
    EXPECT_EQ(number_of(int64((int64_t{1} << 53) + 1)), 9007199254740992.0);
    EXPECT_EQ(number_of(boolean(true)), 1.0);
    EXPECT_EQ(number_of(of_kind(VALUE_NULL)), 0.0);
    const double undefined = number_of(of_kind(VALUE_UNDEFINED));
    // Undefined gives one particular NaN, so its bits are compared; NaN is unequal to itself under
    // ==.
    EXPECT_EQ(bits_of(undefined), 0x7FFFFFFFFFFFFFFFull);
    StringValue text(" 0x10 ");
    EXPECT_EQ(number_of(text.value), 16.0);
    // Kinds without a number leave the destination as it was.
    ScriptValue out = real(5);
    ScriptValue array = of_kind(VALUE_PTR);
    // The code is CONVERT_DONE although nothing was written, so a caller can't take it as proof
    // that the destination holds a new number.
    EXPECT_EQ(value_to_number(&out, &array), CONVERT_DONE);
    EXPECT_EQ(out.real, 5.0);
}

TEST(ToIntegerAndInt32, Cases)
{
    // The fraction is cut toward zero before the value is reduced modulo 2^32. So 4294967297.5
    // becomes 4294967297 and then 1, and -3.7 becomes -3, which is 4294967293 when unsigned.
    const struct {
        double x;
        // The expected results are doubles because the 32-bit conversions also deliver their
        // result in the real field.
        double int32, uint32, integer;
    } cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0, 2147483648.0},
        {4294967296.0, 0, 0, 4294967296.0},
        {-1.5, -1, 4294967295.0, -1},
        {-1, -1, 4294967295.0, -1},
        {1e19, 0, 0, 1e19},   // past 2^63: 0 (the 64-bit step cannot hold it)
        {-3.7, -3, 4294967293.0, -3},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0, std::numeric_limits<double>::infinity()},
        {4294967297.5, 1, 1, 4294967297.0},
    };
    for (const auto& c : cases) {
        ScriptValue v = real(c.x), out;
        // The destination is declared without a value, so it has to be given a released state
        // before a conversion may look at it.
        value_set_released(&out);
        EXPECT_EQ(value_to_int32(&out, &v), CONVERT_DONE);
        EXPECT_EQ(out.real, c.int32) << c.x;
        // The comparison above can't tell -0.0 from 0.0, so the sign is checked separately.
        if (c.int32 == 0) {
            EXPECT_FALSE(std::signbit(out.real)) << c.x;  // always +0
        }
        value_set_released(&out);
        EXPECT_EQ(value_to_uint32(&out, &v), CONVERT_DONE);
        EXPECT_EQ(out.real, c.uint32) << c.x;
        EXPECT_EQ(value_to_integer(&v), c.integer) << c.x;
    }
    ScriptValue minus_zero = real(-0.0);
    // The integer conversion keeps the sign of a negative zero, while the 32-bit one below drops
    // it.
    EXPECT_TRUE(std::signbit(value_to_integer(&minus_zero)));
    ScriptValue out;
    value_set_released(&out);
    EXPECT_EQ(value_to_int32(&out, &minus_zero), CONVERT_DONE);
    EXPECT_FALSE(std::signbit(out.real));
}

TEST(ToBoolean, Kinds)
{
    ScriptValue values[] = {int32(0), int64(-1), real(-0.0), real(std::numeric_limits<double>::quiet_NaN()), real(0.5),
                            boolean(false), of_kind(VALUE_UNDEFINED), of_kind(VALUE_NULL)};
    // Matched to the values by index. NaN and both zeros are false, while 0.5 is true, so the
    // number is not cut to an integer first.
    const bool expected[] = {false, true, false, false, true, false, false, false};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(value_to_bool(&values[i]), expected[i]) << i;
    StringValue empty(""), text("0");
    EXPECT_FALSE(value_to_bool(&empty.value));
    // The text "0" is true, although its number is zero.
    EXPECT_TRUE(value_to_bool(&text.value));
    // A string value whose text pointer is null counts as false and is not dereferenced.
    ScriptValue no_text = of_kind(VALUE_STRING);
    EXPECT_FALSE(value_to_bool(&no_text));
}

std::string string_of(const ScriptValue& v)
{
    ScriptValue out;
    value_set_released(&out);
    EXPECT_EQ(value_to_string(&out, &v), CONVERT_DONE);
    std::string text = value_kind(&out) == VALUE_STRING && out.text && out.text->text ? out.text->text : "<none>";
    value_clear(&out);
    return text;
}

TEST(ToString, Kinds)
{
    EXPECT_EQ(string_of(int32(-5)), "-5");
    // The digits come from the 64-bit integer itself. Formatted as a double in the script manner,
    // the value would end in 6000 instead of 5808.
    EXPECT_EQ(string_of(int64(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(string_of(real(1e21)), "1e+21");
    // The sign of a negative zero is lost in the text.
    EXPECT_EQ(string_of(real(-0.0)), "0");
    EXPECT_EQ(string_of(real(-std::numeric_limits<double>::infinity())), "-Infinity");
    EXPECT_EQ(string_of(real(std::numeric_limits<double>::quiet_NaN())), "NaN");
    EXPECT_EQ(string_of(real(0.1)), "0.1");
    EXPECT_EQ(string_of(boolean(true)), "true");
    EXPECT_EQ(string_of(of_kind(VALUE_UNDEFINED)), "undefined");
    EXPECT_EQ(string_of(of_kind(VALUE_NULL)), "null");
    // An array still converts with CONVERT_DONE, to a fixed text, whereas value_to_primitive
    // raises an error for the same kind.
    EXPECT_EQ(string_of(of_kind(VALUE_ARRAY)), VALUE_UNKNOWN_KIND_TEXT);
    StringValue text("shared");
    ScriptValue out;
    value_set_released(&out);
    ASSERT_EQ(value_to_string(&out, &text.value), CONVERT_DONE);
    EXPECT_EQ(out.text, text.value.text);  // the text object is shared, not copied
    value_clear(&out);
}

// Trapping makes a raised error set g_error_happened, which the tests can read. Both globals are
// put back to zero afterwards, so later tests run with trapping off.
class ConversionErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        g_errors_trapped = 0;
        g_error_happened = 0;
    }
};

TEST_F(ConversionErrors, KindsWithoutAConversionRaiseAnError)
{
    // The casts give the list one element type, the uint32_t that of_kind takes.
    for (uint32_t kind : {uint32_t{VALUE_ARRAY}, uint32_t{VALUE_PTR}, uint32_t{VALUE_ITERATOR}, uint32_t{VALUE_UNSET}}) {
        ScriptValue v = of_kind(kind), out;
        value_set_released(&out);
        // The flag is cleared before each conversion. Otherwise the error from one call would hide
        // that the next call raised none.
        g_error_happened = 0;
        EXPECT_EQ(value_to_primitive(&out, &v, VALUE_REAL), CONVERT_NONE) << kind;
        EXPECT_EQ(g_error_happened, 1) << kind;
        g_error_happened = 0;
        EXPECT_FALSE(value_to_bool(&v));
        EXPECT_EQ(g_error_happened, 1) << kind;
        g_error_happened = 0;
        EXPECT_EQ(value_to_object(&out, &v), CONVERT_NONE);
        EXPECT_EQ(g_error_happened, 1) << kind;
    }
}

TEST_F(ConversionErrors, ToObjectOfUndefinedAndNullIsLeftToTheCaller)
{
    for (uint32_t kind : {uint32_t{VALUE_UNDEFINED}, uint32_t{VALUE_NULL}}) {
        // The destination starts at 3 so that a write to it would show. No error is raised either,
        // so the CONVERT_NONE code is the caller's only sign.
        ScriptValue v = of_kind(kind), out = real(3);
        EXPECT_EQ(value_to_object(&out, &v), CONVERT_NONE);
        EXPECT_EQ(out.real, 3.0);
        EXPECT_EQ(g_error_happened, 0);
    }
}

TEST(ToPrimitive, PrimitivesAreCopied)
{
    StringValue text("abc");
    ScriptValue out;
    value_set_released(&out);
    ASSERT_EQ(value_to_primitive(&out, &text.value, VALUE_STRING), CONVERT_DONE);
    EXPECT_EQ(out.text, text.value.text);
    // One reference belongs to the StringValue and one to the destination. Clearing the
    // destination leaves the first for the destructor.
    EXPECT_EQ(out.text->ref_count, 2);
    value_clear(&out);
}

TEST(KindsDiffer, NumericGroup)
{
    // 32-bit and 64-bit integers, reals and booleans form one group and do not differ from each
    // other. A string against a real, or null against undefined, does differ.
    EXPECT_FALSE(value_kinds_differ(VALUE_INT32, VALUE_REAL));
    EXPECT_FALSE(value_kinds_differ(VALUE_BOOL, VALUE_REAL));
    EXPECT_FALSE(value_kinds_differ(VALUE_INT64, VALUE_BOOL));
    EXPECT_FALSE(value_kinds_differ(VALUE_STRING, VALUE_STRING));
    EXPECT_TRUE(value_kinds_differ(VALUE_STRING, VALUE_REAL));
    EXPECT_TRUE(value_kinds_differ(VALUE_NULL, VALUE_UNDEFINED));
    EXPECT_TRUE(value_kinds_differ(VALUE_ITERATOR, VALUE_REAL));
    EXPECT_TRUE(value_kinds_differ(VALUE_REAL, 200));
}

}  // namespace

namespace {

// Natives that record the order in which [[DefaultValue]] calls them.
std::string g_calls;
void native_to_string(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    g_calls += "S";
    value_set_string(result, "from toString");
}
void native_value_of(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    g_calls += "V";
    value_set_real(result, 42.0);
}
// Returning the object itself gives a result that is not primitive, so a conversion can't accept
// it.
void native_returns_object(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    g_calls += "O";
    value_set_object(result, self);
}

// Wraps a native function in an object value so that it can be stored as a property and called by
// the conversion.
ScriptValue function_value(NativeFunction native)
{
    FunctionObject* f = function_object_new(4, VALUE_UNSET);
    f->native = native;
    ScriptValue v;
    v.object = f;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// A null function leaves its property unset, which is how the tests make an object lack a method.
// The class name is assigned as a bare pointer, and the callers pass literals, which outlive the
// object.
ScriptObject* object_with(NativeFunction to_string, NativeFunction value_of, const char* class_name = nullptr)
{
    ScriptObject* object = object_alloc(0, VALUE_UNSET, false);
    object->class_name = class_name;
    if (to_string != nullptr) {
        ScriptValue f = function_value(to_string);
        object_set_value(object, "toString", &f, 7);
    }
    if (value_of != nullptr) {
        ScriptValue f = function_value(value_of);
        object_set_value(object, "valueOf", &f, 7);
    }
    return object;
}

TEST(ToPrimitive, ObjectsCallTheirMethodsInTheHintsOrder)
{
    // Both methods return a primitive here, so the first one called ends the search. A conversion
    // that went on to the other method would record two letters instead of one.
    const struct {
        const char* class_name;
        uint32_t hint;
        const char* calls;
        uint32_t kind;
    } cases[] = {
        {nullptr, VALUE_STRING, "S", VALUE_STRING},
        {nullptr, VALUE_REAL, "V", VALUE_REAL},
        {nullptr, VALUE_UNDEFINED, "V", VALUE_REAL},     // no hint: Number order
        {"Date", VALUE_UNDEFINED, "S", VALUE_STRING},    // no hint on a Date: String order
        {"Date", VALUE_INT32, "V", VALUE_REAL},
    };
    for (const auto& c : cases) {
        ScriptObject* object = object_with(native_to_string, native_value_of, c.class_name);
        ScriptValue source;
        value_set_released(&source);
        source.object = object;
        source.kind = VALUE_OBJECT;
        ScriptValue out;
        value_set_released(&out);
        // The natives append to g_calls, so letters from the previous case have to go first.
        g_calls.clear();
        ASSERT_EQ(value_to_primitive(&out, &source, c.hint), CONVERT_DONE);
        EXPECT_EQ(g_calls, c.calls) << c.hint;
        EXPECT_EQ(value_kind(&out), c.kind);
        value_clear(&out);
    }
}

TEST(ToPrimitive, NoPrimitiveFromEitherMethodIsNoConversion)
{
    // toString missing (not callable), valueOf gives an object: code 1.
    ScriptObject* object = object_with(nullptr, native_returns_object);
    ScriptValue source;
    value_set_released(&source);
    source.object = object;
    source.kind = VALUE_OBJECT;
    ScriptValue out;
    value_set_released(&out);
    g_calls.clear();
    // The String order asks for toString first, finds none and goes on to valueOf. The single "O"
    // shows that valueOf ran once.
    EXPECT_EQ(value_to_primitive(&out, &source, VALUE_STRING), CONVERT_NONE);
    EXPECT_EQ(g_calls, "O");
    // ToNumber and ToString hand the code on.
    EXPECT_EQ(value_to_number(&out, &source), CONVERT_NONE);
    EXPECT_EQ(value_to_string(&out, &source), CONVERT_NONE);
    // An object with a toString converts through it.
    ScriptObject* with_text = object_with(native_to_string, nullptr);
    source.object = with_text;
    EXPECT_EQ(value_to_string(&out, &source), CONVERT_DONE);
    EXPECT_STREQ(out.text->text, "from toString");
    value_clear(&out);
    ScriptValue number;
    value_set_released(&number);
    // There is no valueOf, so the number comes from toString. Its text "from toString" is not
    // numeric, which gives NaN, yet the conversion itself counts as done.
    EXPECT_EQ(value_to_number(&number, &source), CONVERT_DONE);
    EXPECT_TRUE(std::isnan(number.real));
    EXPECT_TRUE(value_to_bool(&source));
    ScriptValue copy;
    value_set_released(&copy);
    EXPECT_EQ(value_to_object(&copy, &source), CONVERT_DONE);
    EXPECT_EQ(copy.object, with_text);
}

}  // namespace
