// vm/stdlib/math_registration.h: the math family of the built-in table (the game API's math, random, array, string and kind built-ins).
#pragma once
#include <cstdint>

/// Entries the family appends.
inline constexpr int32_t MATH_FAMILY_SIZE = 119;

/// Registers the family's built-ins in their fixed order.
void builtins_register_math();
