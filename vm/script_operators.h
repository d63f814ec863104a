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

#include "runtime/convert.h"         // real_to_int32_trunc, real_to_int64_trunc
#include "vm/stdlib/error_classes.h"  // script_throw_type_error, script_throw_reference_error
#include "vm/stdlib/value_compare.h"  // value_strict_equals, value_loose_equals, value_less_than, text_order

struct VmContext;
struct ScriptValue;

uint8_t* script_operators_arith(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* script_operators_compare(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* script_operators_conv(VmContext& c, uint32_t word, uint8_t* sp);

/// Quotient and remainder truncated toward zero that never trap: the smallest integer divided
/// by -1 gives the smallest integer back (the wrapped quotient) and remainder 0. The divisor
/// must not be 0.
int32_t int32_div_wrap(int32_t a, int32_t b);
int64_t int64_div_wrap(int64_t a, int64_t b);
