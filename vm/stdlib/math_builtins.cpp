// vm/stdlib/math_builtins.cpp: the game API's numeric built-ins in their two precision classes, with the snaps of exact angles.
#include "vm/stdlib/math_builtins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "vm/vm_ops.h"

// These are passed to runtime_error as they are; the built-in then returns without setting a
// result.
const char* const MATH_MSG_SQRT = "square root of a negative number or NaN";
const char* const MATH_MSG_ASIN = "arc sine of a number outside [-1, 1]";
const char* const MATH_MSG_ACOS = "arc cosine of a number outside [-1, 1]";

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float HALF_TURN_F = 180.0f;
constexpr double PI_D = 3.14159265358979323846;
constexpr double HALF_TURN_D = 180.0;
constexpr float FULL_TURN_F = 360.0f;
constexpr float TURN_AND_HALF_F = 540.0f;
/// From this magnitude up every double is an integer: rounding leaves it as it is.
constexpr double INTEGRAL_FROM = 4503599627370496.0;  // 2^52

void set_real(ScriptValue* result, double d) { value_set_real(result, d); }

// Single-precision steps: each library call in double on the widened value, narrowed after.
float to_single(double d) { return static_cast<float>(d); }

// Turns the tiny remainder of an inexact angle into a clean 0: the sine of PI_F, for instance, is
// about -8.7e-8 and not 0. It also turns -0 into 0; NaN fails the comparison and passes through.
float snap_trig(float r) { return std::fabs(r) < MATH_TRIG_SNAP ? 0.0f : r; }
double snap_double(double r) { return std::fabs(r) < MATH_DOUBLE_SNAP ? 0.0 : r; }

// Multiplies before dividing, all in single precision. Changing the order or the type can change
// the last bits of the results.
float degrees_in(float x) { return x * PI_F / HALF_TURN_F; }
float degrees_out(float r) { return r * HALF_TURN_F / PI_F; }

using LibraryFunction = double (*)(double);

// Steps 1 to 7 of the single-class trigonometry for one argument.
void trig1(ScriptValue* result, const ScriptValue* args, LibraryFunction f, bool degrees_in_arg, bool degrees_out_res,
           const char* range_message)
{
    // The argument is narrowed first, so the range test below sees the single value: 1.00000001
    // becomes 1.0f and is accepted by the arc functions.
    float x = arg_float(args, 0);
    if (degrees_in_arg) x = degrees_in(x);
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // reported too. Functions without a limit pass a null message and skip the check.
    if (range_message && !(x >= -1.0f && x <= 1.0f)) {
        runtime_error(range_message, false);
        return;
    }
    float r = to_single(f(double(x)));
    if (degrees_out_res) r = degrees_out(r);
    // The snap comes after the conversion to degrees, so its threshold applies to the number the
    // script receives, in whichever unit that is.
    set_real(result, double(snap_trig(r)));
}

// The two-argument counterpart of trig1: y comes first, as in std::atan2, and the quadrant follows
// from both signs. No range check is needed.
void trig_atan2(ScriptValue* result, const ScriptValue* args, bool degrees)
{
    const float y = arg_float(args, 0);
    const float x = arg_float(args, 1);
    float r = to_single(std::atan2(double(y), double(x)));
    if (degrees) r = degrees_out(r);
    set_real(result, double(snap_trig(r)));
}

// std::sin and its kin are overloaded; these wrappers give trig1 one plain double-to-double
// function each to point to.
double lib_sin(double x) { return std::sin(x); }
double lib_cos(double x) { return std::cos(x); }
double lib_tan(double x) { return std::tan(x); }
double lib_asin(double x) { return std::asin(x); }
double lib_acos(double x) { return std::acos(x); }
double lib_atan(double x) { return std::atan(x); }

// The copy-the-winner walk of min and max: `better` says whether a candidate replaces the best.
template <typename Better>
void pick_value(ScriptValue* result, int32_t count, const ScriptValue* const* values, Better better)
{
    if (count <= 0) {
        set_real(result, 0.0);
        return;
    }
    // The winner is copied as a whole value, so it keeps its kind: the maximum of int32 7 and real
    // 2.5 is int32 7, not a real.
    value_copy(result, values[0]);
    double best = arg_double(values[0], 0);
    for (int32_t i = 1; i < count; ++i) {
        const double d = arg_double(values[i], 0);
        // The comparison is strict, so the first of equal values stays. A NaN never replaces the
        // best and is never replaced: it wins only in first place.
        if (better(d, best)) {
            value_copy(result, values[i]);
            best = d;
        }
    }
}

// The same walk as pick_value, but over adjacent argument slots instead of an array of pointers; a
// change of rule in one belongs in the other.
template <typename Better>
void pick_argument(ScriptValue* result, int32_t argc, const ScriptValue* args, Better better)
{
    if (argc <= 0) {
        set_real(result, 0.0);
        return;
    }
    value_copy(result, &args[0]);
    // The numeric reading is used for comparing only. The result is the copied value, and it
    // changes together with `best`.
    double best = arg_double(args, 0);
    for (int32_t i = 1; i < argc; ++i) {
        const double d = arg_double(args, i);
        if (better(d, best)) {
            value_copy(result, &args[i]);
            best = d;
        }
    }
}

bool greater(double d, double best) { return d > best; }
bool smaller(double d, double best) { return d < best; }

// The polar steps: a component from the cosine or sine of a direction in degrees, snapped
// back to an integer when it lies just beyond one.
float polar_component(float length, float direction, bool y)
{
    const float angle = degrees_in(direction);
    const float c = to_single(y ? std::sin(double(angle)) : std::cos(double(angle)));
    // Screen coordinates grow downward, so the y component is negated: length 10 in direction 90
    // gives y = -10, which is upward.
    const float v = y ? -(length * c) : length * c;
    float whole = 0.0f;
    // std::modf cuts toward zero and keeps the sign: 5.00001 splits into 5 and about 0.00001, and
    // -5.00001 into -5 and about -0.00001, hence the fabs in the test.
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < MATH_POLAR_SNAP ? whole : v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rounding and elementary functions

void builtin_math_abs(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    set_real(result, math_abs_plain(arg_double(args, 0)));
}

void builtin_math_round(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x = arg_double(args, 0);
    // Nearest integer, halves away from zero, through a 64-bit integer; values that are
    // already integral (or not numbers) stay as they are.
    if (!(std::fabs(x) < INTEGRAL_FROM)) {
        set_real(result, x);
        return;
    }
    // 2.5 gives 3 and -2.5 gives -3. Going through the integer also removes a negative zero: -0.3
    // rounds to -0.0 and comes out as 0.
    set_real(result, double(real_to_int64_trunc(std::round(x))));
}

void builtin_math_floor(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Rounds toward negative infinity, so -2.5 gives -3; no integer type is involved and large
    // values survive.
    set_real(result, std::floor(arg_double(args, 0)));
}

void builtin_math_ceil(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Rounds toward positive infinity, so -2.5 gives -2.
    set_real(result, std::ceil(arg_double(args, 0)));
}

void builtin_math_sign(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    set_real(result, math_sign_plain(arg_double(args, 0)));
}

void builtin_math_fraction(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    double whole = 0.0;
    // The fraction keeps the argument's sign: -2.25 gives -0.25, not 0.75.
    set_real(result, std::modf(arg_double(args, 0), &whole));
}

void builtin_math_sqrt(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x = arg_double(args, 0);
    // True for negative numbers and for NaN; -0.0 compares equal to 0 and goes on to the root.
    if (!(x >= 0.0)) {
        runtime_error(MATH_MSG_SQRT, false);
        return;
    }
    set_real(result, std::sqrt(x));
}

void builtin_math_square(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x = arg_double(args, 0);
    set_real(result, x * x);
}

void builtin_math_exp(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    set_real(result, std::exp(arg_double(args, 0)));
}

void builtin_math_log(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // No domain check, unlike the square root: by the usual library rules 0 gives -Infinity and a
    // negative number NaN.
    set_real(result, std::log(arg_double(args, 0)));
}

void builtin_math_log2(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // A quotient of two natural logarithms, so for 8 it computes log(8) / log(2), about 3. The
    // last bits may differ from those of std::log2.
    set_real(result, std::log(arg_double(args, 0)) / std::log(2.0));
}

void builtin_math_log10(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    set_real(result, std::log10(arg_double(args, 0)));
}

void builtin_math_pow(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double base = arg_double(args, 0);
    const double exponent = arg_double(args, 1);
    // Special cases are those of std::pow; an exponent of 0 gives 1 for any base.
    set_real(result, std::pow(base, exponent));
}

void builtin_math_log_base(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double base = arg_double(args, 0);
    const double x = arg_double(args, 1);
    // The base is argument 0 and the number argument 1: (3, 81) gives log(81) / log(3), about 4.
    set_real(result, std::log(x) / std::log(base));
}

void builtin_math_degrees_to_radians(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t,
                                     const ScriptValue* args)
{
    set_real(result, math_angle_scale(arg_double(args, 0)));
}

void builtin_math_radians_to_degrees(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t,
                                     const ScriptValue* args)
{
    // The inverse of math_angle_scale, in double precision, whereas the degree forms of the
    // trigonometry convert in single precision.
    set_real(result, arg_double(args, 0) * HALF_TURN_D / PI_D);
}

// ---------------------------------------------------------------------------------------------
// Trigonometry

void builtin_math_sin(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    // In the calls below the two flags say whether the argument is in degrees and whether the
    // result is; the last argument is the range message, null for functions defined everywhere.
    trig1(r, a, lib_sin, false, false, nullptr);
}
void builtin_math_cos(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_cos, false, false, nullptr);
}
void builtin_math_tan(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_tan, false, false, nullptr);
}
void builtin_math_asin(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_asin, false, false, MATH_MSG_ASIN);
}
void builtin_math_acos(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_acos, false, false, MATH_MSG_ACOS);
}
void builtin_math_atan(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_atan, false, false, nullptr);
}
void builtin_math_atan2(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig_atan2(r, a, false);
}
void builtin_math_sin_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_sin, true, false, nullptr);
}
void builtin_math_cos_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_cos, true, false, nullptr);
}
void builtin_math_tan_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_tan, true, false, nullptr);
}
void builtin_math_asin_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    // The arc functions take a plain ratio, so only the result is converted: a ratio of 1 gives
    // about 90.
    trig1(r, a, lib_asin, false, true, MATH_MSG_ASIN);
}
void builtin_math_acos_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_acos, false, true, MATH_MSG_ACOS);
}
void builtin_math_atan_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig1(r, a, lib_atan, false, true, nullptr);
}
void builtin_math_atan2_degrees(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* a)
{
    trig_atan2(r, a, true);
}

// ---------------------------------------------------------------------------------------------
// Several values

void builtin_math_min(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // The result is a copy of the smallest argument; with no arguments it is the real 0.
    pick_argument(result, argc, args, smaller);
}

void builtin_math_max(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    pick_argument(result, argc, args, greater);
}

void builtin_math_min3(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                       const ScriptValue* args)
{
    // Despite the name there is no limit of three: the count is passed on, and builtin_math_min
    // handles however many arguments came.
    builtin_math_min(result, self, other, argc, args);
}

void builtin_math_max3(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                       const ScriptValue* args)
{
    builtin_math_max(result, self, other, argc, args);
}

void builtin_math_mean(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // Answers 0 for an empty list, which also keeps the division below from having a zero divisor.
    if (argc <= 0) {
        set_real(result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i) sum += arg_double(args, i);
    // The sum is kept in double: 1, 2 and 6 add up to 9 and give 3.
    set_real(result, sum / double(argc));
}

void builtin_math_median(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (argc <= 0) {
        set_real(result, 0.0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) values[size_t(i)] = arg_double(args, i);
    // A strict weak order (a sort given a comparator that is not one may read outside the
    // array): numbers by value, the two zeros equal, every NaN after every number. The sort is
    // stable, so which of equal elements lands in the middle follows the argument order.
    std::stable_sort(values.begin(), values.end(), [](double a, double b) {
        // NaN is never less than anything, and the next line puts every number before it; two NaNs
        // therefore count as equal.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a - b < 0.0;
    });
    // With an even count this is the upper of the two middle elements, not their average: for 1,
    // 2, 3, 4 the index is 2 and the result 3.
    set_real(result, values[size_t(argc / 2)]);
}

// Raises the value to the lower limit, then cuts it to the upper one. The upper limit is applied
// last and wins when the limits are crossed: (5, 10, 3) goes to 10 and then to 3.
void builtin_math_clamp(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double v = arg_double(args, 0);
    const double lo = arg_double(args, 1);
    const double hi = arg_double(args, 2);
    // Both comparisons are false for a NaN value, so it passes through unchanged.
    const double r = lo > v ? lo : v;
    set_real(result, hi < r ? hi : r);
}

void builtin_math_lerp(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double a = arg_double(args, 0);
    const double b = arg_double(args, 1);
    const double t = arg_double(args, 2);
    // t is not limited to 0..1, so values outside it extrapolate: from 10 to 20 with t = 1.5 the
    // result is 25.
    set_real(result, a + (b - a) * t);
}

// ---------------------------------------------------------------------------------------------
// Geometry

void builtin_math_distance_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The arguments are x1, y1, x2, y2. The differences and the sum of squares are single
    // precision; only the root is taken in double and then narrowed.
    const float dx = arg_float(args, 2) - arg_float(args, 0);
    const float dy = arg_float(args, 3) - arg_float(args, 1);
    const float sum = dx * dx + dy * dy;
    set_real(result, double(to_single(std::sqrt(double(sum)))));
}

void builtin_math_direction_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1);
    const float x2 = arg_float(args, 2), y2 = arg_float(args, 3);
    set_real(result, double(math_direction_2d(x1, y1, x2, y2)));
}

void builtin_math_polar_x(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float length = arg_float(args, 0);
    // Takes length and direction, the latter in degrees, and shares the snapping of
    // polar_component with the plain form.
    set_real(result, double(math_polar_x_plain(length, arg_float(args, 1))));
}

void builtin_math_polar_y(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float length = arg_float(args, 0);
    set_real(result, double(math_polar_y_plain(length, arg_float(args, 1))));
}

void builtin_math_distance_3d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Slots 0 to 2 are the first point and 3 to 5 the second: from (0, 0, 0) to (2, 3, 6) the sum
    // is 49 and the distance 7.
    const float dx = arg_float(args, 3) - arg_float(args, 0);
    const float dy = arg_float(args, 4) - arg_float(args, 1);
    const float dz = arg_float(args, 5) - arg_float(args, 2);
    const float sum = dx * dx + dy * dy + dz * dz;
    set_real(result, double(to_single(std::sqrt(double(sum)))));
}

void builtin_math_dot_2d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x1 = arg_double(args, 0), y1 = arg_double(args, 1);
    const double x2 = arg_double(args, 2), y2 = arg_double(args, 3);
    // Computed in double, in contrast to the normalised form below, which works in single
    // precision throughout.
    set_real(result, x1 * x2 + y1 * y2);
}

void builtin_math_dot_2d_norm(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1);
    const float x2 = arg_float(args, 2), y2 = arg_float(args, 3);
    const float dot = x1 * x2 + y1 * y2;
    const float length1 = to_single(std::sqrt(double(x1 * x1 + y1 * y1)));
    const float length2 = to_single(std::sqrt(double(x2 * x2 + y2 * y2)));
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) and (4,
    // 3) give 24 / (5 * 5) = 0.96.
    set_real(result, double(dot / (length2 * length1)));
}

void builtin_math_dot_3d(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x1 = arg_double(args, 0), y1 = arg_double(args, 1), z1 = arg_double(args, 2);
    const double x2 = arg_double(args, 3), y2 = arg_double(args, 4), z2 = arg_double(args, 5);
    set_real(result, x1 * x2 + y1 * y2 + z1 * z2);
}

void builtin_math_dot_3d_norm(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float x1 = arg_float(args, 0), y1 = arg_float(args, 1), z1 = arg_float(args, 2);
    const float x2 = arg_float(args, 3), y2 = arg_float(args, 4), z2 = arg_float(args, 5);
    const float dot = x1 * x2 + y1 * y2 + z1 * z2;
    const float length1 = to_single(std::sqrt(double(x1 * x1 + y1 * y1 + z1 * z1)));
    const float length2 = to_single(std::sqrt(double(x2 * x2 + y2 * y2 + z2 * z2)));
    // The same formula with a third component: (1, 2, 2) and (2, 2, 1) give 8 / (3 * 3), about
    // 0.89.
    set_real(result, double(dot / (length2 * length1)));
}

// The signed shortest turn from angle b to angle a, in degrees, from -180 up to but not including
// 180.
void builtin_math_angle_delta(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const float a = arg_float(args, 0);
    const float b = arg_float(args, 1);
    const float d = a - b;
    // std::fmod keeps the sign, so this lies between -360 and 360. Adding 540, a full turn plus a
    // half, makes it positive before the second fmod, and the half turn is taken off at the end.
    // For a = 10 and b = 350: -340, then 200, then 20.
    float r = to_single(std::fmod(double(d), double(FULL_TURN_F)));
    r = to_single(std::fmod(double(r + TURN_AND_HALF_F), double(FULL_TURN_F)));
    set_real(result, double(r - HALF_TURN_F));
}

// ---------------------------------------------------------------------------------------------
// Comparison epsilon

void builtin_math_set_epsilon(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    double e = arg_double(args, 0);
    // Values outside [0, 1) and NaN are ignored, and the epsilon in force stays.
    if (!(e >= 0.0 && e < 1.0)) return;
    // Zero is accepted but replaced by the smallest epsilon, so the stored value is never 0 by
    // this path.
    if (e == 0.0) e = MATH_MIN_EPSILON;
    g_compare_epsilon = e;
}

void builtin_math_get_epsilon(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    set_real(result, g_compare_epsilon);
}

// ---------------------------------------------------------------------------------------------
// Plain-argument forms

double math_abs_plain(double x) { return std::fabs(x); }

double math_sign_plain(double x)
{
    // NaN is grouped with the negative numbers and gives -1; without the explicit test it would
    // fall through to 1.
    if (x < 0.0 || std::isnan(x)) return -1.0;
    return x == 0.0 ? 0.0 : 1.0;
}

// Double-precision counterparts of the snapped sine and cosine: they take radians and use
// MATH_DOUBLE_SNAP as the threshold.
double math_sin_snapped(double x) { return snap_double(std::sin(x)); }
double math_cos_snapped(double x) { return snap_double(std::cos(x)); }

// Degrees to radians, multiplying before dividing.
double math_angle_scale(double x) { return x * PI_D / HALF_TURN_D; }

// The direction from point 1 to point 2 in degrees, counter-clockwise as seen on a screen whose y
// axis points down: 0 is right, 90 up, 180 left, 270 down.
float math_direction_2d(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical lines are answered with exact constants, free of rounding from the arc tangent; two
    // equal points give 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float a = degrees_out(to_single(std::atan2(double(dy), double(dx))));
    // atan2 measures the other way round here because y grows downward, so the angle is mirrored:
    // a step of (1, -1) has a = -45 and gives 45, while (1, 1) has a = 45 and gives 315.
    return a <= 0.0f ? -a : FULL_TURN_F - a;
}

float math_polar_x_plain(float length, float direction) { return polar_component(length, direction, false); }
float math_polar_y_plain(float length, float direction) { return polar_component(length, direction, true); }

// Max and min over value pointers, exported for native libraries.
void math_max_values(ScriptValue* result, int32_t count, const ScriptValue* const* values)
{
    // Takes pointers to separate values, which need not be adjacent in memory; a count of 0 or
    // less gives the real 0.
    pick_value(result, count, values, greater);
}

void math_min_values(ScriptValue* result, int32_t count, const ScriptValue* const* values)
{
    pick_value(result, count, values, smaller);
}
