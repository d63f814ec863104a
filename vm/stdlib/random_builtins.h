// vm/stdlib/random_builtins.h: the game API's random built-ins over the process-wide generator (runtime/random.h).
//
// Each real draw and each pick takes one generator output; each integer draw takes two (a 63-bit
// number, low word first). Integer draws reduce that number modulo the span without rejection.
// Spans are formed in unsigned 64-bit arithmetic, so no bound overflows: a span wider than
// 2^63 (only possible with bounds near the ends of the 64-bit range) is drawn from the 63 bits
// as they are, giving lo + r with r below 2^63, always within the bounds.
#pragma once
#include <cstdint>

#include "runtime/native_export.h"

struct ScriptObject;
struct ScriptValue;

#define RANDOM_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
RANDOM_BUILTIN(builtin_random_real);
RANDOM_BUILTIN(builtin_random_real_range);
RANDOM_BUILTIN(builtin_random_int);
RANDOM_BUILTIN(builtin_random_int_range);
RANDOM_BUILTIN(builtin_random_set_mode);
RANDOM_BUILTIN(builtin_random_set_seed);
RANDOM_BUILTIN(builtin_random_get_seed);
RANDOM_BUILTIN(builtin_random_reseed);
RANDOM_BUILTIN(builtin_random_pick);
#undef RANDOM_BUILTIN

// Plain-argument forms, exported for the native libraries a game loads (so a library draws from
// the game's own generator); the built-ins use all but the first.
/// A number in [0, n) for positive n, (n, 0] for negative n, 0 for 0 (two outputs are drawn).
NATIVE_EXPORT int64_t random_int64_below(int64_t n);
NATIVE_EXPORT double random_real_plain(double x);
NATIVE_EXPORT double random_real_range_plain(double a, double b);
/// 0 to n inclusive (n to 0 for negative n).
NATIVE_EXPORT int64_t random_int_plain(int64_t n);
/// Between the two bounds inclusive, in either order.
NATIVE_EXPORT int64_t random_int_range_plain(int64_t a, int64_t b);
