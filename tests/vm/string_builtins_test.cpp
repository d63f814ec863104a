// tests/vm/string_builtins_test.cpp: the game's text built-ins over tables of 1- to 4-byte texts, positions and counts, judged by python3; case mapping against UnicodeData.txt; malformed texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/utf8.h"
#include "runtime/value.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "tests/support/unicode_data.h"
#include "vm/stdlib/string_builtins.h"
#include "vm/stdlib/text_functions.h"

namespace {

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// One argument: a text, an integer or a real.
struct Arg {
    char kind;  // 's', 'i' or 'd'
    std::string text;
    // Integers are held here too, which is exact up to 2 to the 53rd, far above the values used in
    // these tests.
    double number = 0;
};
Arg S(std::string t) { return {'s', std::move(t), 0}; }
// The kind 'i' changes only how token() writes the number for python. call() passes integers and
// reals alike as real values.
Arg I(int64_t i) { return {'i', "", double(i)}; }
Arg D(double d) { return {'d', "", d}; }

struct Outcome {
    std::string text;    // the result's bytes when it is a text
    double real = 0;     // the result when it is a real
    bool is_text = false;
    bool reported = false;
};

// Runs one built-in with null objects and gives back an Outcome that owns its data. The error
// flags are zeroed before the call and again after it, so that a report from one case cannot show
// up in the next.
Outcome call(Builtin f, const std::vector<Arg>& in)
{
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_shown = 0;
    std::vector<ScriptValue> args(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        value_set_released(&args[i]);
        // Passed as a C string, so a text with a zero byte inside would be cut there.
        if (in[i].kind == 's') value_set_string(&args[i], in[i].text.c_str());
        else value_set_real(&args[i], in[i].number);
    }
    ScriptValue r;
    value_set_released(&r);
    // The result starts as the real 0, so a built-in that writes nothing gives a real 0 and fails
    // a check for a text.
    value_set_real(&r, 0);
    f(&r, nullptr, nullptr, int32_t(args.size()), args.data());
    Outcome o;
    // Has to be read before the next lines reset the flags.
    o.reported = g_error_shown != 0;
    g_error_shown = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    if (value_kind(&r) == VALUE_STRING) {
        o.is_text = true;
        // A string value with no text behind it counts as the empty text, and is_text still tells
        // it apart from a real.
        o.text = r.text && r.text->text ? r.text->text : "";
    } else {
        o.real = r.real;
    }
    value_clear(&r);
    for (ScriptValue& a : args) value_clear(&a);
    return o;
}

std::string hex(const std::string& bytes)
{
    std::string out;
    char b[3];
    // The unsigned type matters: a signed 0xC3 would widen to ffffffc3, and the three-byte buffer
    // would cut that to ff.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string python_form(const Outcome& o)
{
    if (o.is_text) return hex(o.text);
    char b[40];
    // Seventeen significant digits tell any two different doubles apart, so equal strings mean
    // equal results. The reference script has to print its numbers in the same form.
    std::snprintf(b, sizeof b, "%.17g", o.real);
    return b;
}

struct Case {
    // First word of the case's input line, from which the reference script learns the operation.
    std::string name;
    Builtin f;
    std::vector<Arg> args;
};

// Texts of 1- to 4-byte characters, the empty text among them.
const std::vector<std::string> TEXTS = {"", "a", "abc", "h\xC3\xA9llo", "\xE2\x82\xAC" "uro\xE2\x82\xAC",
                                        "\xF0\x9D\x84\x9Ex\xF0\x9D\x84\x9E", "aaaa", "banana",
                                        "a\xC3\xB1\xE2\x82\xAC\xF0\x9D\x84\x9E" "a1Z9"};
// "aa" over "aaaa" fits twice without overlap and three times with it, so it shows how matches are
// counted. "" checks the search for nothing, and "zz" occurs in none of the texts.
const std::vector<std::string> NEEDLES = {"", "a", "aa", "an", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "zz"};
// Values below 1, inside the texts and past their ends: the longest text has 8 characters in 14
// bytes, so 100 is beyond it by either measure.
const std::vector<int64_t> POSITIONS = {-5, 0, 1, 2, 3, 5, 100};
const std::vector<int64_t> COUNTS = {-1, 0, 1, 2, 100};

// Each of the 9 texts gives 6 single cases, 5 repeats, 7 positions with 15 cases each and 7
// needles with 5 each, 151 in all. With the 114 number formats that makes 1473 cases.
std::vector<Case> all_cases()
{
    std::vector<Case> c;
    for (const std::string& t : TEXTS) {
        c.push_back({"length", builtin_string_length, {S(t)}});
        c.push_back({"byte_length", builtin_string_byte_length, {S(t)}});
        c.push_back({"first_code_point", builtin_string_first_code_point, {S(t)}});
        c.push_back({"keep_letters", builtin_string_keep_letters, {S(t)}});
        c.push_back({"keep_digits", builtin_string_keep_digits, {S(t)}});
        c.push_back({"keep_alphanumeric", builtin_string_keep_alphanumeric, {S(t)}});
        for (int64_t n : COUNTS) c.push_back({"repeat", builtin_string_repeat, {S(t), I(n)}});
        for (int64_t p : POSITIONS) {
            c.push_back({"char_at", builtin_string_char_at, {S(t), I(p)}});
            c.push_back({"code_point_at", builtin_string_code_point_at, {S(t), I(p)}});
            c.push_back({"byte_at", builtin_string_byte_at, {S(t), I(p)}});
            // 0x141 does not fit in a byte; its low eight bits are 0x41, the letter A.
            c.push_back({"set_byte", builtin_string_set_byte, {S(t), I(p), I(0x141)}});
            c.push_back({"insert", builtin_string_insert, {S("xy"), S(t), I(p)}});
            for (int64_t n : COUNTS) {
                c.push_back({"substring", builtin_string_substring, {S(t), I(p), I(n)}});
                c.push_back({"delete", builtin_string_delete, {S(t), I(p), I(n)}});
            }
        }
        for (const std::string& s : NEEDLES) {
            // Argument order differs between these calls: find and count take the needle first,
            // the replacing ones take the searched text first.
            c.push_back({"find", builtin_string_find, {S(s), S(t)}});
            c.push_back({"count", builtin_string_count, {S(s), S(t)}});
            // The replacement has 2 characters in 3 bytes, so a result sized by characters would
            // come out too short.
            c.push_back({"replace_first", builtin_string_replace_first, {S(t), S(s), S("o\xC3\xB8")}});
            c.push_back({"replace_all", builtin_string_replace_all, {S(t), S(s), S("o\xC3\xB8")}});
            c.push_back({"replace_all", builtin_string_replace_all, {S(t), S(s), S("")}});
        }
    }
    // The values include a negative, a zero, 1e20, which is too large for a 64-bit integer, and
    // -0.001, which rounds to zero at two decimals. 0.125 is exactly halfway between 0.12 and
    // 0.13, so it shows the rounding rule.
    for (double v : {3.14159, -2.5, 0.0, 1e20, -0.001, 123456.789, 0.125})
        for (int64_t total : {-1, 0, 3, 10})
            for (int64_t dec : {-2, 0, 2, 7}) c.push_back({"format_number", builtin_string_format_number, {D(v), I(total), I(dec)}});
    // Longer than any fixed buffer.
    c.push_back({"format_number", builtin_string_format_number, {D(-1.5), I(400), I(3)}});
    // Has 301 digits before the decimal point, although the requested width is 0.
    c.push_back({"format_number", builtin_string_format_number, {D(1e300), I(0), I(2)}});
    return c;
}

// Writes an argument as one word without spaces, a kind letter and then the payload. Hex keeps
// blanks and non-ASCII bytes out of the input line, and the empty text is still a visible word,
// "s".
std::string token(const Arg& a)
{
    if (a.kind == 's') return "s" + hex(a.text);
    if (a.kind == 'i') return "i" + std::to_string(int64_t(a.number));
    std::ostringstream s;
    s.precision(17);
    s << 'd' << a.number;
    return s.str();
}

// All cases go to one python run, one line each, and the answers come back in the same order. Both
// streams are then read in step with the cases, so the script must print exactly one line per
// case.
TEST(StringBuiltins, TablesAgreeWithPython)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    const std::vector<Case> cases = all_cases();
    std::string input;
    for (const Case& c : cases) {
        input += c.name;
        for (const Arg& a : c.args) input += " " + token(a);
        input += "\n";
    }
    const std::string path = make_temp_dir("string_reference") + "/input.txt";
    ASSERT_TRUE(write_file_bytes(path, input.data(), input.size()));
    std::string output;
    ASSERT_TRUE(python_run(source_path("tests/vm/python/string_reference.py"), {path}, output));
    std::istringstream lines(output);
    std::istringstream inputs(input);
    int failures = 0;
    for (const Case& c : cases) {
        std::string want, line;
        std::getline(lines, want);
        std::getline(inputs, line);
        const std::string got = python_form(call(c.f, c.args));
        // Each mismatch is counted, but only the first 20 are printed in detail; the check after
        // the loop gives the total.
        if (got != want && ++failures <= 20) ADD_FAILURE() << line << ": got " << got << ", python3 " << want;
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " cases";
}

// In the line-break rows a # becomes CR LF unless a backslash stands right before it, and that
// backslash stays in the text. Two backslashes before the # still protect it: only the last
// character before it counts. A real argument is turned into text first, so 12.5 gives "12.5".
TEST(StringBuiltins, FixedCases)
{
    struct Row {
        Builtin f;
        std::vector<Arg> args;
        std::string want;
    };
    // Code points outside the valid range still give bytes. -1 takes the one-byte form and keeps 7
    // bits, 0x7F. 0x7FFFFFFF takes the four-byte form and keeps 21 bits, 0x1FFFFF, which is F7 BF
    // BF BF. The surrogate 0xD800 is written as three bytes. For from_byte, 256 has a low byte of
    // 0, which ends the text at once and leaves it empty.
    const std::vector<Row> rows = {
        {builtin_string_from_code_point, {I(0x20AC)}, "\xE2\x82\xAC"},
        {builtin_string_from_code_point, {I(0)}, ""},
        {builtin_string_from_code_point, {I(-1)}, "\x7F"},
        {builtin_string_from_code_point, {I(0x7FF)}, "\xDF\xBF"},
        {builtin_string_from_code_point, {I(0xD800)}, "\xED\xA0\x80"},
        {builtin_string_from_code_point, {I(0x1D11E)}, "\xF0\x9D\x84\x9E"},
        {builtin_string_from_code_point, {I(0x7FFFFFFF)}, "\xF7\xBF\xBF\xBF"},
        {builtin_string_from_byte, {I(0x141)}, "A"},
        {builtin_string_from_byte, {I(256)}, ""},
        {builtin_string_expand_line_breaks, {S("a#b")}, "a\r\nb"},
        {builtin_string_expand_line_breaks, {S("a\\#b")}, "a\\#b"},
        {builtin_string_expand_line_breaks, {S("\\\\#\xE2\x82\xAC#")}, "\\\\#\xE2\x82\xAC\r\n"},
        {builtin_string_expand_line_breaks, {D(12.5)}, "12.5"},
        {builtin_string_expand_line_breaks, {S("")}, ""},
        // A text comes back unchanged whatever the other arguments.
        {builtin_string_format_number, {S("x y"), S("zz"), I(3)}, "x y"},
    };
    for (const Row& r : rows) {
        const Outcome o = call(r.f, r.args);
        EXPECT_TRUE(o.is_text);
        // Compared as hex so that a failure prints readable bytes for control characters and
        // malformed sequences.
        EXPECT_EQ(hex(o.text), hex(r.want));
    }
}

TEST(StringBuiltins, OutOfRangeByteAndHugeRepeatReportWithoutAborting)
{
    // Positions count from 1, so 4 is just past the last byte of "abc". The error is reported and
    // the text comes back unchanged.
    Outcome o = call(builtin_string_set_byte, {S("abc"), I(4), I(65)});
    EXPECT_TRUE(o.reported);
    EXPECT_EQ(o.text, "abc");
    // A zero written at byte 2 is in range and no error, but it terminates the text there, which
    // leaves "a".
    o = call(builtin_string_set_byte, {S("abc"), I(2), I(0)});
    EXPECT_FALSE(o.reported);
    EXPECT_EQ(o.text, "a");
    // 4 bytes times 0x40000000 is 2 to the 32nd, which a 32-bit product would wrap to 0. The size
    // has to be reported as too large, not taken for an empty repeat.
    o = call(builtin_string_repeat, {S("abcd"), I(0x40000000)});
    EXPECT_TRUE(o.reported);
    EXPECT_EQ(o.text, "");
    // Both numbers are the largest 32-bit integer, so their sum no longer fits in 32 signed bits;
    // the request must end in a report and an empty text.
    o = call(builtin_string_format_number, {D(1), I(0x7FFFFFFF), I(0x7FFFFFFF)});
    EXPECT_TRUE(o.reported);
    EXPECT_EQ(o.text, "");
}

// A repeat of 40 MB is made in slices, each a copy of what came before: the text is the piece
// over and over. A quit request seen between slices ends it with the empty text, after pumping
// the messages once (the fixture sets the run-state hooks by hand, as the player installs them).
TEST(StringBuiltins, AHugeRepeatIsWholeAndStopsOnAQuitRequest)
{
    // Four bytes, the last two forming one character, so ten million repeats make exactly
    // 40,000,000 bytes.
    const std::string piece = "ab\xC3\xA9";
    const int64_t times = 10'000'000;
    Outcome o = call(builtin_string_repeat, {S(piece), I(times)});
    ASSERT_EQ(o.text.size(), piece.size() * size_t(times));
    size_t wrong = 0;
    // Counts the wrong bytes and checks the sum once, so a bad result gives one failure line
    // instead of millions.
    for (size_t i = 0; i < o.text.size(); ++i) wrong += o.text[i] != piece[i % piece.size()];
    EXPECT_EQ(wrong, 0u);

    // Static so that the hook lambdas can use them without a capture. Statics keep their values
    // between runs of the test, hence the reset on the next line.
    static int asked, pumped;
    asked = pumped = 0;
    const RunStateHooks saved = g_run_state_hooks;
    // The first look makes asked 1 and answers no, the messages are pumped once, and the second
    // look makes asked 2 and answers yes. That gives the 2 and 1 expected below.
    g_run_state_hooks.quit_pending = [] { return ++asked >= 2; };  // seen at the second look
    g_run_state_hooks.pump_messages = [] { ++pumped; };
    o = call(builtin_string_repeat, {S(piece), I(times)});
    // Put back straight after the call and before the checks, so that later tests never run with
    // these hooks.
    g_run_state_hooks = saved;
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(pumped, 1);
}

// Every built-in that reads texts, over sequences cut off at the end and stray continuation
// bytes: the texts are exact-size allocations, so a read past the end fails under ASan.
TEST(StringBuiltins, MalformedTextsStayWithinTheirBytes)
{
    // Lead bytes with one or more continuation bytes missing, continuation bytes without a lead,
    // and FF and FE, which occur in no UTF-8 text. The literal before "a" is split because a hex
    // escape takes in every hex digit that follows, and a is one.
    const std::vector<std::string> bad = {"\xE2\x82", "\xF0\x9D\x84", "a\xC3", "\x80\x80", "\xBF" "a\xF0", "\xFF\xFE"};
    const std::vector<Builtin> unary = {builtin_string_length, builtin_string_first_code_point, builtin_string_lower,
                                        builtin_string_upper, builtin_string_keep_letters,
                                        builtin_string_expand_line_breaks, builtin_string_byte_length};
    for (const std::string& t : bad) {
        // The results are ignored on purpose: these calls only have to return without reading
        // outside the text.
        for (Builtin f : unary) call(f, {S(t)});
        // No text here is longer than 3 bytes, so 9 is past the end of each.
        for (int64_t p : {0, 1, 2, 3, 9}) {
            call(builtin_string_char_at, {S(t), I(p)});
            call(builtin_string_code_point_at, {S(t), I(p)});
            call(builtin_string_substring, {S(t), I(p), I(3)});
            call(builtin_string_delete, {S(t), I(p), I(3)});
            call(builtin_string_insert, {S("x"), S(t), I(p)});
        }
        // The needle is malformed as well, so a search may meet a cut sequence on either side of
        // the comparison.
        for (const std::string& s : bad) {
            call(builtin_string_find, {S(s), S(t)});
            call(builtin_string_count, {S(s), S(t)});
            call(builtin_string_replace_all, {S(t), S(s), S("r")});
        }
    }
    // A cut sequence ends at the text's end: one character.
    EXPECT_EQ(call(builtin_string_length, {S("a\xE2\x82")}).real, 2.0);
}

// The shared helpers that build and copy C texts: appending to an allocation, keeping the ASCII
// characters (python3's filter of the decoded text for well-formed texts; malformed ones give
// ASCII only, never a stray lead byte or an early end) and copying with the terminator.
TEST(StringBuiltins, SharedTextHelpers)
{
    // Starts as null, so the first append makes the allocation; appending null leaves the text as
    // it was.
    char* built = nullptr;
    text_append_alloc(&built, "ab");
    text_append_alloc(&built, nullptr);
    text_append_alloc(&built, "\xC3\xA9");
    EXPECT_STREQ(built, "ab\xC3\xA9");
    mem_free(built);

    // Null and the empty text both give null. A text with characters but no ASCII among them gives
    // an empty allocation instead, as the malformed row E2 82 below shows, so the two cases can be
    // told apart.
    EXPECT_EQ(utf8_strip_to_ascii(nullptr), nullptr);
    EXPECT_EQ(utf8_strip_to_ascii(""), nullptr);
    const std::vector<std::string> texts = {"plain", "h\xC3\xA9llo w\xC3\xB6rld", "\xE2\x82\xAC 5 \xF0\x9D\x84\x9E!",
                                            "\xE4\xB8\xAD\xE6\x96\x87", "tab\there"};
    std::string hexed;
    for (const std::string& t : texts) {
        for (unsigned char ch : t) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            hexed += two;
        }
        // One text per line, in hex so that the tab and the non-ASCII bytes reach python
        // unchanged.
        hexed += '\n';
    }
    const std::string dir = make_temp_dir("strip_ascii");
    ASSERT_TRUE(write_file_bytes(dir + "/texts.txt", hexed.data(), hexed.size()));
    std::string judged;
    ASSERT_TRUE(python_run_code("import sys\n"
                                "for line in open(sys.argv[1]):\n"
                                "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
                                "    print(repr(''.join(c for c in s if ord(c) < 128)))\n",
                                {dir + "/texts.txt"}, judged))
        << judged;
    std::istringstream lines(judged);
    for (const std::string& t : texts) {
        std::string expected;
        std::getline(lines, expected);
        char* kept = utf8_strip_to_ascii(t.c_str());
        ASSERT_NE(kept, nullptr);
        std::string mine = kept;
        mem_free(kept);
        // python's repr of the kept text: quoted, a tab escaped.
        std::string shown = "'";
        // Escaping the tab is enough because none of the texts contains a quote, a backslash or
        // another control character, which repr would also write differently.
        for (char c : mine) shown += c == '\t' ? std::string("\\t") : std::string(1, c);
        EXPECT_EQ(shown + "'", expected) << t;
    }
    // A stray continuation byte and an over-long form decode below 0x80: their code points are
    // kept, not their first bytes; an over-long zero is dropped.
    const struct {
        // Worked from the two-byte form: 80 41 gives 0 times 64 plus 1, the character 0x01, and C1
        // 81 gives 1 times 64 plus 1, the letter A. C0 80 gives zero, which would end the text
        // before the y if it were kept.
        const char* text;
        const char* kept;
    } malformed[] = {{"a\x80\x41z", "a\x01z"}, {"\xC1\x81!", "A!"}, {"x\xC0\x80y", "xy"}, {"\xE2\x82", ""}};
    for (const auto& m : malformed) {
        char* kept = utf8_strip_to_ascii(m.text);
        ASSERT_NE(kept, nullptr);
        EXPECT_STREQ(kept, m.kept);
        // Without the cast, a plain char that is signed would be negative for bytes from 0x80 up
        // and would pass this check.
        for (const char* p = kept; *p; ++p) EXPECT_LT(static_cast<unsigned char>(*p), 0x80);
        mem_free(kept);
    }

    char buffer[8] = "XXXXXXX";
    text_copy_into(buffer, "abc");
    // Compares all 8 bytes: the copy writes the three letters and the terminator, and the three X
    // after them must be untouched.
    EXPECT_EQ(std::memcmp(buffer, "abc\0XXX", 8), 0);
    text_copy_into(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST(StringBuiltins, CaseMappingIsTheSimpleMappingUpToFFFF)
{
    std::vector<uint32_t> upper, lower;
    if (!unicode_simple_case_maps(upper, lower)) GTEST_SKIP() << "UnicodeData.txt (package unicode-data) is missing";
    std::string text, want_upper, want_lower;
    // Starts at 1 because a zero would end the text. Every code point up to U+FFFF is taken, then
    // only each 97th, which samples the upper planes without making the text much longer.
    for (uint32_t c = 1; c < 0x110000; c += (c < 0x10000 ? 1 : 97)) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text += utf8_of(c);
        want_upper += utf8_of(c <= 0xFFFF ? upper[c] : c);
        want_lower += utf8_of(c <= 0xFFFF ? lower[c] : c);
    }
    const Outcome up = call(builtin_string_upper, {S(text)});
    const Outcome low = call(builtin_string_lower, {S(text)});
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing two texts of
    // well over 100,000 bytes.
    EXPECT_TRUE(up.text == want_upper);
    EXPECT_TRUE(low.text == want_lower);
    // Above U+FFFF nothing changes, not even letters with mappings.
    EXPECT_EQ(call(builtin_string_lower, {S("\xF0\x90\x90\x80")}).text, "\xF0\x90\x90\x80");
}

// Case mapping touches no process-wide locale: numbers formatted and parsed on another thread
// meanwhile keep their '.' decimal point.
TEST(StringBuiltins, CaseMappingLeavesNumberFormattingOfOtherThreadsAlone)
{
    // German locales use a decimal comma. The variables have no effect until something calls
    // setlocale with an empty name; from then on 1.5 would print as "1,5". They are set before the
    // thread starts, since changing the environment beside running threads is unsafe.
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    bool ok = true;
    std::thread numbers([&ok] {
        char buf[32];
        for (int i = 0; i < 20000 && ok; ++i) {
            std::snprintf(buf, sizeof buf, "%.1f", 1.5);
            // Checks both directions: under a decimal comma, strtod would stop at the point and
            // return 2.
            if (std::strcmp(buf, "1.5") != 0 || std::strtod("2.25", nullptr) != 2.25) ok = false;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The sharp s has no single-character upper-case form in the simple mapping, so it stays
        // as it is and does not become SS.
        char* m = text_case_map("Stra\xC3\x9F" "e \xC3\x84", true);
        EXPECT_STREQ(m, "STRA\xC3\x9F" "E \xC3\x84");
        mem_free(m);
    }
    // Joining first makes `ok` safe to read here, as only the thread writes it, and ends the
    // thread before the environment changes again.
    numbers.join();
    unsetenv("LANG");
    unsetenv("LC_ALL");
    EXPECT_TRUE(ok);
}

}  // namespace
