// tests/vm/array_builtins_test.cpp: the value-array built-ins: their edge list, random sequences against python3 lists in rows of 32000, and the fatal reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/python_run.h"
#include "tests/support/stdlib_world.h"
#include "tests/support/script_values.h"
#include "vm/stdlib/array_builtins.h"
#include "vm/vm_ops.h"

namespace {

using script_values::real;

// Calls a built-in as the interpreter does: the arguments are copies of the caller's values
// (an array argument shares the variable's array), released afterwards.
ScriptValue call(BuiltinFunction f, std::vector<ScriptValue> values)
{
    std::vector<ScriptValue> args(values.size());
    // Each slot is marked as holding nothing before the copy goes in, so the built-in gets
    // arguments of its own and not the caller's structs.
    for (size_t i = 0; i < values.size(); ++i) {
        value_set_released(&args[i]);
        value_copy(&args[i], &values[i]);
    }
    // A built-in that leaves its result untouched answers real 0 here. The random test relies on a
    // store reading as 0, which is what its model prints.
    ScriptValue result = real(0);
    f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_clear(&a);
    // Values that are not arrays are released along with their copies, so a text handed to this
    // function must not be used or cleared afterwards. Arrays are skipped, because the tests go on
    // using the same variable over several calls; whoever holds an array clears it at the end.
    for (ScriptValue& v : values)
        if (value_kind(&v) != VALUE_ARRAY) value_clear(&v);
    return result;
}

// Starts from an empty array and stores one element past the end each time, so every store grows
// row 0 by one. The caller owns the answer and must clear it.
ScriptValue make(std::vector<double> items)
{
    ScriptValue a = call(builtin_array_create, {});
    for (size_t i = 0; i < items.size(); ++i) call(builtin_array_set, {a, real(double(i)), real(items[i])});
    return a;
}

// Reads the `real` member without looking at an element's kind, so it suits arrays of numbers
// only. An array without storage or without rows gives an empty list.
std::vector<double> row0(const ScriptValue& a)
{
    std::vector<double> out;
    if (a.array && a.array->row_count > 0)
        for (int32_t i = 0; i < a.array->rows[0].count; ++i) out.push_back(a.array->rows[0].items[i].real);
    return out;
}

// While one of these lives, an error report sets g_error_happened instead of ending the process,
// as the fatal-report test below sees it do. The flag stays set until someone clears it, so a test
// that expects several errors must reset it between them. The destructor sets both globals to 0,
// not to their earlier values, so these do not nest.
struct Trapped {
    Trapped() { g_errors_trapped = 1, g_error_happened = 0; }
    ~Trapped() { g_errors_trapped = 0, g_error_happened = 0; }
};

}  // namespace

TEST(ArrayBuiltins, EdgeList)
{
    StdlibWorld world;
    ScriptValue three = call(builtin_array_create, {real(3)});
    EXPECT_EQ(row0(three), (std::vector<double>{0, 0, 0}));
    ScriptValue text;
    value_set_released(&text);
    value_set_string(&text, "t");
    ScriptValue texts = call(builtin_array_create, {real(3), text});  // the call releases `text`
    ASSERT_EQ(texts.array->rows[0].count, 3);
    EXPECT_EQ(texts.array->rows[0].items[0].text, texts.array->rows[0].items[2].text);  // one shared text
    // A size of zero or less makes no row at all, so the row count is 0 too, not one empty row.
    for (double n : {0.0, -2.0}) {
        ScriptValue empty = call(builtin_array_create, {real(n)});
        EXPECT_EQ(call(builtin_array_length, {empty}).real, 0.0);
        EXPECT_EQ(call(builtin_array_row_count, {empty}).real, 0.0);
        value_clear(&empty);
    }
    ScriptValue none = call(builtin_array_create, {});  // no arguments: an empty array, nothing read
    EXPECT_EQ(value_kind(&none), VALUE_ARRAY);
    // Length questions about a number answer 0 without an error.
    EXPECT_EQ(call(builtin_array_length, {real(5)}).real, 0.0);
    EXPECT_EQ(call(builtin_array_row_length, {real(5), real(0)}).real, 0.0);
    // `three` has one row, yet a row count asked with a second argument answers 0.
    EXPECT_EQ(call(builtin_array_row_count, {three, real(0)}).real, 0.0);
    // Rows hold 32000 elements, so 40000 become a full row 0 and a row 1 of 40000 - 32000 = 8000.
    ScriptValue big = call(builtin_array_create, {real(40000)});
    EXPECT_EQ(call(builtin_array_row_count, {big}).real, 2.0);
    EXPECT_EQ(call(builtin_array_row_length, {big, real(1)}).real, 8000.0);

    ScriptValue two = make({1, 2});
    // Index 5 lies past the two elements, so columns 2 to 4 are filled with 0 on the way.
    call(builtin_array_set, {two, real(5), real(9)});
    EXPECT_EQ(row0(two), (std::vector<double>{1, 2, 0, 0, 0, 9}));  // the caller's variable sees the growth
    ScriptValue pair = make({10, 20});
    EXPECT_EQ(call(builtin_array_exchange, {pair, real(1), real(30)}).real, 20.0);
    EXPECT_EQ(row0(pair), (std::vector<double>{10, 30}));

    // The tolerance is a global shared with other tests, so it is put back below. With 0.00001, 2
    // and 2.0000000001 count as equal, being 1e-10 apart, while `c` differs by its extra element.
    const double epsilon = g_compare_epsilon;
    g_compare_epsilon = 0.00001;
    ScriptValue a = make({1, 2}), b = make({1, 2.0000000001}), c = make({1, 2, 3});
    EXPECT_EQ(call(builtin_array_equals, {a, b}).real, 1.0);
    EXPECT_EQ(value_kind(&a), VALUE_ARRAY);
    EXPECT_EQ(call(builtin_array_equals, {a, c}).real, 0.0);
    g_compare_epsilon = epsilon;

    // Copies within one array keep an overlapping run intact in both directions.
    ScriptValue up = make({1, 2, 3, 4});
    // The arguments are destination, its index, source, its index and count. Elements 0 to 2 move
    // up by one; copying from the front would read back what it had just written and give 1, 1, 1,
    // 1.
    call(builtin_array_copy, {up, real(1), up, real(0), real(3)});
    EXPECT_EQ(row0(up), (std::vector<double>{1, 1, 2, 3}));
    ScriptValue down = make({1, 2, 3, 4});
    // The opposite direction: elements 1 to 3 move down by one, and copying from the back would
    // give 4, 4, 4, 4.
    call(builtin_array_copy, {down, real(0), down, real(1), real(3)});
    EXPECT_EQ(row0(down), (std::vector<double>{2, 3, 4, 4}));

    // A 2-D index whose flat index would wrap is out of range, not another element.
    {
        Trapped trapped;
        ScriptValue grid = make({7});
        // 134218 * 32000 is 4294976000, which wraps in 32 bits to 8704. That is a valid column of
        // row 0, so a wrapped index would quietly grow the row to 8705 elements instead of
        // reporting an error.
        call(builtin_array_set_2d, {grid, real(134218), real(0), real(5)});
        EXPECT_EQ(g_error_happened, 1);
        EXPECT_EQ(row0(grid), (std::vector<double>{7}));
        value_clear(&grid);
    }
    // `text` is not in this list because the call that took it has already released it.
    for (ScriptValue* v : {&three, &texts, &none, &big, &two, &pair, &a, &b, &c, &up, &down}) value_clear(v);
}

// The ordinary-argument forms: a read of anything but an array with storage gives undefined with
// no error, a store needs no argument count; both keep the built-ins' range reports.
TEST(ArrayBuiltins, CheckedFormsForNativeCallers)
{
    StdlibWorld world;
    Trapped trapped;
    ScriptValue a = make({1, 2});
    // An array by kind but with a null pointer: the second way a value can have no elements to
    // read.
    ScriptValue no_storage;
    value_set_released(&no_storage);
    no_storage.kind = VALUE_ARRAY;
    no_storage.array = nullptr;
    ScriptValue number = real(4);
    for (ScriptValue* not_array : {&number, &no_storage}) {
        // Starting from 9 shows that the read really writes undefined and does not just leave the
        // output alone.
        ScriptValue out = real(9);
        array_get_checked(&out, not_array, 0);
        EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED);
        EXPECT_EQ(g_error_happened, 0);
    }
    ScriptValue out = real(9);
    array_get_checked(&out, &a, 1);
    EXPECT_EQ(out.real, 2.0);
    array_get_checked(&out, &a, 5);
    EXPECT_EQ(g_error_happened, 1);  // outside the array: the range report
    g_error_happened = 0;

    ScriptValue five = real(5);
    array_store_checked(&a, 3, &five);  // grows row 0, the new element real 0
    EXPECT_EQ(row0(a), (std::vector<double>{1, 2, 0, 5}));
    EXPECT_EQ(g_error_happened, 0);
    array_store_checked(&a, -1, &five);
    EXPECT_EQ(g_error_happened, 1);
    g_error_happened = 0;
    // Storing into a number is an error and leaves it a number; it is not turned into an array.
    array_store_checked(&number, 0, &five);
    EXPECT_EQ(g_error_happened, 1);
    EXPECT_EQ(number.real, 4.0);
    value_clear(&a);
}

using ArrayBuiltinsDeathTest = ::testing::Test;

// Nothing traps errors here, so a report ends the process with exit code 1. EXPECT_EXIT runs each
// call in a child process and matches the child's error output, which leaves `two` usable for the
// next case.
TEST_F(ArrayBuiltinsDeathTest, FatalReportsNameTheirFourNumbers)
{
    StdlibWorld world;
    ScriptValue two = make({1, 2});
    EXPECT_EXIT(call(builtin_array_get, {two, real(5)}), ::testing::ExitedWithCode(1),
                "row 0, column 5 \\(rows 1, row length 2\\)");
    // Index -1 is reported as row 0, column -1: dividing by 32000 rounds towards zero, so the sign
    // stays in the column.
    EXPECT_EXIT(call(builtin_array_get, {two, real(-1)}), ::testing::ExitedWithCode(1),
                "row 0, column -1 \\(rows 1, row length 2\\)");
    // The report gives the row as it was asked for, not a wrapped one, and -1 as the length of a
    // row that does not exist.
    EXPECT_EXIT(call(builtin_array_get_2d, {two, real(134218), real(0)}), ::testing::ExitedWithCode(1),
                "row 134218, column 0 \\(rows 1, row length -1\\)");
    EXPECT_EXIT(call(builtin_array_set, {two, real(1)}), ::testing::ExitedWithCode(1), "expects 3 arguments");
    EXPECT_EXIT(call(builtin_array_get, {real(1), real(0)}), ::testing::ExitedWithCode(1), "not an array");
    EXPECT_EXIT(call(builtin_array_copy, {two, real(0), real(3), real(0), real(1)}), ::testing::ExitedWithCode(1),
                "source is not an array");
    value_clear(&two);
}

// Each random operation is run on the built-ins and also written as a line of text. A Python model
// replays those lines on plain lists, and the two outputs must agree line by line. The fixed seed
// repeats the same sequence on every run.
TEST(ArrayBuiltins, RandomSequencesAgreeWithPythonLists)
{
    StdlibWorld world;
    Trapped trapped;
    std::mt19937 rng(17);
    std::string script, ours;
    ScriptValue arrays[2];
    for (int k = 0; k < 2; ++k) {
        const int n = int(rng() % 40000);
        // The fills 0.5 and 1.5 are exact in the six decimals std::to_string writes, so both sides
        // start from the same numbers. Creating an array adds no output line on either side.
        arrays[k] = call(builtin_array_create, {real(n), real(k + 0.5)});
        script += "create " + std::to_string(k) + " " + std::to_string(n) + " " + std::to_string(k + 0.5) + "\n";
    }
    // Adds one output line per operation: "error", or the number with 17 digits, enough to tell
    // any two doubles apart. A result that is not a real becomes -99999, which the model never
    // prints, so it shows up as a mismatch. Clearing the flag keeps one error from marking the
    // next operation.
    auto note = [&](const ScriptValue& r) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s\n", g_error_happened ? "error" : "");
        std::string line = buf;
        if (!g_error_happened) {
            std::snprintf(buf, sizeof buf, "%.17g\n", value_kind(&r) == VALUE_REAL ? r.real : -99999.0);
            line = buf;
        }
        g_error_happened = 0;
        ours += line;
    };
    for (int step = 0; step < 3000; ++step) {
        const int k = int(rng() % 2);
        ScriptValue& a = arrays[k];
        // From -100 to 69899: some negative indexes, and the rest spread over rows 0, 1 and 2.
        const int index = int(rng() % 70000) - 100;
        // The step number as value makes each stored number distinct, and below 3000 the six
        // digits of %g write it exactly.
        const double v = double(step);
        char line[128];
        switch (rng() % 6) {
        case 0:
            std::snprintf(line, sizeof line, "set %d %d %g\n", k, index, v);
            note(call(builtin_array_set, {a, real(index), real(v)}));
            break;
        case 1:
            std::snprintf(line, sizeof line, "get %d %d\n", k, index);
            note(call(builtin_array_get, {a, real(index)}));
            break;
        case 2:
            std::snprintf(line, sizeof line, "exchange %d %d %g\n", k, index, v);
            note(call(builtin_array_exchange, {a, real(index), real(v)}));
            break;
        case 3: {
            // Columns run past 32000 on purpose. The model works on the flat index, so row 0,
            // column 32500 means row 1, column 500, and row -1, column 32500 means row 0, column
            // 500, while row -1 with a column up to 32000 - 1 is an error.
            const int row = int(rng() % 4) - 1, column = int(rng() % 33000);
            std::snprintf(line, sizeof line, "set2 %d %d %d %g\n", k, row, column, v);
            note(call(builtin_array_set_2d, {a, real(row), real(column), real(v)}));
            break;
        }
        case 4: {
            const int row = int(rng() % 3), column = int(rng() % 33000);
            std::snprintf(line, sizeof line, "get2 %d %d %d\n", k, row, column);
            note(call(builtin_array_get_2d, {a, real(row), real(column)}));
            break;
        }
        default: {
            // Source and destination may be the same array, so overlapping runs can occur, as can
            // runs that cross a row's end or read past the source's last element.
            const int other = int(rng() % 2), di = int(rng() % 40000), si = int(rng() % 40000), n = int(rng() % 50);
            std::snprintf(line, sizeof line, "copy %d %d %d %d %d\n", k, di, other, si, n);
            note(call(builtin_array_copy, {a, real(di), arrays[other], real(si), real(n)}));
        }
        }
        script += line;
    }
    for (int k = 0; k < 2; ++k) {
        script += "dump " + std::to_string(k) + "\n";
        for (int32_t r = 0; r < arrays[k].array->row_count; ++r) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "row %d\n", arrays[k].array->rows[r].count);
            ours += buf;
            double sum = 0;
            // Weighting each element by its position exposes two swapped values, which a plain sum
            // would hide. All terms are multiples of 0.5 and the total stays far below 2^53, so
            // both languages reach exactly the same sum.
            for (int32_t i = 0; i < arrays[k].array->rows[r].count; ++i) sum += arrays[k].array->rows[r].items[i].real * (i + 1);
            std::snprintf(buf, sizeof buf, "%.17g\n", sum);
            ours += buf;
        }
        value_clear(&arrays[k]);
    }
    // The model keeps an array as a list of rows. `split` rounds towards zero, so -5 is row 0,
    // column -5, and is refused. `flat` refuses indexes beyond 32 bits, since Python's own
    // integers would not wrap. Copy runs forwards only when moving down within one array, and
    // skips source elements that do not exist.
    const char* model = R"PY(
import sys
S = 32000
A = {}
out = []
def split(i):
    r = abs(i) // S * (1 if i >= 0 else -1)
    return r, i - r * S
def store(a, i, v):
    r, c = split(i)
    if r < 0 or c < 0: return False
    while len(a) <= r: a.append([])
    row = a[r]
    while len(row) <= c: row.append(0.0)
    row[c] = v
    return True
def get(a, i):
    r, c = split(i)
    if 0 <= r < len(a) and 0 <= c < len(a[r]): return a[r][c]
    return None
def flat(r, c):
    f = r * S + c
    return f if -2**31 < f < 2**31 else None
for line in open(sys.argv[1]):
    op, *x = line.split()
    if op == 'create':
        a = A[int(x[0])] = []
        for i in range(int(x[1]) - 1, -1, -1): store(a, i, float(x[2]))
        continue
    if op == 'dump':
        for row in A[int(x[0])]:
            out.append('row %d' % len(row))
            out.append('%.17g' % sum(v * (i + 1) for i, v in enumerate(row)))
        continue
    a = A[int(x[0])]
    if op == 'set': out.append('%.17g' % 0.0 if store(a, int(x[1]), float(x[2])) else 'error')
    elif op == 'get':
        v = get(a, int(x[1])); out.append('error' if v is None else '%.17g' % v)
    elif op == 'exchange':
        v = get(a, int(x[1]))
        if v is None: out.append('error')
        else: store(a, int(x[1]), float(x[2])); out.append('%.17g' % v)
    elif op == 'set2':
        f = flat(int(x[1]), int(x[2]))
        out.append('error' if f is None or not store(a, f, float(x[3])) else '%.17g' % 0.0)
    elif op == 'get2':
        f = flat(int(x[1]), int(x[2])); v = None if f is None else get(a, f)
        out.append('error' if v is None else '%.17g' % v)
    elif op == 'copy':
        di, src, si, n = int(x[1]), A[int(x[2])], int(x[3]), int(x[4])
        order = range(n) if src is a and di < si else range(n - 1, -1, -1)
        ok = True
        for k in order:
            v = get(src, si + k)
            if v is not None and not store(a, di + k, v): ok = False; break
        out.append('%.17g' % 0.0 if ok else 'error')
print('\n'.join(out))
)PY";
    const std::string dir = make_temp_dir("array_builtins");
    ASSERT_TRUE(write_file_bytes(dir + "/ops.txt", script.data(), script.size()));
    std::string output;
    ASSERT_TRUE(python_run_code(model, {dir + "/ops.txt"}, output)) << output;
    std::istringstream want(output), got(ours);
    std::string w, g;
    int line = 0, failures = 0;
    // Python's output leads: the test stops if ours ends first, and the check after the loop
    // catches extra lines of ours.
    while (std::getline(want, w)) {
        ASSERT_TRUE(std::getline(got, g)) << "ours ended at line " << line;
        ++line;
        // Only the first nine mismatches are printed, since one misplaced store can upset many
        // later lines.
        if (w != g && ++failures < 10) ADD_FAILURE() << "line " << line << ": python " << w << ", ours " << g;
    }
    EXPECT_FALSE(std::getline(got, g)) << "ours has more lines";
    // The 3000 operations give one line each, so more than that means the closing dumps were
    // compared too.
    EXPECT_GT(line, 3000);
}
