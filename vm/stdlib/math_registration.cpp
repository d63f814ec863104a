// vm/stdlib/math_registration.cpp: the math family of the built-in table.
//
// So far the family holds only the numeric built-ins, in their order within the family. The
// random, array, string and kind built-ins, and the second names of the normalised dot
// products, join at their places when they are built; byte code links to built-ins by name, so
// the indices moving then changes nothing a data file holds.
#include "vm/stdlib/math_registration.h"

#include "runtime/builtin_registry.h"
#include "vm/stdlib/math_builtins.h"

namespace {

struct MathEntry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
};

// Names shared with members of the Math object are those members' names.
constexpr MathEntry MATH_FAMILY[] = {
    {"abs", builtin_math_abs, 1},
    {"round", builtin_math_round, 1},
    {"floor", builtin_math_floor, 1},
    {"ceil", builtin_math_ceil, 1},
    {"math_sign", builtin_math_sign, 1},
    {"math_fraction", builtin_math_fraction, 1},
    {"sqrt", builtin_math_sqrt, 1},
    {"math_square", builtin_math_square, 1},
    {"exp", builtin_math_exp, 1},
    {"math_log", builtin_math_log, 1},
    {"math_log2", builtin_math_log2, 1},
    {"math_log10", builtin_math_log10, 1},
    {"sin", builtin_math_sin, 1},
    {"cos", builtin_math_cos, 1},
    {"tan", builtin_math_tan, 1},
    {"math_asin", builtin_math_asin, 1},
    {"math_acos", builtin_math_acos, 1},
    {"math_atan", builtin_math_atan, 1},
    {"math_atan2", builtin_math_atan2, 2},
    {"math_sin_degrees", builtin_math_sin_degrees, 1},
    {"math_cos_degrees", builtin_math_cos_degrees, 1},
    {"math_tan_degrees", builtin_math_tan_degrees, 1},
    {"math_asin_degrees", builtin_math_asin_degrees, 1},
    {"math_acos_degrees", builtin_math_acos_degrees, 1},
    {"math_atan_degrees", builtin_math_atan_degrees, 1},
    {"math_atan2_degrees", builtin_math_atan2_degrees, 2},
    {"math_degrees_to_radians", builtin_math_degrees_to_radians, 1},
    {"math_radians_to_degrees", builtin_math_radians_to_degrees, 1},
    {"math_pow", builtin_math_pow, 2},
    {"math_log_base", builtin_math_log_base, 2},
    {"min", builtin_math_min, BUILTIN_ARGC_ANY},
    {"max", builtin_math_max, BUILTIN_ARGC_ANY},
    {"math_min3", builtin_math_min3, 3},
    {"math_max3", builtin_math_max3, 3},
    {"math_mean", builtin_math_mean, BUILTIN_ARGC_ANY},
    {"math_median", builtin_math_median, BUILTIN_ARGC_ANY},
    {"math_clamp", builtin_math_clamp, 3},
    {"math_lerp", builtin_math_lerp, 3},
    {"math_distance_2d", builtin_math_distance_2d, 4},
    {"math_direction_2d", builtin_math_direction_2d, 4},
    {"math_polar_x", builtin_math_polar_x, 2},
    {"math_polar_y", builtin_math_polar_y, 2},
    {"math_distance_3d", builtin_math_distance_3d, 6},
    {"math_dot_2d", builtin_math_dot_2d, 4},
    {"math_dot_2d_norm", builtin_math_dot_2d_norm, 4},
    {"math_dot_3d", builtin_math_dot_3d, 6},
    {"math_dot_3d_norm", builtin_math_dot_3d_norm, 6},
    {"math_set_epsilon", builtin_math_set_epsilon, 1},
    {"math_get_epsilon", builtin_math_get_epsilon, 0},
    {"math_angle_delta", builtin_math_angle_delta, 2},
};

}  // namespace

void builtins_register_math()
{
    for (const MathEntry& e : MATH_FAMILY) builtin_register(e.name, e.function, e.argc);
}
