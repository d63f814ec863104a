// vm/check/old_code_convert.h: byte code of the older format (version 14 and below) converted to the current opcode numbers.
#pragma once
#include <cstdint>

/// Converts one code of the older format to the current opcode numbers in place; false when an
/// instruction runs past the end.
bool code_convert_old(uint8_t* code, uint32_t length);
