// tests/net/native_calls_test.cpp: defining and calling functions of native libraries through
// the built-ins, judged by python3's ctypes calling the same functions, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/native_builtins.h"
#include "net/native_calls.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;
using script_values::text;

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// Drives the native-library built-ins through the registry: a test finds a built-in by name, hands
// it script values with errors trapped, and reads back the result together with a flag telling
// whether an error was raised. Results are judged against python3's ctypes making the same calls,
// against values worked out by hand, or against the answers a refusal gives. The fixture empties
// and refills the registry before each test, so ids and indices belong to one test only. A call
// counter kept inside the test library shows whether a refused call got through after all.
const char* const LIBRARY = NATIVE_TEST_LIBRARY;

// The flag stands apart from the result because the same number can come with or without an error:
// a refused definition answers -1 and reports, while a call on a negative id answers -1 quietly.
struct Outcome {
    ScriptValue result;
    bool reported = false;
};

// Calls a built-in with errors trapped; takes over the arguments. The caller clears the result.
Outcome call(Builtin f, std::vector<ScriptValue> args)
{
    g_no_dialogs = true;
    g_errors_trapped = 1;
    // Both flags are zeroed before the call, so what is read afterwards belongs to this built-in
    // and not to an earlier one.
    g_error_shown = 0;
    g_error_happened = 0;
    Outcome o;
    value_set_released(&o.result);
    // The result starts as the real 0, so a built-in that returns without writing anything leaves
    // 0 rather than an unset value.
    value_set_real(&o.result, 0);
    f(&o.result, nullptr, nullptr, int32_t(args.size()), args.data());
    o.reported = g_error_shown != 0 || g_error_happened != 0;
    g_error_shown = 0;
    g_error_happened = 0;
    g_errors_trapped = 0;
    // Cleared only once the built-in has returned, because it reads its texts through this array.
    for (ScriptValue& a : args) value_clear(&a);
    return o;
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning void.
// A wrong kind or a reported error is therefore recorded, and the test goes on with whatever
// number was there. The number is read out before the value is cleared.
double real_of(Outcome o)
{
    EXPECT_FALSE(o.reported);
    EXPECT_EQ(value_kind(&o.result), VALUE_REAL);
    const double d = o.result.real;
    value_clear(&o.result);
    return d;
}

// Copies the characters into a std::string before the value is cleared, since the text may go away
// with it. A value of another kind, or a string value with a null text, reads as "".
std::string text_of(Outcome o)
{
    EXPECT_FALSE(o.reported);
    EXPECT_EQ(value_kind(&o.result), VALUE_STRING);
    std::string s = value_kind(&o.result) == VALUE_STRING && o.result.text ? o.result.text->text : "";
    value_clear(&o.result);
    return s;
}

// The registered built-ins, found by name in a registry holding only this family.
class NativeBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_free();
        // The switch has to be off before registering, because registering with it on leaves the
        // family out, as the first test shows.
        g_dynamic_calls_off = false;
        native_builtins_register();
    }
    void TearDown() override
    {
        extcall_reset();
        builtins_free();
    }
    // Goes from name to index to entry. An unknown name gives a negative index, which fails the
    // expectation and returns null before the entry is asked for.
    static Builtin find(const char* name)
    {
        BuiltinEntry* entry = nullptr;
        BuiltinFunction f = nullptr;
        int32_t argc = 0;
        const int32_t index = builtin_find(name);
        EXPECT_GE(index, 0) << name;
        if (index < 0 || !builtin_entry_get(index, &entry, &f, &argc)) return nullptr;
        return f;
    }
    // native_define with the generic form: kinds, result kind 0 (real) unless given.
    static double define(const char* library, const char* name, std::vector<int> kinds, int result_kind = 0)
    {
        // The generic form is library, name, a real 0, result kind, argument count, then one kind
        // per argument: n + 5 values. Joining texts with kinds {1, 0, 1} and result kind 1 sends
        // library, name, 0, 1, 3, 1, 0, 1, which is 8 values for n = 3.
        std::vector<ScriptValue> a = {text(library), text(name), real(0), real(result_kind), real(double(kinds.size()))};
        for (int k : kinds) a.push_back(real(k));
        // real_of fails the test on a reported error, so definitions meant to be refused go
        // through call directly.
        return real_of(call(find("native_define"), a));
    }
    static Outcome invoke(double id, std::vector<ScriptValue> args)
    {
        args.insert(args.begin(), real(id));
        return call(find("native_call"), args);
    }
    static double calls_so_far()
    {
        // Defines the reader function anew each time, so it also works after the library was freed
        // and older ids are gone. Reading does not move the counter.
        const double id = define(LIBRARY, "native_calls", {});
        return real_of(invoke(id, {}));
    }
};

TEST_F(NativeBuiltins, FamilyOrderCountsAndAbsenceWhileSwitchedOff)
{
    const char* names[] = {"native_define", "native_call", "native_free"};
    const int32_t first = builtin_find("native_define");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(builtin_find(names[i]), first + i);
    EXPECT_EQ(function_argc(first), BUILTIN_ARGC_ANY);
    EXPECT_EQ(function_argc(first + 1), BUILTIN_ARGC_ANY);
    EXPECT_EQ(function_argc(first + 2), 1);
    for (int n = 0; n <= 8; ++n) {
        const std::string d = "native_define" + std::to_string(n), c = "native_call" + std::to_string(n);
        // After the three generic names, define and call alternate for each count: n = 0 sits at
        // first + 3 and first + 4, n = 8 at first + 19 and first + 20.
        EXPECT_EQ(builtin_find(d.c_str()), first + 3 + 2 * n) << d;
        EXPECT_EQ(builtin_find(c.c_str()), first + 4 + 2 * n) << c;
        // Up to four arguments the fixed define takes library, name, a kind per argument and the
        // result kind, so n = 4 gives 7. From five on the kinds are dropped and 3 values remain.
        EXPECT_EQ(function_argc(first + 3 + 2 * n), n <= 4 ? n + 3 : 3) << d;
        EXPECT_EQ(function_argc(first + 4 + 2 * n), n + 1) << c;
    }
    builtins_free();
    // The switch matters while registering: it is turned back at once so the global does not leak
    // into other tests, and the names are still expected to be absent.
    g_dynamic_calls_off = true;
    native_builtins_register();
    g_dynamic_calls_off = false;
    EXPECT_LT(builtin_find("native_define"), 0);
    EXPECT_LT(builtin_find("native_call"), 0);
}

TEST_F(NativeBuiltins, SumsOfZeroToSixteenRealsEqualCtypes)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    // A fixed seed makes the same arguments come up on every run, so a failing sum can be
    // repeated.
    std::mt19937_64 rng(108);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    // The library path takes the first place, so the line that produced got[i] is args[i + 1].
    std::vector<std::string> args = {LIBRARY};
    std::vector<double> got;
    for (int n = 0; n <= 16; ++n) {
        for (int round = 0; round < 3; ++round) {
            std::vector<double> a(static_cast<size_t>(n));
            for (double& d : a) d = value(rng);
            const std::string name = "native_sum_" + std::to_string(n);
            std::vector<ScriptValue> values;
            std::string line = std::to_string(n);
            for (double d : a) {
                values.push_back(real(d));
                char buf[32];
                // Seventeen significant digits bring a double back exactly, so Python adds up the
                // very same numbers.
                std::snprintf(buf, sizeof buf, " %.17g", d);
                line += buf;
            }
            args.push_back(line);
            // The generic pair.
            const double id = define(LIBRARY, name.c_str(), std::vector<int>(size_t(n), 0));
            ASSERT_GE(id, 0) << name;
            // A second set of values is needed because call clears what it is given, and the first
            // set is still to go to the fixed-count pair.
            std::vector<ScriptValue> copies;
            for (double d : a) copies.push_back(real(d));
            const double generic = real_of(invoke(id, copies));
            got.push_back(generic);
            // The fixed-count pair gives the same.
            if (n <= 8) {
                std::vector<ScriptValue> d = {text(LIBRARY), text(name)};
                if (n <= 4)
                    for (int i = 0; i < n; ++i) d.push_back(real(0));
                d.push_back(real(0));
                const double fixed_id = real_of(call(find(("native_define" + std::to_string(n)).c_str()), d));
                values.insert(values.begin(), real(fixed_id));
                const double fixed = real_of(call(find(("native_call" + std::to_string(n)).c_str()), values));
                EXPECT_EQ(fixed, generic) << name;
            } else {
                // There is no fixed pair above eight arguments, so nothing takes these values over
                // and they are cleared here.
                for (ScriptValue& v : values) value_clear(&v);
            }
        }
    }
    // ctypes takes results as int unless restype is set. repr prints a text that reads back as the
    // same double, which is why the comparison below can be exact.
    const std::string code =
        "import ctypes, sys\n"
        "lib = ctypes.CDLL(sys.argv[1])\n"
        "for line in sys.argv[2:]:\n"
        "    parts = line.split()\n"
        "    f = getattr(lib, 'native_sum_' + parts[0])\n"
        "    f.restype = ctypes.c_double\n"
        "    f.argtypes = [ctypes.c_double] * int(parts[0])\n"
        "    print(repr(f(*[float(p) for p in parts[1:]])))\n";
    std::string output;
    ASSERT_TRUE(python_run_code(code, args, output));
    std::istringstream lines(output);
    for (size_t i = 0; i < got.size(); ++i) {
        std::string want;
        std::getline(lines, want);
        EXPECT_EQ(got[i], std::strtod(want.c_str(), nullptr)) << args[i + 1];
    }
}

TEST_F(NativeBuiltins, SystemLibrariesAndTextsEqualCtypes)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    setenv("NATIVE_CALLS_TEST_VALUE", "h\xC3\xA9llo \xF0\x9F\x98\x80", 1);
    const double cos_id = define("libm.so.6", "cos", {0});
    const double getenv_id = define("libc.so.6", "getenv", {1}, 1);
    const double bytes_id = define(LIBRARY, "native_text_bytes", {1});
    ASSERT_GE(cos_id, 0);
    ASSERT_GE(getenv_id, 0);
    ASSERT_GE(bytes_id, 0);
    const double angles[] = {0, 0.5, -1, 3.141592653589793, 1e10, -7.25, 1e-300};
    std::string got;
    for (double a : angles) {
        char buf[40];
        // Both sides print with the same format and are compared as one text, so the angles here
        // and in the Python code must stay the same and in the same order.
        std::snprintf(buf, sizeof buf, "%.17g\n", real_of(invoke(cos_id, {real(a)})));
        got += buf;
    }
    got += text_of(invoke(getenv_id, {text("NATIVE_CALLS_TEST_VALUE")})) + "\n";
    // A missing variable gives a null text: the empty text.
    EXPECT_EQ(text_of(invoke(getenv_id, {text("NATIVE_CALLS_TEST_MISSING")})), "");
    // The byte counts are 0, 3 and 11: the accented letter takes two bytes and the last character
    // four. Python's side asks the C library's strlen instead of the test library.
    for (const char* t : {"", "abc", "h\xC3\xA9llo \xF0\x9F\x98\x80"})
        got += std::to_string(int(real_of(invoke(bytes_id, {text(t)})))) + "\n";
    // A number given for a text argument goes over as its text form.
    EXPECT_EQ(real_of(invoke(bytes_id, {real(12345)})), 5.0);

    const std::string code =
        "import ctypes, os\n"
        "m = ctypes.CDLL('libm.so.6'); m.cos.restype = ctypes.c_double; m.cos.argtypes = [ctypes.c_double]\n"
        "for a in [0, 0.5, -1, 3.141592653589793, 1e10, -7.25, 1e-300]:\n"
        "    print('%.17g' % m.cos(a))\n"
        "c = ctypes.CDLL('libc.so.6'); c.getenv.restype = ctypes.c_char_p\n"
        "print(c.getenv(b'NATIVE_CALLS_TEST_VALUE').decode())\n"
        "c.strlen.restype = ctypes.c_size_t\n"
        "for t in ['', 'abc', 'h\\u00e9llo \\U0001F600']:\n"
        "    print(c.strlen(t.encode()))\n";
    std::string output;
    ASSERT_TRUE(python_run_code(code, {}, output));
    EXPECT_EQ(got, output);
    unsetenv("NATIVE_CALLS_TEST_VALUE");
}

TEST_F(NativeBuiltins, ArgumentKindsOfTheFixedDefineAndTextResults)
{
    // Kinds 1, 0, 2: the first argument is a text, the others reals (2 counts as real).
    const double id = real_of(call(find("native_define3"),
                                   {text(LIBRARY), text("native_text_scaled"), real(1), real(0), real(2), real(0)}));
    ASSERT_GE(id, 0);
    // "abcd" has 4 bytes, so the result is 4 * 2.5 + 0.25 = 10.25; swapping the two reals would
    // give 3.5.
    EXPECT_EQ(real_of(call(find("native_call3"), {real(id), text("abcd"), real(2.5), real(0.25)})), 10.25);
    const double join = define(LIBRARY, "native_text_join", {1, 0, 1}, 1);
    EXPECT_EQ(text_of(invoke(join, {text("left "), real(1), text("right")})), "left right");
    EXPECT_EQ(text_of(invoke(join, {text("left "), real(0), text("right")})), "right");
}

TEST_F(NativeBuiltins, RefusalsCallNothing)
{
    const double counter = define(LIBRARY, "native_count_call", {});
    ASSERT_GE(counter, 0);
    // Shows that the counter does move on a good call, so that its standing still later means
    // something.
    EXPECT_EQ(real_of(invoke(counter, {})), 1.0);
    const double before = calls_so_far();

    // Definitions that are refused: reported, -1.
    struct Define {
        const char* what;
        std::vector<ScriptValue> args;
    };
    std::vector<Define> defines;
    defines.push_back({"missing library", {text("/nonexistent/libnothing.so"), text("f"), real(0), real(0), real(0)}});
    defines.push_back({"Windows library", {text("user32.dll"), text("MessageBoxA"), real(0), real(0), real(0)}});
    defines.push_back({"missing entry", {text(LIBRARY), text("no_such_entry"), real(0), real(0), real(0)}});
    // A count of 2 calls for 7 values, but only 6 are given.
    defines.push_back({"count differs from n + 5", {text(LIBRARY), text("native_sum_1"), real(0), real(0), real(2), real(0)}});
    defines.push_back({"fewer than 5", {text(LIBRARY), text("native_sum_0"), real(0), real(0)}});
    defines.push_back({"17 arguments", {text(LIBRARY), text("native_sum_16"), real(0), real(0), real(17)}});
    // The count and number of values agree (6 + 5 = 11), so the text kind of the second argument
    // is the only thing left to refuse.
    defines.push_back({"text among 6", {text(LIBRARY), text("native_sum_6"), real(0), real(0), real(6), real(0), real(1),
                                        real(0), real(0), real(0), real(0)}});
    // Adds the 17 kinds to the entry at index 5, making 22 values, so the limit of 16 is tested
    // and not a wrong value count. A new entry put before it would shift that index.
    for (int i = 0; i < 17; ++i) defines[5].args.push_back(real(0));
    for (Define& d : defines) {
        SCOPED_TRACE(d.what);
        Outcome o = call(find("native_define"), d.args);
        EXPECT_TRUE(o.reported);
        EXPECT_EQ(o.result.real, -1.0);
        value_clear(&o.result);
    }
    // The fixed-count form reports a refused definition too.
    Outcome fixed = call(find("native_define0"), {text("user32.dll"), text("GetTickCount"), real(0)});
    EXPECT_TRUE(fixed.reported);
    EXPECT_EQ(fixed.result.real, -1.0);

    // Calls that are refused: a negative id answers -1, the others the real 0, all quietly; the
    // counter did not move.
    Outcome negative = invoke(-5, {});
    EXPECT_FALSE(negative.reported) << "a negative id answers -1 quietly";
    EXPECT_EQ(negative.result.real, -1.0);
    struct Call {
        const char* what;
        double id;
        std::vector<ScriptValue> args;
    };
    std::vector<Call> calls;
    calls.push_back({"wrong count", counter, {real(1)}});
    calls.push_back({"unknown id", 999, {}});
    // invoke puts the id in front, so the built-in receives 19 values here.
    calls.push_back({"18 values", counter, std::vector<ScriptValue>(18, real(1))});
    for (Call& c : calls) {
        SCOPED_TRACE(c.what);
        Outcome o = invoke(c.id, c.args);
        EXPECT_FALSE(o.reported);
        EXPECT_EQ(value_kind(&o.result), VALUE_REAL);
        EXPECT_EQ(o.result.real, 0.0);
    }
    Outcome fixed_call = call(find("native_call1"), {real(counter), real(1)});
    EXPECT_FALSE(fixed_call.reported);
    EXPECT_EQ(fixed_call.result.real, 0.0);
    // Without arguments the id reads as undefined: the reader's error, and nothing is called.
    Outcome no_id = call(find("native_call"), {});
    EXPECT_TRUE(no_id.reported);
    EXPECT_EQ(calls_so_far(), before);

    // A freed library forgets its functions.
    call(find("native_free"), {text(LIBRARY)});
    Outcome freed = invoke(counter, {});
    EXPECT_FALSE(freed.reported);
    EXPECT_EQ(freed.result.real, 0.0);
    // The counter is static data of the library, so 0 instead of 1 shows that it was really
    // unloaded and loaded again.
    EXPECT_EQ(calls_so_far(), 0.0) << "the library was loaded afresh";
}

}  // namespace
