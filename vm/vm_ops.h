// vm/vm_ops.h: the out-of-line instruction bodies the dispatch loop calls (variable access, arithmetic, comparison, stack shapes).
//
// Each takes the running context, the instruction word, its operand address and the
// stack pointer, and answers the new stack pointer, or null when the instruction
// failed with an interpreter error that returned (errors trapped, or a game started
// by another game): the loop then stops the run. The loop writes its position and
// stack pointer into the context before calling any of them.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/value.h"
#include "vm/instruction.h"

struct VmContext;
struct TextObject;

// --- Operand-stack item access (items start on 8-byte boundaries) -------------------------
template <class T>
inline T vm_load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void vm_store(uint8_t* p, const T& v)
{
    std::memcpy(p, &v, sizeof v);
}
/// Marks the value at `p`, whose kind is already VALUE_REAL, as a plain real (flags cleared):
/// flags and kind are written together, so that a later 16-byte copy of the value reads two
/// whole stores (a 4-byte store under it would stall the copy until it reaches the cache).
inline void vm_store_real_tag(uint8_t* p)
{
    const uint64_t tag = uint64_t(VALUE_REAL) << 32;  // flags 0, kind VALUE_REAL
    std::memcpy(p + 8, &tag, 8);
}
/// Writes a 4-byte number (float, int32, bool item) into its 8-byte slot: the number in the
/// low 4 bytes, the rest zero.
template <class T>
inline void vm_store_small(uint8_t* p, T v)
{
    static_assert(sizeof(T) == 4);
    uint64_t slot = 0;
    std::memcpy(&slot, &v, 4);
    std::memcpy(p, &slot, 8);
}

/// Reads one stack item of `type` as a script value without taking references (types
/// 7, 8 and above 9 leave `out` untouched and consume nothing); answers the address
/// just past the item.
const uint8_t* vm_item_to_value(ScriptValue* out, int type, const uint8_t* item);

/// Releases what a consumed stack item of `type` owns (a value's references, a text item's reference).
void vm_item_release(int type, uint8_t* item);

/// Reports consumption past the current function's frame (malformed byte code) and stops the run.
void vm_stack_underflow(VmContext& c);
/// Whether `n` bytes of items lie between `sp` and the current function's frame.
bool vm_stack_holds(const VmContext& c, const uint8_t* sp, int64_t n);

// --- Variable instructions (vm/variable_ops.cpp) -----------------------------------------
uint8_t* vm_push_constant(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_push_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_push_local(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_push_global(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_push_builtin(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_pop_variable(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_pop_local(VmContext& c, uint32_t word, const uint8_t* operand, uint8_t* sp);
uint8_t* vm_pop_swap(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* vm_dup(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* vm_discard(VmContext& c, uint32_t word, uint8_t* sp);
uint8_t* vm_break(VmContext& c, uint32_t word, uint8_t* sp);

// --- Arithmetic, comparison, conversion (vm/arith.cpp) -----------------------------------
/// Typed arithmetic and logic on numbers; the thirteen operations by opcode.
uint8_t* vm_arith(VmContext& c, uint32_t word, uint8_t* sp);
/// The comparison instruction.
uint8_t* vm_compare(VmContext& c, uint32_t word, uint8_t* sp);
/// The conversion instruction.
uint8_t* vm_convert(VmContext& c, uint32_t word, uint8_t* sp);

/// A real truncated toward zero to an int32 as real_to_int32_trunc does (NaN and reals out of
/// range give INT32_MIN), in one instruction where the processor's conversion gives exactly that.
inline int32_t vm_real_to_int32(double d)
{
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    return (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
#endif
}

/// Real add, sub, mul or div by opcode (the fused handlers' typed arithmetic of two reals).
inline double vm_real_arith(int op, double a, double b)
{
    switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    default: return a / b;
    }
}

/// The tolerance of the typed comparison of numbers; a game may change it.
extern double g_compare_epsilon;
/// The tolerance every game starts with.
inline constexpr double COMPARE_EPSILON_DEFAULT = 0.00001;
/// Puts the tolerance back to the one every game starts with (each pass of the restart loop).
inline void compare_epsilon_reset() { g_compare_epsilon = COMPARE_EPSILON_DEFAULT; }

/// Left minus right as the typed comparison takes two reals: two equal infinities differ by 0
/// (their difference is NaN, which no kind would take as equal); +inf and -inf stay apart.
inline double vm_real_difference(double left, double right)
{
    const double d = left - right;
    return d != d && std::isinf(left) && std::isinf(right) ? 0.0 : d;
}

/// Decides a typed comparison kind (COMPARE_LT ... COMPARE_GT) from the difference left minus
/// right, equal within g_compare_epsilon; a NaN difference makes every kind false.
inline bool vm_compare_difference(int kind, double d)
{
    if (d != d) return false;
    const double e = g_compare_epsilon;
    switch (kind) {
    case COMPARE_LT: return d < -e;
    case COMPARE_LE: return d <= e;
    case COMPARE_EQ: return d >= -e && d <= e;
    case COMPARE_NE: return d < -e || d > e;
    case COMPARE_GE: return d >= -e;
    default: return d > e;
    }
}
