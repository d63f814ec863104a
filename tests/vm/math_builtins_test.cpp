// tests/vm/math_builtins_test.cpp: the numeric built-ins: their edge cases, and 10,000 random inputs each compared with python3's math (double class) or a python3 model of the single-precision steps.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/game_options.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "vm/stdlib/math_builtins.h"
#include "vm/vm_ops.h"

namespace {

using script_values::real;

// Runs a python3 script of the source tree over `input`, written to a file it is given.
bool python_over(const std::string& script, const std::string& input, std::string& output)
{
    // A failed write short-circuits the &&, so python3 is never started on a missing input and the
    // caller just sees false. The path of the written file is the script's only argument.
    const std::string path = make_temp_dir("math_reference") + "/input.txt";
    return write_file_bytes(path, input.data(), input.size()) && python_run(source_path(script), {path}, output);
}

// access returns 0 when the file may be executed. The tests that need python3 ask this first and
// skip themselves instead of failing on a machine without it.
bool python_available() { return access(python_path(), X_OK) == 0; }

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// What one call gave: its result (prepared as real 0, as the interpreter prepares it) and
// whether it reported a domain error.
struct Outcome {
    ScriptValue result;
    bool domain_error = false;
};

// Calls a built-in with errors trapped and no dialogs; the caller clears the result.
Outcome call(Builtin f, std::vector<ScriptValue> args)
{
    // These globals have to be set before the call: g_error_shown starts at 0 so that a nonzero
    // value afterwards can only come from this one built-in.
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_shown = 0;
    Outcome o;
    o.result = real(0);
    // Both object pointers are null, so this helper suits only built-ins that do not dereference
    // them.
    f(&o.result, nullptr, nullptr, int32_t(args.size()), args.data());
    // The flag is read before the lines below reset it. They put the error state back to 0 so that
    // one case cannot leak into the next.
    o.domain_error = g_error_shown != 0;
    g_error_shown = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    // This clears the call's own argument list after the built-in has run. The min and max test
    // reads a returned text later than this, so a result taken from an argument has to outlive the
    // clearing of that argument.
    for (ScriptValue& a : args) value_clear(&a);
    return o;
}

// For built-ins that take and return only reals. It drops the domain error flag, so a refused call
// looks like a result of 0; tests that care about the difference use call directly.
double call_real(Builtin f, std::vector<double> args)
{
    std::vector<ScriptValue> values;
    for (double d : args) values.push_back(real(d));
    Outcome o = call(f, values);
    EXPECT_EQ(value_kind(&o.result), uint32_t(VALUE_REAL));
    // The number is copied out before value_clear touches the result. The kind check above is an
    // EXPECT, so a wrong kind is reported and the function still carries on to here.
    const double r = o.result.real;
    value_clear(&o.result);
    return r;
}

// Comparing bit patterns separates values that == cannot: +0 is all zero bits while -0 has the top
// bit set. memcpy is the well-defined way to read a double's bytes as an integer.
uint64_t bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The inverse of bits, so from_bits(bits(d)) gives back the same pattern, NaN payload and sign of
// zero included.
double from_bits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// The edge list, one row each (results compared exactly; -0 and +0 told apart).
TEST(MathBuiltins, EdgeCases)
{
    // Rounded to float, pi becomes about 3.14159274, slightly too large, so its sine is about
    // -8.7e-8 and not 0. The first row therefore needs a snap far wider than the 1e-12 used by the
    // double-precision forms tested further down.
    const float pi_f = 3.14159265358979323846f;
    struct Row {
        const char* what;
        Builtin f;
        // A vector, because the rows pass anything from no arguments to four.
        std::vector<double> args;
        // Matched bit for bit, so the sign of a zero counts: a row written as 0 demands +0 and one
        // written as -0.0 demands -0. For example, round(-0.4) must give +0, while the direction
        // to (10, 0) must give -0.
        double expected;
    } rows[] = {
        {"sin(pi) snaps to 0", builtin_math_sin, {double(pi_f)}, 0.0},
        {"cos of 90 degrees snaps to 0", builtin_math_cos_degrees, {90}, 0.0},
        {"sin of 360 degrees snaps to 0", builtin_math_sin_degrees, {360}, 0.0},
        {"asin(1) is pi/2 in single precision", builtin_math_asin, {1}, double(float(M_PI / 2))},
        {"sign of NaN", builtin_math_sign, {NaN}, -1},
        {"sign of -0", builtin_math_sign, {-0.0}, 0},
        {"max of no arguments", builtin_math_max, {}, 0},
        {"max of (5, NaN)", builtin_math_max, {5, NaN}, 5},
        {"median of (4, 1, 3, 2)", builtin_math_median, {4, 1, 3, 2}, 3},
        {"median of (7)", builtin_math_median, {7}, 7},
        {"median of nothing", builtin_math_median, {}, 0},
        {"mean of nothing", builtin_math_mean, {}, 0},
        {"clamp(5, 10, 0): low above high gives high", builtin_math_clamp, {5, 10, 0}, 0},
        {"clamp ignores a NaN bound", builtin_math_clamp, {5, NaN, 3}, 3},
        {"direction to (10, 0) is -0", builtin_math_direction_2d, {0, 0, 10, 0}, -0.0},
        {"direction to (0, 10)", builtin_math_direction_2d, {0, 0, 0, 10}, 270},
        {"direction to (0, -10)", builtin_math_direction_2d, {0, 0, 0, -10}, 90},
        {"direction to (-10, 0)", builtin_math_direction_2d, {0, 0, -10, 0}, 180},
        {"direction to the point itself", builtin_math_direction_2d, {3, 4, 3, 4}, 0},
        {"polar x of (10, 90)", builtin_math_polar_x, {10, 90}, -0.0},
        {"polar y of (10, 90)", builtin_math_polar_y, {10, 90}, -10},
        {"angle delta (10, 350)", builtin_math_angle_delta, {10, 350}, 20},
        {"angle delta (350, 10)", builtin_math_angle_delta, {350, 10}, -20},
        {"angle delta (180, 0)", builtin_math_angle_delta, {180, 0}, -180},
        {"angle delta (190, 0)", builtin_math_angle_delta, {190, 0}, -170},
        {"log2(8)", builtin_math_log2, {8}, 3},
        {"log base (10, 1000)", builtin_math_log_base, {10, 1000}, 2.9999999999999996},
        {"round(2.5) away from zero", builtin_math_round, {2.5}, 3},
        {"round(-2.5) away from zero", builtin_math_round, {-2.5}, -3},
        {"round(-0.4) through an integer", builtin_math_round, {-0.4}, 0.0},
        {"round(0.49999999999999994)", builtin_math_round, {0.49999999999999994}, 0},
        {"round keeps 2^60", builtin_math_round, {1152921504606846976.0}, 1152921504606846976.0},
        {"round keeps -infinity", builtin_math_round, {-INF}, -INF},
        {"fraction of -2.25", builtin_math_fraction, {-2.25}, -0.25},
        {"lerp", builtin_math_lerp, {2, 4, 0.25}, 2.5},
    };
    // Some rows traced: the median of (4, 1, 3, 2) sorts to 1, 2, 3, 4 and takes index 4 / 2 = 2,
    // the upper middle value 3. clamp(5, 10, 0) is raised to 10 and then cut to 0, so the high
    // bound has the last word. The angle delta of (190, 0) is 190 - 360 = -170.
    for (const Row& r : rows) {
        const double got = call_real(r.f, r.args);
        EXPECT_EQ(bits(got), bits(r.expected)) << r.what << ": got " << got << ", expected " << r.expected;
    }
    // Expected NaNs are tested with isnan and kept out of the table, which would also compare
    // their payloads. Comparisons with NaN are false, so a first argument of NaN is never
    // replaced, whereas in max of (5, NaN) the 5 stays.
    EXPECT_TRUE(std::isnan(call_real(builtin_math_max, {NaN, 5}))) << "a NaN first argument stays";
    EXPECT_TRUE(std::isnan(call_real(builtin_math_clamp, {NaN, 0, 1})));
    EXPECT_TRUE(std::isnan(call_real(builtin_math_round, {NaN})));
    // NaN arguments sort after every number (and the sort stays inside the arguments).
    EXPECT_EQ(call_real(builtin_math_median, {NaN, 1, NaN, 0, 5}), 5);
    // Sorted, this is 0, 1, NaN, NaN, and index 4 / 2 = 2 holds a NaN. With the extra 5 of the
    // line above, the order is 0, 1, 5, NaN, NaN and the same index holds 5.
    EXPECT_TRUE(std::isnan(call_real(builtin_math_median, {NaN, 1, NaN, 0})));
}

TEST(MathBuiltins, DomainErrorsReportAndLeaveZero)
{
    struct Row {
        const char* what;
        Builtin f;
        double arg;
    } rows[] = {
        {"sqrt(-1)", builtin_math_sqrt, -1},          {"sqrt(NaN)", builtin_math_sqrt, NaN},
        {"asin(2)", builtin_math_asin, 2},            {"acos(-1.5)", builtin_math_acos, -1.5},
        {"asin(NaN)", builtin_math_asin, NaN},        {"asin in degrees (2)", builtin_math_asin_degrees, 2},
        {"acos in degrees (NaN)", builtin_math_acos_degrees, NaN},
    };
    // NaN counts as outside the domain, just like a number out of range. Each refused call must
    // raise the error and still hand back a real with the bits of +0.
    for (const Row& r : rows) {
        Outcome o = call(r.f, {real(r.arg)});
        EXPECT_TRUE(o.domain_error) << r.what;
        EXPECT_EQ(value_kind(&o.result), uint32_t(VALUE_REAL)) << r.what;
        EXPECT_EQ(bits(o.result.real), bits(0.0)) << r.what;
    }
    // The edge of the range is inside it.
    Outcome one = call(builtin_math_acos, {real(1)});
    // acos(1) is 0, the same value a refused call leaves behind, so only the error flag shows that
    // 1 was accepted.
    EXPECT_FALSE(one.domain_error);
    EXPECT_EQ(one.result.real, 0.0);
}

TEST(MathBuiltins, MinAndMaxReturnTheWinningArgumentItself)
{
    ScriptValue two;
    // The value is put in the released state first, so that value_set_string starts from a known
    // state.
    value_set_released(&two);
    value_set_string(&two, "2");
    std::vector<ScriptValue> args = {real(3), two, real(5)};
    Outcome o = call(builtin_math_min, args);
    // An ASSERT, because the next line follows the text pointer, which is meaningful only when the
    // result is a string.
    ASSERT_EQ(value_kind(&o.result), uint32_t(VALUE_STRING)) << "a numeric text that wins is returned as the text";
    EXPECT_STREQ(o.result.text->text, "2");
    value_clear(&o.result);

    // The first of equal extremes wins: a text 5 before the real 5.
    ScriptValue five;
    value_set_released(&five);
    value_set_string(&five, "5");
    Outcome m = call(builtin_math_max, {real(1), five, real(5)});
    // The text 5 beats 1, and the later real 5 is not greater, so it does not take over. A max
    // that replaced on equality would return a VALUE_REAL here.
    EXPECT_EQ(value_kind(&m.result), uint32_t(VALUE_STRING));
    value_clear(&m.result);

    // The plain form over pointed-to values, and the three-argument entries.
    ScriptValue a = real(-1), b = real(-7), c = real(4);
    // This form takes an array of pointers, so the values need not lie next to each other as the
    // arguments of a built-in do.
    const ScriptValue* values[] = {&a, &b, &c};
    ScriptValue r = real(0);
    math_min_values(&r, 3, values);
    EXPECT_EQ(r.real, -7);
    // r still holds -7 from the minimum, so this also shows that the earlier result is
    // overwritten.
    math_max_values(&r, 3, values);
    EXPECT_EQ(r.real, 4);
    EXPECT_EQ(call_real(builtin_math_max3, {1, 9, 3}), 9);
    EXPECT_EQ(call_real(builtin_math_min3, {1, 9, -3}), -3);
}

TEST(MathBuiltins, EpsilonIsSetOnlyWithinItsRange)
{
    // The epsilon is a global that outlives this test, so it is saved here and restored at the
    // end. Only EXPECT checks stand between, so a failed one does not skip the restore.
    const double start = g_compare_epsilon;
    // The rows depend on their order. The first stores 0.5, and the next four (-1, 2, 1 and NaN)
    // are refused and must leave that 0.5 in place. 0 is accepted but stored as MATH_MIN_EPSILON,
    // so 1 lies outside the range and 0 is raised to its lower end.
    struct Row {
        double set;
        double stored;
    } rows[] = {{0.5, 0.5}, {-1, 0.5}, {2, 0.5}, {1, 0.5}, {NaN, 0.5}, {0, MATH_MIN_EPSILON}, {0.001, 0.001}};
    for (const Row& r : rows) {
        Outcome o = call(builtin_math_set_epsilon, {real(r.set)});
        EXPECT_EQ(o.result.real, 0.0) << "set writes no result";
        EXPECT_EQ(g_compare_epsilon, r.stored) << "after setting " << r.set;
        EXPECT_EQ(call_real(builtin_math_get_epsilon, {}), r.stored);
    }
    g_compare_epsilon = start;
}

TEST(MathBuiltins, PlainForms)
{
    EXPECT_EQ(math_angle_scale(180), M_PI);
    EXPECT_EQ(math_abs_plain(-0.0), 0.0);
    // The == above treats -0 and +0 as equal, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(math_abs_plain(-0.0)));
    EXPECT_EQ(math_sign_plain(-3), -1);
    // Directions take y as growing downwards: from (0, 0), the point (1, -1) lies up and to the
    // right, hence 45. The polar y below follows the same rule, so 90 degrees at length 10 gives
    // -10.
    EXPECT_EQ(math_direction_2d(0, 0, 1, -1), 45.0f);
    EXPECT_EQ(math_polar_y_plain(10, 90), -10.0f);
}

// The double-precision snapped sine and cosine against python3's math: the residues of exact
// multiples of a right angle (near 1e-16) become 0, every other result is the plain one.
TEST(MathBuiltins, SnappedSineAndCosineAgreeWithPython)
{
    if (!python_available()) GTEST_SKIP() << "python3 is missing";
    // The small values straddle the limit: sin(1e-13) is below 1e-12 and snaps, while sin(-1e-12)
    // has a magnitude of exactly 1e-12 and is kept, because the comparison is strict.
    std::vector<double> xs = {0.0, -0.0, M_PI, -M_PI, M_PI / 2, 3 * M_PI / 2, 2 * M_PI, 100 * M_PI, 0.5, 1e-13,
                              -1e-12, 1e-11, 1e300, INF, NaN};
    std::mt19937_64 rng(171);
    std::uniform_real_distribution<double> wide(-1e4, 1e4);
    // Every third draw is k * pi / 2 with k from -1000 to 999. An even k makes the sine snap and
    // an odd k the cosine, so these 100 inputs give one zero each.
    for (int i = 0; i < 300; ++i) xs.push_back(i % 3 == 0 ? double(int(rng() % 2000) - 1000) * M_PI / 2 : wide(rng));
    std::ostringstream input;
    // Seventeen significant digits are enough for any double to survive the trip through text, so
    // python3 computes on exactly the same input.
    input.precision(17);
    for (double x : xs) input << x << "\n";
    // math.sin and math.cos raise ValueError for an infinity where the C library returns NaN, so
    // the script turns that into nan. repr prints text that reads back as the same double, which
    // allows an exact comparison later.
    const char* code = R"(import sys, math
def snapped(f, x):
    try:
        r = f(x)
    except ValueError:
        return float('nan')
    return 0.0 if abs(r) < 1e-12 else r
for line in open(sys.argv[1]):
    x = float(line)
    print(repr(snapped(math.sin, x)), repr(snapped(math.cos, x)))
)";
    const std::string dir = make_temp_dir("snapped");
    ASSERT_TRUE(write_file_bytes(dir + "/x.txt", input.str().data(), input.str().size()));
    std::string out;
    ASSERT_TRUE(python_run_code(code, {dir + "/x.txt"}, out)) << out;
    std::istringstream judged(out);
    int zeros = 0;
    for (double x : xs) {
        std::string sin_text, cos_text;
        // Stops the test when the output runs short, since the checks below would otherwise
        // compare against empty text.
        ASSERT_TRUE(judged >> sin_text >> cos_text);
        const double s = math_sin_snapped(x), c = math_cos_snapped(x);
        for (auto [mine, theirs] : {std::pair{s, sin_text}, std::pair{c, cos_text}}) {
            // NaN is unequal even to itself, so it needs its own check. The EXPECT_EQ in the other
            // branch compares values, so +0 and -0 pass as equal there.
            if (theirs == "nan")
                EXPECT_TRUE(std::isnan(mine)) << x;
            else
                EXPECT_EQ(mine, std::strtod(theirs.c_str(), nullptr)) << x;
        }
        zeros += (s == 0.0) + (c == 0.0);
    }
    EXPECT_GT(zeros, 100);  // the right angles did snap
    EXPECT_EQ(math_sin_snapped(M_PI), 0.0);
    // M_PI is slightly less than pi, so the plain sine gives about 1.2e-16. This shows that the 0
    // on the line above comes from the snap.
    EXPECT_NE(std::sin(M_PI), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Random inputs against python3

struct Family {
    const char* name;  ///< the name the python reference knows it by
    Builtin f;
    int argc;          ///< -1: a random count from 0 to 6
};

// One random source serves the rows in turn, so adding, removing or moving a row changes the
// inputs of every row after it.
const Family FAMILIES[] = {
    {"abs", builtin_math_abs, 1},
    {"round", builtin_math_round, 1},
    {"floor", builtin_math_floor, 1},
    {"ceil", builtin_math_ceil, 1},
    {"sign", builtin_math_sign, 1},
    {"fraction", builtin_math_fraction, 1},
    {"sqrt", builtin_math_sqrt, 1},
    {"square", builtin_math_square, 1},
    {"exp", builtin_math_exp, 1},
    {"log", builtin_math_log, 1},
    {"log2", builtin_math_log2, 1},
    {"log10", builtin_math_log10, 1},
    {"pow", builtin_math_pow, 2},
    {"log_base", builtin_math_log_base, 2},
    {"degrees_to_radians", builtin_math_degrees_to_radians, 1},
    {"radians_to_degrees", builtin_math_radians_to_degrees, 1},
    {"sin", builtin_math_sin, 1},
    {"cos", builtin_math_cos, 1},
    {"tan", builtin_math_tan, 1},
    {"asin", builtin_math_asin, 1},
    {"acos", builtin_math_acos, 1},
    {"atan", builtin_math_atan, 1},
    {"atan2", builtin_math_atan2, 2},
    {"sin_degrees", builtin_math_sin_degrees, 1},
    {"cos_degrees", builtin_math_cos_degrees, 1},
    {"tan_degrees", builtin_math_tan_degrees, 1},
    {"asin_degrees", builtin_math_asin_degrees, 1},
    {"acos_degrees", builtin_math_acos_degrees, 1},
    {"atan_degrees", builtin_math_atan_degrees, 1},
    {"atan2_degrees", builtin_math_atan2_degrees, 2},
    {"min", builtin_math_min, -1},
    {"max", builtin_math_max, -1},
    {"mean", builtin_math_mean, -1},
    {"median", builtin_math_median, -1},
    {"clamp", builtin_math_clamp, 3},
    {"lerp", builtin_math_lerp, 3},
    {"distance_2d", builtin_math_distance_2d, 4},
    {"direction_2d", builtin_math_direction_2d, 4},
    {"polar_x", builtin_math_polar_x, 2},
    {"polar_y", builtin_math_polar_y, 2},
    {"distance_3d", builtin_math_distance_3d, 6},
    {"dot_2d", builtin_math_dot_2d, 4},
    {"dot_2d_norm", builtin_math_dot_2d_norm, 4},
    {"dot_3d", builtin_math_dot_3d, 6},
    {"dot_3d_norm", builtin_math_dot_3d_norm, 6},
    {"angle_delta", builtin_math_angle_delta, 2},
};

// Inputs from every region: any bit pattern (NaNs and subnormals included), special values,
// small and large uniform reals, integers and halves, and exact angles.
class InputSource {
public:
    // The same seed replays the same engine sequence. The uniform distributions may still differ
    // between standard libraries, whose algorithms for them are not fixed.
    explicit InputSource(uint64_t seed) : m_rng(seed) {}
    double next()
    {
        // Several of these sit at the edge of a format: 4503599627370495.5 is the largest double
        // with a fractional half, 9007199254740993.0 is not representable and becomes
        // 9007199254740992, and 3.5e38 is too large for a float.
        static const double SPECIALS[] = {0.0, -0.0, INF, -INF, NaN, 1, -1, 0.5, -0.5, 2.5, -2.5, 2, 10, 90, 180,
                                          270, 360, -90, 1e-7, 4503599627370496.0, 4503599627370495.5,
                                          9007199254740993.0, 1e308, -1e308, 5e-324, 2.2250738585072014e-308,
                                          3.4028234663852886e38, 3.5e38, M_PI, M_PI / 2, -M_PI, 1.5707963267948966,
                                          std::numeric_limits<double>::max(), 0.49999999999999994};
        // One draw picks the region and a further draw picks the value, so each region has about
        // the same share whatever its size.
        switch (m_rng() % 7) {
        case 0: return from_bits(m_rng());
        case 1: return SPECIALS[m_rng() % (sizeof SPECIALS / sizeof SPECIALS[0])];
        case 2: return std::uniform_real_distribution<double>(-2, 2)(m_rng);
        case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(m_rng);
        // The remainder is made signed before the subtraction, which would otherwise wrap around
        // below zero. A remainder of 1 gives -999 / 2 = -499.5; the range is -500 to 500.
        case 4: return double(int64_t(m_rng() % 2001) - 1000) / 2;  // integers and halves
        // The mask keeps the sign and the 52 fraction bits and clears the exponent, which leaves
        // only subnormals and the two zeros.
        case 5: return from_bits(m_rng() & 0x800FFFFFFFFFFFFFull);  // subnormals and zeros
        // Remainders 0 to 15 become -8 to 7, so the angles run from -360 to 315 degrees.
        default: return double(int64_t(m_rng() % 16) - 8) * 45.0;   // multiples of 45 degrees
        }
    }
    // Draws from the same engine as next, so choosing an argument count also moves the sequence
    // on.
    uint64_t raw() { return m_rng(); }

private:
    std::mt19937_64 m_rng;
};

constexpr int CASES_PER_BUILTIN = 10000;

TEST(MathBuiltins, AgreeWithPythonOnRandomInputs)
{
    if (!python_available()) GTEST_SKIP() << "python3 is not available";
    const uint64_t seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    InputSource source(seed);
    // All cases are gathered into one text, so a single python3 process answers the whole run
    // instead of one being started per call.
    std::ostringstream input;
    // Keeps the arguments for the failure message and the result as bits, so that nothing is lost
    // before the comparison.
    struct Ours {
        const Family* family;
        std::vector<double> args;
        uint64_t result;
        bool domain_error;
    };
    std::vector<Ours> ours;
    for (const Family& family : FAMILIES) {
        for (int i = 0; i < CASES_PER_BUILTIN; ++i) {
            // The remainder by 7 gives 0 to 6 arguments. With 0 the input line is the name alone.
            const int argc = family.argc >= 0 ? family.argc : int(source.raw() % 7);
            std::vector<double> args;
            input << family.name;
            for (int k = 0; k < argc; ++k) {
                args.push_back(source.next());
                // Room for a space, 16 digits and the terminator, 18 bytes in all.
                char hex[20];
                // Hex bit patterns carry signed zeros, subnormals and NaN payloads exactly, which
                // decimal text would not. The padding keeps every argument at 16 digits.
                std::snprintf(hex, sizeof hex, " %016" PRIx64, bits(args.back()));
                input << hex;
            }
            input << '\n';
            std::vector<ScriptValue> values;
            for (double d : args) values.push_back(real(d));
            Outcome o = call(family.f, values);
            EXPECT_EQ(value_kind(&o.result), uint32_t(VALUE_REAL));
            // One entry is added for each input line, in the same order. That position is the only
            // link between a case and its answer, so neither side may skip a line.
            ours.push_back({&family, args, bits(o.result.real), o.domain_error});
            value_clear(&o.result);
        }
    }
    std::string output;
    ASSERT_TRUE(python_over("tests/vm/python/math_reference.py", input.str(), output));
    std::istringstream lines(output);
    std::string line;
    std::map<std::string, int> failures;
    // Declared outside the loop because its final value tells how many answers were judged.
    size_t i = 0;
    for (; i < ours.size() && std::getline(lines, line); ++i) {
        const Ours& o = ours[i];
        bool same;
        // E is the reference's mark for a domain error. Ours must then have reported one too and
        // left +0 behind; an error on one side only is a difference.
        if (line == "E") {
            same = o.domain_error && o.result == bits(0.0);
        } else {
            // Any other line is read as the hex bits of the expected double.
            const uint64_t expected = std::stoull(line, nullptr, 16);
            // Every NaN is one NaN: scripts cannot tell NaN payloads apart, and where python
            // raises in place of the C library's NaN the payload is not python's to give.
            same = !o.domain_error &&
                   (o.result == expected || (std::isnan(from_bits(o.result)) && std::isnan(from_bits(expected))));
        }
        // The count goes up only when the case differs, because && stops early otherwise. The
        // first three differences of each built-in are printed in full and the rest are only
        // counted, which keeps a broad failure readable.
        if (!same && ++failures[o.family->name] <= 3) {
            std::ostringstream args;
            // The decimal form is rounded to the stream's default six digits, so the exact bits
            // are printed beside it.
            for (double d : o.args) args << ' ' << d << " (0x" << std::hex << bits(d) << std::dec << ')';
            ADD_FAILURE() << o.family->name << args.str() << ": ours 0x" << std::hex << o.result
                          << (o.domain_error ? " with a domain error" : "") << ", python " << line;
        }
    }
    // Without this, a script that stopped early would pass on the few lines it did print.
    EXPECT_EQ(i, ours.size()) << "python answered fewer cases than were asked";
    // The totals include the differences beyond the three shown in detail.
    for (const auto& [name, count] : failures) ADD_FAILURE() << name << ": " << count << " differences";
}

}  // namespace
