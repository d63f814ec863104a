// io/half_float.cpp: binary16 conversions by bit arithmetic, with selects in place of branches.
#include "io/half_float.h"

#include <cstring>

namespace {

uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float float_of(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace

uint16_t half_from_float(float value)
{
    const uint32_t bits = bits_of(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Normal results: move the exponent bias from 127 to 15 and round at bit 13; adding half a
    // unit before the shift rounds ties away from zero, and a carry moves into the exponent.
    const uint32_t normal = ((magnitude + 0x1000u) >> 13) - (112u << 10);
    // Subnormal results: the magnitude in units of 2^-24, truncated.
    const uint32_t subnormal = uint32_t(float_of(magnitude) * 16777216.0f);
    const bool is_nan = magnitude > 0x7F800000u;
    const bool overflows = magnitude >= 0x477FF000u;  // 65520 and up (infinity included) round past 65504
    const bool is_subnormal = magnitude < 0x38800000u; // below 2^-14
    uint32_t half = is_subnormal ? subnormal : normal;
    half = overflows ? 0x7C00u : half;
    half = is_nan ? 0x7E00u : half;
    return uint16_t(sign | half);
}

float half_to_float(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F) return float_of(sign | 0x7F800000u | (mantissa << 13));  // infinity, NaN with its payload
    if (exponent != 0) return float_of(sign | ((exponent + 112u) << 23) | (mantissa << 13));
    const float m = float(mantissa) * (1.0f / 16777216.0f);  // subnormal or zero: exact
    return sign ? -m : m;
}
