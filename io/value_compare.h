// io/value_compare.h: the three-way comparison and the hash of script values that every
// data-structure container uses for equality, order and key placement.
//
// Kinds are read with the marker byte cleared, so nested-container markers never change a
// comparison or a hash. The comparison is not an order (a real sorts before anything it cannot
// be compared with, everything else sorts after), so sorts built on it must not assume one.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Tolerance for comparisons between reals and booleans; callers pass it to value_compare.
/// Separate from the arithmetic comparison epsilon of the interpreter.
extern double g_value_epsilon;

/// The tolerance every game starts with.
inline constexpr double VALUE_EPSILON_DEFAULT = 0.00001;

/// Stores |x| in g_value_epsilon.
void value_epsilon_set(double x);
/// Puts the tolerance back to the one every game starts with (each pass of the restart loop).
inline void value_epsilon_reset() { g_value_epsilon = VALUE_EPSILON_DEFAULT; }

/// −1, 0 or 1; 0 means equal. Text parsing inside the comparison reports no runtime error.
/// Two pointers, and two object values, are equal when they are the same; otherwise 1 when a's
/// address is below b's and −1 above.
int32_t value_compare(const ScriptValue* a, const ScriptValue* b, double epsilon);

/// The key hash: reals by their 8 bytes, texts by their text, references by their pointer,
/// undefined and unset 0, the other number kinds as the real they convert to.
uint32_t value_hash(const ScriptValue* v);
