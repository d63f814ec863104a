// vm/instruction.h: the byte-code instruction word, its data types, variable references and operand-stack item sizes.
//
// This header is the one place that says how big each operand-stack item is.
// The assembler (tools/asm/) and the interpreter both compute stack counts from
// vm_type_stack_size, so byte code and interpreter agree on the 64-bit layout:
// text items hold a pointer and are pointer-sized, value items are 16 bytes.
// It depends on nothing but the standard library so that tools can use it.
#pragma once
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Opcodes (bits 24-28 of the word), generated from the one list.
// ---------------------------------------------------------------------------
enum Opcode : uint8_t {
#define VM_OP(name, number, mnemonic, operation) OP_##name = number,
#include "vm/opcodes.inc"
#undef VM_OP
};

/// Number of real opcodes (the handler table has this many entries).
constexpr int OP_COUNT = 0
#define VM_OP(name, number, mnemonic, operation) + 1
#include "vm/opcodes.inc"
#undef VM_OP
    ;
static_assert(OP_COUNT == 32, "the opcode field is 5 bits wide and every value is used");

/// The tables below are indexed by opcode: the list must give the numbers in order.
constexpr bool vm_opcodes_in_order()
{
    int expected = 0;
    bool ok = true;
#define VM_OP(name, number, mnemonic, operation) ok = ok && (number) == expected++;
#include "vm/opcodes.inc"
#undef VM_OP
    return ok;
}
static_assert(vm_opcodes_in_order(), "vm/opcodes.inc lists the opcodes in number order");

/// Mnemonic of each opcode (0..31), as the assembler reads it.
constexpr const char* VM_OPCODE_MNEMONICS[OP_COUNT] = {
#define VM_OP(name, number, mnemonic, operation) mnemonic,
#include "vm/opcodes.inc"
#undef VM_OP
};
/// Enumerator name of each opcode ("OP_ADD"), for messages.
constexpr const char* VM_OPCODE_NAMES[OP_COUNT] = {
#define VM_OP(name, number, mnemonic, operation) "OP_" #name,
#include "vm/opcodes.inc"
#undef VM_OP
};

// ---------------------------------------------------------------------------
// Data types (bits 16-19 = type1, bits 20-23 = type2).
// ---------------------------------------------------------------------------
enum DataType : uint8_t {
    DATA_DOUBLE = 0,        ///< 64-bit real
    DATA_FLOAT = 1,         ///< 32-bit real
    DATA_INT32 = 2,         ///< 32-bit signed integer
    DATA_INT64 = 3,         ///< 64-bit signed integer
    DATA_BOOL = 4,          ///< 32-bit integer, zero or not
    DATA_VALUE = 5,         ///< a 16-byte ScriptValue; its operand is a VariableRef word
    DATA_STRING = 6,        ///< a text: operand = string-table index, stack item = TextObject pointer
    DATA_DEBUG_STRING = 7,  ///< a text of the debugger's own string table
    DATA_DELETE = 8,        ///< type2 of pop only: delete the target, push a bool value
    DATA_UNDEFINED = 9,     ///< undefined, occupies nothing
    DATA_IMMEDIATE = 15,    ///< the word's own 16-bit immediate
};

/// Bytes of the extra operand that follows a word with the operand flag, by type1.
constexpr int VM_OPERAND_SIZE_TABLE[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

/// Bytes an item of each type occupies on the operand stack. Every item starts on an
/// 8-byte boundary, so values, frames and pointers on the stack are always aligned: the
/// 4-byte numbers (float, int32, bool) take an 8-byte slot and keep their bits in its low
/// 4 bytes (the lower address). Text items are pointers. The debugger-string type is pushed
/// as a text item; as an operand type it occupies nothing.
constexpr int VM_STACK_SIZE_TABLE[16] = {8, 8, 8, 8, 8, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr int vm_operand_size(int type) { return VM_OPERAND_SIZE_TABLE[type & 15]; }
constexpr int vm_type_stack_size(int type) { return VM_STACK_SIZE_TABLE[type & 15]; }

/// Size of a value item; a ScriptValue is 16 bytes (checked where it is defined).
constexpr int VM_VALUE_ITEM_SIZE = 16;
/// Size of a text item: one TextObject pointer.
constexpr int VM_TEXT_ITEM_SIZE = static_cast<int>(sizeof(void*));
/// Size of the slot of a 4-byte number (float, int32, bool item).
constexpr int VM_SMALL_ITEM_SIZE = 8;
/// Alignment of every operand-stack item (and of the stack pointer between instructions).
constexpr int VM_STACK_ALIGN = 8;
/// The unit of the counts an instruction word carries (the pop-swap form's moves).
constexpr int VM_STACK_WORD = 4;
static_assert(vm_type_stack_size(DATA_VALUE) == VM_VALUE_ITEM_SIZE);
static_assert(vm_type_stack_size(DATA_STRING) == sizeof(void*), "text items hold a whole pointer");
static_assert(vm_type_stack_size(DATA_INT32) == VM_SMALL_ITEM_SIZE);
constexpr bool vm_stack_sizes_aligned()
{
    for (int size : VM_STACK_SIZE_TABLE)
        if (size % VM_STACK_ALIGN != 0) return false;
    return true;
}
static_assert(vm_stack_sizes_aligned(), "every item keeps the stack pointer on an 8-byte boundary");

// ---------------------------------------------------------------------------
// The instruction word.
// ---------------------------------------------------------------------------
constexpr uint32_t INSTR_SHAPE_BIT = 1u << 31;    ///< one-type or branch-class instruction
constexpr uint32_t INSTR_OPERAND_BIT = 1u << 30;  ///< an extra operand follows
constexpr uint32_t INSTR_BRANCH_BIT = 1u << 29;   ///< low 23 bits are a signed word displacement
constexpr uint32_t BREAK_WORD = 0xFFFF0000u;      ///< written over a word to set a breakpoint
constexpr uint32_t STEP_STOP_WORD = 0xFF0F0000u;  ///< substituted when a single step ends

constexpr int instr_opcode(uint32_t w) { return static_cast<int>((w >> 24) & 31); }
constexpr int instr_top_byte(uint32_t w) { return static_cast<int>(w >> 24); }
constexpr int instr_type1(uint32_t w) { return static_cast<int>((w >> 16) & 15); }
constexpr int instr_type2(uint32_t w) { return static_cast<int>((w >> 20) & 15); }
constexpr int instr_immediate(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
constexpr bool instr_has_operand(uint32_t w) { return (w & INSTR_OPERAND_BIT) != 0; }
constexpr bool instr_is_branch(uint32_t w) { return (w & INSTR_BRANCH_BIT) != 0; }
/// Operator mode of arithmetic, logic and conversion words; comparison kind of compare.
constexpr int instr_mode(uint32_t w) { return static_cast<int>((w >> 8) & 15); }

/// The instruction word (or operand word) at `p`, which need not be aligned.
inline uint32_t instr_load(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

/// Bytes the instruction starting with `w` occupies: the word plus its operand.
constexpr int instr_length(uint32_t w)
{
    return 4 + (instr_has_operand(w) ? vm_operand_size(instr_type1(w)) : 0);
}

/// Byte displacement of a branch-class word: the low 23 bits sign-extended, times 4.
/// The target of the word at offset o is o + displacement.
constexpr int32_t instr_branch_displacement(uint32_t w)
{
    return static_cast<int32_t>(w << 9) >> 7;
}
/// Largest and smallest displacements a branch word can hold.
constexpr int32_t INSTR_BRANCH_MAX = (1 << 22) * 4 - 4;
constexpr int32_t INSTR_BRANCH_MIN = -(1 << 22) * 4;

/// Builds a word from its fields; the immediate keeps its low 16 bits.
// Builds an instruction word, for the assembler, tests and tools; the player only decodes.
constexpr uint32_t instr_make(int opcode, int type1, int type2, int immediate, bool operand)
{
    uint32_t w = (static_cast<uint32_t>(opcode & 31) << 24) | (static_cast<uint32_t>(type2 & 15) << 20) |
                 (static_cast<uint32_t>(type1 & 15) << 16) | (static_cast<uint32_t>(immediate) & 0xFFFF);
    if (operand) w |= INSTR_OPERAND_BIT;
    return w;
}
/// Builds a branch-class word (shape and branch bits set) with a byte displacement
/// that must be a multiple of 4 within INSTR_BRANCH_MIN..INSTR_BRANCH_MAX.
constexpr uint32_t instr_make_branch(int opcode, int32_t displacement)
{
    return INSTR_SHAPE_BIT | INSTR_BRANCH_BIT | (static_cast<uint32_t>(opcode & 31) << 24) |
           ((static_cast<uint32_t>(displacement) >> 2) & 0x7FFFFF);
}
static_assert(instr_branch_displacement(instr_make_branch(OP_BRANCH, -4)) == -4);
static_assert(instr_branch_displacement(0xB67FFFFFu) == -4);
static_assert(instr_branch_displacement(0xB6400000u) == INSTR_BRANCH_MIN);
static_assert(instr_branch_displacement(instr_make_branch(OP_BRANCH, INSTR_BRANCH_MAX)) == INSTR_BRANCH_MAX);

/// Type byte (bits 16-23) of the OP_POP_ENV form that leaves a with-block early; that
/// form does not branch (its low bits are not a displacement).
constexpr uint32_t WITH_LEAVE_TYPE_BYTE = 0xF0;
/// Bit of OP_PUSH_ENV saying its operand is a 16-byte struct value (outside the displacement).
constexpr uint32_t WITH_STRUCT_BIT = 1u << 23;
/// Whether an OP_POP_ENV word is the leave form.
constexpr bool with_is_leave_word(uint32_t w) { return ((w >> 16) & 0xFF) == WITH_LEAVE_TYPE_BYTE; }

constexpr bool opcode_is_branch(int op)
{
    return op == OP_BRANCH || op == OP_BRANCH_TRUE || op == OP_BRANCH_FALSE || op == OP_PUSH_ENV ||
           op == OP_POP_ENV;
}

// ---------------------------------------------------------------------------
// Variable reference word (operand of push and pop of DATA_VALUE).
// ---------------------------------------------------------------------------
constexpr uint32_t VARREF_NO_INDEX = 1u << 31;        ///< set: no array index on the stack
constexpr uint32_t VARREF_SPECIFIER_HIGH = 1u << 30;  ///< set: 100000 is added to the specifier
constexpr uint32_t VARREF_SPECIFIER_IMM = 1u << 29;   ///< set: specifier is the word's immediate
constexpr uint32_t VARREF_CLEAR_CONFIG = 1u << 28;    ///< pop only: clear flags bit 1 of the stored value
constexpr uint32_t VARREF_ID_MASK = 0x0FFFFFFFu;

constexpr int32_t varref_id(uint32_t r) { return static_cast<int32_t>(r & VARREF_ID_MASK); }

/// Variable ids: below this a built-in variable index, from it 100000 + slot.
constexpr int32_t VARIABLE_ID_USER = 100000;
// The array index meaning "no index" is ARRAY_INDEX_NONE (runtime/value_array.h).

/// Instance specifiers: where a variable of push and pop lives (the immediate, or an int32 from the stack).
enum InstanceSpecifier : int32_t {
    INSTANCE_SELF = -1,
    INSTANCE_OTHER = -2,
    INSTANCE_ALL = -3,
    INSTANCE_NOONE = -4,
    INSTANCE_GLOBAL = -5,
    INSTANCE_GLOBAL_OR_SELF = -6,
    INSTANCE_LOCAL = -7,
    INSTANCE_LOCAL_OR_SELF = -8,
    INSTANCE_MEMBER = -9,
    INSTANCE_MEMBER_KEY = -10,
    INSTANCE_GLOBAL_CHAIN = -11,
    INSTANCE_SCOPE_CHAIN = -12,
    INSTANCE_ARG = -13,
    INSTANCE_UNSET = -14,
};

/// Whether an arithmetic or logic word asks for a script-standard operator mode (values in,
/// a value out) rather than the typed semantics (mode 0 and the modes an operation has no
/// standard form for).
constexpr bool arith_mode_is_standard(int op, int mode)
{
    if (mode == 0) return false;
    switch (op) {
    case OP_ADD: return mode == 1 || mode == 2;
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: return mode == 1;
    case OP_IDIV: return false;
    case OP_NEG:
    case OP_NOT: return mode == 1 || mode == 2;
    default: return true;  // the bitwise operators and shifts: every non-zero mode
    }
}
/// Whether a conversion word asks for a standard conversion: ToBoolean (odd modes) or ToNumber
/// (modes 2, 6, 10, 14); the others are typed conversions.
constexpr bool conv_mode_is_standard(int mode) { return (mode & 3) != 0; }
/// Whether a comparison kind is one of the standard relational, equality or `in` operators.
constexpr bool compare_kind_is_standard(int kind) { return kind >= 7; }

/// The items a variable reference takes from the operand stack, top first: an int32 index
/// when bit 31 is clear, an int32 specifier when bit 29 is clear, then, for the member
/// specifiers written in the word (-9, -10), the base value and for -10 the key value below
/// it. A specifier taken from the stack never takes member items: the stack's shape must not
/// depend on a number computed at run time.
struct VarRefItems {
    bool index = false;
    bool specifier = false;
    int values = 0;
};
constexpr VarRefItems varref_items(uint32_t word, uint32_t ref)
{
    VarRefItems r;
    r.index = (ref & VARREF_NO_INDEX) == 0;
    r.specifier = (ref & VARREF_SPECIFIER_IMM) == 0;
    if (!r.specifier) {
        const int32_t spec = instr_immediate(word) + ((ref & VARREF_SPECIFIER_HIGH) ? VARIABLE_ID_USER : 0);
        r.values = spec == INSTANCE_MEMBER ? 1 : spec == INSTANCE_MEMBER_KEY ? 2 : 0;
    }
    return r;
}

/// Call operands (FunctionId ranges of OP_CALL with a DATA_INT32 operand).
constexpr int32_t CALL_ID_SCRIPT = 100000;          ///< 100000..499998: script operand - 100000
constexpr int32_t CALL_ID_SCRIPT_BY_ARG = 499999;   ///< the script index is the first argument
constexpr int32_t CALL_ID_EXTENSION = 500000;       ///< and above: extension function operand - 500000

/// Comparison kinds (bits 8-11 of OP_COMPARE).
enum CompareKind : int {
    COMPARE_NONE = 0,
    COMPARE_LT = 1,
    COMPARE_LE = 2,
    COMPARE_EQ = 3,
    COMPARE_NE = 4,
    COMPARE_GE = 5,
    COMPARE_GT = 6,
};
