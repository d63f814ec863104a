// vm/stdlib/math_object.cpp: the Math standard object.
#include "vm/stdlib/math_object.h"

#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/gc.h"
#include "runtime/random.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"

namespace {

// Builds the script-visible math object from two tables, one of constants and one of native
// functions, and binds it to the global object. Apart from random, a native first writes a default
// real into its result, then converts its arguments one by one and overwrites the default with the
// computed number. A failed conversion throws a TypeError and ends the native early, so the
// default is what remains. Single-argument natives share one driver, and max and min share
// another. Rounding and powers have their own functions because their special cases differ from
// the C library's.
const char* const MATH_CLASS_NAME = "Math";

// The NaN a missing argument gives (all payload bits but the sign).
double missing_argument_nan()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    // Copies the bit pattern itself; a numeric cast of bits would give a huge finite number
    // instead of a NaN.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// ToNumber of args[i] as a double; false after throwing the TypeError of a failed conversion.
bool number_argument(const ScriptValue* args, int32_t i, double* out)
{
    // On false, *out has not been written, so callers must return without reading it.
    ScriptValue n;
    value_set_released(&n);
    const int32_t code = value_to_number(&n, &args[i]);
    if (code == CONVERT_NONE) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return false;
    }
    // An exception raised inside the conversion is not treated specially: the number it left is used.
    *out = value_kind(&n) == VALUE_REAL ? n.real : std::nan("");
    value_clear(&n);
    return true;
}

using UnaryFunction = double (*)(double);

void unary(ScriptValue* result, int32_t argc, const ScriptValue* args, UnaryFunction f)
{
    // The default goes in first, so a missing argument and a failed conversion both leave this
    // NaN. Arguments after the first are ignored.
    value_set_real(result, missing_argument_nan());
    if (argc < 1) return;
    double x;
    if (!number_argument(args, 0, &x)) return;
    value_set_real(result, f(x));
}

// These wrappers give each overloaded std function one plain double signature that fits
// UnaryFunction.
double abs_of(double x) { return std::fabs(x); }
double acos_of(double x) { return std::acos(x); }
double asin_of(double x) { return std::asin(x); }
double atan_of(double x) { return std::atan(x); }
double ceil_of(double x) { return std::ceil(x); }
double cos_of(double x) { return std::cos(x); }
double exp_of(double x) { return std::exp(x); }
double floor_of(double x) { return std::floor(x); }
double log_of(double x) { return std::log(x); }
double sin_of(double x) { return std::sin(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double tan_of(double x) { return std::tan(x); }

// max (larger = true) and min over every argument; the first of two equal values is kept.
void extreme(ScriptValue* result, int32_t argc, const ScriptValue* args, bool larger)
{
    // Starting from the losing infinity lets any larger (or smaller) number replace it. With no
    // arguments it is the answer: -infinity for max, +infinity for min.
    double accumulator = larger ? -HUGE_VAL : HUGE_VAL;
    for (int32_t i = 0; i < argc; ++i) {
        double x;
        if (!number_argument(args, i, &x)) return;
        // NaN sticks once seen: max(3, NaN, 5) goes 3, NaN, NaN. The loop still runs on, so later
        // arguments are converted and can still throw.
        if (std::isnan(x) || std::isnan(accumulator)) accumulator = std::nan("");
        else if (larger ? x > accumulator : x < accumulator) accumulator = x;
    }
    value_set_real(result, accumulator);
}

// The exponent's integer test on its truncation to 32 bits.
bool exponent_is_int32(double y, bool* odd)
{
    *odd = false;
    // The range must be checked before the cast, which is undefined for values that do not fit.
    // The open bounds admit -2147483648.5, which truncates into range, and the negated form also
    // rejects NaN.
    if (!(y > -2147483649.0 && y < 2147483648.0)) return false;
    const int32_t n = static_cast<int32_t>(y);
    // 2.5 truncates to 2 and fails here; -3 passes, and its low bit marks it odd.
    if (static_cast<double>(n) != y) return false;
    *odd = (n & 1) != 0;
    return true;
}

struct MathConstant {
    const char* name;
    double value;
};
const MathConstant MATH_CONSTANTS[] = {
    {"E", 2.718281828459045},      {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
    {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

struct MathMember {
    const char* name;
    NativeFunction native;
};
const MathMember MATH_MEMBERS[] = {
    {"abs", math_object_abs},     {"acos", math_object_acos},   {"asin", math_object_asin},
    {"atan", math_object_atan},   {"atan2", math_object_atan2}, {"ceil", math_object_ceil},
    {"cos", math_object_cos},     {"exp", math_object_exp},     {"floor", math_object_floor},
    {"log", math_object_log},     {"max", math_object_max},     {"min", math_object_min},
    {"pow", math_object_pow},     {"random", math_object_random}, {"round", math_object_round},
    {"sin", math_object_sin},     {"sqrt", math_object_sqrt},   {"tan", math_object_tan},
};

}  // namespace

double math_round_int32(double x)
{
    // Halves away from zero; the range test is made on the rounded real, before any conversion.
    const double r = std::round(x);
    // Testing after rounding matters at the edge: 2147483647.5 rounds to 2147483648, which no
    // longer fits, while 2147483647.4 rounds to 2147483647 and passes.
    if (std::isnan(r) || r < -2147483648.0 || r > 2147483647.0) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(r));  // -0 becomes +0
}

double math_pow(double x, double y)
{
    // The C library returns 1 for pow(1, NaN); this early test makes it NaN.
    if (std::isnan(y)) return std::nan("");
    // Must precede the NaN test on the base, so that a NaN base to the power 0 gives 1.
    if (y == 0) return 1.0;
    if (std::isnan(x)) return std::nan("");
    bool odd = false;
    const bool integer = exponent_is_int32(y, &odd);
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        // The C library gives 1 for a base of 1 or -1 with an infinite exponent; here the result
        // is NaN.
        if (ax == 1) return std::nan("");
        if (ax > 1) return y > 0 ? HUGE_VAL : 0.0;
        return y > 0 ? 0.0 : HUGE_VAL;
    }
    // The exponent is finite and nonzero from here on. An odd one keeps the sign of a negative
    // base: -infinity to the 3 is -infinity, to the 2 +infinity, to the -3 -0.
    if (std::isinf(x)) {
        if (x > 0) return y > 0 ? HUGE_VAL : 0.0;
        if (y > 0) return odd ? -HUGE_VAL : HUGE_VAL;
        return odd ? -0.0 : 0.0;
    }
    if (x == 0) {
        // -0 compares equal to 0, so only the sign bit separates them: -0 to the -3 gives
        // -infinity, +0 to the -3 gives +infinity.
        if (!std::signbit(x)) return y > 0 ? 0.0 : HUGE_VAL;
        if (y > 0) return odd ? -0.0 : 0.0;
        return odd ? -HUGE_VAL : HUGE_VAL;
    }
    if (x < 0 && !integer) return std::nan("");
    // Only finite, nonzero operands arrive here, and a negative base only with an exponent that
    // passed the integer test.
    return std::pow(x, y);
}

void math_object_setup()
{
    ScriptObject* math = plain_object_new();
    // Keeps the new object reachable for the collector while the properties and function objects
    // below are created. It must be paired with the pop at the end.
    gc_root_push(math);
    math->class_name = MATH_CLASS_NAME;
    for (const MathConstant& c : MATH_CONSTANTS) object_set_real(math, c.name, c.value, 0);
    for (const MathMember& m : MATH_MEMBERS)
        object_set_object(math, m.name, native_function_object_new(m.native, 0, false), 0);
    // Binding comes before the pop, so the global object already refers to the new object when the
    // temporary root goes away.
    if (g_global_object) object_set_object(g_global_object, MATH_CLASS_NAME, math, 0);
    gc_root_pop();
}

// The one-line natives differ only in the function they pass on. Out-of-domain input, such as
// sqrt(-1), yields NaN and raises no script error.
void math_object_abs(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, abs_of); }
void math_object_acos(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, acos_of); }
void math_object_asin(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, asin_of); }
void math_object_atan(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, atan_of); }
void math_object_ceil(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, ceil_of); }
void math_object_cos(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, cos_of); }
void math_object_exp(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, exp_of); }
void math_object_floor(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, floor_of); }
void math_object_log(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, log_of); }
void math_object_sin(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, sin_of); }
void math_object_sqrt(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, sqrt_of); }
void math_object_tan(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a) { unary(r, n, a, tan_of); }
void math_object_round(ScriptValue* r, ScriptObject*, ScriptObject*, int32_t n, const ScriptValue* a)
{
    // A missing argument gives NaN, since the rounding function is never called, whereas an
    // argument that converts to NaN gives -2147483648.
    unary(r, n, a, math_round_int32);
}

void math_object_atan2(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, missing_argument_nan());
    // With a single argument the result is NaN and that argument is not even converted.
    if (argc < 2) return;
    double y, x;
    // The || stops at the first failure, so x is not converted once y has thrown.
    if (!number_argument(args, 0, &y) || !number_argument(args, 1, &x)) return;
    value_set_real(result, std::atan2(y, x));
}

void math_object_max(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // This 0 survives only when a conversion throws; otherwise the shared loop overwrites it, even
    // with no arguments.
    value_set_real(result, 0.0);
    extreme(result, argc, args, true);
}

void math_object_min(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, 0.0);
    extreme(result, argc, args, false);
}

void math_object_pow(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, missing_argument_nan());
    if (argc < 2) return;
    double y, x;
    // The order shows when conversions have side effects or both would fail: only the exponent's
    // TypeError is thrown then.
    if (!number_argument(args, 1, &y) || !number_argument(args, 0, &x)) return;  // the exponent first
    value_set_real(result, math_pow(x, y));
}

void math_object_random(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // Arguments are neither read nor converted, so passing an unconvertible value here throws
    // nothing.
    value_set_real(result, random_real(1.0));
}
