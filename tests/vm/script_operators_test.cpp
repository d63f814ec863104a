// tests/vm/script_operators_test.cpp: the typed operand rules and the script-standard modes of the arithmetic, comparison and conversion instructions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/node_eval.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/script_operators.h"
#include "vm/vm_ops.h"

namespace {

// ---- Operands and a small operand stack ---------------------------------------------------------

enum Shape { S_DOUBLE, S_FLOAT, S_INT32, S_INT64, S_BOOL, S_TEXT, S_VREAL, S_VBOOL, S_VINT32, S_VINT64, S_VTEXT,
             // The shapes starting with S_V are full values that carry their own kind; those
             // before them are bare stack items typed by the instruction word. S_ERROR marks an
             // expected failure. The names table in describe is indexed by this enum, so both must
             // keep the same order.
             S_VUNDEF, S_VNULL, S_VUNSET, S_VPTR, S_ERROR };

// Serves both as an operand to push and as an expected result. The shape decides which field
// counts: d for reals and bool values, i for integers, bool items and pointer bits, s for texts.
// Unused fields stay zero so that two equal results also compare equal.
struct Op {
    Shape shape = S_ERROR;
    double d = 0;
    int64_t i = 0;
    std::string s;
};
Op D(double d) { return {S_DOUBLE, d, 0, {}}; }
Op F(double d) { return {S_FLOAT, d, 0, {}}; }
Op I(int32_t i) { return {S_INT32, 0, i, {}}; }
Op L(int64_t i) { return {S_INT64, 0, i, {}}; }
// A bool item is an int32 on the stack, so it can hold numbers other than 0 and 1, such as the -1
// that typed negation gives.
Op B(int32_t i) { return {S_BOOL, 0, i, {}}; }
Op T(const char* s) { return {S_TEXT, 0, 0, s}; }
Op VR(double d) { return {S_VREAL, d, 0, {}}; }
// Unlike a bool item, a bool value keeps its payload as a real, hence the double parameter.
Op VB(double d) { return {S_VBOOL, d, 0, {}}; }
Op VI(int32_t i) { return {S_VINT32, 0, i, {}}; }
Op VL(int64_t i) { return {S_VINT64, 0, i, {}}; }
Op VT(const char* s) { return {S_VTEXT, 0, 0, s}; }
Op VU() { return {S_VUNDEF, 0, 0, {}}; }
Op VN() { return {S_VNULL, 0, 0, {}}; }
Op VX() { return {S_VUNSET, 0, 0, {}}; }
// A pointer value owning nothing: it stands in for arrays and objects, which compare the same way.
Op VP(int64_t bits) { return {S_VPTR, 0, bits, {}}; }
const Op ERR{S_ERROR, 0, 0, {}};

// Gives the operand type to encode in the instruction word. The value shapes share DATA_VALUE,
// because their kind is read from the value itself at run time.
int data_type(Shape s)
{
    switch (s) {
    case S_DOUBLE: return DATA_DOUBLE;
    case S_FLOAT: return DATA_FLOAT;
    case S_INT32: return DATA_INT32;
    case S_INT64: return DATA_INT64;
    case S_BOOL: return DATA_BOOL;
    case S_TEXT: return DATA_STRING;
    default: return DATA_VALUE;
    }
}

std::string describe(const Op& o)
{
    std::ostringstream out;
    static const char* names[] = {"double", "float", "int32", "int64", "bool", "text", "vreal", "vbool",
                                  "vint32", "vint64", "vtext", "vundef", "vnull", "vunset", "vptr", "error"};
    out << names[o.shape] << "(";
    if (o.shape == S_TEXT || o.shape == S_VTEXT) out << '"' << o.s << '"';
    else if (o.shape == S_DOUBLE || o.shape == S_FLOAT || o.shape == S_VREAL || o.shape == S_VBOOL) out << o.d;
    else out << o.i;
    out << ")";
    return out.str();
}

// Stands in for the interpreter's operand stack. It grows down from the end of block, with items
// packed at the size of their type. A handler gets the lowest address in use and returns the new
// one, so tests can tell from the pointer alone how much was consumed and pushed.
class OperandStack {
public:
    OperandStack()
    {
        // The frame base sits at the end of the block, where the empty stack also starts, so the
        // pushed items lie directly below it.
        c.frame_base = reinterpret_cast<VmFrame*>(block + sizeof block);
        sp = block + sizeof block;
    }
    // The address of the empty stack. Expected result positions are measured from here, not from
    // sp, which push moves and the handlers do not update.
    uint8_t* top() { return block + sizeof block; }

    // Bare items are stored and return at once; value shapes fill v and leave the switch to share
    // the 16-byte store at the end. A text shape creates a new text object that belongs to the
    // stack item, so an instruction that consumes the item has to release it.
    void push(const Op& o)
    {
        ScriptValue v;
        v.flags = 0;
        // Clears the whole payload first, because a kind such as int32 writes just half of it and
        // the rest would otherwise be indeterminate.
        v.bits = 0;
        switch (o.shape) {
        case S_DOUBLE: sp -= 8; vm_store(sp, o.d); return;
        case S_FLOAT: sp -= VM_SMALL_ITEM_SIZE; vm_store_small(sp, float(o.d)); return;
        case S_INT32:
        case S_BOOL: sp -= VM_SMALL_ITEM_SIZE; vm_store_small(sp, int32_t(o.i)); return;
        case S_INT64: sp -= 8; vm_store(sp, o.i); return;
        case S_TEXT: sp -= VM_TEXT_ITEM_SIZE; vm_store(sp, text_object_create(o.s.c_str())); return;
        case S_VREAL: v.real = o.d; v.kind = VALUE_REAL; break;
        case S_VBOOL: v.real = o.d; v.kind = VALUE_BOOL; break;
        case S_VINT32: v.i32 = int32_t(o.i); v.kind = VALUE_INT32; break;
        case S_VINT64: v.i64 = o.i; v.kind = VALUE_INT64; break;
        case S_VTEXT: v.text = text_object_create(o.s.c_str()); v.kind = VALUE_STRING; break;
        case S_VUNDEF: v.kind = VALUE_UNDEFINED; break;
        case S_VNULL: v.kind = VALUE_NULL; break;
        case S_VPTR: v.i64 = o.i; v.kind = VALUE_PTR; break;
        default: v.kind = VALUE_UNSET; break;
        }
        sp -= 16;
        vm_store(sp, v);
    }

    // Reads the item at `at` as the shape `expected` gives and releases it.
    Op take(uint8_t* at, Shape expected)
    {
        Op r;
        r.shape = expected;
        switch (expected) {
        case S_DOUBLE: r.d = vm_load<double>(at); break;
        case S_FLOAT: r.d = vm_load<float>(at); break;
        case S_INT32:
        case S_BOOL: r.i = vm_load<int32_t>(at); break;
        case S_INT64: r.i = vm_load<int64_t>(at); break;
        case S_TEXT: {
            // The text is copied into the Op before the release, since its characters may go away
            // with the object. A null object reads as the empty text.
            TextObject* t = vm_load<TextObject*>(at);
            r.s = t && t->text ? t->text : "";
            text_release(t);
            break;
        }
        // For value items the shape comes from the kind actually found, not from expected. A
        // result with the right number but the wrong kind, such as an int32 value where a real
        // value was wanted, therefore fails in same.
        default: {
            ScriptValue v = vm_load<ScriptValue>(at);
            switch (value_kind(&v)) {
            case VALUE_REAL: r.shape = S_VREAL; r.d = v.real; break;
            case VALUE_BOOL: r.shape = S_VBOOL; r.d = v.real; break;
            case VALUE_INT32: r.shape = S_VINT32; r.i = v.i32; break;
            case VALUE_INT64: r.shape = S_VINT64; r.i = v.i64; break;
            case VALUE_STRING: r.shape = S_VTEXT; r.s = v.text && v.text->text ? v.text->text : ""; break;
            case VALUE_UNDEFINED: r.shape = S_VUNDEF; break;
            // The remaining kinds read back as S_VUNSET, so a null or pointer value cannot be told
            // from an unset one through take.
            default: r.shape = S_VUNSET; break;
            }
            value_clear(&v);
        }
        }
        return r;
    }

    alignas(16) uint8_t block[512];
    VmContext c;
    uint8_t* sp;
};

// The stack size of an item depends on its data type alone, so the value shapes give the same
// answer.
int item_size(Shape s) { return vm_type_stack_size(data_type(s)); }

bool same_real(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

::testing::AssertionResult same(const Op& got, const Op& want)
{
    bool ok = got.shape == want.shape;
    if (ok) {
        switch (want.shape) {
        case S_DOUBLE:
        case S_FLOAT:
        case S_VREAL:
        case S_VBOOL: ok = same_real(got.d, want.d); break;
        case S_TEXT:
        case S_VTEXT: ok = got.s == want.s; break;
        // Shapes without a payload, such as undefined, have i = 0 on both sides, so the equal
        // shape settles them.
        default: ok = got.i == want.i; break;
        }
    }
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << describe(got) << ", want " << describe(want);
}

// Errors are trapped in every test: an interpreter error then only marks itself and returns.
class OperatorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        // Both flags are globals, so they are put back here to keep trapping from leaking into
        // tests that do not use this fixture.
        g_errors_trapped = 0;
        g_error_happened = 0;
    }

    using Handler = uint8_t* (*)(VmContext&, uint32_t, uint8_t*);

    // Runs one instruction on (left, right) or on one operand and checks the result item.
    ::testing::AssertionResult run(Handler h, int op, int mode, const Op* left, const Op& right, const Op& want,
                                   int extra = 0)
    {
        // A new stack for each case, so a failed instruction cannot leave items behind for the
        // next one.
        OperandStack st;
        if (left) st.push(*left);
        st.push(right);
        const int type2 = left ? data_type(left->shape) : 0;
        // The type of the right operand, which is on top of the stack, comes first in the word.
        // The mode starts at bit 8 of the immediate and extra adds flag bits: mode 1 with an
        // unsigned shift gives 0x100 | 0x8000 = 0x8100.
        const uint32_t word = instr_make(op, data_type(right.shape), type2, (mode << 8) | extra, false);
        g_error_happened = 0;
        uint8_t* sp = h(st.c, word, st.sp);
        std::string where = std::string(VM_OPCODE_NAMES[op]) + " mode " + std::to_string(mode) + " on " +
                            (left ? describe(*left) + ", " : std::string()) + describe(right) + ": ";
        if (want.shape == S_ERROR) {
            // A typed failure has to show both signs, a null stack pointer and the error flag; one
            // without the other is reported as a failed case.
            if (sp != nullptr || !g_error_happened) {
                if (sp) st.take(sp, S_VREAL);
                return ::testing::AssertionFailure() << where << "expected an error";
            }
            return ::testing::AssertionSuccess();
        }
        if (sp == nullptr) return ::testing::AssertionFailure() << where << "failed";
        // Both operands must be gone and the result must lie directly below the empty stack. An
        // int32 result, for example, is expected at top minus VM_SMALL_ITEM_SIZE. This is checked
        // before take, which would otherwise read the wrong bytes.
        if (sp != st.top() - item_size(want.shape))
            return ::testing::AssertionFailure() << where << "result in the wrong place";
        auto r = same(st.take(sp, want.shape), want);
        if (!r) return r << " (" << where << ")";
        // A result with the right value is still rejected if the instruction reported an error on
        // the way.
        if (g_error_happened) return ::testing::AssertionFailure() << where << "unexpected error";
        return ::testing::AssertionSuccess();
    }
};

// ---- Typed arithmetic --------------------------------------------------------------------------

struct BinaryCase {
    int op;
    Op left, right, want;
    int extra = 0;  // immediate bits beside the mode (0x8000: unsigned shift)
};

// Runs the table in mode 0, the typed rules, where the pair of operand types selects the
// behaviour. The order of the operands matters: an int32 plus the text 12 gives 15, while the text
// 12 plus an int32 is an error.
TEST_F(OperatorsTest, TypedBinaryRules)
{
    // Some rows worked out: integer division truncates each real first, so 7.9 by 2.5 is 7 / 2 =
    // 3, and 7.0 by 0.9 fails because the divisor becomes 0. An int32 shifted by 33 uses the count
    // modulo 32 and gives 2, whereas an int64 shifted left by 64 gives 0 and -8 shifted right by
    // 70 gives -1.
    const BinaryCase cases[] = {
        // Text operands of addition: read as the number operand's kind.
        {OP_ADD, I(3), T("12"), I(15)},
        {OP_ADD, D(2.0), T("1.9"), D(3.0)},
        {OP_ADD, L(5), T("-7"), L(-2)},
        {OP_ADD, VI(1), T("2"), VI(3)},
        {OP_ADD, T("12"), I(3), ERR},
        {OP_ADD, T("ab"), T("cd"), T("abcd")},
        // Repetition.
        {OP_MUL, I(3), T("ab"), T("ababab")},
        {OP_MUL, I(0), T("ab"), T("")},
        {OP_MUL, I(-2), T("ab"), T("")},
        {OP_MUL, D(2.9), T("ab"), T("abab")},
        {OP_MUL, D(NAN), T("ab"), T("")},
        {OP_MUL, I(2), VT("xy"), VT("xyxy")},
        {OP_MUL, L(2), T("ab"), ERR},
        // The repeated length is checked, not wrapped.
        {OP_MUL, I(2147483647), T("ab"), ERR},
        // Converting instructions read texts as reals.
        {OP_SUB, T("10"), I(4), D(6.0)},
        {OP_SUB, VT("2.5"), VT("0.5"), VR(2.0)},
        {OP_SUB, T("x"), I(4), ERR},
        {OP_DIV, T("7"), T("2"), D(3.5)},
        // Integer division.
        {OP_IDIV, D(7.9), D(2.5), D(3.0)},
        {OP_IDIV, D(7.0), D(0.9), ERR},
        {OP_IDIV, I(7), D(2.0), D(3.0)},
        {OP_IDIV, D(-7.5), I(2), D(-3.0)},
        {OP_IDIV, I(7), I(2), I(3)},
        {OP_IDIV, I(-7), I(2), I(-3)},
        {OP_IDIV, I(7), I(0), ERR},
        {OP_IDIV, I(INT32_MIN), I(-1), I(INT32_MIN)},
        {OP_IDIV, I(INT32_MIN), D(-1.0), D(-2147483648.0)},
        {OP_IDIV, D(-9223372036854775808.0), D(-1.0), D(-9223372036854775808.0)},
        {OP_IDIV, D(1e300), D(3.0), D(double(INT64_MIN / 3))},
        {OP_DIV, I(INT32_MIN), I(-1), I(INT32_MIN)},
        {OP_MOD, I(INT32_MIN), I(-1), I(0)},
        {OP_MOD, L(INT64_MIN), L(-1), L(0)},
        // Bitwise logic with reals (out-of-range reals read as the smallest integer).
        {OP_AND, D(6.7), I(3), D(2.0)},
        {OP_AND, D(1e30), D(-1.0), D(-9223372036854775808.0)},
        {OP_OR, D(4.0), B(1), D(5.0)},
        {OP_AND, B(1), D(3.0), D(1.0)},
        {OP_XOR, B(1), B(0), B(1)},
        {OP_XOR, B(1), D(3.0), ERR},
        {OP_XOR, T("6"), I(3), D(5.0)},
        // Shifts.
        {OP_SHL, I(1), I(33), I(2)},
        {OP_SHL, L(1), I(33), L(8589934592LL)},
        {OP_SHL, I(1), L(33), L(8589934592LL)},
        {OP_SHL, L(1), I(64), L(0)},
        {OP_SHR, I(-8), I(1), I(-4)},
        {OP_SHR, I(-8), I(1), I(0x7FFFFFFC), 0x8000},
        {OP_SHR, D(-8.0), I(1), D(-4.0)},
        {OP_SHR, L(-8), I(70), L(-1)},
        {OP_SHR, D(-1.0), I(60), D(15.0), 0x8000},
        {OP_SHL, I(3), D(1.0), D(6.0)},
        // An int64 shifted by a real count stays an int64 (only an int32 takes the real).
        {OP_SHL, L(1), D(33.0), L(8589934592LL)},
        {OP_SHR, L((1LL << 60) + 3), D(4.0), L(1LL << 56)},
        {OP_SHR, VL((1LL << 60) + 3), D(4.0), VL(1LL << 56)},
        {OP_SHR, L(-8), D(1.0), L(-4)},
        {OP_SHR, L(-8), D(1.0), L(0x7FFFFFFFFFFFFFFCLL), 0x8000},
        {OP_SHL, I(1), D(33.0), D(2.0)},
        {OP_SHL, D(1.0), L(33), D(8589934592.0)},
        // Refused value kinds, with both operands consumed.
        {OP_ADD, VU(), I(1), ERR},
        {OP_SUB, VT("3"), VN(), ERR},
        // What the numeric core computes is unchanged.
        {OP_ADD, I(2147483647), I(1), I(INT32_MIN)},
        {OP_ADD, L(2147483647), I(1), L(2147483648LL)},
        {OP_ADD, VI(1), D(0.5), VR(1.5)},
        {OP_MOD, I(-7), I(3), I(-1)},
        {OP_MOD, D(-7.0), D(3.0), D(-1.0)},
        {OP_DIV, D(7.0), D(0.0), D(INFINITY)},
    };
    for (const BinaryCase& k : cases) EXPECT_TRUE(run(script_operators_arith, k.op, 0, &k.left, k.right, k.want, k.extra));
}

TEST_F(OperatorsTest, TypedBinaryModesOtherThanStandardAreTyped)
{
    // Integer division ignores the mode; subtraction mode 2 and addition mode 3 are typed.
    const Op seven = I(7);
    // Mode 1 selects the script-standard rules for other opcodes; here the result must still be
    // the int32 3 and not the real 3.5.
    EXPECT_TRUE(run(script_operators_arith, OP_IDIV, 1, &seven, I(2), I(3)));
    EXPECT_TRUE(run(script_operators_arith, OP_SUB, 2, &seven, I(2), I(5)));
    // The text is read as a number, so the answer is 9. Addition in mode 1 would join the two into
    // the text 72.
    EXPECT_TRUE(run(script_operators_arith, OP_ADD, 3, &seven, T("2"), I(9)));
}

struct UnaryCase {
    int op;
    Op operand, want;
};

// Negation keeps the operand's type where it can, but a text operand turns into a real value. Both
// texts that are not numbers and values without a number, such as undefined, are errors.
TEST_F(OperatorsTest, TypedUnaryRules)
{
    // The not instruction is logical on a bool item, so 7 gives 0, but bitwise on a bool value, so
    // 1.0 gives -2.0. Reals are truncated to 64 bits first: 5.9 becomes 5 and gives -6.0, and
    // 1e300 becomes INT64_MIN, whose complement is INT64_MAX, rounded to 2^63 as a double.
    const UnaryCase cases[] = {
        {OP_NEG, D(0.0), D(-0.0)},
        {OP_NEG, F(1.5), F(-1.5)},
        {OP_NEG, I(INT32_MIN), I(INT32_MIN)},
        {OP_NEG, B(1), B(-1)},
        {OP_NEG, T("2.5"), VR(-2.5)},
        {OP_NEG, VB(1.0), VB(-1.0)},
        {OP_NEG, VT("4"), VR(-4.0)},
        {OP_NEG, VI(5), VI(-5)},
        {OP_NEG, VU(), ERR},
        {OP_NEG, T("abc"), ERR},
        {OP_NOT, B(0), B(1)},
        {OP_NOT, B(7), B(0)},
        {OP_NOT, I(5), I(-6)},
        {OP_NOT, L(0), L(-1)},
        {OP_NOT, D(5.9), D(-6.0)},
        {OP_NOT, D(1e300), D(9223372036854775807.0)},
        {OP_NOT, F(2.0), F(-3.0)},
        {OP_NOT, VB(1.0), VB(-2.0)},
        {OP_NOT, VB(0.0), VB(-1.0)},
        {OP_NOT, VR(0.0), VR(-1.0)},
        {OP_NOT, T("5"), VR(-6.0)},
        {OP_NOT, VN(), ERR},
    };
    // The null left operand makes run push a single item and encode 0 as the second type.
    for (const UnaryCase& k : cases) EXPECT_TRUE(run(script_operators_arith, k.op, 0, nullptr, k.operand, k.want));
}

TEST_F(OperatorsTest, TypedUnaryLeavesItemsWithoutAValue)
{
    OperandStack st;
    uint8_t* sp = st.sp;
    // Nothing was pushed, so sp is the end of the block and reading an operand there would go
    // outside it. The handler has to return the pointer unchanged on seeing the type.
    EXPECT_EQ(script_operators_arith(st.c, instr_make(OP_NEG, DATA_DELETE, 0, 0, false), sp), sp);
    EXPECT_FALSE(g_error_happened);
}

// ---- Typed comparison --------------------------------------------------------------------------

struct CompareCase {
    // The comparison code, placed in the mode bits. In the typed rows 1 is less, 3 equal, 4 not
    // equal and 6 greater.
    int kind;
    Op left, right;
    bool want;
    // Kept apart from want because a typed comparison that reports an error still pushes a result.
    bool error = false;
};

TEST_F(OperatorsTest, TypedComparisonRules)
{
    // Typed comparison of reals uses this global tolerance. The sum 0.1 + 0.2 differs from 0.3 by
    // about 5.6e-17, far inside it, so the two are equal and neither is greater.
    g_compare_epsilon = 0.00001;
    // A real beside a bool is first read as a bool with 0.5 as the limit, so 0.5 equals false and
    // 1.7 is not above true. Some type pairs are unequal whatever they hold, such as float with
    // double. The pointer 0x100000005 has 5 in its low half, so the rows with it fail if only 32
    // bits are compared.
    const CompareCase cases[] = {
        {3, D(0.1 + 0.2), D(0.3), true},
        {4, D(0.1 + 0.2), D(0.3), false},
        {6, D(0.1 + 0.2), D(0.3), false},
        {3, D(NAN), D(NAN), false},
        {4, D(NAN), D(NAN), false},
        {3, D(INFINITY), D(INFINITY), true},
        {1, D(-INFINITY), D(INFINITY), true},
        {6, L(INT64_MAX), I(-1), false},
        {3, D(0.5), B(0), true},
        {6, D(1.7), B(1), false},
        {1, T("ab"), T("abc"), true},
        {1, T("B"), T("a"), true},
        {1, T("\xC3\xA9"), T("z"), false},  // bytes compare unsigned
        {3, D(3.0), T("3.0"), true},
        {3, T("3.0"), D(3.0), true},
        {3, D(3.0), T("x"), false},
        {4, D(3.0), T("x"), true},
        {6, D(3.0), T("x"), true, true},  // reported, then compared with 0
        {3, I(12), T("12abc"), true},
        {1, T("9"), L(10), true},
        {3, B(1), T("true"), true},
        {3, B(0), T("0.4"), true},
        {3, F(1.5), T("1.5"), true},
        {4, F(1.0), D(1.0), true},
        {3, F(1.0), D(1.0), false},
        {4, L(1), B(1), true},
        {3, L(1), B(1), false},
        {3, VU(), VU(), true},
        {3, VU(), I(0), false},
        {4, VU(), I(0), true},
        // References beside numbers are int32 forms holding the whole pointer.
        {3, VP(123), I(123), true},
        {3, VP(123), D(123.0), true},
        {1, VP(5), D(5.5), true},
        {6, D(10.0), VP(3), true},
        {3, VP(7), L(7), true},
        {3, VP(1), B(1), true},
        {3, VP(12), T("12"), true},
        {3, VP(0x100000005LL), I(5), false},
        {5, VP(0x100000005LL), I(5), true},
        {3, VP(1), F(1.0), false},
        {4, VP(1), F(1.0), true},
        {3, VU(), VP(0), false},
    };
    for (const CompareCase& k : cases) {
        OperandStack st;
        st.push(k.left);
        st.push(k.right);
        // As in arithmetic, the type of the right operand is encoded first, although the left one
        // was pushed first.
        const uint32_t word = instr_make(OP_COMPARE, data_type(k.right.shape), data_type(k.left.shape), k.kind << 8, false);
        g_error_happened = 0;
        uint8_t* sp = script_operators_compare(st.c, word, st.sp);
        const std::string what = "kind " + std::to_string(k.kind) + " on " + describe(k.left) + ", " + describe(k.right);
        // The answer is a small int32 item for each operand pair, also in the row that reports an
        // error, so the position is asserted before the item is read.
        ASSERT_EQ(sp, st.top() - VM_SMALL_ITEM_SIZE) << what;
        EXPECT_EQ(vm_load<int32_t>(sp), k.want ? 1 : 0) << what;
        EXPECT_EQ(bool(g_error_happened), k.error) << what;
    }
}

TEST_F(OperatorsTest, ReferencesCompareByIdentity)
{
    // References compare by identity, the whole pointer; pointer values that own nothing stand
    // in for arrays and objects here.
    ScriptValue a, b;
    value_set_released(&a);
    value_set_released(&b);
    // Both integers hold 0, so comparing what the pointers point to would call them equal; only
    // their addresses differ.
    int x = 0, y = 0;
    for (int same_target = 0; same_target < 2; ++same_target) {
        OperandStack st;
        a.ptr = &x;
        a.kind = VALUE_PTR;
        b.ptr = same_target ? &x : &y;
        b.kind = VALUE_PTR;
        st.sp -= 16;
        vm_store(st.sp, a);
        st.sp -= 16;
        vm_store(st.sp, b);
        uint8_t* sp = script_operators_compare(st.c, instr_make(OP_COMPARE, DATA_VALUE, DATA_VALUE, 3 << 8, false), st.sp);
        ASSERT_EQ(sp, st.top() - VM_SMALL_ITEM_SIZE);
        // The loop variable doubles as the expected answer: 0 when b points to y and 1 when both
        // point to x.
        EXPECT_EQ(vm_load<int32_t>(sp), same_target);
    }
}

TEST(TextOrder, NullTextOrdersAsTheEmptyText)
{
    // A null text and an empty one must tie whichever side the null is on.
    EXPECT_EQ(text_order(nullptr, ""), 0);
    EXPECT_EQ(text_order("", nullptr), 0);
    // Neither side is above the other by being null: exactly one order holds.
    EXPECT_LT(text_order(nullptr, "a"), 0);
    EXPECT_GT(text_order("a", nullptr), 0);
}

TEST_F(OperatorsTest, NullTextValueComparesAsEmpty)
{
    // Less and greater are tested with the null on each side, so a rule that merely favours one
    // side cannot pass all four combinations.
    for (int kind : {1, 6}) {
        for (int null_left = 0; null_left < 2; ++null_left) {
            OperandStack st;
            ScriptValue null_text;
            // Built by hand because push creates a text object even for an empty string and so
            // cannot produce a string value whose text pointer is null.
            null_text.bits = 0;
            null_text.text = nullptr;
            null_text.flags = 0;
            null_text.kind = VALUE_STRING;
            if (null_left) {
                st.sp -= 16;
                vm_store(st.sp, null_text);
                st.push(VT("a"));
            } else {
                st.push(VT("a"));
                st.sp -= 16;
                vm_store(st.sp, null_text);
            }
            uint8_t* sp = script_operators_compare(st.c, instr_make(OP_COMPARE, DATA_VALUE, DATA_VALUE, kind << 8, false), st.sp);
            ASSERT_NE(sp, nullptr);
            // null < "a" holds, "a" < null does not, whichever side the null text is on.
            const bool want = (kind == 1) == bool(null_left);
            // With kind 6 and the null on the right, both halves of the condition above are false,
            // so want is true: the text a is greater than the empty text.
            EXPECT_EQ(vm_load<int32_t>(sp), want ? 1 : 0) << "kind " << kind << " null left " << null_left;
        }
    }
}

// ---- Typed conversion --------------------------------------------------------------------------

struct ConvCase {
    Op from;
    // S_VREAL here means conversion to a value item of whatever kind; the kind that must come out
    // is given by want.
    Shape to;
    Op want;
    // A refused conversion reports the error but still pushes a fallback of the target type, so
    // rows with an error also name a result.
    bool error = false;
};

TEST_F(OperatorsTest, TypedConversionRules)
{
    // Narrowing differs by source: the int64 4294967297 keeps its low 32 bits and gives 1, while
    // the real 3e10 is out of range and gives INT32_MIN. A real becomes true only above 0.5.
    // Converting a value to a value turns int32 and bool kinds into reals, but int64 and text
    // kinds stay as they are.
    const ConvCase cases[] = {
        {D(2.7), S_INT32, I(2)},
        {D(-2.7), S_INT32, I(-2)},
        {D(3e10), S_INT32, I(INT32_MIN)},
        {D(NAN), S_INT64, L(INT64_MIN)},
        {D(1e19), S_INT64, L(INT64_MIN)},
        {VR(3e10), S_INT32, I(INT32_MIN)},
        {F(1.5), S_DOUBLE, D(1.5)},
        {F(0.7f), S_BOOL, B(1)},
        {L(4294967297LL), S_INT32, I(1)},
        {D(0.5), S_BOOL, B(0)},
        {D(0.51), S_BOOL, B(1)},
        {I(-1), S_BOOL, B(0)},
        {L(3), S_BOOL, B(1)},
        {T("12abc"), S_INT32, I(12)},
        {T("2.5"), S_DOUBLE, D(2.5)},
        {T("abc"), S_DOUBLE, D(0.0), true},
        {T("TRUE"), S_BOOL, B(1)},
        {T("maybe"), S_BOOL, B(0), true},
        {VT("7"), S_INT64, L(7)},
        {I(-42), S_TEXT, T("-42")},
        {L(INT64_MIN), S_TEXT, T("-9223372036854775808")},
        {D(2.5), S_TEXT, T("2.5")},
        {B(1), S_TEXT, T("true")},
        {B(0), S_TEXT, T("false")},
        {I(7), S_VREAL, VR(7.0)},
        {L(7), S_VREAL, VL(7)},
        {B(1), S_VREAL, VB(1.0)},
        {T("hi"), S_VREAL, VT("hi")},
        {VB(1.0), S_VREAL, VR(1.0)},
        {VI(3), S_VREAL, VR(3.0)},
        {VL(3), S_VREAL, VL(3)},
        {VT("s"), S_VREAL, VT("s")},
        {VU(), S_BOOL, B(0)},
        {VN(), S_BOOL, B(0)},
        {VU(), S_DOUBLE, D(0.0), true},
        {VN(), S_TEXT, T(""), true},  // refused; null has an empty text form
        {VP(0x1f), S_TEXT, T("0x1f"), true},  // refused, then the value's text form
    };
    for (const ConvCase& k : cases) {
        OperandStack st;
        st.push(k.from);
        // For a conversion the source type comes first in the word and the target type second.
        const uint32_t word = instr_make(OP_CONV, data_type(k.from.shape), data_type(k.to), 0, false);
        g_error_happened = 0;
        uint8_t* sp = script_operators_conv(st.c, word, st.sp);
        const std::string what = describe(k.from) + " to type " + std::to_string(data_type(k.to));
        ASSERT_NE(sp, nullptr) << what;
        ASSERT_EQ(sp, st.top() - item_size(k.to)) << what;
        // S_VUNSET only leads take into its branch for values, where the kind is read from the
        // item and then compared with the one in want.
        EXPECT_TRUE(same(st.take(sp, k.to == S_VREAL ? S_VUNSET : k.to), k.want)) << what;
        EXPECT_EQ(bool(g_error_happened), k.error) << what;
    }
}

// A refused array converted to a text reports the refusal once and gives the array's text form.
TEST_F(OperatorsTest, RefusedArrayConvertsToItsTextForm)
{
    OperandStack st;
    ScriptValue array;
    value_set_released(&array);
    value_make_real_array(&array, 2, 1.0, 2.5);
    st.sp -= 16;
    vm_store(st.sp, array);  // the item owns the array now
    uint8_t* sp = script_operators_conv(st.c, instr_make(OP_CONV, DATA_VALUE, DATA_STRING, 0, false), st.sp);
    // Asserted before take, which will treat the bytes at sp as a text pointer and release it.
    ASSERT_EQ(sp, st.top() - VM_TEXT_ITEM_SIZE);
    EXPECT_TRUE(g_error_happened);
    // The text form shows the array as one row inside an outer list, and the real 1.0 prints
    // without a decimal part.
    EXPECT_TRUE(same(st.take(sp, S_TEXT), T("[[1,2.5]]")));
}

TEST_F(OperatorsTest, ConversionOfAnUnsetValueLeavesTheStack)
{
    OperandStack st;
    st.push(VX());
    // The call answers with null, so the old stack pointer is kept to look at the operand
    // afterwards.
    uint8_t* before = st.sp;
    EXPECT_EQ(script_operators_conv(st.c, instr_make(OP_CONV, DATA_VALUE, DATA_DOUBLE, 0, false), st.sp), nullptr);
    EXPECT_TRUE(g_error_happened);
    // Unlike the refused conversions in the table, an unset operand is not consumed: the item is
    // still in place with its kind intact.
    EXPECT_EQ(vm_load<ScriptValue>(before).kind, uint32_t(VALUE_UNSET));
}

TEST(RealToInteger, OutOfRangeGivesTheSmallestValue)
{
    EXPECT_EQ(real_to_int32_trunc(2147483647.9), 2147483647);
    EXPECT_EQ(real_to_int32_trunc(-2147483648.9), INT32_MIN);
    EXPECT_EQ(real_to_int32_trunc(2147483648.0), INT32_MIN);
    EXPECT_EQ(real_to_int32_trunc(-INFINITY), INT32_MIN);
    EXPECT_EQ(real_to_int64_trunc(9223372036854775808.0), INT64_MIN);
    // This is the double next to -2^63 on the side of zero, 1024 away from it, so it must convert
    // exactly and not be caught by the range check.
    EXPECT_EQ(real_to_int64_trunc(-9223372036854774784.0), -9223372036854774784LL);
    EXPECT_EQ(real_to_int64_trunc(NAN), INT64_MIN);
    // The true quotient 2^31 does not fit an int32, and in C++ the plain division is undefined
    // there. The helper has to return the wrapped value instead; the 64-bit line is the same case
    // at 2^63.
    EXPECT_EQ(int32_div_wrap(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(int64_div_wrap(INT64_MIN, -1), INT64_MIN);
}

// ---- Standard modes against node -------------------------------------------------------------

Op js_operand(const std::string& code)
{
    // An operand code is a single letter for undefined and null, or a letter, a colon and a body.
    // The single letters have to be handled first, because the body is cut at position 2.
    if (code == "u") return VU();
    if (code == "z") return VN();
    const std::string body = code.substr(2);
    // strtod also accepts the spellings NaN, Infinity and -Infinity used in the operand list.
    if (code[0] == 'n') return VR(body == "-0" ? -0.0 : std::strtod(body.c_str(), nullptr));
    if (code[0] == 'b') return VB(body == "1" ? 1.0 : 0.0);
    return VT(body.c_str());
}

Op js_result(const std::string& code)
{
    // The length test is needed because substr throws when its start lies past the end of the
    // string.
    const std::string body = code.size() > 2 ? code.substr(2) : std::string();
    if (code[0] == 'n') {
        if (body == "-0") return VR(-0.0);
        if (body == "NaN") return VR(NAN);
        if (body == "Infinity") return VR(INFINITY);
        if (body == "-Infinity") return VR(-INFINITY);
        return VR(std::strtod(body.c_str(), nullptr));
    }
    // Results use bool items, not the bool values that js_operand makes, because comparisons,
    // logical not and the conversion to bool push a small int32 item.
    if (code[0] == 'b') return B(body == "1" ? 1 : 0);
    return VT(body.c_str());
}

// Ties an operator name sent to the node script to the opcode, mode and extra immediate bits that
// should behave the same here.
struct StandardOp {
    const char* js;
    int opcode;
    int mode;
    int extra;
    bool unary;
    bool compare;
};

// One opcode can serve several operators: negation is minus in mode 1 and unary plus in mode 2,
// not is logical in mode 1 and bitwise in mode 2, and conversion gives a bool in mode 1 and a
// number in mode 2. Both right shifts use mode 1 and differ in the 0x8000 bit.
const StandardOp STANDARD_OPS[] = {
    {"+", OP_ADD, 1, 0, false, false},   {"-", OP_SUB, 1, 0, false, false},   {"*", OP_MUL, 1, 0, false, false},
    {"/", OP_DIV, 1, 0, false, false},   {"%", OP_MOD, 1, 0, false, false},   {"&", OP_AND, 1, 0, false, false},
    {"|", OP_OR, 3, 0, false, false},    {"^", OP_XOR, 1, 0, false, false},   {"<<", OP_SHL, 1, 0, false, false},
    {">>", OP_SHR, 1, 0, false, false},  {">>>", OP_SHR, 1, 0x8000, false, false},
    {"neg", OP_NEG, 1, 0, true, false},  {"plus", OP_NEG, 2, 0, true, false}, {"!", OP_NOT, 1, 0, true, false},
    {"~", OP_NOT, 2, 0, true, false},
    {"<", OP_COMPARE, 7, 0, false, true},  {">", OP_COMPARE, 8, 0, false, true}, {"<=", OP_COMPARE, 9, 0, false, true},
    {">=", OP_COMPARE, 10, 0, false, true}, {"==", OP_COMPARE, 12, 0, false, true},
    {"!=", OP_COMPARE, 13, 0, false, true}, {"===", OP_COMPARE, 14, 0, false, true},
    {"!==", OP_COMPARE, 15, 0, false, true},
    {"bool", OP_CONV, 1, 0, true, false}, {"num", OP_CONV, 2, 0, true, false},
};

// Chosen for the edges of the conversion rules: as a 32-bit integer 4294967297 wraps to 1 and
// -2147483649 to 2147483647. The text with 0x1A has spaces around it that must be skipped before
// it reads as 26.
const char* const STANDARD_OPERANDS[] = {
    "n:0", "n:-0", "n:1", "n:-1", "n:2", "n:5.5", "n:-7", "n:NaN", "n:Infinity", "n:-Infinity", "n:4294967297",
    "n:-2147483649", "s:", "s:1", "s:12", "s:3", "s:a", "s:ab", "s: 0x1A ", "b:1", "b:0", "u", "z",
};

TEST_F(OperatorsTest, StandardModesMatchNode)
{
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    g_errors_trapped = 0;  // nothing here may fail
    std::string input;
    struct Case {
        const StandardOp* op;
        std::string left, right;
    };
    std::vector<Case> cases;
    // The case list and the script input are filled side by side, so line n of the output belongs
    // to cases[n]. Adding to one without the other would shift all later comparisons.
    for (const StandardOp& op : STANDARD_OPS) {
        for (const char* l : STANDARD_OPERANDS) {
            if (op.unary) {
                cases.push_back({&op, l, ""});
                input += std::string(op.js) + "\t" + l + "\n";
                continue;
            }
            for (const char* r : STANDARD_OPERANDS) {
                cases.push_back({&op, l, r});
                // Fields are separated by tabs because one of the operands contains spaces.
                input += std::string(op.js) + "\t" + l + "\t" + r + "\n";
            }
        }
    }
    std::string output;
    ASSERT_TRUE(node_run(source_path("tests/vm/node/operators.js"), input, output));
    std::istringstream lines(output);
    std::string line;
    size_t n = 0;
    // The counter is declared outside the loop so that the total can be checked after it.
    for (; std::getline(lines, line); ++n) {
        // Extra output lines stop the test here, before they could index past the end of cases.
        ASSERT_LT(n, cases.size());
        const Case& k = cases[n];
        const Op want = js_result(line);
        const Op left = js_operand(k.left);
        // A unary operator has one operand, held in left. It is copied to right, and only right is
        // pushed.
        const Op right = k.op->unary ? left : js_operand(k.right);
        OperandStack st;
        if (!k.op->unary) st.push(left);
        st.push(right);
        const int type2 = k.op->unary ? 0 : DATA_VALUE;
        const uint32_t word = instr_make(k.op->opcode, DATA_VALUE, type2, (k.op->mode << 8) | k.op->extra, false);
        uint8_t* sp = k.op->opcode == OP_COMPARE ? script_operators_compare(st.c, word, st.sp)
                      : k.op->opcode == OP_CONV  ? script_operators_conv(st.c, word, st.sp)
                                                 : script_operators_arith(st.c, word, st.sp);
        const std::string what = std::string(k.op->js) + " " + k.left + (k.op->unary ? "" : " " + k.right);
        ASSERT_NE(sp, nullptr) << what;
        // Departure of this value model: bools are numbers to strict equality, so 1 === true.
        const bool number_and_bool = (k.left[0] == 'n' && k.right[0] == 'b') || (k.left[0] == 'b' && k.right[0] == 'n');
        if (number_and_bool && (k.op->mode == 14 || k.op->mode == 15) && k.op->opcode == OP_COMPARE) {
            // Number and bool values both keep their payload in d, so this compares 1 with true as
            // 1.0 with 1.0. NaN stays unequal to both bools.
            const bool equal = js_operand(k.left).d == js_operand(k.right).d;
            // For 1 and true in mode 15, equal is true and the mode is not 14, so the expected
            // answer is 0: strict inequality does not hold.
            const Op departure = B((k.op->mode == 14) == equal ? 1 : 0);
            EXPECT_TRUE(same(st.take(sp, S_BOOL), departure)) << what;
            continue;
        }
        // Any result other than a bool is a full value. S_VUNSET stands for its size and sends
        // take to its value branch.
        const Shape shape = want.shape == S_BOOL ? S_BOOL : S_VUNSET;
        ASSERT_EQ(sp, st.top() - item_size(shape)) << what;
        EXPECT_TRUE(same(st.take(sp, shape), want)) << what;
    }
    // Catches output that stops early. With 23 operands, the 19 binary operators give 19 * 529 =
    // 10051 cases and the 6 unary ones 138, so 10189 lines are due.
    EXPECT_EQ(n, cases.size());
}

TEST_F(OperatorsTest, StandardModesCanonicalNan)
{
    // This text is not a number, so standard negation gives NaN.
    const Op text = VT("x");
    OperandStack st;
    st.push(text);
    uint8_t* sp = script_operators_arith(st.c, instr_make(OP_NEG, DATA_VALUE, 0, 1 << 8, false), st.sp);
    ASSERT_NE(sp, nullptr);
    ScriptValue v = vm_load<ScriptValue>(sp);
    EXPECT_EQ(v.kind, uint32_t(VALUE_REAL));
    // The bits are checked directly because same_real accepts any NaN. The expected pattern has
    // the sign bit clear and all other bits set.
    EXPECT_EQ(v.bits, 0x7FFFFFFFFFFFFFFFull);
}

TEST_F(OperatorsTest, StandardModesThrowForOperandsWithoutValue)
{
    // A thrown error consumes the operands and pushes nothing: the answer is the stack pointer
    // past them while the exception is pending, or null when the throw could only be reported
    // as an interpreter error.
    const Op left = VT("held");
    // The valid operand is a text that owns memory and the unset one lies on top, so these
    // instructions must also discard the text when the other operand is refused.
    for (int op : {OP_ADD, OP_SUB, OP_SHR}) {
        OperandStack st;
        st.push(left);
        st.push(VX());
        g_error_happened = 0;
        uint8_t* sp = script_operators_arith(st.c, instr_make(op, DATA_VALUE, DATA_VALUE, 1 << 8, false), st.sp);
        EXPECT_TRUE(sp == nullptr ? bool(g_error_happened) : sp == st.top()) << VM_OPCODE_NAMES[op];
    }
    // The sides are swapped compared with the loop above: the unset value is now on the left. By
    // the operator table 7 is less, 12 loose equality and 14 strict equality; 11 is the 'in' test.
    for (int kind : {7, 11, 12, 14}) {
        OperandStack st;
        st.push(VX());
        st.push(left);
        g_error_happened = 0;
        uint8_t* sp = script_operators_compare(st.c, instr_make(OP_COMPARE, DATA_VALUE, DATA_VALUE, kind << 8, false), st.sp);
        EXPECT_TRUE(sp == nullptr ? bool(g_error_happened) : sp == st.top()) << "kind " << kind;
    }
    OperandStack st;
    st.push(VX());
    g_error_happened = 0;
    uint8_t* sp = script_operators_conv(st.c, instr_make(OP_CONV, DATA_VALUE, 0, 2 << 8, false), st.sp);
    EXPECT_TRUE(sp == nullptr ? bool(g_error_happened) : sp == st.top());
}

// The name is pushed first and the object to search second. The right operand here is the number
// 3, which has no properties to search, so the lookup has to throw.
TEST_F(OperatorsTest, StandardInNeedsAnObject)
{
    OperandStack st;
    st.push(VT("length"));
    st.push(VR(3.0));
    g_error_happened = 0;
    uint8_t* sp = script_operators_compare(st.c, instr_make(OP_COMPARE, DATA_VALUE, DATA_VALUE, 11 << 8, false), st.sp);
    EXPECT_TRUE(sp == nullptr ? bool(g_error_happened) : sp == st.top());
}

// 'in' only looks the name up: an accessor property is present without its getter running,
// and names of the prototype chain count.
int g_getter_calls = 0;
void counting_getter(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // The getter would succeed if it ran, so the lookup result alone would not reveal the call;
    // the counter does.
    ++g_getter_calls;
    value_set_real(result, 1);
}

TEST_F(OperatorsTest, StandardInLooksUpWithoutRunningGetters)
{
    variable_tables_reset(0, 0);
    ScriptObject* proto = object_alloc(0, int32_t(VALUE_UNSET), false);
    ScriptObject* object = object_alloc(0, int32_t(VALUE_UNSET), false);
    // The name inherited is set on proto only, so it can be found from object just by following
    // this link.
    object->prototype = proto;
    object_set_real(proto, "inherited", 1, 7);
    ScriptObject* accessor = object_alloc(2, int32_t(VALUE_UNSET), true);
    // An accessor property is a helper object of this class stored as the property's value, with
    // the getter function in slot 0. It is assembled by hand here, so the class and the slot's
    // kind must both be set for it to count as one.
    accessor->object_class = OBJECT_ACCESSOR;
    FunctionObject* getter = function_object_new(0, int32_t(VALUE_UNSET));
    getter->native = counting_getter;
    accessor->slots[0].function = getter;
    accessor->slots[0].kind = VALUE_ACCESSOR_REF;
    object_set_object(object, "computed", accessor, 7);

    const struct {
        const char* name;
        bool want;
    } cases[] = {{"computed", true}, {"inherited", true}, {"absent", false}};
    g_getter_calls = 0;
    for (const auto& k : cases) {
        OperandStack st;
        st.push(VT(k.name));
        ScriptValue right;
        value_set_released(&right);
        // The same object is used in all three rounds and freed by hand after the loop, so an
        // instruction that consumes this item must leave the object itself alive.
        value_set_object(&right, object);
        st.sp -= 16;
        vm_store(st.sp, right);
        uint8_t* sp = script_operators_compare(st.c, instr_make(OP_COMPARE, DATA_VALUE, DATA_VALUE, 11 << 8, false), st.sp);
        ASSERT_EQ(sp, st.top() - VM_SMALL_ITEM_SIZE) << k.name;
        EXPECT_EQ(vm_load<int32_t>(sp), k.want ? 1 : 0) << k.name;
    }
    // Checked after all the lookups, so it covers the accessor property as well as the inherited
    // and absent names.
    EXPECT_EQ(g_getter_calls, 0);
    EXPECT_FALSE(g_error_happened);
    // The getter is cast to the base type because a braced list in a range for needs a single
    // element type. Each object is passed to live_object_remove before it is released, while its
    // pointer is still valid.
    for (ScriptObject* o : {static_cast<ScriptObject*>(getter), accessor, object, proto}) {
        live_object_remove(o);
        object_release(o, false);
    }
    variable_tables_reset(0, 0);
}

TEST_F(OperatorsTest, StandardModesOnPlainItems)
{
    // Item operands are read as values: a text item and an int32 item add as texts.
    const Op one = T("1");
    // The text and int32 items reach the standard rules as if they were values, and the result is
    // a value too, not a text item.
    EXPECT_TRUE(run(script_operators_arith, OP_ADD, 1, &one, I(2), VT("12")));
    const Op three = T("3");
    EXPECT_TRUE(run(script_operators_arith, OP_MUL, 1, &three, T("4"), VR(12.0)));
    const Op two = D(2.0);
    // Addition in mode 2 is numeric, so 2.0 and the text 3 give 5; joining them as mode 1 does
    // would give 23.
    EXPECT_TRUE(run(script_operators_arith, OP_ADD, 2, &two, T("3"), VR(5.0)));
    // In the standard rules a text is true when it is not empty, so 0 is true here although it
    // reads as the number zero.
    EXPECT_TRUE(run(script_operators_conv, OP_CONV, 1, nullptr, T("0"), B(1)));
    EXPECT_TRUE(run(script_operators_conv, OP_CONV, 1, nullptr, T(""), B(0)));
    EXPECT_TRUE(run(script_operators_conv, OP_CONV, 2, nullptr, T("12"), VR(12.0)));
}

}  // namespace
