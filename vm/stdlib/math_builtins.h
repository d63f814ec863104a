// vm/stdlib/math_builtins.h: the game API's numeric built-ins: rounding, powers and logarithms, trigonometry in radians and degrees, several-value functions, 2-D and 3-D geometry and the comparison epsilon.
//
// Two precision classes:
// - the double class reads its arguments with arg_double and computes in double precision;
// - the single class reads them with arg_float (narrowed to single precision), calls each C
//   library function in double precision on the widened single value and narrows its result
//   back to single precision; every further step (degree scaling, products, sums) is single
//   precision. Its results carry single precision only, stored as reals.
// Every built-in writes a real, except min and max (a copy of the winning argument) and
// set-epsilon (nothing). A domain error (square root, arc sine, arc cosine) reports a runtime
// error that does not abort and leaves the result real 0.
#pragma once
#include <cstdint>

#include "runtime/native_export.h"

struct ScriptObject;
struct ScriptValue;

/// A single-class trigonometric result whose magnitude is below this becomes exactly 0, so the
/// residues of exact angles (single-precision sin(pi) is about -8.7e-8, the cosine of 90 degrees
/// about -4.4e-8, sin of 360 degrees about 1.7e-7) read as 0.
inline constexpr float MATH_TRIG_SNAP = 1.0e-6f;
/// A polar component whose fractional part is below this in magnitude becomes its integer part.
inline constexpr float MATH_POLAR_SNAP = 1.0e-4f;
/// The double-precision snap of math_sin_snapped and math_cos_snapped.
inline constexpr double MATH_DOUBLE_SNAP = 1.0e-12;
/// What set-epsilon stores when asked for an epsilon of exactly 0.
inline constexpr double MATH_MIN_EPSILON = 1.0e-15;

/// The messages of the three domain errors.
extern const char* const MATH_MSG_SQRT;
extern const char* const MATH_MSG_ASIN;
extern const char* const MATH_MSG_ACOS;

#define MATH_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

// Rounding and elementary functions (double class).
MATH_BUILTIN(builtin_math_abs);
/// Halves round away from zero; NaN, the infinities and magnitudes from 2^52 up (already
/// integral) are returned unchanged.
MATH_BUILTIN(builtin_math_round);
MATH_BUILTIN(builtin_math_floor);
MATH_BUILTIN(builtin_math_ceil);
/// -1 for a negative argument or NaN, 0 for either zero, 1 otherwise.
MATH_BUILTIN(builtin_math_sign);
/// The fractional part with the argument's sign (-2.25 gives -0.25).
MATH_BUILTIN(builtin_math_fraction);
MATH_BUILTIN(builtin_math_sqrt);
MATH_BUILTIN(builtin_math_square);
MATH_BUILTIN(builtin_math_exp);
MATH_BUILTIN(builtin_math_log);
/// log(x) / log(2), both natural logarithms.
MATH_BUILTIN(builtin_math_log2);
MATH_BUILTIN(builtin_math_log10);
MATH_BUILTIN(builtin_math_pow);
/// log(argument 1) / log(argument 0): the base comes first.
MATH_BUILTIN(builtin_math_log_base);
MATH_BUILTIN(builtin_math_degrees_to_radians);
MATH_BUILTIN(builtin_math_radians_to_degrees);

// Trigonometry (single class, snapped). atan2 takes (y, x).
MATH_BUILTIN(builtin_math_sin);
MATH_BUILTIN(builtin_math_cos);
MATH_BUILTIN(builtin_math_tan);
MATH_BUILTIN(builtin_math_asin);
MATH_BUILTIN(builtin_math_acos);
MATH_BUILTIN(builtin_math_atan);
MATH_BUILTIN(builtin_math_atan2);
MATH_BUILTIN(builtin_math_sin_degrees);
MATH_BUILTIN(builtin_math_cos_degrees);
MATH_BUILTIN(builtin_math_tan_degrees);
MATH_BUILTIN(builtin_math_asin_degrees);
MATH_BUILTIN(builtin_math_acos_degrees);
MATH_BUILTIN(builtin_math_atan_degrees);
MATH_BUILTIN(builtin_math_atan2_degrees);

// Several values (double class).
/// A copy of the argument with the smallest (largest) value; the first of equal extremes wins,
/// NaN never replaces and a NaN first argument stays. Real 0 without arguments.
MATH_BUILTIN(builtin_math_min);
MATH_BUILTIN(builtin_math_max);
MATH_BUILTIN(builtin_math_min3);
MATH_BUILTIN(builtin_math_max3);
MATH_BUILTIN(builtin_math_mean);
/// The element at count / 2 of the arguments sorted ascending (the upper middle for an even
/// count). NaN arguments sort after every number.
MATH_BUILTIN(builtin_math_median);
/// (value, low, high): a NaN bound is ignored, a NaN value gives NaN, low above high gives high.
MATH_BUILTIN(builtin_math_clamp);
/// (a, b, t): a + (b - a) * t.
MATH_BUILTIN(builtin_math_lerp);

// Geometry (single class unless stated).
MATH_BUILTIN(builtin_math_distance_2d);
/// Degrees from point 1 to point 2, counter-clockwise on screen (y points down) from +x.
MATH_BUILTIN(builtin_math_direction_2d);
MATH_BUILTIN(builtin_math_polar_x);
MATH_BUILTIN(builtin_math_polar_y);
MATH_BUILTIN(builtin_math_distance_3d);
/// Double class.
MATH_BUILTIN(builtin_math_dot_2d);
MATH_BUILTIN(builtin_math_dot_2d_norm);
/// Double class.
MATH_BUILTIN(builtin_math_dot_3d);
MATH_BUILTIN(builtin_math_dot_3d_norm);
/// a - b wrapped into [-180, 180).
MATH_BUILTIN(builtin_math_angle_delta);

// The comparison epsilon (g_compare_epsilon).
/// 0 <= e < 1 is stored (0 as MATH_MIN_EPSILON); anything else changes nothing. Writes no result.
MATH_BUILTIN(builtin_math_set_epsilon);
MATH_BUILTIN(builtin_math_get_epsilon);

#undef MATH_BUILTIN

// Plain-argument forms. Those marked NATIVE_EXPORT are exported for the native libraries a game
// loads; the built-ins use some of them too.
NATIVE_EXPORT double math_abs_plain(double x);
NATIVE_EXPORT double math_sign_plain(double x);
/// Sine or cosine in double precision, below MATH_DOUBLE_SNAP in magnitude made 0.
double math_sin_snapped(double x);
double math_cos_snapped(double x);
/// Degrees to radians in double precision (x * pi / 180).
NATIVE_EXPORT double math_angle_scale(double x);
NATIVE_EXPORT float math_direction_2d(float x1, float y1, float x2, float y2);
NATIVE_EXPORT float math_polar_x_plain(float length, float direction);
NATIVE_EXPORT float math_polar_y_plain(float length, float direction);
/// min and max over `count` pointed-to values: `result` becomes a copy of the winner.
NATIVE_EXPORT void math_max_values(ScriptValue* result, int32_t count, const ScriptValue* const* values);
NATIVE_EXPORT void math_min_values(ScriptValue* result, int32_t count, const ScriptValue* const* values);
