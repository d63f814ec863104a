// vm/check/code_check.cpp: the structural check of byte code before it may run (lengths, word shapes, branch targets, the start), then the stack check.
#include "vm/check/code_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "vm/check/code_verifier.h"
#include "vm/instruction.h"

namespace {

// Whether the interpreter knows the shape of a word; the loop relies on this.
const char* shape_problem(uint32_t w)
{
    const int op = instr_opcode(w), t1 = instr_type1(w);
    const bool operand = instr_has_operand(w);
    if (instr_top_byte(w) == 0xFF) return nullptr;  // break words
    if (opcode_is_branch(op)) {
        if (!instr_is_branch(w) || operand) return "a branch word without the branch form";
        return nullptr;
    }
    switch (op) {
    case OP_PUSH:
        if (!operand && t1 != DATA_VALUE) return "a push without an operand that is not a variable push";
        return nullptr;
    case OP_PUSH_LOCAL:
    case OP_PUSH_GLOBAL:
    case OP_PUSH_BUILTIN:
        if (!operand || t1 != DATA_VALUE) return "a variable push without a variable reference";
        return nullptr;
    case OP_POP:
        if (operand) {
            if (t1 != DATA_VALUE && t1 != DATA_INT32) return "a pop whose reference type is not value or int32";
            return nullptr;
        }
        {
            // The stack-rearranging form: only the exchange of the top item with the item of
            // the same size below it is defined. Its count is the item's size in 4-byte words:
            // this player's size, or the size the item has in byte code made for 4-byte
            // pointers (a text, float, int32 or bool counts 1); either way the exchange moves
            // whole items of this player's size.
            const int t2 = instr_type2(w);
            const uint32_t count = w & 0xFFFF;
            const uint32_t own = uint32_t(vm_type_stack_size(t2) / VM_STACK_WORD);
            const uint32_t packed = (t2 == DATA_DOUBLE || t2 == DATA_INT64 || t2 == DATA_VALUE) ? own : 1;
            if (t1 != DATA_IMMEDIATE || own == 0 || (count != own && count != packed))
                return "a stack-rearranging pop other than an exchange of two items";
            return nullptr;
        }
    case OP_CALL:
        if (instr_immediate(w) < 0) return "a call with a negative argument count";
        if (t1 == DATA_INT32 && operand) return nullptr;
        if (t1 == DATA_VALUE && !operand) return nullptr;
        return "a call that is neither by function id nor of a function value";
    default:
        return nullptr;
    }
}

}  // namespace

bool code_check(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& shapes, std::string& why,
                CodeCheckOptions& options)
{
    char buf[160];
    // The offset at fault, for a caller that maps it back to its own source.
    auto fault_at = [&](int32_t offset) {
        options.fault_offset = offset;
        return false;
    };
    if (length < 0 || length % 4 != 0 || (length > 0 && !bytes)) {
        std::snprintf(buf, sizeof buf, "byte code of %d bytes is not a whole number of words", length);
        why = buf;
        return fault_at(-1);
    }
    std::vector<uint8_t> starts(size_t(length) / 4 + 1, 0);
    for (int32_t o = 0; o < length;) {
        const uint32_t w = instr_load(bytes + o);
        const int32_t n = instr_length(w);
        if (n > length - o) {
            std::snprintf(buf, sizeof buf, "the instruction at offset %d runs past the end of the code", o);
            why = buf;
            return fault_at(o);
        }
        if (const char* problem = shape_problem(w)) {
            std::snprintf(buf, sizeof buf, "offset %d holds %s (word 0x%08X)", o, problem, w);
            why = buf;
            return fault_at(o);
        }
        starts[size_t(o) / 4] = 1;
        o += n;
    }
    starts[size_t(length) / 4] = 1;
    for (int32_t o = 0; o < length; o += instr_length(instr_load(bytes + o))) {
        const uint32_t w = instr_load(bytes + o);
        if (!opcode_is_branch(instr_opcode(w)) || instr_top_byte(w) == 0xFF) continue;
        if (instr_opcode(w) == OP_POP_ENV && with_is_leave_word(w)) continue;  // leaves without branching
        const int64_t target = int64_t(o) + instr_branch_displacement(w);
        if (target < 0 || target > length || !starts[size_t(target) / 4]) {
            std::snprintf(buf, sizeof buf, "the branch at offset %d leads to offset %lld, outside the code's instructions",
                          o, static_cast<long long>(target));
            why = buf;
            return fault_at(o);
        }
    }
    if (start < 0 || start > length || start % 4 != 0 || !starts[size_t(start) / 4]) {
        std::snprintf(buf, sizeof buf, "the code's start offset %d is not an instruction start", start);
        why = buf;
        return fault_at(start);
    }
    return code_verify(bytes, length, start, shapes, why, options);
}
