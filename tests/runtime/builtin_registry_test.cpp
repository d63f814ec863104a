// tests/runtime/builtin_registry_test.cpp: registering, finding and calling built-ins, and reading their arguments.
#include "runtime/builtin_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"

extern bool g_no_dialogs;

namespace {

// The result depends on both the count and the first argument, so a call that loses either one
// shows up as a wrong number.
void builtin_answer_argc(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    value_set_real(result, argc > 0 ? arg_double(args, 0) + argc : argc);
}
void builtin_answer_one(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 1);
}
// Tests compare this function's address with that of builtin_answer_one to tell which registration
// an entry holds.
void builtin_answer_two(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 2);
}

struct Registry : ::testing::Test {
    // The table is global. Freeing it after each test, even one that an ASSERT ended early, lets
    // the next test count its indices from 0 again.
    void TearDown() override { builtins_free(); }
};

// Values the argument tables are written with.
ScriptValue real(double d) { ScriptValue v; value_set_released(&v); value_set_real(&v, d); return v; }
ScriptValue boolean(bool b) { ScriptValue v; value_set_released(&v); value_set_bool(&v, b); return v; }
ScriptValue int32(int32_t i) { ScriptValue v; value_set_released(&v); value_set_int32(&v, i); return v; }
ScriptValue int64(int64_t i) { ScriptValue v; value_set_released(&v); value_set_int64(&v, i); return v; }
// A value that has only been through value_set_released reads as undefined. The other helpers
// start from that state and then set their own kind.
ScriptValue undefined() { ScriptValue v; value_set_released(&v); return v; }
// The tables pass made-up addresses such as 0x10, so a reader may convert the number but must not
// follow it.
ScriptValue pointer(uintptr_t p) { ScriptValue v; value_set_released(&v); value_set_pointer(&v, reinterpret_cast<void*>(p)); return v; }

// A string argument that releases itself.
struct Text {
    ScriptValue v;
    // The Text owns the string. Declare it before the rows that use v, so that it is cleared after
    // them.
    explicit Text(const char* t) { value_set_released(&v); value_make_string(&v, t); }
    ~Text() { value_clear(&v); }
};

// Runs a reader with errors trapped; tells whether it reported a kind error.
template <class F>
bool reports_error(F read)
{
    // Trapping has to be on before the read, because an untrapped kind error ends the process.
    // Clearing the second flag keeps an earlier error from being counted as this one.
    g_errors_trapped = 1;
    g_error_happened = 0;
    read();
    // Taken before both flags go back to 0, which leaves later tests with errors untrapped and
    // none recorded.
    const bool happened = g_error_happened != 0;
    g_errors_trapped = 0;
    g_error_happened = 0;
    return happened;
}

}  // namespace

TEST_F(Registry, RegistersFindsAndCallsByNameAndIndex)
{
    builtin_register("answer_argc", builtin_answer_argc, BUILTIN_ARGC_ANY, 0);
    builtin_register("answer_one", builtin_answer_one, 0, 1);
    int32_t id = 0;
    ASSERT_TRUE(function_id_by_name("answer_one", &id));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(function_id_by_name("Answer_One", &id));   // case matters
    // A failed lookup overwrites the id with -1, so the 1 found just before does not survive.
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(function_id_by_name("", &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(function_id_by_name(nullptr, &id));

    BuiltinEntry* entry = nullptr;
    BuiltinFunction fn = nullptr;
    int32_t argc = 77;
    ASSERT_TRUE(builtin_entry_get(0, &entry, &fn, &argc));
    EXPECT_STREQ(entry->name, "answer_argc");
    EXPECT_EQ(argc, BUILTIN_ARGC_ANY);
    ScriptValue result = undefined();
    const ScriptValue args[] = {real(40)};
    fn(&result, nullptr, nullptr, 1, args);
    // The first argument, 40, plus the argument count, 1.
    EXPECT_EQ(result.real, 41.0);

    // Past the end nothing is written.
    entry = reinterpret_cast<BuiltinEntry*>(uintptr_t(8));
    fn = nullptr;
    argc = 77;
    // The count is the first index past the end. The address 8 and the 77 are markers that would
    // reveal a write to the outputs.
    EXPECT_FALSE(builtin_entry_get(g_builtins.count, &entry, &fn, &argc));
    EXPECT_EQ(entry, reinterpret_cast<BuiltinEntry*>(uintptr_t(8)));
    EXPECT_EQ(argc, 77);
    EXPECT_FALSE(builtin_entry_get(-1, &entry, &fn, &argc));

    // The execute-script built-in has its fixed id.
    ASSERT_TRUE(function_id_by_name(BUILTIN_EXECUTE_SCRIPT_NAME, &id));
    // The test never registered this name, yet the lookup finds it, and with a constant id instead
    // of the next free index.
    EXPECT_EQ(id, FUNCTION_ID_EXECUTE_SCRIPT);
}

TEST_F(Registry, ArgumentCountsOfFunctionIds)
{
    builtin_register("two_args", builtin_answer_one, 2, 0);
    struct Case { int32_t id; int32_t argc; };
    // Only index 0 is registered, so id 1 equals the count and is already outside; it answers
    // -100, as a negative id does. The execute-script id and the script base answer -1, although
    // this test creates no script.
    const Case cases[] = {
        {0, 2}, {-5, -100}, {1, -100},              // a built-in, below the table, at its count
        {250000, -1}, {FUNCTION_ID_EXECUTE_SCRIPT, -1}, {FUNCTION_ID_SCRIPT_BASE, -1},
        {FUNCTION_ID_EXTENSION_BASE, -100},         // no extension functions are loaded
    };
    for (const Case& c : cases) EXPECT_EQ(function_argc(c.id), c.argc) << c.id;
}

TEST_F(Registry, GrowsPastItsGrowthStepKeepingIndices)
{
    for (int i = 0; i < 1200; ++i) {
        const std::string name = "f" + std::to_string(i);
        // The function alternates and the argument count cycles through 0 to 16, so an entry that
        // was lost or moved to another index while the table grew would show.
        builtin_register(name.c_str(), i % 2 ? builtin_answer_one : builtin_answer_two, i % 17, 0);
        // Capacity grows in steps of 500 and only when needed: the first registration makes it
        // 500, the 501st (i = 500) 1000 and the 1001st 1500.
        if (i == 0) {
            EXPECT_EQ(g_builtins.capacity, 500);
        }
        if (i == 500) {
            EXPECT_EQ(g_builtins.capacity, 1000);
        }
    }
    EXPECT_EQ(g_builtins.count, 1200);
    EXPECT_EQ(g_builtins.capacity, 1500);
    // The first and last entries, and the two on either side of the first growth. Entry 499, for
    // example, must hold builtin_answer_one and 499 % 17 = 6 arguments.
    for (int i : {0, 499, 500, 1199}) {
        int32_t id = -1;
        ASSERT_TRUE(function_id_by_name(("f" + std::to_string(i)).c_str(), &id));
        EXPECT_EQ(id, i);
        EXPECT_EQ(function_argc(id), i % 17);
        EXPECT_EQ(g_builtins.entries[id].function, i % 2 ? builtin_answer_one : builtin_answer_two);
    }
}

TEST_F(Registry, DuplicatesResolveToTheFirstAndRebindChangesOnlyIt)
{
    builtin_register("twin", builtin_answer_one, 0, 0);
    builtin_register("twin", builtin_answer_two, 0, 0);
    int32_t id = -1;
    ASSERT_TRUE(function_id_by_name("twin", &id));
    // The second registration is kept as entry 1, but the lookup answers the lowest index, so a
    // lookup by name does not reach the later twin.
    EXPECT_EQ(id, 0);
    builtin_rebind("twin", builtin_answer_argc);
    EXPECT_EQ(g_builtins.entries[0].function, builtin_answer_argc);
    EXPECT_EQ(g_builtins.entries[1].function, builtin_answer_two);
    builtin_rebind("nobody", builtin_answer_one);   // nothing happens
    // Rebinding an unknown name must not add an entry for it.
    EXPECT_EQ(g_builtins.count, 2);
}

TEST_F(Registry, NamesThatDoNotFitAreRefused)
{
    // 63 characters is the longest name accepted; the 64-character one must leave the count at 1.
    const std::string fits(63, 'a'), too_long(64, 'b');
    builtin_register(fits.c_str(), builtin_answer_one, 0, 0);
    builtin_register(too_long.c_str(), builtin_answer_one, 0, 0);
    EXPECT_EQ(g_builtins.count, 1);
    int32_t id = -1;
    EXPECT_TRUE(function_id_by_name(fits.c_str(), &id));
    EXPECT_FALSE(function_id_by_name(too_long.c_str(), &id));
    // Looks for the first 63 characters of the refused name, which would be found if the name had
    // been cut to fit and stored.
    EXPECT_FALSE(function_id_by_name(too_long.substr(0, 63).c_str(), &id));
}

// The numeric and boolean readers as one table: each row reads one value with one reader and
// gives the answer and whether a runtime error was raised (errors trapped, so the reader
// answers its error value and goes on).
enum Reader { BOOL, INT, UINT, INT64, FLOAT, DOUBLE, HANDLE, POINTER };

// Brings all readers to one type so that a single table can hold their answers. A double holds
// each 32-bit integer exactly, but 64-bit ones only up to 2^53 in general, so wide expected values
// must be ones it can represent, such as INT64_MIN, a power of two. The value is passed as a
// one-element argument array, hence index 0.
double read_as_double(Reader r, const ScriptValue* v)
{
    switch (r) {
    case BOOL: return arg_bool(v, 0);
    case INT: return arg_int(v, 0);
    case UINT: return arg_uint(v, 0);
    case INT64: return double(arg_int64(v, 0));
    case FLOAT: return arg_float(v, 0);
    case DOUBLE: return arg_double(v, 0);
    case HANDLE: return arg_handle(v, 0);
    case POINTER: return double(reinterpret_cast<uintptr_t>(arg_pointer(v, 0)));
    }
    // Reached only for a value that is not one of the enumerators. No row expects -999, so it
    // cannot pass for an answer.
    return -999;
}

TEST(ArgumentReaders, ConvertEachKindByTheTypingRules)
{
    // Text converts differently by reader: "4x" is an error for the int reader but a quiet NaN for
    // float and double. The int reader also refuses a leading space or minus, while the int64
    // reader takes "0x1F" as 31.
    Text t42("42"), spaced(" 42"), minus("-42"), four_x("4x"), empty(""), hex("0x1F"), word("abc");
    const double nan = NAN;
    // In rows with error set, expect is the fallback the reader answers after reporting: 0, or -1
    // for a handle.
    struct Case { const char* what; ScriptValue v; Reader reader; double expect; bool error; };
    // Bool is true only above 0.5, so int64 -1 is false. Int drops the fraction and keeps the low
    // 32 bits: 4294967301 is 2^32 + 5 and gives 5, and 4294967295 gives -1. Uint does not wrap a
    // large negative real that way: -3e9 gives 2147483648, the bits of INT32_MIN, while -1.5
    // becomes -1 and then 4294967295. Handle answers INT32_MIN for NaN and for reals beyond int32,
    // but keeps the low half of a pointer, so 0x123456789 gives 0x23456789.
    const Case cases[] = {
        {"bool of 0.5", real(0.5), BOOL, 0, false},
        {"bool of 0.5000001", real(0.5000001), BOOL, 1, false},
        {"bool of NaN", real(nan), BOOL, 0, false},
        {"bool of the bool 1", boolean(true), BOOL, 1, false},
        {"bool of int32 7", int32(7), BOOL, 1, false},
        {"bool of int64 -1", int64(-1), BOOL, 0, false},
        {"bool of undefined", undefined(), BOOL, 0, false},
        {"bool of a string", word.v, BOOL, 0, true},
        {"bool of a pointer", pointer(0x10), BOOL, 0, true},

        {"int of 2147483648.0", real(2147483648.0), INT, INT32_MIN, false},
        {"int of 4294967295.0", real(4294967295.0), INT, -1, false},
        {"int of 2^32 + 5", real(4294967301.0), INT, 5, false},
        {"int of -0.9", real(-0.9), INT, 0, false},
        {"int of -1.9", real(-1.9), INT, -1, false},
        {"int of NaN", real(nan), INT, 0, false},
        {"int of the bool 1", boolean(true), INT, 1, false},
        {"int of int64 2^32 + 5", int64((int64_t(1) << 32) + 5), INT, 5, false},
        {"int of the text 42", t42.v, INT, 42, false},
        {"int of a leading space", spaced.v, INT, 0, true},
        {"int of a leading minus", minus.v, INT, 0, true},
        {"int of the empty text", empty.v, INT, 0, true},
        {"int of the text 4x (not a number)", four_x.v, INT, 0, true},
        {"int of undefined", undefined(), INT, 0, true},
        {"int of a pointer", pointer(0x10), INT, 0, true},

        {"uint of -1.5", real(-1.5), UINT, 4294967295.0, false},
        {"uint of -3e9", real(-3e9), UINT, 2147483648.0, false},
        {"uint of 4294967295.0", real(4294967295.0), UINT, 4294967295.0, false},
        {"uint of int32 -1", int32(-1), UINT, 4294967295.0, false},
        {"uint of a pointer", pointer(0x10), UINT, 0, true},

        {"int64 of int32 -1", int32(-1), INT64, -1, false},
        {"int64 of -0.9", real(-0.9), INT64, 0, false},
        {"int64 of 1e30", real(1e30), INT64, double(INT64_MIN), false},
        {"int64 of the text 0x1F", hex.v, INT64, 31, false},
        {"int64 of undefined", undefined(), INT64, 0, true},

        {"float of 2.5", real(2.5), FLOAT, 2.5, false},
        {"float of int64 2^40", int64(int64_t(1) << 40), FLOAT, 1099511627776.0, false},
        {"float of the text 4x", four_x.v, FLOAT, nan, false},
        {"float of a pointer", pointer(0x10), FLOAT, 0, true},

        {"double of int32 -1", int32(-1), DOUBLE, -1, false},
        {"double of the bool 0", boolean(false), DOUBLE, 0, false},
        {"double of the text 4x", four_x.v, DOUBLE, nan, false},
        {"double of undefined", undefined(), DOUBLE, 0, true},

        {"handle of 4294967295.0", real(4294967295.0), HANDLE, INT32_MIN, false},
        {"handle of NaN", real(nan), HANDLE, INT32_MIN, false},
        {"handle of -7.9", real(-7.9), HANDLE, -7, false},
        {"handle of a pointer", pointer(0x123456789), HANDLE, 0x23456789, false},
        {"handle of a bool", boolean(true), HANDLE, -1, true},
        {"handle of a string", t42.v, HANDLE, -1, true},

        {"pointer of a pointer", pointer(0x123456789), POINTER, double(0x123456789), false},
        {"pointer of a real", real(1), POINTER, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double got = -999;
        // The trap lets the reader return after an error, so got holds its fallback. If it stayed
        // at -999, the comparison below would fail.
        const bool error = reports_error([&] { got = read_as_double(c.reader, &c.v); });
        EXPECT_EQ(error, c.error);
        // NaN is unequal to itself, so EXPECT_EQ could never accept it.
        if (std::isnan(c.expect)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(got, c.expect);
        }
    }
}

TEST(ArgumentReaders, StringKindErrorsAnswerTheSharedEmptyText)
{
    const ScriptValue v[] = {undefined(), pointer(0x10)};
    // The second round reads at index 1, so the reader's use of its index is covered too.
    for (int i = 0; i < 2; ++i) {
        const char* got = nullptr;
        EXPECT_TRUE(reports_error([&] { got = arg_string(v, i); }));
        // Compares addresses, not characters: the answer has to be the shared text itself, and
        // another empty string would fail.
        EXPECT_EQ(got, g_shared_empty_text);
    }
}

TEST(ArgumentReaders, StringsAndTextForms)
{
    Text own("hello");
    EXPECT_EQ(arg_string(&own.v, 0), own.v.text->text);   // the value's own text, not a copy
    EXPECT_EQ(arg_string(&own.v, 0), arg_string(&own.v, 0));
    // Whole reals print without a fraction, and booleans print as digits, not words. 2^40 shows
    // that an int64 is not cut to 32 bits.
    const ScriptValue v[] = {real(3), real(-2.0), real(2.5), real(NAN), int32(-7), int64(int64_t(1) << 40),
                             boolean(false), boolean(true)};
    const char* expected[] = {"3", "-2", "2.5", "NaN", "-7", "1099511627776", "0", "1"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(arg_string(v, i), expected[i]) << i;
    // Comes after the comparisons, because text handed out from scratch memory must not be read
    // once that memory is reset.
    scratch_reset();
}

TEST(ArgumentReadersDeathTest, AnUntrappedKindErrorEndsTheProcess)
{
    // In this style gtest starts the test binary afresh for the child, so threads already running
    // in the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScriptValue v[] = {undefined()};
    // The block runs in the child process, so the two globals it sets stay unchanged for later
    // tests. Errors are not trapped here, so arg_int must end the process with exit code 1 and not
    // return.
    EXPECT_EXIT(
        {
            g_no_dialogs = true;
            g_current_function_name = "some_builtin";
            arg_int(v, 0);
        },
        ::testing::ExitedWithCode(1), "");   // the report goes to the error log on standard output
}

TEST(ArgumentReaders, ObjectsWithoutANumberFormAreReportedByArgIntOnly)
{
    ScriptValue object;
    value_set_released(&object);
    value_make_object(&object);
    ASSERT_EQ(value_kind(&object), VALUE_OBJECT);
    // Starts at 7, so the 0 checked below must have come from the reader.
    int32_t i = 7;
    double d = 0;
    EXPECT_TRUE(reports_error([&] { i = arg_int(&object, 0); }));
    EXPECT_EQ(i, 0);
    // Unlike arg_int, the double reader reports nothing for such an object and answers NaN.
    EXPECT_FALSE(reports_error([&] { d = arg_double(&object, 0); }));
    EXPECT_TRUE(std::isnan(d));
    // The object goes with the case: a collector case after this one counts what it frees.
    ScriptObject* made = object.object;
    // The object's address is saved first, since the value is not to be used to reach the object
    // once it is cleared. Only then is the object released and the free list emptied.
    value_clear(&object);
    object_release(made, false);
    object_free_list_clear();
}
