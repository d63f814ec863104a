// vm/check/old_code_convert.cpp: byte code of the older format (version 14 and below) converted to the current opcode numbers.
#include <cstring>

#include "vm/check/code_check.h"

namespace {

uint32_t old_code_load32(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

// Old opcode numbers (format version 14 and older) to the current ones;
// the six old comparison opcodes 0x11 to 0x16 all become the compare
// instruction, their kind taken from the old top byte.
const uint8_t OLD_OPCODE_TABLE[32] = {
    0,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 5,
    6,  21, 21, 21, 21, 21, 21, 22, 23, 24, 26, 27, 28, 29, 30, 25,
};

int bytecode_operand_size(uint32_t type)
{
    switch (type & 0xF) {
    case 0:
    case 3: return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7: return 4;
    default: return 0;
    }
}

bool code_convert_old(uint8_t* code, uint32_t length)
{
    uint32_t at = 0;
    while (at + 4 <= length) {
        uint32_t w = old_code_load32(code + at);
        uint32_t step = 4 + ((w & 0x40000000u) ? uint32_t(bytecode_operand_size((w >> 16) & 0xF)) : 0);
        if (step > length - at) return false;
        uint32_t old = (w >> 24) & 0x1F;
        uint32_t top = w >> 24;
        uint32_t n = OLD_OPCODE_TABLE[old];
        uint32_t v = (w & ~(0x1Fu << 24)) | (n << 24);
        if (n == 21) v = (v & ~0xFF00u) | (((top - 16) & 0xFF) << 8);
        std::memcpy(code + at, &v, 4);
        at += step;
    }
    return at == length;
}
