// tests/vm/number_object_test.cpp: the Number object: radix texts against node and python3, the fixed, exponential and precision forms against python3's % formatting and node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/number_format.h"
#include "vm/stdlib/number_object.h"

namespace {

using oracle::Result;

// Wraps d in a new Number object, so that natives called through method() receive an object and
// not a primitive. The local has no initializer, so it is put into the released state before the
// object is stored, as is done for each ScriptValue declared that way in these tests.
ScriptValue number(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_object(&v, number_object_new(d));
    return v;
}

// Calls a native with a Number object holding v as the receiver. A thrown error comes back inside
// the Result, with the error's name as its text, which is why the tests can compare .text with
// "RangeError".
Result method(NativeFunction f, double v, std::vector<ScriptValue> args)
{
    return oracle::call_native(f, number(v), std::move(args));
}

// Writes d so that both a JavaScript expression and Python's float() read back the same double.
// Seventeen significant digits are enough to identify any double: 0.1 becomes 0.10000000000000001.
// The special values go first because printf's spelling of them (nan, inf) means nothing to
// JavaScript.
std::string js_number(double d)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Both zeros compare equal to 0, so only the sign bit can tell -0 apart.
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Returns exactly n finite values, reproducible from the seed. Replacement values never exceed 1e6
// in magnitude, so with the limits used here (1e21, 1e30, HUGE_VAL) everything returned lies below
// max_magnitude.
std::vector<double> random_doubles(size_t n, uint64_t seed, double max_magnitude)
{
    std::mt19937_64 rng(seed);
    std::vector<double> out;
    while (out.size() < n) {
        // Taking all 64 bits as a double spreads the values evenly over the exponents, including
        // very small ones, where a uniform distribution over a range would give almost only large
        // values.
        uint64_t b = rng();
        double d;
        std::memcpy(&d, &b, 8);
        // With HUGE_VAL as the limit only infinities and NaNs are replaced, about one pattern in
        // 2048. With 1e21 a little under half of the patterns are too large, so the second family
        // makes up much of the list: for instance 1005 / 10^3 gives 1.005.
        if (!std::isfinite(d) || std::fabs(d) >= max_magnitude) {
            // A second family: values with a few digits around 1, where rounding matters most.
            d = double(int64_t(rng() % 2000001) - 1000000) / std::pow(10.0, double(rng() % 8));
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace

TEST(NumberObject, EdgeList)
{
    StdlibWorld world;
    auto to_string = [](double v, std::vector<ScriptValue> args) { return method(number_proto_to_string, v, std::move(args)); };
    EXPECT_EQ(to_string(255, {oracle::real(16)}).text, "ff");
    // 255 is eight binary ones and .5 is a single binary digit after the point, so the expected
    // text is exact.
    EXPECT_EQ(to_string(-255.5, {oracle::real(2)}).text, "-11111111.1");
    EXPECT_EQ(to_string(0.5, {oracle::real(2)}).text, "0.1");
    EXPECT_EQ(to_string(-0.0, {oracle::real(2)}).text, "0");
    EXPECT_EQ(to_string(-0.5, {oracle::real(2)}).text, "-0.1");  // the sign of a value between -1 and 0 is kept
    EXPECT_EQ(to_string(1, {oracle::real(1)}).text, "RangeError");
    // Together with the line before, this pins the radix range from outside: 1 and 37 are the
    // nearest values beyond 2 to 36.
    EXPECT_EQ(to_string(1, {oracle::real(37)}).text, "RangeError");
    EXPECT_EQ(to_string(255, {oracle::real(10)}).text, "255");
    // With two arguments the radix is not applied, and the decimal text comes back even though 16
    // comes first.
    EXPECT_EQ(to_string(255, {oracle::real(16), oracle::real(2)}).text, "255");
    EXPECT_EQ(to_string(HUGE_VAL, {oracle::real(2)}).text, "Infinity");
    // The double nearest to 1.005 lies slightly below it, so rounding to two digits goes down, and
    // this is not a tie.
    EXPECT_EQ(method(number_proto_to_fixed, 1.005, {oracle::real(2)}).text, "1.00");
    // From 1e21 on toFixed gives up the fixed form and ignores the digit count.
    EXPECT_EQ(method(number_proto_to_fixed, 1e21, {oracle::real(2)}).text, "1e+21");
    EXPECT_EQ(method(number_proto_to_fixed, 1, {oracle::real(-1)}).text, "RangeError");
    // 22 fails and 21 on the next line passes, which fixes the upper end of the digit range; -1
    // above fixes the lower end.
    EXPECT_EQ(method(number_proto_to_fixed, 1, {oracle::real(22)}).text, "RangeError");
    EXPECT_EQ(method(number_proto_to_fixed, 1, {oracle::real(21)}).text, "1.000000000000000000000");
    // The %g form of 5 is "5", one digit where three are asked, so a second pass prints it with 3
    // - 1 = 2 decimals.
    EXPECT_EQ(method(number_proto_to_precision, 5, {oracle::real(3)}).text, "5.00");
    EXPECT_EQ(method(number_proto_to_precision, 123456, {oracle::real(3)}).text, "1.23e+05");
    // The text already holds a point, so the padding pass is skipped and the zeros that %g dropped
    // stay dropped.
    EXPECT_EQ(method(number_proto_to_precision, 1.5, {oracle::real(5)}).text, "1.5");
    // The second pass neither loses an exponent form nor counts the sign as a digit.
    EXPECT_EQ(method(number_proto_to_precision, 1e-7, {oracle::real(10)}).text, "1e-07");
    // Counting the sign as a digit would leave only one decimal to add and give -5.0.
    EXPECT_EQ(method(number_proto_to_precision, -5, {oracle::real(3)}).text, "-5.00");
    EXPECT_EQ(method(number_proto_to_precision, 2.5, {}).text, "2.5");
    EXPECT_EQ(method(number_proto_to_exponential, 123.456, {}).text, "1.234560e+02");  // six digits by default
    EXPECT_EQ(method(number_proto_to_exponential, std::nan(""), {oracle::real(2)}).text, "NaN");
    EXPECT_EQ(method(number_proto_value_of, 4.5, {}).real(), 4.5);
    ScriptValue plain;
    value_set_released(&plain);
    value_set_object(&plain, world.object());
    // valueOf refuses a receiver that is an object but not a Number object.
    EXPECT_EQ(oracle::call_native(number_proto_value_of, plain, {}).text, "TypeError");
    // The constructor: call, construct, constants, and the Object prototype as its prototype.
    EXPECT_EQ(oracle::call_native(number_constructor_call, oracle::undefined(), {oracle::text(" 12 ")}).real(), 12.0);
    // No argument at all gives 0, which differs from converting undefined to a number.
    EXPECT_EQ(oracle::call_native(number_constructor_call, oracle::undefined(), {}).real(), 0.0);
    ScriptValue ctor = world.get(world.global(), "Number");
    ASSERT_EQ(value_kind(&ctor), VALUE_OBJECT);
    ScriptValue min = world.get(ctor.object, "MIN_VALUE");
    // This is the smallest subnormal double, so a constant rounded to the smallest normal value
    // would fail here.
    EXPECT_EQ(min.real, 4.9406564584124654e-324);
    ScriptValue call = world.get(ctor.object, "call");
    EXPECT_EQ(value_kind(&call), VALUE_UNDEFINED);
    value_clear(&call);
    // ctor goes last because the lookups above use ctor.object.
    value_clear(&ctor);
    // ToObject of a number makes a Number object holding it.
    ScriptValue primitive, wrapped;
    value_set_released(&primitive);
    value_set_released(&wrapped);
    value_set_int32(&primitive, 7);
    ASSERT_EQ(value_to_object(&wrapped, &primitive), CONVERT_DONE);
    // method() builds its own Number object from 0, so this checks that the wrapper made from 7
    // has not affected other Number objects.
    EXPECT_EQ(method(number_proto_value_of, 0, {}).real(), 0.0);
    EXPECT_EQ(oracle::call_native(number_proto_value_of, wrapped, {}).real(), 7.0);
}

// Every finite double has a finite expansion in a radix that is a power of two, so these texts can
// be compared with node character by character. Radix 10 rides along on every tenth value, which
// makes 5 * 10000 + 1000 = 51000 cases.
TEST(NumberObject, PowerOfTwoRadixTextsEqualNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    const std::vector<double> xs = random_doubles(10000, 7, HUGE_VAL);
    std::vector<oracle::Case> cases;
    for (int radix : {2, 4, 8, 16, 32, 10}) {
        for (size_t i = 0; i < xs.size(); i += (radix == 10 ? 10 : 1)) {
            // Every fiftieth value goes through the native, 200 for each power of two, and the
            // others call number_radix_text directly. Radix 10 always goes through the native.
            const double x = xs[i];
            // The native for a sample (self check, radix argument), the text routine it calls for the rest.
            const Result ours = radix == 10 || i % 50 == 0 ? method(number_proto_to_string, x, {oracle::real(radix)})
                                                           : Result::string(number_radix_text(x, radix));
            // The parentheses are needed: without them a minus sign would apply to the result of
            // toString, and an integer followed by a dot would not parse.
            cases.push_back({"toString", "(" + js_number(x) + ").toString(" + std::to_string(radix) + ")", ours, ""});
        }
    }
    // ToString keeps the plain integer form up to 20 zeros after the digits; node switches to the
    // exponent form from 1e21. Both texts name the same double.
    auto plain_large = [](const oracle::Case& c, const Result& node) -> std::optional<Result> {
        // The suffix ".toString(10)" is 13 characters long. The size test comes first because
        // size() - 13 is unsigned and would wrap on a shorter text.
        if (c.js.size() < 14 || c.js.compare(c.js.size() - 13, 13, ".toString(10)") != 0) return std::nullopt;
        if (node.kind != Result::STRING || node.text.find("e+") == std::string::npos) return std::nullopt;
        // A differing text is accepted only if both read back as the same double, so a wrong digit
        // in the plain form still fails.
        if (c.ours.kind != Result::STRING || std::strtod(c.ours.text.c_str(), nullptr) != std::strtod(node.text.c_str(), nullptr))
            return std::nullopt;
        return c.ours;
    };
    const oracle::Summary s = oracle::compare("", cases, {{"ToString's plain form of large numbers", "\"the plain integer form lasts up to 20 zeros after the digits\"", plain_large}});
    EXPECT_EQ(s.failed, 0);
}

// In a radix that is not a power of two, most fractions have no finite expansion, so there is no
// single exact text to demand. The texts are read back instead and must land within four units in
// the last place of the original.
TEST(NumberObject, OtherRadixTextsReadBackWithinAFewUnits)
{
    StdlibWorld world;
    const std::vector<double> xs = random_doubles(3000, 11, 1e30);
    std::string listing;
    for (size_t i = 0; i < xs.size(); ++i) {
        // Cycles through radixes 3 to 36: i = 0 gives 3, i = 33 gives 36, i = 34 gives 3 again.
        // Values that fall on a radix covered by the node test are dropped, not moved to another
        // radix.
        const int radix = 3 + int(i % 34);
        if (radix == 4 || radix == 8 || radix == 16 || radix == 32 || radix == 10) continue;
        const Result r = method(number_proto_to_string, xs[i], {oracle::real(radix)});
        ASSERT_EQ(r.kind, Result::STRING);
        listing += std::to_string(radix) + " " + js_number(xs[i]) + " " + r.text + "\n";
    }
    const std::string dir = make_temp_dir("number_radix");
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", listing.data(), listing.size()));
    // Fraction sums the digits exactly, so the only rounding in the model is the last conversion
    // to float, and the tolerance is left to the text under test.
    const char* model = R"PY(
import math, sys
from fractions import Fraction
bad = 0
for line in open(sys.argv[1]):
    radix, want, text = line.split()
    radix, want = int(radix), float(want)
    neg = text.startswith('-')
    text = text.lstrip('-')
    whole, _, frac = text.partition('.')
    v = Fraction(int(whole, radix))
    for i, c in enumerate(frac):
        v += Fraction(int(c, radix), radix ** (i + 1))
    got = float(-v if neg else v)
    if abs(got - want) > 4 * math.ulp(want):
        bad += 1
        print('MISMATCH', line.strip(), got)
print('bad', bad)
)PY";
    std::string output;
    ASSERT_TRUE(python_run_code(model, {dir + "/in.txt"}, output)) << output;
    EXPECT_NE(output.find("bad 0"), std::string::npos) << output.substr(0, 2000);
}

// Each value is formatted at every allowed digit count, one line per pair with three columns. The
// input listing and our own lines are built in the same loop, because the comparison below pairs
// lines by position alone.
TEST(NumberObject, FormattedTextsEqualPythonAtEveryDigitCount)
{
    StdlibWorld world;
    const std::vector<double> xs = random_doubles(600, 5, 1e21);
    std::string listing, ours;
    for (double x : xs) {
        for (int d = 0; d <= NUMBER_DIGIT_LIMIT; ++d) {
            listing += js_number(x) + " " + std::to_string(d) + "\n";
            ours += method(number_proto_to_fixed, x, {oracle::real(d)}).text + " ";
            ours += method(number_proto_to_exponential, x, {oracle::real(d)}).text + " ";
            // Precision starts at 1, so 0 digits gets a "-" placeholder, which the model prints
            // too.
            ours += (d >= 1 ? method(number_proto_to_precision, x, {oracle::real(d)}).text : std::string("-")) + "\n";
        }
    }
    const std::string dir = make_temp_dir("number_format");
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", listing.data(), listing.size()));
    // The steps: %.*f; %.*e; %.*g, padded through %.*f when it is a plain integer text with too few digits.
    const char* model = R"PY(
import sys
out = []
for line in open(sys.argv[1]):
    x, d = line.split()
    x, d = float(x), int(d)
    p = '-'
    if d >= 1:
        p = '%.*g' % (d, x)
        if not any(c in p for c in '.eEni'):
            digits = sum(c.isdigit() for c in p)
            if d > digits:
                p = '%.*f' % (d - digits, x)
    out.append('%s %s %s' % ('%.*f' % (d, x), '%.*e' % (d, x), p))
print('\n'.join(out))
)PY";
    std::string output;
    ASSERT_TRUE(python_run_code(model, {dir + "/in.txt"}, output)) << output;
    std::istringstream want(output), got(ours);
    std::string w, g;
    int failures = 0, lines = 0;
    while (std::getline(want, w)) {
        ASSERT_TRUE(std::getline(got, g));
        ++lines;
        // The count rises only on a mismatch, and the first 19 are printed; the rest are still
        // counted.
        if (w != g && ++failures < 20) ADD_FAILURE() << "python " << w << " / ours " << g;
    }
    EXPECT_EQ(failures, 0);
    // The loop ends when Python's output does, so a truncated output would pass without this
    // count.
    EXPECT_EQ(lines, int(xs.size()) * (NUMBER_DIGIT_LIMIT + 1));
}

namespace {

// The exact decimal expansion of a double (glibc prints it exactly).
std::string exact(double x)
{
    char buf[1200];
    // The lowest bit of a double is 2^-1074, which needs 1074 decimals, so 1100 lose nothing. The
    // buffer leaves room for 98 digits before the point, and the callers stay below 1e21.
    std::snprintf(buf, sizeof buf, "%.1100f", std::fabs(x));
    return buf;
}

// C rounds an exact tie to even; node rounds it up (away from zero).
std::optional<Result> exact_tie(const oracle::Case& c, const Result& node)
{
    if (c.input.empty() || node.kind != Result::STRING) return std::nullopt;
    double x;
    int d;
    char kind;
    // Zero is left out because it has no significant digit for the search below to find.
    if (std::sscanf(c.input.c_str(), "%c %lf %d", &kind, &x, &d) != 3 || x == 0) return std::nullopt;
    const std::string e = exact(x);
    std::string digits;  // significant digits, and where the point falls among them
    size_t first = e.find_first_not_of("0.");
    size_t point = e.find('.');
    for (size_t i = first; i < e.size(); ++i)
        if (e[i] != '.') digits += e[i];
    size_t kept;  // digits kept by the conversion
    if (kind == 'f') {
        // Counts the digits before the point, or as a negative number the zeros between the point
        // and the first significant digit. 123.456 gives 3, 0.125 gives 0 and 0.004 gives -2.
        const long long before = point > first ? (long long)(point - first) : -(long long)(first - point - 1);
        // A negative sum means the value is under a tenth of the last printed place, so it cannot
        // be a tie, and the cast to size_t would wrap.
        if (before + d < 0) return std::nullopt;
        kept = size_t(before + d);
    } else {
        // The exponential form prints one digit before the point in addition to its d decimals;
        // precision counts them all.
        kept = size_t(kind == 'e' ? d + 1 : d);
    }
    if (kept >= digits.size() || digits[kept] != '5' || digits.find_first_not_of('0', kept + 1) != std::string::npos)
        return std::nullopt;
    // The prescribed text comes from the text routine and not from c.ours, so the native must
    // still agree with the routine.
    return Result::string(kind == 'f' ? number_fixed_text(x, d)
                          : kind == 'e' ? number_exponential_text(x, d) : number_precision_text(x, d));
}

// C writes the exponent with a sign and at least two digits (and rounds ties to even).
std::string node_exponent(std::string t)
{
    const size_t e = t.find('e');
    if (e == std::string::npos) return t;
    // Skips the 'e' and the sign. Leading zeros then go while at least one digit stays: "1.23e+05"
    // becomes "1.23e+5" and "5e+00" becomes "5e+0".
    size_t digits = e + 2;
    while (digits + 1 < t.size() && t[digits] == '0') t.erase(digits, 1);
    return t;
}
std::optional<Result> exponent_form(const oracle::Case& c, const Result& node)
{
    if (c.input.size() < 2 || (c.input[0] != 'e' && c.input[0] != 'p') || node.kind != Result::STRING) return std::nullopt;
    double x;
    int d;
    char kind;
    if (std::sscanf(c.input.c_str(), "%c %lf %d", &kind, &x, &d) != 3) return std::nullopt;
    const std::string ours = kind == 'e' ? number_exponential_text(x, d) : number_precision_text(x, d);
    // Without an exponent in our text there is nothing for this row to explain, and the other rows
    // must account for the difference.
    if (ours.find('e') == std::string::npos) return std::nullopt;
    // Explained when the texts agree after the exponent is written as node writes it, or when
    // node chose the fixed form (C's %g turns to the exponent below 1e-4, node below 1e-6).
    if (node_exponent(ours) == node.text || node.text.find('e') == std::string::npos) return Result::string(ours);
    return std::nullopt;
}

// %g drops the zeros after a point (also before an exponent); node keeps them.
std::string without_zeros(std::string t)
{
    // Exponents are normalised first, so that "1e-07" and node's "1.00e-7" reduce to the same
    // text.
    t = node_exponent(t);
    const size_t e = t.find('e');
    std::string mantissa = t.substr(0, e), exponent = e == std::string::npos ? "" : t.substr(e);
    // Zeros are stripped only behind a point; in "100" they carry the value. The loop stops at the
    // point at the latest, which is then removed as well: "5.00" becomes "5".
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + exponent;
}
std::optional<Result> dropped_zeros(const oracle::Case& c, const Result& node)
{
    if (c.input.empty() || c.input[0] != 'p' || node.kind != Result::STRING) return std::nullopt;
    double x;
    int d;
    char kind;
    if (std::sscanf(c.input.c_str(), "%c %lf %d", &kind, &x, &d) != 3) return std::nullopt;
    const std::string ours = number_precision_text(x, d);
    // For 2.5 at three digits ours is "2.5" and node's "2.50"; both reduce to "2.5". Any
    // difference in the remaining digits keeps the row from applying.
    if (without_zeros(ours) != without_zeros(node.text)) return std::nullopt;
    return Result::string(ours);
}

}  // namespace

// Here each case carries an input such as "f 2.5 0", which the whitelist functions parse again to
// work out whether a difference from node is one of the known C forms.
TEST(NumberObject, FormattedTextsAgreeWithNodeApartFromTheCForms)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    std::vector<double> xs = random_doubles(300, 9, 1e21);
    for (double t : {0.5, 1.5, 2.5, -2.5, 0.125, 1.005, 0.0, 123.456, 1e-7, 5.0})
        xs.push_back(t);
    std::vector<oracle::Case> cases;
    for (double x : xs) {
        const std::string jx = js_number(x);
        for (int d = 0; d <= NUMBER_DIGIT_LIMIT; d += 3) {
            char in[64];
            std::snprintf(in, sizeof in, "f %.17g %d", x, d);
            cases.push_back({"toFixed", "(" + jx + ").toFixed(" + std::to_string(d) + ")",
                             method(number_proto_to_fixed, x, {oracle::real(d)}), in});
            // Only the leading letter changes between the three cases. The case stores its input
            // as a string, so overwriting the buffer does not touch the one already pushed.
            in[0] = 'e';
            cases.push_back({"toExponential", "(" + jx + ").toExponential(" + std::to_string(d) + ")",
                             method(number_proto_to_exponential, x, {oracle::real(d)}), in});
            if (d == 0) continue;
            in[0] = 'p';
            cases.push_back({"toPrecision", "(" + jx + ").toPrecision(" + std::to_string(d) + ")",
                             method(number_proto_to_precision, x, {oracle::real(d)}), in});
        }
    }
    const std::vector<oracle::Departure> whitelist = {
        {"exact ties round to even", "\"as the C library's printf conversion %.*f does\"", exact_tie},
        {"the C library's exponent form", "\"so the exponent has a sign and at least two digits\"", exponent_form},
        {"%g drops trailing zeros", "\"the %g form drops trailing zeros when a point is present\"", dropped_zeros},
    };
    const oracle::Summary s = oracle::compare("", cases, whitelist);
    EXPECT_EQ(s.failed, 0);
}
