// runtime/number_text.h: doubles as shortest round-trip decimal text, double bit tests, and locale-free formatting.
#pragma once
#include <clocale>
#include <cstdarg>
#include <cstddef>

/// Writes `*value` as zero-terminated text in the script Number layout. `digits` <= 0 asks
/// for the shortest digits that read back as the same double; a positive count asks for that
/// many significant digits, correctly rounded (trailing zeros dropped). Returns a pointer to
/// the terminating zero, or null when `size` is too small (fewer than max(digits, 0) + 10 bytes,
/// or fewer than the digit count + 6). Differences from ECMAScript's Number-to-String: a
/// negative zero keeps its sign ("-0"), and the plain integer form lasts up to 20 zeros after
/// the digits (1.5e21 is "1500000000000000000000").
char* number_to_text(char* buffer, const double* value, int digits, size_t size);

/// True when the sign bit of `x` is clear (+0 and positive NaNs included, -0 excluded).
bool double_sign_clear(double x);
/// True for the infinities and every NaN.
bool double_is_not_finite(const double* x);

/// The "C" locale, for parsing and printing that must not follow the process locale.
locale_t number_text_c_locale();
/// Switches the calling thread to the "C" locale for its lifetime (the process locale is untouched).
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

/// vsnprintf in the "C" locale, whatever locale the calling thread or process uses.
int text_vformat(char* buffer, size_t size, const char* format, va_list args);
int text_format(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
/// strtod in the "C" locale (leading white space, hexadecimal, inf and nan as the C library reads them).
double text_strtod(const char* text, char** end);
/// strtoll in base 10 in the "C" locale.
long long text_strtoll(const char* text, char** end);
/// strtoll in another base (2 to 36, or 0 for the C prefixes) in the "C" locale.
long long text_strtoll_base(const char* text, char** end, int base);
