// tests/runtime/number_text_test.cpp: number_to_text against fixed cases and against node's String(x).
#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "runtime/convert.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"

namespace {

std::string text_of(double x, int digits = 0, size_t size = 256)
{
    char buffer[1024];
    char* end = number_to_text(buffer, &x, digits, size);
    if (end == nullptr)
        return "<null>";
    EXPECT_EQ(end, buffer + strlen(buffer));
    return buffer;
}

double from_bits(uint64_t bits)
{
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

uint64_t to_bits(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

struct Case {
    double x;
    const char* text;
};

TEST(NumberText, EdgeCases)
{
    const Case cases[] = {
        {1, "1"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {1.5e-6, "0.0000015"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9007199254740992.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {123e-20, "1.23e-18"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(c.x), c.text) << "bits " << std::hex << to_bits(c.x);
}

// Where this layout departs from ECMAScript's Number-to-String on purpose.
TEST(NumberText, DeparturesFromEcmaScript)
{
    const struct {
        double x;
        const char* ecmascript;
        const char* ours;
    } departures[] = {
        // A negative zero given directly keeps its sign (ToString handles zero itself and gives "0").
        {-0.0, "0", "-0"},
        // The plain form lasts while the point is at most 20 places past the last digit.
        {1.5e21, "1.5e+21", "1500000000000000000000"},
        {1.2345e24, "1.2345e+24", "1234500000000000000000000"},
        {1.2345e25, "1.2345e+25", "1.2345e+25"},  // one place further: the exponent form again
        {-9.8765e24, "-9.8765e+24", "-9876500000000000000000000"},
    };
    for (const auto& d : departures)
        EXPECT_EQ(text_of(d.x), d.ours) << "ECMAScript gives " << d.ecmascript;
}

TEST(NumberText, BufferTooSmall)
{
    for (size_t size = 0; size < 10; ++size) {
        EXPECT_EQ(text_of(1, 0, size), "<null>") << size;
        EXPECT_EQ(text_of(std::numeric_limits<double>::infinity(), 0, size), "<null>") << size;
    }
    // 17 digits need 17 + 6 bytes.
    EXPECT_EQ(text_of(0.30000000000000004, 0, 22), "<null>");
    EXPECT_EQ(text_of(0.30000000000000004, 0, 23), "0.30000000000000004");
    // A precision asks for its digits + 10 bytes before anything is looked at.
    EXPECT_EQ(text_of(1, 20, 29), "<null>");
    // The plain form of a large number needs all of its zeros.
    EXPECT_EQ(text_of(1e20, 0, 21), "<null>");
    EXPECT_EQ(text_of(1e20, 0, 23), "100000000000000000000");

    // Every size, in a heap block of exactly that size: either the whole text or null, and never
    // a write past the block (AddressSanitizer watches the block's end).
    std::mt19937_64 rng(77);
    for (int i = 0; i < 3000; ++i) {
        double x = from_bits(rng());
        if (i % 3 == 0)
            x = std::ldexp(static_cast<double>(rng() % 1000000), static_cast<int>(rng() % 120) - 20);
        const int digits = static_cast<int>(rng() % 25) - 3;
        const std::string full = text_of(x, digits, 1024);
        for (size_t size = 0; size <= full.size() + 12; ++size) {
            std::vector<char> block(size);
            char* end = number_to_text(block.data(), &x, digits, size);
            if (end != nullptr) {
                ASSERT_EQ(std::string(block.data()), full);
            }
        }
    }
}

TEST(NumberText, PrecisionDigitsAreCorrectlyRounded)
{
    EXPECT_EQ(text_of(123.456, 4), "123.5");
    EXPECT_EQ(text_of(0.5, 1), "0.5");
    EXPECT_EQ(text_of(2.5, 1), "2");          // exactly half: to even
    EXPECT_EQ(text_of(1.0, 5), "1");          // trailing zeros are dropped
    EXPECT_EQ(text_of(1e21, 3), "1e+21");
    EXPECT_EQ(text_of(0.1, 25), "0.1000000000000000055511151");
    // Against the C library's correctly rounded %e on random doubles.
    std::mt19937_64 rng(20261214);
    for (int i = 0; i < 20000; ++i) {
        double x = from_bits(rng());
        if (!std::isfinite(x) || x == 0.0)
            continue;
        int digits = 1 + static_cast<int>(rng() % 30);
        char reference[128];
        snprintf(reference, sizeof reference, "%.*e", digits - 1, std::fabs(x));
        // Digits of the reference, trailing zeros dropped.
        std::string ref_digits;
        for (const char* p = reference; *p != 'e'; ++p)
            if (*p != '.')
                ref_digits += *p;
        while (ref_digits.size() > 1 && ref_digits.back() == '0')
            ref_digits.pop_back();
        std::string ours = text_of(std::fabs(x), digits);
        std::string our_digits;
        for (char c : ours.substr(0, ours.find('e')))
            if (c >= '0' && c <= '9')
                our_digits += c;
        our_digits.erase(0, our_digits.find_first_not_of('0'));
        while (our_digits.size() > 1 && our_digits.back() == '0' && ours.find('e') != std::string::npos)
            our_digits.pop_back();
        // The plain forms may carry zeros that belong to the magnitude; compare the significant prefix.
        ASSERT_EQ(our_digits.substr(0, ref_digits.size()), ref_digits) << reference << " vs " << ours;
    }
}

TEST(NumberText, BitTests)
{
    EXPECT_TRUE(double_sign_clear(0.0));
    EXPECT_FALSE(double_sign_clear(-0.0));
    EXPECT_TRUE(double_sign_clear(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(double_sign_clear(-std::numeric_limits<double>::quiet_NaN()));
    const double values[] = {1.0, -1.0, 5e-324, std::numeric_limits<double>::max()};
    for (double x : values)
        EXPECT_FALSE(double_is_not_finite(&x)) << x;
    const double specials[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), from_bits(0x7FF0000000000001ull)};
    for (double x : specials)
        EXPECT_TRUE(double_is_not_finite(&x));
}

// A locale whose decimal separator is a comma, built into a private folder (the system may have
// none installed); null when it cannot be made.
locale_t comma_locale()
{
    char folder[] = "/tmp/number_text_locale_XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return static_cast<locale_t>(nullptr);
    const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (system(command.c_str()) != 0)
        return static_cast<locale_t>(nullptr);
    setenv("LOCPATH", folder, 1);
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();  // the C library keeps (and loses) its copy of the locale path
#endif
    locale_t locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    system((std::string("rm -rf ") + folder).c_str());  // the loaded locale no longer needs its files
    return locale;
}

TEST(NumberText, ParsingAndPrintingIgnoreTheLocale)
{
    locale_t comma = comma_locale();
    if (comma == static_cast<locale_t>(nullptr))
        GTEST_SKIP() << "no locale with a comma separator could be made";
    locale_t previous = uselocale(comma);
    char check[16];
    snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5");  // the locale is really in effect for plain C calls

    EXPECT_EQ(text_of(1.5), "1.5");
    char text[32];
    text_format(text, sizeof text, "%.2f", 2.25);
    EXPECT_STREQ(text, "2.25");
    EXPECT_EQ(text_strtod("3.5", nullptr), 3.5);
    EXPECT_EQ(text_to_number("0.25"), 0.25);
    EXPECT_TRUE(std::isnan(text_to_number("0,25")));
    // The value parsers read the same way.
    double real = 0;
    EXPECT_TRUE(text_to_real("2.5", &real));
    EXPECT_EQ(real, 2.5);
    bool flag = false;
    EXPECT_TRUE(text_parse_bool("0.75", &flag));
    EXPECT_TRUE(flag);
    int64_t whole = 0;
    EXPECT_TRUE(text_to_int64("-42", &whole));
    EXPECT_EQ(whole, -42);
    int32_t count = 0;
    EXPECT_TRUE(text_to_uint("7", &count));
    EXPECT_EQ(count, 7);
    testing::internal::CaptureStdout();
    g_log_debug->print("%.1f\n", 4.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "4.5\n");
    uselocale(previous);
    freelocale(comma);
}

// Doubles from every corner: random bit patterns (every exponent), subnormals, small integers,
// decimal-looking values, powers of ten, and numbers around the layout's thresholds.
std::vector<double> comparison_doubles(uint64_t seed, size_t count)
{
    std::mt19937_64 rng(seed);
    std::vector<double> xs = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              5e-324, -5e-324, std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    for (int e = -330; e <= 310; ++e) {
        xs.push_back(std::pow(10.0, e));
        xs.push_back(1.5 * std::pow(10.0, e));
    }
    while (xs.size() < count) {
        switch (rng() % 6) {
        case 0: case 1: xs.push_back(from_bits(rng())); break;                             // any exponent
        case 2: xs.push_back(from_bits(rng() & 0x800FFFFFFFFFFFFFull)); break;             // subnormal
        case 3: xs.push_back(static_cast<double>(static_cast<int64_t>(rng()) >> (rng() % 64))); break;
        case 4: xs.push_back(static_cast<double>(rng() % 2000000) / std::pow(10.0, static_cast<int>(rng() % 12))); break;
        default: xs.push_back(from_bits((rng() & 0x800FFFFFFFFFFFFFull) | ((1023ull + rng() % 100 - 30) << 52))); break;
        }
    }
    return xs;
}

// True when `ours` is the plain form our layout keeps where ECMAScript switches to the exponent
// form: node's text d.ddde+E with E >= 21 and E + 1 <= digits + 20, and ours the digits then zeros.
bool is_plain_form_departure(const std::string& node, const std::string& ours)
{
    size_t e = node.find("e+");
    if (e == std::string::npos)
        return false;
    const bool negative = node[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (node[i] != '.')
            digits += node[i];
    const int exponent = std::stoi(node.substr(e + 2));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    if (n <= 21 || n > k + 20)
        return false;
    return ours == (negative ? "-" : "") + digits + std::string(static_cast<size_t>(n - k), '0');
}

TEST(NumberText, AgreesWithNodeOnRandomDoubles)
{
    if (!node_available())
        GTEST_SKIP() << "node is not installed";
    const uint64_t seed = 0x5EED2026;
    const std::vector<double> xs = comparison_doubles(seed, 120000);
    std::string input;
    input.reserve(xs.size() * 17);
    for (double x : xs) {
        char line[24];
        snprintf(line, sizeof line, "%016" PRIx64 "\n", to_bits(x));
        input += line;
    }
    std::string output;
    ASSERT_TRUE(node_run(source_path("tests/runtime/node/number_to_string.js"), input, output));
    std::istringstream lines(output);
    std::string node_text;
    size_t index = 0, departures = 0;
    while (std::getline(lines, node_text)) {
        ASSERT_LT(index, xs.size());
        const double x = xs[index++];
        const std::string ours = text_of(x);
        if (ours == node_text)
            continue;
        if (x == 0.0 && std::signbit(x) && ours == "-0" && node_text == "0") {
            ++departures;
            continue;
        }
        if (is_plain_form_departure(node_text, ours)) {
            ++departures;
            continue;
        }
        ADD_FAILURE() << "seed " << seed << " bits " << std::hex << to_bits(x) << ": node " << node_text << ", ours "
                      << ours;
        if (::testing::Test::HasFailure() && index > 50)
            break;
    }
    EXPECT_EQ(index, xs.size());
    EXPECT_GT(departures, 0u);  // the table's cases do occur among the random ones
}

}  // namespace
