// io/half_float.h: IEEE 754 binary16 conversions of the buffer's half-float type.
#pragma once
#include <cstdint>

/// Rounds to nearest with ties away from zero; results above 65504 give infinity, NaN gives
/// 0x7E00 with the sign, and magnitudes below 2^-14 are truncated toward zero (below 2^-24 they
/// give a signed zero).
uint16_t half_from_float(float value);
/// Exact; NaN payloads are kept.
float half_to_float(uint16_t half);
