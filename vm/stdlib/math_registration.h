// vm/stdlib/math_registration.h: the math family of the built-in table (the game API's math, random, array, string and kind built-ins).
#pragma once

/// Registers the family's built-ins in their fixed order (see the .cpp for what it holds so far).
void builtins_register_math();
