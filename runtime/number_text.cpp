// runtime/number_text.cpp: number-to-text in the script Number layout, and C-locale formatting and parsing.
//
// The digits come from std::to_chars, which gives the shortest string that reads back as the
// same double (choosing the candidate closest to the exact value), or a correctly rounded
// string of a given precision. Only the layout below is our own.
#include "runtime/number_text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Largest digit count the layout ever sees from to_chars in precision mode: a double has at
// most 767 significant decimal digits, so more than that is asked in vain.
constexpr int MAX_PRECISION_DIGITS = 800;

// Splits `x` (finite, non-zero, positive) into digits d1..dk without leading or trailing zeros
// and the point position n (value = 0.d1..dk x 10^n). Returns k; 0 on failure.
int decimal_digits(double x, int precision, char* digits, size_t digits_size, int& point)
{
    char text[MAX_PRECISION_DIGITS + 32];
    std::to_chars_result r = precision > 0
        ? std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, precision - 1)
        : std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    if (r.ec != std::errc())
        return 0;
    // Form: d[.ddd]e(+|-)xx
    const char* p = text;
    const char* end = r.ptr;
    int k = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') {
            if (static_cast<size_t>(k) >= digits_size)
                return 0;
            digits[k++] = *p;
        }
        ++p;
    }
    if (p >= end)
        return 0;
    ++p;  // past 'e'
    int exponent = 0;
    if (std::from_chars(*p == '+' ? p + 1 : p, end, exponent).ec != std::errc())
        return 0;
    while (k > 1 && digits[k - 1] == '0')
        --k;
    point = exponent + 1;
    return k;
}

locale_t make_c_locale()
{
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
}

}  // namespace

char* number_to_text(char* buffer, const double* value, int digits, size_t size)
{
    const int m = digits > 0 ? digits : 0;
    if (buffer == nullptr || value == nullptr || size < static_cast<size_t>(m) + 10)
        return nullptr;
    const double x = *value;
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const uint64_t exponent_bits = (bits >> 52) & 0x7FF;
    const uint64_t significand = bits & ((uint64_t{1} << 52) - 1);
    char* out = buffer;

    if (exponent_bits == 0x7FF) {
        if (significand != 0) {
            memcpy(out, "NaN", 4);
            return out + 3;
        }
        if (negative)
            *out++ = '-';
        memcpy(out, "Infinity", 9);
        return out + 8;
    }
    if (exponent_bits == 0 && significand == 0) {
        if (negative)
            *out++ = '-';
        *out++ = '0';
        *out = '\0';
        return out;
    }

    char d[MAX_PRECISION_DIGITS + 2];
    int n = 0;
    const int k = decimal_digits(negative ? -x : x, m > MAX_PRECISION_DIGITS ? MAX_PRECISION_DIGITS : m, d,
                                 sizeof d, n);
    if (k == 0)
        return nullptr;

    // Worst case of every form below, sign included, so nothing is checked piecemeal.
    size_t needed;
    if (n <= -6 || n > k + 20)
        needed = 1 + static_cast<size_t>(k) + 1 + 2 + 4 + 1;     // sign d . ds e +ddd NUL
    else if (n <= 0)
        needed = 1 + 2 + static_cast<size_t>(-n) + static_cast<size_t>(k) + 1;
    else if (n < k)
        needed = 1 + static_cast<size_t>(k) + 1 + 1;
    else
        needed = 1 + static_cast<size_t>(n) + 1;
    if (size < static_cast<size_t>(k) + 6 || size < needed)
        return nullptr;

    if (negative)
        *out++ = '-';
    if (n <= -6 || n > k + 20) {
        *out++ = d[0];
        if (k > 1) {
            *out++ = '.';
            memcpy(out, d + 1, static_cast<size_t>(k - 1));
            out += k - 1;
        }
        *out++ = 'e';
        const int e = n - 1;
        *out++ = e >= 0 ? '+' : '-';
        out = std::to_chars(out, out + 8, e >= 0 ? e : -e).ptr;
    } else if (n <= 0) {
        *out++ = '0';
        *out++ = '.';
        memset(out, '0', static_cast<size_t>(-n));
        out += -n;
        memcpy(out, d, static_cast<size_t>(k));
        out += k;
    } else if (n < k) {
        memcpy(out, d, static_cast<size_t>(n));
        out += n;
        *out++ = '.';
        memcpy(out, d + n, static_cast<size_t>(k - n));
        out += k - n;
    } else {
        memcpy(out, d, static_cast<size_t>(k));
        out += k;
        memset(out, '0', static_cast<size_t>(n - k));
        out += n - k;
    }
    *out = '\0';
    return out;
}

bool double_sign_clear(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return (bits >> 63) == 0;
}

bool double_is_not_finite(const double* x)
{
    uint64_t bits;
    memcpy(&bits, x, sizeof bits);
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

locale_t number_text_c_locale()
{
    static const locale_t c_locale = make_c_locale();
    return c_locale;
}

CLocaleScope::CLocaleScope()
{
    locale_t c_locale = number_text_c_locale();
    m_previous = c_locale != static_cast<locale_t>(nullptr) ? uselocale(c_locale) : static_cast<locale_t>(nullptr);
}

CLocaleScope::~CLocaleScope()
{
    if (m_previous != static_cast<locale_t>(nullptr))
        uselocale(m_previous);
}

int text_vformat(char* buffer, size_t size, const char* format, va_list args)
{
    CLocaleScope c_locale;
    return vsnprintf(buffer, size, format, args);
}

int text_format(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = text_vformat(buffer, size, format, args);
    va_end(args);
    return n;
}

double text_strtod(const char* text, char** end)
{
    return strtod_l(text, end, number_text_c_locale());
}

long long text_strtoll(const char* text, char** end)
{
    return strtoll_l(text, end, 10, number_text_c_locale());
}

long long text_strtoll_base(const char* text, char** end, int base)
{
    return strtoll_l(text, end, base, number_text_c_locale());
}
