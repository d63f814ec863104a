// tests/vm/kind_builtins_test.cpp: the kind tests, number tests, kind name and conversions, with the 64-bit integer conversion judged by python3's int.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "tests/support/script_values.h"
#include "vm/stdlib/kind_builtins.h"
#include "vm/stdlib/native_function.h"

namespace {

using script_values::text;

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// The result is held by plain struct copy, so copying an Outcome takes no extra reference. A text
// result has to be cleared once, by whoever called call().
struct Outcome {
    ScriptValue result;
    bool reported = false;
};

// Calls with errors trapped; takes over `arg` (released afterwards). The caller clears the result.
Outcome call(Builtin f, ScriptValue arg)
{
    // The three error globals are set before each call, so an error left by an earlier call can't
    // be counted against this one.
    g_no_dialogs = true;
    g_errors_trapped = 1;
    g_error_shown = 0;
    Outcome o;
    value_set_released(&o.result);
    // The built-in starts with a real 0 in its result, so a built-in that writes nothing shows up
    // as 0 rather than as a stale value.
    value_set_real(&o.result, 0);
    f(&o.result, nullptr, nullptr, 1, &arg);
    // Either global counts as a report: one records that an error was shown, the other that it
    // happened while trapped.
    o.reported = g_error_shown != 0 || g_error_happened != 0;
    g_error_shown = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    value_clear(&arg);
    return o;
}

// The markers are OR-ed in after value_set_real has written the kind. The word then differs from
// VALUE_REAL while the number stays readable.
ScriptValue real(double d, uint32_t markers = 0)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    v.kind |= markers;
    return v;
}

// For tests that reply with a real number. Such a result owns no text or object, so it isn't
// cleared here.
double answer(Builtin f, ScriptValue arg)
{
    Outcome o = call(f, arg);
    EXPECT_EQ(value_kind(&o.result), VALUE_REAL);
    return o.result.real;
}

// A result of the wrong kind yields a placeholder, so the comparison fails with a readable message
// instead of following a null text pointer.
std::string text_of(const Outcome& o)
{
    return value_kind(&o.result) == VALUE_STRING && o.result.text ? o.result.text->text : "<not a text>";
}

TEST(KindBuiltins, KindTestsCompareTheWholeKindWord)
{
    EXPECT_EQ(answer(builtin_value_is_real, real(3)), 1.0);
    // The marker alone turns the answer to 0, although the payload is still the real 3.
    EXPECT_EQ(answer(builtin_value_is_real, real(3, VALUE_MARK_MAP)), 0.0);
    EXPECT_EQ(answer(builtin_value_is_real, real(3, VALUE_MARK_LIST)), 0.0);
    EXPECT_EQ(answer(builtin_value_is_string, real(3)), 0.0);
    EXPECT_EQ(answer(builtin_value_is_string, text("3")), 1.0);
    ScriptValue b;
    value_set_released(&b);
    value_set_bool(&b, true);
    // The same value can go through call() twice, because a bool holds nothing that the clearing
    // in call() could release.
    EXPECT_EQ(answer(builtin_value_is_bool, b), 1.0);
    EXPECT_EQ(answer(builtin_value_is_real, b), 0.0);
    ScriptValue i;
    value_set_released(&i);
    value_set_int64(&i, 5);
    EXPECT_EQ(answer(builtin_value_is_int64, i), 1.0);
    // 5 would fit in 32 bits, but the test asks for the stored kind and not for the range.
    EXPECT_EQ(answer(builtin_value_is_int32, i), 0.0);
    ScriptValue u;
    value_set_released(&u);
    value_set_undefined(&u);
    EXPECT_EQ(answer(builtin_value_is_undefined, u), 1.0);
}

TEST(KindBuiltins, NumberTests)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(answer(builtin_value_is_infinite, real(inf)), 1.0);
    EXPECT_EQ(answer(builtin_value_is_infinite, real(-inf)), 1.0);
    EXPECT_EQ(answer(builtin_value_is_infinite, real(NAN)), 0.0);
    // Any non-zero answer counts as yes here, whereas the infinity test must answer exactly 1.
    EXPECT_NE(answer(builtin_value_is_nan, real(NAN)), 0.0);
    EXPECT_EQ(answer(builtin_value_is_nan, real(1)), 0.0);
    // A text starting with a digit goes through the number conversion; 4x is not a number.
    EXPECT_NE(answer(builtin_value_is_nan, text("4x")), 0.0);
    // Any other text is the argument reader's kind error.
    EXPECT_TRUE(call(builtin_value_is_nan, text("x4")).reported);
}

TEST(KindBuiltins, Conversions)
{
    Outcome o = call(builtin_value_to_real, text("12.5"));
    EXPECT_EQ(o.result.real, 12.5);
    o = call(builtin_value_to_real, real(7, VALUE_MARK_MAP));
    // The raw kind word is compared instead of value_kind(), so a marker left in place would fail.
    EXPECT_EQ(o.result.kind, uint32_t(VALUE_REAL));  // markers dropped
    EXPECT_EQ(o.result.real, 7.0);
    o = call(builtin_value_to_int64, real(2.7));
    EXPECT_EQ(o.result.kind, uint32_t(VALUE_INT64));
    // The fraction is cut towards zero: 2.7 gives 2 and -2.7 gives -2, where rounding down would
    // give -3.
    EXPECT_EQ(o.result.i64, 2);
    EXPECT_EQ(call(builtin_value_to_int64, real(-2.7)).result.i64, -2);
    // Text is read as hexadecimal digits: ff is 15 * 16 + 15 = 255.
    o = call(builtin_value_to_ptr, text("ff"));
    EXPECT_EQ(o.result.kind, uint32_t(VALUE_PTR));
    EXPECT_EQ(o.result.bits, 255u);
    // The whole 64-bit payload is kept.
    EXPECT_EQ(call(builtin_value_to_ptr, text("123456789abc")).result.bits, 0x123456789abcu);
    // The limit lies at 0.5 and is exclusive: 0.6 becomes true, 0.5 itself becomes false.
    o = call(builtin_value_to_bool, real(0.6));
    EXPECT_EQ(o.result.kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(o.result.real, 1.0);
    EXPECT_EQ(call(builtin_value_to_bool, real(0.5)).result.real, 0.0);
    // A failing conversion leaves the target kind with the default payload.
    o = call(builtin_value_to_int64, text("abc"));
    EXPECT_TRUE(o.reported);
    EXPECT_EQ(o.result.kind, uint32_t(VALUE_INT64));
    struct Row {
        double value;
        const char* form;
    };
    for (const Row& r : {Row{3, "3"}, Row{-0.5, "-0.5"}, Row{1e21, "1e+21"}, Row{0.1, "0.1"}}) {
        o = call(builtin_value_to_string, real(r.value));
        EXPECT_EQ(text_of(o), r.form);
        // Each round produces a new text, which is released before o is overwritten by the next
        // call.
        value_clear(&o.result);
    }
}

TEST(KindBuiltins, KindNameAndMethodTestTellFunctionsFromObjects)
{
    StdlibWorld w;
    ScriptValue plain;
    value_set_released(&plain);
    value_set_object(&plain, w.object());
    Outcome a = call(builtin_value_kind_name, plain);
    ScriptValue fn;
    value_set_released(&fn);
    value_set_object(&fn, reinterpret_cast<ScriptObject*>(
                              native_function_object_new([](ScriptValue*, ScriptObject*, ScriptObject*, int32_t,
                                                            const ScriptValue*) {}, 0, false)));
    ScriptValue plain_copy = plain, fn_copy = fn;
    value_set_released(&plain_copy);
    value_set_released(&fn_copy);
    value_copy(&plain_copy, &plain);
    value_copy(&fn_copy, &fn);
    EXPECT_EQ(answer(builtin_value_is_method, plain_copy), 0.0);
    EXPECT_EQ(answer(builtin_value_is_method, fn_copy), 1.0);
    Outcome b = call(builtin_value_kind_name, fn);
    // Only the difference between the two names matters here, not their wording.
    EXPECT_NE(text_of(a), text_of(b));
    Outcome c = call(builtin_value_kind_name, real(1));
    EXPECT_EQ(text_of(c), "number");
    value_clear(&c.result);
    value_clear(&a.result);
    value_clear(&b.result);
}

TEST(KindBuiltins, Int64ConversionEqualsPythonInt)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    // The fixed seed gives the same inputs on every run, so a reported mismatch can be reproduced.
    std::mt19937_64 rng(22);
    std::vector<std::string> inputs;
    std::vector<int64_t> got;
    for (int i = 0; i < 2000; ++i) {
        const int scale = int(rng() % 63);
        // Dividing by 2^63 gives a number from -1 to 1, and the scale of 0 to 62 keeps the result
        // within 2^62 either way. Every input therefore fits a signed 64-bit integer.
        const double d = std::ldexp(double(int64_t(rng())) / 9.2233720368547758e18, scale);
        char buf[40];
        // Seventeen significant digits identify a double exactly, so Python parses the very number
        // that was converted here.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        inputs.push_back(std::string("r") + buf);
        got.push_back(call(builtin_value_to_int64, real(d)).result.i64);
        // Shifting by 0 to 63 bits spreads the integers over all magnitudes, from a single digit
        // to the full 64 bits.
        const int64_t n = int64_t(rng()) >> (rng() % 64);
        std::snprintf(buf, sizeof buf, "%" PRId64, n);
        inputs.push_back(std::string("t") + buf);
        got.push_back(call(builtin_value_to_int64, text(buf)).result.i64);
    }
    // The first letter picks the judge: r goes through float and is truncated, t is parsed as an
    // integer directly. Text integers above 2^53 must thus survive without a detour through a
    // double.
    std::string code = "import sys\nfor a in sys.argv[1:]:\n    print(int(float(a[1:])) if a[0] == 'r' else int(a[1:]))\n";
    std::vector<std::string> args;
    for (const std::string& s : inputs) args.push_back(s);
    std::string output;
    ASSERT_TRUE(python_run_code(code, args, output));
    std::istringstream lines(output);
    int failures = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string want;
        std::getline(lines, want);
        // If Python printed too few lines, want stays empty and counts as a mismatch. All
        // mismatches are counted, but only the first ten are printed.
        if (std::to_string(got[i]) != want && ++failures <= 10) ADD_FAILURE() << inputs[i] << ": " << got[i] << " vs " << want;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
