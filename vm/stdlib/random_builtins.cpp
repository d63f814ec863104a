// vm/stdlib/random_builtins.cpp: the random built-ins.
#include "vm/stdlib/random_builtins.h"

#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/random.h"
#include "runtime/value.h"

namespace {

// A non-negative 63-bit number from two outputs: the first the low word, the second the high.
uint64_t draw63()
{
    const uint64_t low = random_next();
    const uint64_t high = random_next() & 0x7FFFFFFFu;
    return (high << 32) | low;
}

// A number in [0, span) (span 0 stands for 2^64); a span above 2^63 gives the 63 bits as they are.
uint64_t draw_below(uint64_t span)
{
    const uint64_t r = draw63();
    return span == 0 ? r : r % span;
}

uint64_t magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

}  // namespace

// The integer draw of n outcomes, exported for native libraries. The integer built-ins draw their
// n + 1 outcomes through draw_below directly: n + 1 does not fit in 64 bits at the range's ends.
int64_t random_int64_below(int64_t n)
{
    if (n == 0) {
        draw63();  // every integer draw takes two outputs; nothing to divide by
        return 0;
    }
    const uint64_t r = draw_below(magnitude(n));
    return n >= 0 ? static_cast<int64_t>(r) : static_cast<int64_t>(0 - r);
}

double random_real_plain(double x) { return random_real(1.0) * x; }

double random_real_range_plain(double a, double b)
{
    double lo, span;
    if (a > b) lo = b, span = a - b;
    else lo = a, span = b - a;  // a NaN bound gives NaN
    return random_real(1.0) * span + lo;
}

int64_t random_int_plain(int64_t n)
{
    // 0 to |n| inclusive: a span of |n| + 1, which for n = INT64_MIN is 2^63 + 1.
    const uint64_t r = draw_below(magnitude(n) + 1);
    return n >= 0 ? static_cast<int64_t>(r) : static_cast<int64_t>(0 - r);
}

int64_t random_int_range_plain(int64_t a, int64_t b)
{
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);  // fits in 64 bits unsigned
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + draw_below(span + 1));
}

void builtin_random_real(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double x = arg_double(args, 0);
    value_set_real(result, random_real_plain(x));
}

void builtin_random_real_range(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const double a = arg_double(args, 0);
    const double b = arg_double(args, 1);
    value_set_real(result, random_real_range_plain(a, b));
}

void builtin_random_int(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, static_cast<double>(random_int_plain(arg_int64(args, 0))));
}

void builtin_random_int_range(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const int64_t a = arg_int64(args, 0);
    const int64_t b = arg_int64(args, 1);
    value_set_real(result, static_cast<double>(random_int_range_plain(a, b)));
}

void builtin_random_set_mode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    random_set_mode(arg_int(args, 0) > 0);
    value_set_real(result, 0.0);
}

void builtin_random_set_seed(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    random_seed(static_cast<int32_t>(arg_uint(args, 0)));
    value_set_real(result, 0.0);
}

void builtin_random_get_seed(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, static_cast<double>(static_cast<uint32_t>(g_random_seed)));
}

void builtin_random_reseed(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    const uint64_t t = static_cast<uint64_t>(time_now_us()) + static_cast<uint64_t>(g_time_start_raw);
    const uint32_t low = static_cast<uint32_t>(t);
    const uint32_t high = static_cast<uint32_t>(t >> 32);
    const uint32_t seed = (low + high) ^ ((low >> 16) & 0xFFFFu) ^ (low << 16);
    random_seed(static_cast<int32_t>(seed));
    value_set_real(result, static_cast<double>(seed));
}

void builtin_random_pick(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, 0.0);
    if (argc <= 0) return;
    const uint32_t k = random_int(argc);
    value_copy(result, &args[k]);
}
