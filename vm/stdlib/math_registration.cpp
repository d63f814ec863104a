// vm/stdlib/math_registration.cpp: the math family of the built-in table: kind tests, array,
// random, numeric, conversion, string and geometry built-ins, 119 entries in a fixed order.
//
// Byte code links to built-ins by name, and a built-in's index follows from this order and the
// registrations before it. Names shared with members of the Math object are those members'
// names; four conversions are named after their target kinds (value_kind_name). Three functions
// have a second name each, at the entry after their first.
#include "vm/stdlib/math_registration.h"

#include "runtime/builtin_registry.h"
#include "vm/stdlib/array_builtins.h"
#include "vm/stdlib/kind_builtins.h"
#include "vm/stdlib/math_builtins.h"
#include "vm/stdlib/random_builtins.h"
#include "vm/stdlib/string_builtins.h"

namespace {

// Appends a fixed list of named functions to the built-in table that byte code links against. The
// list is a constant array of name, function and argument count, and builtins_register_math walks
// it once from top to bottom, handing each row to builtin_register. No state is kept here: the
// registry holds the result, and each row's position decides its index. The header's
// MATH_FAMILY_SIZE has to agree with the number of rows, which is checked at compile time. The
// functions themselves live in the kind, array, random, math and string headers.
struct MathEntry {
    // The text byte code links by, which need not match the C++ function: "abs" runs
    // builtin_math_abs and "bool" runs builtin_value_to_bool. Renaming the C++ function is
    // harmless, while changing this text breaks byte code that uses it.
    const char* name;
    // Two rows may share one function, as random_reseed and random_reseed_clock do. A row must not
    // hold null: builtin_function_object_new returns null for an entry without a function.
    BuiltinFunction function;
    // A fixed count, or BUILTIN_ARGC_ANY for functions such as min and array_create that take a
    // varying number. builtin_function_object_new also publishes the registered count as the
    // function object's `length`, so changing it is visible to scripts.
    int32_t argc;
};

// Row order is part of the contract. If value_is_bool gets index b, array_length, fourteen rows
// further down, gets b + 14. A row inserted before array_length would shift it and the 104 rows
// after it by one, along with whatever is registered later. A second name takes an index of its
// own, so its row cannot be dropped as a duplicate; its function and count must match the first
// name's row.
constexpr MathEntry MATH_FAMILY[] = {
    {"value_is_bool", builtin_value_is_bool, 1},
    {"value_is_real", builtin_value_is_real, 1},
    {"value_is_string", builtin_value_is_string, 1},
    {"value_is_array", builtin_value_is_array, 1},
    {"value_is_undefined", builtin_value_is_undefined, 1},
    {"value_is_int32", builtin_value_is_int32, 1},
    {"value_is_int64", builtin_value_is_int64, 1},
    {"value_is_ptr", builtin_value_is_ptr, 1},
    {"value_is_kind4", builtin_value_is_kind4, 1},
    {"value_is_kind8", builtin_value_is_kind8, 1},
    {"value_is_kind9", builtin_value_is_kind9, 1},
    {"value_is_nan", builtin_value_is_nan, 1},
    {"value_is_infinite", builtin_value_is_infinite, 1},
    {"value_kind_name", builtin_value_kind_name, 1},
    {"array_length", builtin_array_length, 1},
    {"array_row_length", builtin_array_row_length, 2},
    {"array_row_count", builtin_array_row_count, 1},
    {"array_get", builtin_array_get, 2},
    {"array_set", builtin_array_set, 3},
    {"array_store", builtin_array_store, 3},
    {"array_exchange", builtin_array_exchange, 3},
    {"array_get_2d", builtin_array_get_2d, 3},
    {"array_set_2d", builtin_array_set_2d, 4},
    {"array_store_2d", builtin_array_store_2d, 4},
    {"array_exchange_2d", builtin_array_exchange_2d, 4},
    {"array_equals", builtin_array_equals, 2},
    {"array_create", builtin_array_create, BUILTIN_ARGC_ANY},
    {"array_copy", builtin_array_copy, 5},
    {"random", builtin_random_real, 1},
    {"random_range", builtin_random_real_range, 2},
    {"random_int", builtin_random_int, 1},
    {"random_int_range", builtin_random_int_range, 2},
    {"random_set_mode", builtin_random_set_mode, 1},
    {"random_set_seed", builtin_random_set_seed, 1},
    {"random_get_seed", builtin_random_get_seed, 0},
    {"random_reseed", builtin_random_reseed, 0},
    {"random_reseed_clock", builtin_random_reseed, 0},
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
    {"random_pick", builtin_random_pick, BUILTIN_ARGC_ANY},
    {"math_clamp", builtin_math_clamp, 3},
    {"math_lerp", builtin_math_lerp, 3},
    {"value_to_real", builtin_value_to_real, 1},
    {"bool", builtin_value_to_bool, 1},
    {"string", builtin_value_to_string, 1},
    {"int64", builtin_value_to_int64, 1},
    {"ptr", builtin_value_to_ptr, 1},
    {"string_format_number", builtin_string_format_number, 3},
    {"string_from_code_point", builtin_string_from_code_point, 1},
    {"string_from_byte", builtin_string_from_byte, 1},
    {"string_first_code_point", builtin_string_first_code_point, 1},
    {"string_length", builtin_string_length, 1},
    {"string_find", builtin_string_find, 2},
    {"string_substring", builtin_string_substring, 3},
    {"string_char_at", builtin_string_char_at, 2},
    {"string_code_point_at", builtin_string_code_point_at, 2},
    {"string_byte_length", builtin_string_byte_length, 1},
    {"string_byte_at", builtin_string_byte_at, 2},
    {"string_set_byte", builtin_string_set_byte, 3},
    {"string_delete", builtin_string_delete, 3},
    {"string_insert", builtin_string_insert, 3},
    {"string_lower", builtin_string_lower, 1},
    {"string_upper", builtin_string_upper, 1},
    {"string_repeat", builtin_string_repeat, 2},
    {"string_keep_letters", builtin_string_keep_letters, 1},
    {"string_keep_digits", builtin_string_keep_digits, 1},
    {"string_keep_alphanumeric", builtin_string_keep_alphanumeric, 1},
    {"string_replace_first", builtin_string_replace_first, 3},
    {"string_replace_all", builtin_string_replace_all, 3},
    {"string_count", builtin_string_count, 2},
    {"string_expand_line_breaks", builtin_string_expand_line_breaks, 1},
    {"math_distance_2d", builtin_math_distance_2d, 4},
    {"math_direction_2d", builtin_math_direction_2d, 4},
    {"math_polar_x", builtin_math_polar_x, 2},
    {"math_polar_y", builtin_math_polar_y, 2},
    {"math_distance_3d", builtin_math_distance_3d, 6},
    {"math_dot_2d", builtin_math_dot_2d, 4},
    {"math_dot_2d_norm", builtin_math_dot_2d_norm, 4},
    {"math_dot_2d_normalised", builtin_math_dot_2d_norm, 4},
    {"math_dot_3d", builtin_math_dot_3d, 6},
    {"math_dot_3d_norm", builtin_math_dot_3d_norm, 6},
    {"math_dot_3d_normalised", builtin_math_dot_3d_norm, 6},
    {"math_set_epsilon", builtin_math_set_epsilon, 1},
    {"math_get_epsilon", builtin_math_get_epsilon, 0},
    {"math_angle_delta", builtin_math_angle_delta, 2},
};
// Dividing the array's size by one row's size gives the row count, so adding or removing a row
// without updating the header constant stops the build. Two swapped rows still pass, since only
// the count is compared, not the order.
static_assert(sizeof MATH_FAMILY / sizeof MATH_FAMILY[0] == MATH_FAMILY_SIZE);

}  // namespace

// Must run at the same point of the registration sequence each time, because the number of entries
// registered earlier is the offset of this family's indices.
void builtins_register_math()
{
    // Goes front to back, so row i is the family's i-th registration. The names are string
    // literals, so the pointers passed on stay valid for the whole run.
    for (const MathEntry& e : MATH_FAMILY) builtin_register(e.name, e.function, e.argc);
}
