// vm/script_operators.h: the script-standard operator modes and the typed operand rules beyond the numeric core of vm/arith.cpp.
//
// The three entry points have the signature of the core handlers and can replace them in the
// dispatch loop, one line per case:
//
//     case OP_ADD ... OP_SHR, OP_NEG, OP_NOT: sp = script_operators_arith(c, word, sp);
//     case OP_COMPARE:                        sp = script_operators_compare(c, word, sp);
//     case OP_CONV:                           sp = script_operators_conv(c, word, sp);
//
// Each carries out the operator modes that follow the script standard (values converted with
// ToPrimitive, ToNumber, ToString, ToInt32, ToUint32, ToBoolean) and the typed operand rules the
// core leaves out (text operands parsed as numbers, text repetition, integer division and shifts
// of reals, the unary instructions on reals, bools and texts, comparisons of mixed forms,
// conversions from and to texts and of refused values); every other typed instruction goes on to
// vm_arith, vm_compare or vm_convert unchanged.
//
// Results follow the core's convention: the new stack pointer, or null when the instruction
// failed with an interpreter error. In a standard mode a failure is a thrown script exception:
// the operands are consumed, nothing is pushed, and the answer is the stack pointer past the
// operands while an exception is pending (the loop then unwinds), or null when the throw could
// only be reported as an interpreter error.
#pragma once
#include <cstdint>

struct VmContext;
struct ScriptValue;

uint8_t* script_operators_arith(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* script_operators_compare(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* script_operators_conv(VmContext& c, uint32_t word, uint8_t* sp);

/// Truncation toward zero of a real to an integer type; NaN and reals outside the type's range
/// give its smallest value (INT32_MIN, INT64_MIN). Every real-to-integer conversion of the
/// operators goes through these, never through a plain cast.
int32_t real_to_int32_trunc(double d);
int64_t real_to_int64_trunc(double d);

/// Quotient and remainder truncated toward zero that never trap: the smallest integer divided
/// by -1 gives the smallest integer back (the wrapped quotient) and remainder 0. The divisor
/// must not be 0.
int32_t int32_div_wrap(int32_t a, int32_t b);
int64_t int64_div_wrap(int64_t a, int64_t b);

/// The byte order of two texts (unsigned bytes, the shorter one first); a null text orders as
/// the empty text, so the order is the same whichever side the null text is on.
int text_order(const char* a, const char* b);

// ---- Comparison algorithms of the script standard ----------------------------------------------
// Abstract equality, strict equality and the abstract relational comparison. These are weak
// definitions that the standard library's own replace once it has them.

/// Strict equality: numbers (real, int32, int64, bool) by their double values, texts byte for
/// byte, objects by identity, undefined and null equal to themselves, every other kind unequal.
bool value_strict_equals(const ScriptValue* x, const ScriptValue* y);
/// Abstract equality. Status 0: `out` is 1.0 or +0.0; 1: a TypeError was thrown; other: an
/// exception already pending (out untouched).
int32_t value_loose_equals(double* out, const ScriptValue* x, const ScriptValue* y);
/// Abstract relational comparison x < y: `out` becomes a real 1.0 or +0.0, or undefined when a
/// NaN took part. `left_first` says whether x is converted before y. Statuses as above.
int32_t value_less_than(ScriptValue* out, const ScriptValue* x, const ScriptValue* y, bool left_first);

// ---- Script exceptions -------------------------------------------------------------------------
// Throw a TypeError or ReferenceError with a fixed message. Weak definitions here report an
// interpreter error until script exceptions exist; the error classes' own replace them.
void script_throw_type_error(const char* message);
void script_throw_reference_error(const char* message);
