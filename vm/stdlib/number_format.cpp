// vm/stdlib/number_format.cpp: the radix, fixed, exponential and precision texts of numbers.
#include "vm/stdlib/number_format.h"

#include <cmath>
#include <cstring>

#include "runtime/number_text.h"

namespace {

const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int digit_of(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

std::string formatted(const char* format, int digits, double v)
{
    char buffer[256];
    text_format(buffer, sizeof buffer, format, digits, v);
    return buffer;
}

}  // namespace

std::string number_radix_text(double v, int radix)
{
    if (std::isnan(v)) return "NaN";
    const bool negative = v < 0;  // by value, so -0.5 keeps its sign and -0 has none
    if (negative) v = -v;
    // Extended precision keeps the rounding of each step in radices that do not divide a power
    // of two far below the double's last place (in the others every step is exact anyway).
    long double integer = std::floor(v);
    long double fraction = v - std::floor(v);
    // Half the distance to the next double: digits stop once the rest is below it.
    long double delta = 0.5L * (std::nextafter(v, HUGE_VAL) - v);
    delta = std::fmax(static_cast<long double>(std::nextafter(0.0, 1.0)), delta);
    std::string fraction_digits;
    if (fraction >= delta) {
        do {
            fraction *= radix;
            delta *= radix;
            const int digit = static_cast<int>(fraction);
            fraction_digits.push_back(DIGITS[digit]);
            fraction -= digit;
            if (fraction > 0.5L || (fraction == 0.5L && (digit & 1))) {
                if (fraction + delta > 1) {
                    // Round the digits up; a carry out of the first one reaches the integer part.
                    for (;;) {
                        if (fraction_digits.empty()) {
                            integer += 1;
                            break;
                        }
                        const int d = digit_of(fraction_digits.back());
                        fraction_digits.pop_back();
                        if (d + 1 < radix) {
                            fraction_digits.push_back(DIGITS[d + 1]);
                            break;
                        }
                    }
                    break;
                }
            }
        } while (fraction >= delta && fraction_digits.size() < NUMBER_RADIX_FRACTION_LIMIT);
    }
    std::string integer_digits;  // reversed
    // Beyond 2^53 the low digits are not represented: they are written as zeros.
    while (integer / radix >= 9007199254740992.0L) {
        integer_digits.push_back('0');
        integer /= radix;
    }
    do {
        const long double remainder = std::fmod(integer, static_cast<long double>(radix));
        integer_digits.push_back(DIGITS[static_cast<int>(remainder)]);
        integer = (integer - remainder) / radix;
    } while (integer > 0);
    std::string out;
    if (negative) out.push_back('-');
    out.append(integer_digits.rbegin(), integer_digits.rend());
    if (!fraction_digits.empty()) {
        out.push_back('.');
        out += fraction_digits;
    }
    return out;
}

std::string number_fixed_text(double v, int digits) { return formatted("%.*f", digits, v); }

std::string number_exponential_text(double v, int digits) { return formatted("%.*e", digits, v); }

std::string number_precision_text(double v, int precision)
{
    std::string text = formatted("%.*g", precision, v);
    // Only a plain integer text is padded: an exponent form stands as it is (formatting it
    // again with %f would lose the value), and only digits count toward the precision.
    if (text.find_first_of(".eEni") != std::string::npos) return text;  // point, exponent, inf, nan
    int digits = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') ++digits;
    if (precision > digits) text = formatted("%.*f", precision - digits, v);
    return text;
}
