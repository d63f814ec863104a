// vm/stdlib/number_format.h: the texts of Number.prototype's toString with a radix, toFixed, toExponential and toPrecision.
//
// The fixed, exponential and precision forms come from the C library's formatted output in the
// C locale, so they round the exact binary value of the double (1.005 to two places is 1.00).
#pragma once
#include <string>

/// Most digits toFixed, toExponential and toPrecision accept.
inline constexpr int NUMBER_DIGIT_LIMIT = 21;
/// Digits after the point of toExponential without an argument.
inline constexpr int NUMBER_EXPONENTIAL_DEFAULT_DIGITS = 6;

/// A finite double in a radix from 2 to 36: a minus sign for negative values (not for -0), the
/// integer part's digits, then a point and the fraction's digits while they are needed to tell
/// the value from its neighbours (the last digit rounded), at most NUMBER_RADIX_FRACTION_LIMIT
/// of them. Digits are 0-9 then a-z. NaN gives "NaN"; infinities are the caller's (decimal form).
std::string number_radix_text(double v, int radix);
inline constexpr size_t NUMBER_RADIX_FRACTION_LIMIT = 1100;

/// %.*f of v with `digits` after the point.
std::string number_fixed_text(double v, int digits);
/// %.*e of v with `digits` after the point (exponent with a sign and at least two digits).
std::string number_exponential_text(double v, int digits);
/// %.*g of v with `precision` significant digits; when that text has no exponent and no point
/// and fewer digits than asked for, v again through %.*f with the missing digits after the point.
std::string number_precision_text(double v, int precision);
