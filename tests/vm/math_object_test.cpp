// tests/vm/math_object_test.cpp: the Math object against python3's math (the same C library) and against node on the standard's special values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/property_engine.h"
#include "runtime/random.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/math_object.h"

namespace {

using oracle::Result;

// Lets results be compared by representation: 0.0 and -0.0 are equal under == but have different
// bits. memcpy reads the bytes without breaking the aliasing rules.
uint64_t bits_of(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
double from_bits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

Result call1(NativeFunction f, double x) { return oracle::call_native(f, oracle::undefined(), {oracle::real(x)}); }

// Random doubles of every magnitude plus the edges of each function's domain.
std::vector<double> inputs(size_t count)
{
    // The edges sit on both sides of each limit. 2147483646.5 rounds to 2147483647, the last value
    // that fits 32 bits, while 2147483647.5 rounds out of range. 710 overflows exp and -745.2
    // underflows it to 0. 0.49999999999999994 is the double just below 0.5, which adding 0.5 and
    // flooring would wrongly take to 1.
    std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 1.0, -1.0, 1e-310, -1e-310, 1e308, -1e308,
                              HUGE_VAL, -HUGE_VAL, std::nan(""), 2147483647.5, -2147483648.5, 2147483646.5,
                              -2147483647.5, 4503599627370497.0, 0.49999999999999994, 710.0, -745.2, 3.141592653589793};
    // The fixed seed gives the same inputs on every run, so a reported failure can be repeated.
    std::mt19937_64 rng(21);
    // A skipped NaN does not grow xs, so the loop still ends with exactly count values. Odd sizes
    // take the raw bit pattern. Even sizes take the top 53 bits over 2^52, a value in [0, 2),
    // scale it by up to 2^7 and subtract 8, which lands in [-8, 248).
    while (xs.size() < count) {
        const uint64_t b = rng();
        const double d = from_bits(b);
        if (std::isnan(d)) continue;
        // Half of them in a small range, where the functions do their interesting work.
        xs.push_back(xs.size() % 2 ? d : std::ldexp(double(int64_t(b >> 11)) / 4503599627370496.0, int(b % 8)) - 8.0);
    }
    return xs;
}

// The name is also the key into the model's fns table, so a row needs an entry there under the
// same spelling.
struct Unary {
    const char* name;
    NativeFunction native;
    const char* python;  // expression of x; raising gives "E"
};

// Answers one line per input line, in input order, so the test can pair them by position. floor
// and ceil pass through Python integers, which have no -0, so zero_signed puts the sign of x back:
// ceil(-0.5) is -0.0. The precision of 400 digits is needed because quantizing 1e308 to an integer
// takes 309 digits, and decimal raises an error when the result does not fit. ROUND_HALF_UP in
// decimal takes ties away from zero, so -2.5 gives -3.
const char* PYTHON_MODEL = R"PY(
import math, struct, sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 400
def zero_signed(r, x):
    return math.copysign(0.0, x) if r == 0 else r
def floor_(x): return x if not math.isfinite(x) else zero_signed(float(math.floor(x)), x)
def ceil_(x): return x if not math.isfinite(x) else zero_signed(float(math.ceil(x)), x)
def round_(x):
    if not math.isfinite(x): return -2147483648.0
    r = int(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    return -2147483648.0 if r < -2147483648 or r > 2147483647 else float(r) + 0.0
fns = {'abs': math.fabs, 'acos': math.acos, 'asin': math.asin, 'atan': math.atan, 'ceil': ceil_, 'cos': math.cos,
       'exp': math.exp, 'floor': floor_, 'log': math.log, 'sin': math.sin, 'sqrt': math.sqrt, 'tan': math.tan,
       'round': round_}
out = []
for line in open(sys.argv[1]):
    name, h = line.split()
    x = struct.unpack('<d', bytes.fromhex(h))[0]
    try:
        out.append(struct.pack('<d', fns[name](x)).hex())
    except (ValueError, OverflowError):
        out.append('E')
print('\n'.join(out))
)PY";

// Writes the bytes in memory order, which on a little-endian machine is what the model's '<d'
// unpacks: 1.0 becomes 000000000000f03f. Hex carries the exact value, including -0 and NaN, with
// no decimal rounding.
std::string le_hex(double d)
{
    unsigned char b[8];
    std::memcpy(b, &d, 8);
    char out[17];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in out[16], hence 17 bytes.
    for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02x", b[i]);
    return out;
}

}  // namespace

// Sends all 130000 function and input pairs through a single python run, then walks the answers in
// the same order.
TEST(MathObject, EveryLibraryFunctionEqualsPythonBitForBit)
{
    StdlibWorld world;
    const Unary unaries[] = {
        {"abs", math_object_abs, nullptr},   {"acos", math_object_acos, nullptr}, {"asin", math_object_asin, nullptr},
        {"atan", math_object_atan, nullptr}, {"ceil", math_object_ceil, nullptr}, {"cos", math_object_cos, nullptr},
        {"exp", math_object_exp, nullptr},   {"floor", math_object_floor, nullptr}, {"log", math_object_log, nullptr},
        {"sin", math_object_sin, nullptr},   {"sqrt", math_object_sqrt, nullptr}, {"tan", math_object_tan, nullptr},
        {"round", math_object_round, nullptr},
    };
    const std::vector<double> xs = inputs(10000);
    const std::string dir = make_temp_dir("math_object");
    std::string listing;
    // Function outside, input inside: the comparing loops below must keep this nesting, because
    // the answers carry no names.
    for (const Unary& u : unaries)
        for (double x : xs) listing += std::string(u.name) + " " + le_hex(x) + "\n";
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", listing.data(), listing.size()));
    std::string output;
    ASSERT_TRUE(python_run_code(PYTHON_MODEL, {dir + "/in.txt"}, output)) << output;
    std::istringstream lines(output);
    int compared = 0, failures = 0;
    for (const Unary& u : unaries) {
        for (double x : xs) {
            std::string line;
            // Too few answers stop the test here instead of comparing against an empty line.
            ASSERT_TRUE(std::getline(lines, line));
            const Result ours = call1(u.native, x);
            ASSERT_EQ(ours.kind, Result::NUMBER);
            const double got = ours.real();
            if (line == "E") {
                // python raises where the C library answers NaN (domain) or an infinity / -inf (poles, overflow).
                EXPECT_TRUE(std::isnan(got) || std::isinf(got)) << u.name << "(" << x << ") = " << got;
                // Raised cases are not counted in compared, so they do not help reach the minimum
                // at the end.
                continue;
            }
            unsigned char b[8];
            for (int i = 0; i < 8; ++i) b[i] = uint8_t(std::stoi(line.substr(2 * i, 2), nullptr, 16));
            double want;
            std::memcpy(&want, b, 8);
            ++compared;
            // Any NaN matches any NaN, since sign and payload carry no meaning here. Everything
            // else must match in every bit, so 0 against -0 is a failure.
            const bool same = std::isnan(want) ? std::isnan(got) : bits_of(want) == bits_of(got);
            // All mismatches are counted, but only the first 19 are printed.
            if (!same && ++failures < 20) ADD_FAILURE() << u.name << "(" << x << "): ours " << got << ", python " << want;
        }
    }
    EXPECT_EQ(failures, 0);
    // Keeps the test from passing on a model that mostly answers E: over 100000 of the 130000
    // results must be real comparisons.
    EXPECT_GT(compared, 100000);
}

namespace {

// The text is used twice, as JavaScript source and as input that the departure rules parse back
// with stod and sscanf, which also accept NaN and Infinity. Seventeen significant digits restore
// the exact double, and -0 is spelled out to keep its sign.
std::string js_number(double d)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Math.round rounds halves away from zero into the 32-bit range (-2147483648 outside it and for
// NaN), and never gives -0; node rounds halves up with no range limit.
std::optional<Result> round_rule(const oracle::Case& c, const Result&)
{
    if (c.input.rfind("round ", 0) != 0) return std::nullopt;
    const double x = std::stod(c.input.substr(6));
    double r = std::round(x);
    // NaN fails both range comparisons, so it needs its own test. The range is checked after
    // rounding: 2147483647.6 becomes 2147483648 and is out, -2147483648.4 becomes -2147483648 and
    // is in.
    if (std::isnan(r) || r < -2147483648.0 || r > 2147483647.0) r = -2147483648.0;
    // Adding 0.0 turns -0 into 0: round(-0.3) is -0 in the C library.
    return Result::number(r + 0.0);
}

// pow decides "integer" on the exponent truncated to 32 bits.
std::optional<Result> pow_int32_test(const oracle::Case& c, const Result& node)
{
    if (c.input.rfind("pow ", 0) != 0) return std::nullopt;
    double x, y;
    if (std::sscanf(c.input.c_str() + 4, "%lf %lf", &x, &y) != 2) return std::nullopt;
    // The bounds are open and one past the int32 limits because truncation comes first:
    // 2147483647.6 truncates to 2147483647 and still fits, so this rule leaves it alone, while 3e9
    // goes on.
    if (std::isnan(y) || y == 0 || std::isinf(y) || (y > -2147483649.0 && y < 2147483648.0)) return std::nullopt;
    // Outside the 32-bit range the exponent is never odd and never an integer.
    if (x < 0 && !std::isinf(x)) return Result::number(std::nan(""));
    // An exponent that is not odd cannot carry the base's minus sign into the result, so node's
    // zero or infinity keeps its size and loses its sign.
    if (x == -HUGE_VAL || (x == 0 && std::signbit(x))) return Result::number(std::fabs(node.real()));
    return std::nullopt;
}

// Finite powers are the C library's (correctly rounded, judged against python3 above); node's
// own pow can be a unit in the last place away.
std::optional<Result> library_pow(const oracle::Case& c, const Result& node)
{
    if (c.input.rfind("pow ", 0) != 0 || node.kind != Result::NUMBER) return std::nullopt;
    double x, y;
    if (std::sscanf(c.input.c_str() + 4, "%lf %lf", &x, &y) != 2) return std::nullopt;
    const double ours = std::pow(x, y);
    // Zeros, infinities and NaN get no allowance from this rule.
    if (!std::isfinite(ours) || !std::isfinite(node.real()) || ours == 0) return std::nullopt;
    // The gap to the next double is one unit in the last place, so up to two units are accepted.
    // Near 1 the gap is 2^-52 and the limit 2^-51. A larger difference is not excused.
    if (std::fabs(ours - node.real()) > 2 * (std::nextafter(std::fabs(ours), HUGE_VAL) - std::fabs(ours))) return std::nullopt;
    return Result::number(ours);
}

// max and min keep the first of equal values: the sign of a zero may differ from node's.
std::optional<Result> first_zero_kept(const oracle::Case& c, const Result& node)
{
    // The zero test accepts both signs. For max(-0, 0) node answers 0 and this rule expects -0.
    if (c.input.rfind("extreme", 0) != 0 || node.kind != Result::NUMBER || node.real() != 0) return std::nullopt;
    return Result::number(-node.real());
}

std::optional<Result> length_zero(const oracle::Case& c, const Result&)
{
    if (c.input != "length") return std::nullopt;
    return Result::number(0);
}

// The first text of a row is the key the test looks up in by_departure, so rename it in both
// places.
const std::vector<oracle::Departure> WHITELIST = {
    {"round: halves away from zero, 32-bit range", "\"the C library's rounding of x to a 32-bit integer\"", round_rule},
    {"pow: 32-bit integer test", "\"decided on y converted to a 32-bit integer by rounding toward zero\"", pow_int32_test},
    {"pow: the C library's result", "\"Otherwise the C library's `pow` (x, y)\"", library_pow},
    {"max/min: the first of equal zeros", "\"among zeros of both signs the first one met wins\"", first_zero_kept},
    {"every Math function has length 0", "\"each with `length` 0\"", length_zero},
};

}  // namespace

TEST(MathObject, SpecialValuesAgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    const double specials[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.0, -2.0, 3.0, -8.0, 1.0 / 3, 2.5, -2.5, 0.49999999999999994,
                               HUGE_VAL, -HUGE_VAL, std::nan(""), 3e9, -3e9, 2147483647.6, -2147483648.4, 1e300};
    std::vector<oracle::Case> cases;
    for (double x : specials) {
        const std::string jx = js_number(x);
        cases.push_back({"round", "Math.round(" + jx + ")", call1(math_object_round, x), "round " + jx});
        // Pairs run in both orders, which max and min need: (0, -0) and (-0, 0) give zeros of
        // different sign.
        for (double y : specials) {
            const std::string jy = js_number(y);
            cases.push_back({"pow", "Math.pow(" + jx + "," + jy + ")",
                             oracle::call_native(math_object_pow, oracle::undefined(), {oracle::real(x), oracle::real(y)}),
                             "pow " + jx + " " + jy});
            cases.push_back({"max", "Math.max(" + jx + "," + jy + ")",
                             oracle::call_native(math_object_max, oracle::undefined(), {oracle::real(x), oracle::real(y)}),
                             "extreme"});
            cases.push_back({"min", "Math.min(" + jx + "," + jy + ")",
                             oracle::call_native(math_object_min, oracle::undefined(), {oracle::real(x), oracle::real(y)}),
                             "extreme"});
        }
    }
    cases.push_back({"max()", "Math.max()", oracle::call_native(math_object_max, oracle::undefined(), {}), ""});
    cases.push_back({"min()", "Math.min()", oracle::call_native(math_object_min, oracle::undefined(), {}), ""});
    // NaN stands between numbers because every ordered comparison with it is false, so a plain
    // maximum loop could lose it and answer 3.
    cases.push_back({"max NaN", "Math.max(1, NaN, 3)",
                     oracle::call_native(math_object_max, oracle::undefined(),
                                         {oracle::real(1), oracle::real(std::nan("")), oracle::real(3)}),
                     ""});
    cases.push_back({"sqrt()", "Math.sqrt()", oracle::call_native(math_object_sqrt, oracle::undefined(), {}), ""});
    cases.push_back({"floor text", "Math.floor('2.5')", oracle::call_native(math_object_floor, oracle::undefined(), {oracle::text("2.5")}), ""});
    // The members: read-only, and every function has length 0.
    ScriptValue math = world.get(world.global(), "Math");
    ASSERT_EQ(value_kind(&math), VALUE_OBJECT);
    for (const char* name : {"abs", "atan2", "max", "pow"}) {
        ScriptValue f = world.get(math.object, name);
        ASSERT_EQ(value_kind(&f), VALUE_OBJECT) << name;
        ScriptValue length = world.get(f.object, "length");
        cases.push_back({std::string(name) + ".length", std::string("Math.") + name + ".length", oracle::from_value(length), "length"});
        value_clear(&length);
        value_clear(&f);
    }
    // This points at the object's own slot and is not a copy to clear, so it is read before math
    // is released.
    const ScriptValue* pi = world.own(math.object, "PI");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->flags, 0u);  // not writable, enumerable or configurable
    value_clear(&math);
    oracle::Summary s = oracle::compare("", cases, WHITELIST);
    EXPECT_EQ(s.failed, 0);
    // These counts show that the cases really reached the two rules, for example with round(-2.5)
    // and pow(-2, 3e9).
    EXPECT_GT(s.by_departure["round: halves away from zero, 32-bit range"], 0);
    EXPECT_GT(s.by_departure["pow: 32-bit integer test"], 0);
}

// Expected values are written out here, so these checks need neither python nor node.
TEST(MathObject, EdgeList)
{
    StdlibWorld world;
    auto pow = [](double x, double y) {
        return oracle::call_native(math_object_pow, oracle::undefined(), {oracle::real(x), oracle::real(y)}).real();
    };
    EXPECT_EQ(call1(math_object_floor, -0.5).real(), -1.0);
    EXPECT_TRUE(std::signbit(call1(math_object_ceil, -0.5).real()));
    EXPECT_FALSE(std::signbit(call1(math_object_abs, -0.0).real()));
    EXPECT_TRUE(std::isnan(call1(math_object_sqrt, -1).real()));
    EXPECT_EQ(pow(std::nan(""), 0), 1.0);
    // The C library's pow gives 1 here, so the script function must handle this case itself.
    EXPECT_TRUE(std::isnan(pow(1, HUGE_VAL)));
    EXPECT_TRUE(std::isnan(pow(-8, 1.0 / 3)));
    EXPECT_EQ(pow(-HUGE_VAL, 3), -HUGE_VAL);
    EXPECT_EQ(pow(-0.0, -1), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(pow(-2, 3e9)));
    EXPECT_EQ(call1(math_object_round, 2.5).real(), 3.0);
    EXPECT_EQ(call1(math_object_round, -2.5).real(), -3.0);
    EXPECT_EQ(call1(math_object_round, std::nan("")).real(), -2147483648.0);
    EXPECT_EQ(call1(math_object_round, 3e9).real(), -2147483648.0);
    // Checked by sign bit because -0.0 == 0.0 would hide a negative zero.
    EXPECT_FALSE(std::signbit(call1(math_object_round, -0.3).real()));
    const Result max_zeros =
        oracle::call_native(math_object_max, oracle::undefined(), {oracle::real(-0.0), oracle::real(0.0)});
    EXPECT_TRUE(std::signbit(max_zeros.real()));
    // A failed conversion is a TypeError.
    ScriptValue plain;
    value_set_released(&plain);
    value_set_object(&plain, world.object());
    ScriptObject* o = plain.object;
    object_set_real(o, "valueOf", 1, 0);  // not callable: no primitive value
    object_set_real(o, "toString", 1, 0);
    EXPECT_EQ(oracle::call_native(math_object_abs, oracle::undefined(), {plain}).text, "TypeError");
}

TEST(MathObject, RandomRepeatsTheGameGeneratorAfterASeed)
{
    StdlibWorld world;
    random_seed(1234);
    std::vector<double> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(random_real(1.0));
    random_seed(1234);
    for (int i = 0; i < 50; ++i) {
        const double r = oracle::call_native(math_object_random, oracle::undefined(), {}).real();
        // Exact equality requires each script call to draw once from the same generator, with the
        // same scaling; an extra draw would shift every later value.
        EXPECT_EQ(r, expected[i]);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
}
