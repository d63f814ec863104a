// vm/stdlib/value_compare.h: the standard equality and relational comparison of script values (strict, abstract, less-than).
//
// The program's kinds map onto the standard's types: real, int32 and int64 values are numbers
// (compared by their values as doubles); a bool is numeric too, so 1 === true holds; texts order
// by Unicode code points, not UTF-16 units (a character above U+FFFF sorts after U+E000 to
// U+FFFF); abstract equality converts an object with the number hint (Date objects too); value
// arrays, pointers and the other kinds without a standard counterpart are never equal, not even
// to themselves.
#pragma once
#include <cstdint>

struct ScriptValue;

/// Strict equality: numbers (real, int32, int64, bool) by their double values, texts byte for
/// byte, objects by identity, undefined and null equal to themselves, every other kind unequal.
bool value_strict_equals(const ScriptValue* x, const ScriptValue* y);
/// Abstract equality. Status 0: `out` is 1.0 or +0.0; 1: a TypeError was thrown; other: an
/// exception already pending (out untouched).
/// Each side whose conversion fails has its own TypeError message (left or right operand, to a
/// number or to a primitive).
int32_t value_loose_equals(double* out, const ScriptValue* x, const ScriptValue* y);
/// Abstract relational comparison x < y: `out` becomes a real 1.0 or +0.0, or undefined when a
/// NaN took part. `left_first` says whether x is converted before y. Statuses as above.
int32_t value_less_than(ScriptValue* out, const ScriptValue* x, const ScriptValue* y, bool left_first);

/// The double a numeric value (real, int32, int64 or bool) stands for; other kinds read their
/// real field.
double value_numeric_real(const ScriptValue* v);
/// The byte order of two texts (unsigned bytes, the shorter one first); a null text orders as
/// the empty text, so the order is the same whichever side the null text is on.
int text_order(const char* a, const char* b);
