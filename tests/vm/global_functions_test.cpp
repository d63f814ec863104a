// tests/vm/global_functions_test.cpp: parseInt, parseFloat, isNaN and isFinite against node, on the edge list and on texts generated from a grammar.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/number_text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/oracle.h"
#include "tests/support/stdlib_world.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/native_function.h"

namespace {

using oracle::Result;

// ---- The whitelist, written as rules ------------------------------------------------------------
//
// A case's input is "<function> <radix or -> <text>", the text as its bytes.

struct Input {
    // Usually one of the four tested functions; the edge list also uses the tags "length" and
    // "uri" here for cases whose rules need no text.
    std::string function;
    int radix = 0;
    // Keeps an absent radix apart from an explicit 0, though parse_int_wrapped treats the two
    // alike.
    bool has_radix = false;
    std::string text;
};
// Only the first two spaces separate fields, so the text may hold spaces of its own. "parseInt 16
// 0x1F" gives parseInt, radix 16 and "0x1F"; "length - " gives no radix and an empty text.
Input input_of(const oracle::Case& c)
{
    Input in;
    const size_t a = c.input.find(' ');
    const size_t b = c.input.find(' ', a + 1);
    in.function = c.input.substr(0, a);
    const std::string r = c.input.substr(a + 1, b - a - 1);
    in.has_radix = r != "-";
    if (in.has_radix) in.radix = std::atoi(r.c_str());
    // An input without a second space has no text field, which reads as an empty text.
    in.text = b == std::string::npos ? "" : c.input.substr(b + 1);
    return in;
}

// False for the terminating zero as well, so a scan over a C string stops at its end.
bool five_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// The text after the five white-space bytes parseInt and parseFloat skip.
const char* after_five_spaces(const std::string& text)
{
    // The result points into the caller's string, which must outlive it; both the string and the
    // pointer are only read.
    const char* p = text.c_str();
    while (five_space(*p)) ++p;
    return p;
}

// The digit's value in the radix, or -1 for a character that is no digit there: '7' in radix 8
// gives 7, '8' gives -1. Letters count in either case.
int digit(char c, int radix)
{
    // 99 is above the largest usable radix, 36, so punctuation, spaces, bytes above ASCII and the
    // terminating zero come out as -1 and end the digit loop.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    return d < radix ? d : -1;
}

// parseInt with the prescribed 32-bit accumulation, for texts node parses to a value outside the
// 32-bit range (or to -0): the digits modulo 2^32, times the sign, as a 32-bit integer.
std::optional<Result> parse_int_wrapped(const oracle::Case& c, const Result& node)
{
    const Input in = input_of(c);
    // Where node throws, there is no number to wrap and the rule stays out.
    if (in.function != "parseInt" || node.kind != Result::NUMBER) return std::nullopt;
    const double n = node.real();
    const bool negative_zero = n == 0 && std::signbit(n);
    // NaN and values that fit in 32 bits must match node exactly. This also turns away radixes
    // node rejects, such as 1 or 37, so the code below sees only 0 or 2 to 36. Negative zero needs
    // its own test because it compares as in range.
    if (!negative_zero && (std::isnan(n) || (n >= -2147483648.0 && n <= 2147483647.0))) return std::nullopt;
    const char* p = after_five_spaces(in.text);
    uint32_t sign = 1;
    // As an unsigned number, -1 is 2^32 - 1; multiplying by it modulo 2^32 negates without signed
    // overflow.
    if (*p == '-') sign = uint32_t(-1), ++p;
    else if (*p == '+') ++p;
    int radix = in.has_radix ? in.radix : 0;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) radix = hex ? 16 : 10;
    // The prefix is skipped only in radix 16. In radix 10, "-0x1F" reads the digit 0 and stops at
    // the x: node gives -0, this rule +0.
    if ((radix == 16) && hex) p += 2;
    uint32_t value = 0;
    // Unsigned arithmetic does the wrapping. For 4294967297 the value before the last digit is
    // 429496729; times 10 plus 7 is 2^32 + 1, which leaves 1.
    for (int d; (d = digit(*p, radix)) >= 0; ++p) value = value * uint32_t(radix) + uint32_t(d);
    // Reading the 32 bits as signed turns 2147483648 into -2147483648 and -2147483649 into
    // 2147483647. An integer zero has no sign, so -0 becomes +0.
    return Result::number(double(int32_t(sign * value)));
}

// Vertical tab, no-break space and the other Unicode spaces are not skipped: a number after
// one of them is no number.
std::optional<Result> only_five_spaces(const oracle::Case& c, const Result& node)
{
    const Input in = input_of(c);
    if (in.function != "parseInt" && in.function != "parseFloat") return std::nullopt;
    // Without the unsigned cast, a lead byte such as 0xC2 would be negative where char is signed
    // and would pass as ASCII below.
    const unsigned char first = static_cast<unsigned char>(*after_five_spaces(in.text));
    if (first != '\v' && first < 0x80) return std::nullopt;
    // A non-ASCII byte matters only if node skipped it and found a number. If node gave NaN too,
    // there is no departure to explain.
    if (first >= 0x80 && !(node.kind == Result::NUMBER && !std::isnan(node.real()))) return std::nullopt;
    return Result::number(std::nan(""));
}

// The text without the white space ToNumber skips at either end.
std::string trimmed(const std::string& text)
{
    const char* p = text.c_str();
    for (;;) {
        // Decoding advances a copy, so p moves past a character only once it is known to be white
        // space, whatever its length in bytes.
        const char* q = p;
        if (!*q || !codepoint_is_white_space(utf8_decode_next(q))) break;
        p = q;
    }
    // The end moves up after each character that is not white space, so inner spaces survive: " 1
    // 2 " gives "1 2". A text of white space alone leaves the end at p and gives an empty string.
    const char* end = p;
    for (const char* q = p; *q;)
        if (!codepoint_is_white_space(utf8_decode_next(q))) end = q;
    return std::string(p, end);
}

// Whether a number text (after an optional sign) starts with one of the forms only strtod
// reads: a hexadecimal prefix, or a letter of inf, infinity or nan other than "Infinity".
bool strtod_only_form(const char* p)
{
    // Only the local pointer moves; the callers still pass the text with its sign to text_strtod.
    if (*p == '+' || *p == '-') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return true;
    if (std::strncmp(p, "Infinity", 8) == 0) return false;
    // The first letter alone is a loose test: "next" passes it. The callers then check how much
    // text_strtod really consumed.
    return *p == 'i' || *p == 'I' || *p == 'n' || *p == 'N';
}

// The C library's strtod reads hexadecimal numbers and the words inf, infinity and nan in any
// case: parseFloat takes what it reads, ToNumber (isNaN, isFinite) takes them after a sign.
std::optional<Result> strtod_forms(const oracle::Case& c, const Result&)
{
    const Input in = input_of(c);
    if (in.function == "parseFloat") {
        const char* p = after_five_spaces(in.text);
        if (!strtod_only_form(p)) return std::nullopt;
        char* end = nullptr;
        // Cleared first, since a successful strtod leaves an older ERANGE in place.
        errno = 0;
        const double x = text_strtod(p, &end);
        if (end == p) return std::nullopt;
        // Both tests are needed. "inf" is read as an infinity without a range error and stays one,
        // 1e999 after a hexadecimal or word form would not reach here, and an underflow may report
        // ERANGE with a finite result.
        return Result::number(errno == ERANGE && std::isinf(x) ? std::nan("") : x);
    }
    if (in.function != "isNaN" && in.function != "isFinite") return std::nullopt;
    // The whole trimmed text must be one such form after a sign.
    const std::string t = trimmed(in.text);
    // Without a sign, node's answer stands: it reads "0x10" as 16 itself. With one, "-0x10" is NaN
    // to node but -16 here, so isNaN changes from true to false.
    if (t.empty() || (t[0] != '+' && t[0] != '-') || !strtod_only_form(t.c_str())) return std::nullopt;
    char* end = nullptr;
    const double x = text_strtod(t.c_str(), &end);
    // ToNumber takes the whole text or nothing, unlike parseFloat's prefix: "+inf5" is left to
    // node's answer.
    if (end != t.c_str() + t.size()) return std::nullopt;
    return Result::boolean(in.function == "isNaN" ? std::isnan(x) : std::isfinite(x));
}

// ES5 has no 0b and 0o number forms (node reads them as later editions do).
std::optional<Result> no_binary_or_octal(const oracle::Case& c, const Result&)
{
    const Input in = input_of(c);
    if (in.function != "isNaN" && in.function != "isFinite") return std::nullopt;
    const std::string t = trimmed(in.text);
    // The length test comes first so that t[1] exists. A signed "-0b1" does not match, as node
    // reads no number there either.
    if (t.size() < 2 || t[0] != '0' || !std::strchr("bBoO", t[1])) return std::nullopt;
    // The text is not a number, so isNaN is true and isFinite false: node reads "0b101" as 5 and
    // answers the opposite.
    return Result::boolean(in.function == "isNaN");
}

// An overflowing parseFloat literal gives NaN rather than an infinity.
std::optional<Result> overflow_is_nan(const oracle::Case& c, const Result& node)
{
    const Input in = input_of(c);
    // Both signs count: 1e999 and -1e999 are infinities in node and NaN here.
    if (in.function != "parseFloat" || node.kind != Result::NUMBER || !std::isinf(node.real())) return std::nullopt;
    return Result::number(std::nan(""));
}

// "length" is a tag in the case's input, not a called function. The value expected is 0 whatever
// node reports.
std::optional<Result> length_zero(const oracle::Case& c, const Result&)
{
    if (input_of(c).function != "length") return std::nullopt;
    return Result::number(0);
}

// Cases tagged "uri" expect the exception where node returns a text.
std::optional<Result> uri_not_supported(const oracle::Case& c, const Result&)
{
    if (input_of(c).function != "uri") return std::nullopt;
    return Result::thrown("ReferenceError");
}

// Each entry holds a name, the wording it rests on and a rule that returns the expected result, or
// nothing where it does not apply. The edge-list test looks up one entry by its name, so renaming
// that one means changing both places.
const std::vector<oracle::Departure> WHITELIST = {
    {"parseInt wraps modulo 2^32",
     "\"value = value x R + digit, in 32-bit two's-complement integer arithmetic that wraps modulo 2^32\"; "
     "\"So the text -0 gives +0\"",
     parse_int_wrapped},
    {"only five white-space bytes are skipped",
     "\"Skip leading bytes that are TAB (9), LF (10), FF (12), CR (13) or SPACE (32). Vertical tab, no-break space "
     "and the other Unicode white-space and line-terminator characters are not skipped.\"",
     only_five_spaces},
    {"strtod's hexadecimal, infinity and NaN forms are accepted",
     "\"Parse the longest prefix that the C library's strtod accepts (the decimal forms, and also the hexadecimal, "
     "infinity and NaN forms of that function)\"",
     strtod_forms},
    {"ES5 number texts have no 0b and 0o forms", "ToNumber follows ES5's StringNumericLiteral grammar", no_binary_or_octal},
    {"overflow gives NaN",
     "\"When strtod reports a range error (errno ERANGE) and the value equals one of two fixed constants, the result "
     "is NaN\" (the two infinities)",
     overflow_is_nan},
    {"every global function's length is 0", "\"isNaN | native global_is_nan, length 0\" (and so on for the eight)",
     length_zero},
    {"the URI functions are not supported",
     "\"decodeURI | native native_not_supported\"; \"native_not_supported: ... throws a ReferenceError\"",
     uri_not_supported},
};

ScriptValue undefined_self() { return oracle::undefined(); }

// Any name other than the first three yields global_is_finite, so callers must pass only the four
// tested names.
NativeFunction native_named(const std::string& name)
{
    if (name == "parseInt") return global_parse_int;
    if (name == "parseFloat") return global_parse_float;
    if (name == "isNaN") return global_is_nan;
    return global_is_finite;
}

std::string js_text(const std::string& bytes)
{
    // A JavaScript string literal of the bytes' characters (UTF-8 decoded by node's JSON reader).
    std::string out = "\"";
    // Unsigned bytes keep the parts of UTF-8 sequences above 0x7F out of the control-character
    // branch, so they are copied unchanged.
    for (unsigned char c : bytes) {
        // An escape takes six characters and the terminating zero, so eight bytes are enough.
        char buf[8];
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20 || c == 0x7F) std::snprintf(buf, sizeof buf, "\\u%04x", c), out += buf;
        else out += char(c);
    }
    return out + "\"";
}

// Builds both sides of one comparison: the source text for node and the native's result, obtained
// here while the case is made. parseInt with "12" and 37 becomes parseInt("12", 37) for node and
// "parseInt 37 12" for the rules.
oracle::Case text_case(const std::string& function, const std::string& text, std::optional<int> radix)
{
    std::vector<ScriptValue> args{oracle::text(text)};
    std::string js = function + "(" + js_text(text);
    // An absent radix leaves the argument out on both sides rather than passing undefined.
    if (radix) {
        args.push_back(oracle::real(*radix));
        js += ", " + std::to_string(*radix);
    }
    js += ")";
    return {function, js, oracle::call_native(native_named(function), undefined_self(), std::move(args)),
            function + " " + (radix ? std::to_string(*radix) : "-") + " " + text};
}

TEST(GlobalFunctions, EdgeListAgreesWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    std::vector<oracle::Case> cases;
    struct Text {
        const char* function;
        const char* text;
        int radix;  // -1: no radix argument
    } texts[] = {
        {"parseInt", "  0x1F", -1},  {"parseInt", "0x1F", 16},   {"parseInt", "0x1F", 10},
        {"parseInt", "12", 1},       {"parseInt", "12", 37},     {"parseInt", "z", 36},
        {"parseInt", "\v12", -1},    {"parseInt", "-0", -1},     {"parseInt", "4294967297", -1},
        {"parseInt", "4294967296", -1}, {"parseInt", "2147483648", -1}, {"parseInt", "-2147483649", -1},
        {"parseFloat", ".5x", -1},   {"parseFloat", "  -2.5e1z", -1}, {"parseFloat", "x", -1},
        {"parseFloat", "1e999", -1}, {"parseFloat", "-1e999", -1},   {"parseFloat", "1e-999", -1},
        {"parseFloat", "0x1A", -1},  {"parseFloat", "inf", -1},       {"parseFloat", "Infinity", -1},
        {"parseFloat", "-nan", -1},  {"isFinite", "12", -1},          {"isNaN", "12", -1},
        {"isNaN", "-0x10", -1},      {"isFinite", "+inf", -1},        {"isNaN", "0b101", -1},
    };
    for (const Text& t : texts)
        cases.push_back(text_case(t.function, t.text, t.radix < 0 ? std::nullopt : std::optional<int>(t.radix)));
    // These calls are built by hand because text_case always passes a text. Their inputs end in an
    // empty text, for which no rule applies, so they must match node outright.
    cases.push_back({"parseInt()", "parseInt()", oracle::call_native(global_parse_int, undefined_self(), {}), "parseInt - "});
    cases.push_back({"parseFloat()", "parseFloat()", oracle::call_native(global_parse_float, undefined_self(), {}),
                     "parseFloat - "});
    cases.push_back({"isNaN(undefined)", "isNaN(undefined)",
                     oracle::call_native(global_is_nan, undefined_self(), {oracle::undefined()}), "isNaN - "});
    cases.push_back({"isNaN()", "isNaN()", oracle::call_native(global_is_nan, undefined_self(), {}), "isNaN - "});
    cases.push_back({"isFinite(Infinity)", "isFinite(Infinity)",
                     oracle::call_native(global_is_finite, undefined_self(), {oracle::real(INFINITY)}), "isFinite - "});
    cases.push_back({"isFinite(true)", "isFinite(true)",
                     oracle::call_native(global_is_finite, undefined_self(), {oracle::boolean(true)}), "isFinite - "});
    cases.push_back({"isNaN(null)", "isNaN(null)", oracle::call_native(global_is_nan, undefined_self(), {oracle::null()}),
                     "isNaN - "});
    // An object that converts to nothing: a TypeError, as node throws.
    ScriptObject* bare = world.object();
    // Without a prototype there is no inherited toString or valueOf to convert with, which matches
    // Object.create(null) on node's side.
    bare->prototype = nullptr;
    ScriptValue bare_value;
    value_set_released(&bare_value);
    value_set_object(&bare_value, bare);
    for (const char* f : {"parseInt", "parseFloat", "isNaN", "isFinite"}) {
        ScriptValue copy;
        value_set_released(&copy);
        value_copy(&copy, &bare_value);
        cases.push_back({std::string(f) + "(bare object)", std::string(f) + "(Object.create(null))",
                         oracle::call_native(native_named(f), undefined_self(), {copy}), std::string(f) + " - "});
    }
    // Every global function's length is 0, and the four URI functions throw a ReferenceError.
    for (const char* f : {"isNaN", "isFinite", "parseInt", "parseFloat", "decodeURI", "decodeURIComponent", "encodeURI",
                          "encodeURIComponent"}) {
        // Looking the function up on the global object also checks that it is registered there
        // under this name.
        ScriptValue fn = world.get(world.global(), f);
        ScriptObject* fo = value_kind(&fn) == VALUE_OBJECT ? fn.object : nullptr;
        ASSERT_NE(fo, nullptr) << f;
        cases.push_back({std::string(f) + ".length", std::string(f) + ".length", oracle::from_value(world.get(fo, "length")),
                         "length - "});
        // The two prefixes pick out the four URI functions; none of the other names begins with
        // them.
        if (std::strncmp(f, "decode", 6) == 0 || std::strncmp(f, "encode", 6) == 0) {
            // The native is taken from the registered function object, so the call tests what a
            // script would reach under that name.
            FunctionObject* function = static_cast<FunctionObject*>(fo);
            cases.push_back({std::string(f) + "('x')", std::string(f) + "('x')",
                             oracle::call_native(function->native, undefined_self(), {oracle::text("x")}), "uri - "});
        }
    }
    const oracle::Summary s = oracle::compare("", cases, WHITELIST);
    EXPECT_EQ(s.failed, 0);
    // One per name in the loop above; a change to that list must change this count.
    EXPECT_EQ(s.by_departure.at("every global function's length is 0"), 8);
}

// ---- Texts from a grammar ------------------------------------------------------------------------

std::string generated_text(std::mt19937& rng)
{
    // The order matters: the first five are the bytes parseInt and parseFloat skip, and the picks
    // below rely on that. The table sizes are also written out as moduli, so adding an entry means
    // changing those too.
    static const char* const SPACES[] = {" ", "\t", "\n", "\r", "\f", "\v", "\xC2\xA0", "\xE2\x80\xA8",
                                         "\xE2\x80\xA9", "\xEF\xBB\xBF", "\xE3\x80\x80", "\xE1\x9A\x80"};
    // The empty prefix is listed three times so that three texts in ten start with plain digits.
    static const char* const PREFIXES[] = {"", "", "", "0x", "0X", "0b", "0o", "0", "00", "."};
    static const char* const WORDS[] = {"Infinity", "infinity", "inf", "INF", "nan", "NaN", "Inf"};
    // Ordered so that the first 10 are decimal digits, the first 36 cover radix 36 in lower case,
    // and the full 62 add the capitals.
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string t;
    // Up to three spaces. Two picks in three come from the skipped five, so most texts get past
    // their leading space and still test the number after it.
    for (unsigned n = rng() % 4; n > 0; --n) t += SPACES[rng() % (rng() % 3 ? 5 : 12)];
    switch (rng() % 5) {
    case 0: t += '-'; break;
    case 1: t += '+'; break;
    default: break;
    }
    if (rng() % 12 == 0) {
        t += WORDS[rng() % 7];
    } else {
        t += PREFIXES[rng() % 10];
        // Mostly short numbers; sometimes over-long ones of up to 60 digits.
        const unsigned count = rng() % 6 == 0 ? 10 + rng() % 50 : rng() % 9;
        const unsigned base = rng() % 3 == 0 ? 36 : 10;
        // One pick in four ignores the base, so letters break into decimal runs and test where
        // parsing stops.
        for (unsigned i = 0; i < count; ++i) t += DIGITS[rng() % (rng() % 4 ? base : 62)];
        // May follow a "." prefix, so texts with two points occur as well.
        if (rng() % 5 == 0) t += '.';
        for (unsigned i = rng() % 3; i > 0; --i) t += DIGITS[rng() % 10];
        // The exponent may lack digits, as in "1e+", or have three, enough for a decimal number to
        // overflow or underflow.
        if (rng() % 4 == 0) {
            t += rng() % 2 ? 'e' : 'E';
            if (rng() % 2) t += rng() % 2 ? '-' : '+';
            for (unsigned i = rng() % 4; i > 0; --i) t += DIGITS[rng() % 10];
        }
    }
    // Trailing white space tests the trimming in isNaN and isFinite; trailing characters test that
    // parseInt and parseFloat stop at a prefix.
    for (unsigned n = rng() % 3; n > 0; --n) t += rng() % 2 ? SPACES[rng() % 12] : std::string(1, DIGITS[rng() % 62]);
    return t;
}

class GeneratedTexts : public ::testing::TestWithParam<int> {};

// 100,000 texts in four shards; each text goes through the four functions.
TEST_P(GeneratedTexts, AgreeWithNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    StdlibWorld world;
    // Seeds run from 2130 to 2133, giving each shard its own sequence; the failure message names
    // the one to run again.
    const uint32_t seed = 2130u + uint32_t(GetParam());
    std::mt19937 rng(seed);
    std::vector<oracle::Case> cases;
    for (int i = 0; i < 25000; ++i) {
        const std::string text = generated_text(rng);
        // Includes 0, which means no choice of radix, and the invalid 1 and 37 to 40, for which
        // node gives NaN.
        const int radix = int(rng() % 42) - 1;  // -1: no radix argument; then 0 to 40
        // Only parseInt takes the radix; the other three get the same text alone, making 100,000
        // cases in a shard.
        cases.push_back(text_case("parseInt", text, radix < 0 ? std::nullopt : std::optional<int>(radix)));
        cases.push_back(text_case("parseFloat", text, std::nullopt));
        cases.push_back(text_case("isNaN", text, std::nullopt));
        cases.push_back(text_case("isFinite", text, std::nullopt));
    }
    const oracle::Summary s = oracle::compare("", cases, WHITELIST);
    EXPECT_EQ(s.failed, 0) << "seed " << seed;
}

// The shard count multiplies the 25,000 texts of one run, so dropping a value here also drops its
// texts.
INSTANTIATE_TEST_SUITE_P(Shards, GeneratedTexts, ::testing::Values(0, 1, 2, 3));

}  // namespace
