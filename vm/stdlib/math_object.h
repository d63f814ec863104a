// vm/stdlib/math_object.h: the Math standard object: its eight constants and eighteen functions over the C library.
//
// Every member is read-only, not enumerable and not configurable (functions too), and every
// function has `length` 0. Results are reals. Departures from the standard's rules:
// - round rounds halves away from zero to a 32-bit integer; NaN and results outside the 32-bit
//   range give -2147483648, and -0 and (-0.5, 0) give +0;
// - pow decides "integer" and "odd" on the exponent truncated to 32 bits, so an exponent outside
//   that range is never an integer (a negative base with it gives NaN);
// - max and min keep the first of two equal values, so max(-0, +0) is -0;
// - random draws from the game's generator, so a seeded game repeats its sequence.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// Makes the Math object and binds it on the global object as `Math`.
void math_object_setup();

/// The natives (built-in signature; self and other are not used).
#define MATH_OBJECT_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
MATH_OBJECT_NATIVE(math_object_abs);
MATH_OBJECT_NATIVE(math_object_acos);
MATH_OBJECT_NATIVE(math_object_asin);
MATH_OBJECT_NATIVE(math_object_atan);
MATH_OBJECT_NATIVE(math_object_atan2);
MATH_OBJECT_NATIVE(math_object_ceil);
MATH_OBJECT_NATIVE(math_object_cos);
MATH_OBJECT_NATIVE(math_object_exp);
MATH_OBJECT_NATIVE(math_object_floor);
MATH_OBJECT_NATIVE(math_object_log);
MATH_OBJECT_NATIVE(math_object_max);
MATH_OBJECT_NATIVE(math_object_min);
MATH_OBJECT_NATIVE(math_object_pow);
MATH_OBJECT_NATIVE(math_object_random);
MATH_OBJECT_NATIVE(math_object_round);
MATH_OBJECT_NATIVE(math_object_sin);
MATH_OBJECT_NATIVE(math_object_sqrt);
MATH_OBJECT_NATIVE(math_object_tan);
#undef MATH_OBJECT_NATIVE

/// The number computations behind round and pow, for native callers.
double math_round_int32(double x);
double math_pow(double x, double y);
