// tests/vm/real_truncation_test.cpp: reals outside the integer ranges truncated to integers, by the helpers and by the instructions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/convert.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/vm_ops.h"
#include "tests/vm/vm_test_util.h"

using vmtest::World;

namespace {

constexpr double TWO_31 = 2147483648.0;
constexpr double TWO_63 = 9223372036854775808.0;
constexpr double BELOW_TWO_63 = 9223372036854774784.0;  // the largest double below 2^63

struct Case {
    const char* text;  // the real as the assembler reads it
    double real;
    int32_t int32;
    int64_t int64;
};

// NaN and everything whose truncation falls outside the type give the type's smallest value.
const Case CASES[] = {
    {"nan", NAN, INT32_MIN, INT64_MIN},
    {"inf", INFINITY, INT32_MIN, INT64_MIN},
    {"-inf", -INFINITY, INT32_MIN, INT64_MIN},
    {"2.7", 2.7, 2, 2},
    {"-2.7", -2.7, -2, -2},
    {"-0.5", -0.5, 0, 0},
    {"2147483647.9", 2147483647.9, INT32_MAX, 2147483647},
    {"2147483648", TWO_31, INT32_MIN, 2147483648LL},
    {"-2147483648", -TWO_31, INT32_MIN, -2147483648LL},
    {"-2147483648.9", -2147483648.9, INT32_MIN, -2147483648LL},
    {"-2147483649", -2147483649.0, INT32_MIN, -2147483649LL},
    {"3e10", 3e10, INT32_MIN, 30000000000LL},
    {"-3e10", -3e10, INT32_MIN, -30000000000LL},
    {"9223372036854774784", BELOW_TWO_63, INT32_MIN, 9223372036854774784LL},
    {"9223372036854775808", TWO_63, INT32_MIN, INT64_MIN},
    {"-9223372036854775808", -TWO_63, INT32_MIN, INT64_MIN},
    {"-1e19", -1e19, INT32_MIN, INT64_MIN},
};

std::string label(const Case& k) { return std::string("real ") + k.text; }

}  // namespace

TEST(RealTruncation, HelpersGiveTheSmallestValueOutOfRange)
{
    for (const Case& k : CASES) {
        EXPECT_EQ(real_to_int32_trunc(k.real), k.int32) << label(k);
        EXPECT_EQ(real_to_int64_trunc(k.real), k.int64) << label(k);
    }
}

// The conversion instruction and a bitwise instruction with real operands, run by the interpreter.
TEST(RealTruncation, InstructionsThroughTheInterpreter)
{
    World w;
    std::string listing;
    for (size_t n = 0; n < std::size(CASES); ++n) {
        const std::string id = std::to_string(n);
        const char* t = CASES[n].text;
        listing += ".code to_int32_" + id + "\n push.d " + t + "\n conv.d.i\n conv.i.v\n ret.v\n";
        listing += ".code to_int64_" + id + "\n push.d " + t + "\n conv.d.l\n conv.l.v\n ret.v\n";
        // Or with 0 truncates the real to 64 bits and gives the integer back as a real.
        listing += ".code or_" + id + "\n push.d " + t + "\n push.d 0\n or.d.d\n conv.d.v\n ret.v\n";
    }
    w.load(listing);
    for (size_t n = 0; n < std::size(CASES); ++n) {
        const Case& k = CASES[n];
        const std::string id = std::to_string(n);
        ScriptValue r = w.run("to_int32_" + id);
        EXPECT_EQ(value_kind(&r), VALUE_REAL) << label(k);
        EXPECT_EQ(r.real, double(k.int32)) << label(k);
        value_clear(&r);
        r = w.run("to_int64_" + id);
        EXPECT_EQ(value_kind(&r), VALUE_INT64) << label(k);
        EXPECT_EQ(r.i64, k.int64) << label(k);
        value_clear(&r);
        r = w.run("or_" + id);
        EXPECT_EQ(value_kind(&r), VALUE_REAL) << label(k);
        EXPECT_EQ(r.real, double(k.int64)) << label(k);
        value_clear(&r);
    }
}

// The numeric core's handlers called on their own give the same results.
TEST(RealTruncation, CoreHandlers)
{
    for (const Case& k : CASES) {
        alignas(16) uint8_t block[64];
        VmContext c;
        c.frame_base = reinterpret_cast<VmFrame*>(block + sizeof block);
        uint8_t* top = block + sizeof block;

        vm_store(top - 8, k.real);
        uint8_t* sp = vm_convert(c, instr_make(OP_CONV, DATA_DOUBLE, DATA_INT32, 0, false), top - 8);
        ASSERT_EQ(sp, top - VM_SMALL_ITEM_SIZE) << label(k);
        EXPECT_EQ(vm_load<int32_t>(sp), k.int32) << label(k);

        vm_store(top - 8, k.real);
        sp = vm_convert(c, instr_make(OP_CONV, DATA_DOUBLE, DATA_INT64, 0, false), top - 8);
        ASSERT_EQ(sp, top - 8) << label(k);
        EXPECT_EQ(vm_load<int64_t>(sp), k.int64) << label(k);

        vm_store(top - 8, k.real);   // left
        vm_store(top - 16, -1.0);    // right: all bits set
        sp = vm_arith(c, instr_make(OP_AND, DATA_DOUBLE, DATA_DOUBLE, 0, false), top - 16);
        ASSERT_EQ(sp, top - 8) << label(k);
        EXPECT_EQ(vm_load<double>(sp), double(k.int64)) << label(k);
    }
}
