// vm/check/old_code_convert.cpp: byte code of the older format (version 14 and below) converted to the current opcode numbers.
#include "vm/check/old_code_convert.h"

#include <cstring>

#include "vm/instruction.h"

namespace {

// Old opcode numbers (bits 24-28 of a format-14 word) to the current ones; the six old comparison
// opcodes 0x11 to 0x16 all become the compare instruction, their kind taken from the old top byte.
const uint8_t OLD_OPCODE_TABLE[32] = {
    0,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 5,
    6,  21, 21, 21, 21, 21, 21, 22, 23, 24, 26, 27, 28, 29, 30, 25,
};

}  // namespace

bool code_convert_old(uint8_t* code, uint32_t length)
{
    uint32_t at = 0;
    while (at + 4 <= length) {
        // The older words keep the operand bit and the operand's type where the current ones do.
        const uint32_t w = instr_load(code + at);
        const uint32_t step = uint32_t(instr_length(w));
        if (step > length - at) return false;
        const uint32_t old = (w >> 24) & 0x1F;
        const uint32_t top = w >> 24;
        const uint32_t n = OLD_OPCODE_TABLE[old];
        uint32_t v = (w & ~(0x1Fu << 24)) | (n << 24);
        if (n == 21) v = (v & ~0xFF00u) | (((top - 16) & 0xFF) << 8);
        std::memcpy(code + at, &v, 4);
        at += step;
    }
    return at == length;
}
