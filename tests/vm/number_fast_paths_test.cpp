// tests/vm/number_fast_paths_test.cpp: the interpreter's inline paths for numbers: typed
// compares of int32, int64, double items and number values, and reads and writes of self's
// variables, agree with the general rules for every form they take and give way to them for the
// rest (texts, bools, unset or missing variables, array elements).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_access.h"
#include "tests/vm/vm_test_util.h"

using namespace vmtest;

namespace {

ScriptValue int32_value(int32_t i)
{
    ScriptValue v;
    value_set_released(&v);
    v.i32 = i;
    v.kind = VALUE_INT32;
    return v;
}

ScriptValue int64_value(int64_t i)
{
    ScriptValue v;
    value_set_released(&v);
    v.i64 = i;
    v.kind = VALUE_INT64;
    return v;
}

ScriptValue bool_value(bool b)
{
    ScriptValue v;
    value_set_released(&v);
    v.real = b ? 1.0 : 0.0;
    v.kind = VALUE_BOOL;
    return v;
}

const char* const KINDS[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// What each kind answers for a difference of sign `sign` (-1, 0, 1), or 2 for a NaN difference.
std::vector<bool> answers(int sign)
{
    if (sign == 2) return {false, false, false, false, false, false};
    return {sign < 0, sign <= 0, sign == 0, sign != 0, sign >= 0, sign > 0};
}

struct CompareCase {
    const char* name;
    ScriptValue left;   // self.a, pushed as a value
    const char* right;  // the right operand's push and the compare's type suffix ("v": self.b)
    const char* type;
    ScriptValue b;      // self.b when the right operand is a value
    int sign;
};

}  // namespace

TEST(NumberFastPaths, TypedComparesOfEveryNumberFormAgreeWithTheGeneralRules)
{
    const double inf = HUGE_VAL;
    const std::vector<CompareCase> cases = {
        {"real_int32_item", real(1.5), "push.i 2", "i", real(0), -1},
        {"int32_value_int32_item", int32_value(7), "push.i 7", "i", real(0), 0},
        {"real_within_epsilon", real(2.000001), "push.i 2", "i", real(0), 0},
        {"int64_value_int64_item_exact", int64_value(9007199254740993LL), "push.l 9007199254740992", "l", real(0), 1},
        {"real_int64_item", real(-3), "push.l 5", "l", real(0), -1},
        {"real_double_item", real(4), "push.d 3.5", "d", real(0), 1},
        {"int32_value_real_value", int32_value(-2), "", "v", real(-2.5), 1},
        {"int64_value_int32_value", int64_value(-9), "", "v", int32_value(-9), 0},
        {"equal_infinities", real(inf), "", "v", real(inf), 0},
        {"equal_negative_infinities", real(-inf), "", "v", real(-inf), 0},
        {"opposite_infinities", real(inf), "", "v", real(-inf), 1},
        {"infinity_double_item", real(inf), "push.d inf", "d", real(0), 0},
        {"nan", real(std::nan("")), "push.i 0", "i", real(0), 2},
        // A bool is no number here: the general rules decide it.
        {"bool_value_int32_item", bool_value(true), "push.i 0", "i", real(0), 1},
    };
    // Each compare twice: its value pushed (the compare's own path), and branched on (the fused
    // compare-and-branch path).
    std::string listing = ".instvar a b\n";
    for (const CompareCase& c : cases)
        for (const char* kind : KINDS) {
            const std::string compare = std::string("push.v self.a\n") +
                                        (std::string(c.type) == "v" ? "push.v self.b\n" : std::string(c.right) + "\n") +
                                        "cmp." + c.type + ".v " + kind + "\n";
            listing += std::string(".code ") + c.name + "_" + kind + "\n" + compare + "conv.b.v\nret.v\n";
            listing += std::string(".code ") + c.name + "_" + kind + "_branch\n" + compare +
                       "bt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v\n";
        }
    // A text beside a number goes to the general rules, which read the text as a number.
    listing += ".code text_left\npush.s \"12\"\nconv.s.v\npush.i 12\ncmp.i.v eq\nconv.b.v\nret.v\n";
    World w;
    w.load(listing);
    Instance* self = w.instance(100001, 0);
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptValue a = c.left, b = c.b;
        ASSERT_TRUE(variable_set_by_id(self, VARIABLE_ID_USER_BASE + w.instance_slot("a"), ARRAY_INDEX_NONE, &a));
        ASSERT_TRUE(variable_set_by_id(self, VARIABLE_ID_USER_BASE + w.instance_slot("b"), ARRAY_INDEX_NONE, &b));
        const std::vector<bool> expected = answers(c.sign);
        for (int k = 0; k < 6; ++k)
            for (const char* form : {"", "_branch"}) {
                ScriptValue r = w.run(std::string(c.name) + "_" + KINDS[k] + form, self);
                EXPECT_EQ(value_as_real(&r) != 0.0, expected[size_t(k)]) << KINDS[k] << form;
                value_clear(&r);
            }
    }
    ScriptValue r = w.run("text_left", self);
    EXPECT_NE(value_as_real(&r), 0.0);
    value_clear(&r);
}

// Self's numbers are read and written in place; texts, unset and missing variables, other
// objects' variables and array elements keep their general handling, and the slot found
// through a stale entry hint is still the right one.
TEST(NumberFastPaths, SelfVariablesReadAndWriteInPlaceAndLeaveTheRestToTheGeneralPath)
{
    World w;
    w.load(R"(.instvar px hs name
.code move
push.v self.px
push.v self.hs
add.v.v
pop.v.v self.px
push.v self.hs
neg.v.v
pop.v.v self.hs
push.v self.px
ret.v
.code rename
push.s "moved"
conv.s.v
pop.v.v self.name
push.d 3
conv.d.v
pop.v.v self.name
push.v self.name
ret.v
)");
    Instance* one = w.instance(100001, 0);
    Instance* two = w.instance(100002, 0);
    const int32_t px = VARIABLE_ID_USER_BASE + w.instance_slot("px"), hs = VARIABLE_ID_USER_BASE + w.instance_slot("hs");
    // The two instances add their variables in different orders and kinds; each run follows
    // a run on the other instance, whose slot the remembered map entry points at.
    ScriptValue v = real(10);
    variable_set_by_id(one, px, ARRAY_INDEX_NONE, &v);
    v = real(2);
    variable_set_by_id(one, hs, ARRAY_INDEX_NONE, &v);
    v = int32_value(-4);
    variable_set_by_id(two, hs, ARRAY_INDEX_NONE, &v);
    v = real(100);
    variable_set_by_id(two, px, ARRAY_INDEX_NONE, &v);
    for (int round = 0; round < 2; ++round) {
        ScriptValue r1 = w.run("move", one), r2 = w.run("move", two);
        EXPECT_EQ(value_as_real(&r1), round == 0 ? 12.0 : 10.0);
        EXPECT_EQ(value_as_real(&r2), round == 0 ? 96.0 : 100.0);
        value_clear(&r1);
        value_clear(&r2);
    }
    ScriptValue h = w.variable(two, "hs");
    EXPECT_EQ(value_as_real(&h), -4.0);
    value_clear(&h);

    // A text in the slot is released when a number replaces it.
    ScriptValue r = w.run("rename", one);
    EXPECT_EQ(value_as_real(&r), 3.0);
    value_clear(&r);

    // A variable the object does not have yet is made by the general path.
    Instance* fresh = w.instance(100003, 0);
    v = real(1);
    variable_set_by_id(fresh, hs, ARRAY_INDEX_NONE, &v);
    EXPECT_EQ(object_user_slot_find(fresh, w.instance_slot("px")), nullptr);
    g_errors_trapped = 1;
    r = w.run("move", fresh);  // px is unset: the general path reports it
    EXPECT_EQ(g_error_happened, 1);
    value_clear(&r);
    g_error_happened = 0;
    g_errors_trapped = 0;
    EXPECT_NE(object_user_slot_find(one, w.instance_slot("px")), nullptr);
    EXPECT_EQ(object_user_slot_find(nullptr, 0), nullptr);
    // The slot's hint now names one's entry for px: an object that holds no variables (an
    // element store) still answers nothing, and neither does a negative slot. One that takes no
    // new variables (sealed) still answers the variables it has.
    ScriptObject* const object = one;
    object->flags |= OBJECT_FLAG_ELEMENT_STORE;
    EXPECT_EQ(object_user_slot_find(one, w.instance_slot("px")), nullptr);
    object->flags &= ~OBJECT_FLAG_ELEMENT_STORE;
    object->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
    EXPECT_NE(object_user_slot_find(one, w.instance_slot("px")), nullptr);
    object->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    EXPECT_EQ(object_user_slot_find(one, -1), nullptr);
    EXPECT_NE(object_user_slot_find(one, w.instance_slot("px")), nullptr);
}

// Numbers in a local array's elements are read and written in place; growing the array, a shared
// copy (which must not see the write), a text element (read, and replaced by a number) and an
// index past the end or in another row keep their general handling.
TEST(NumberFastPaths, LocalArrayElementsReadAndWriteInPlaceAndLeaveTheRestToTheGeneralPath)
{
    World w;
    w.load(R"(.code arrays
.local arr b
push.d 5
conv.d.v
push.i 0
pop.v.v local.arr[]
push.d 6
conv.d.v
push.i 1
pop.v.v local.arr[]
push.s "x"
conv.s.v
push.i 2
pop.v.v local.arr[]
push.d 7
conv.d.v
push.i 0
pop.v.v local.arr[]
pushloc.v local.arr
pop.v.v local.b
push.d 9
conv.d.v
push.i 1
pop.v.v local.b[]
push.i 2
pushloc.v local.arr[]
pop.v.v local.b
push.d 100
conv.d.v
push.i 2
pop.v.v local.arr[]
push.i 0
pushloc.v local.arr[]
push.i 1
pushloc.v local.arr[]
add.v.v
push.i 2
pushloc.v local.arr[]
add.v.v
ret.v
.code past_end
.local arr
push.d 1
conv.d.v
push.i 0
pop.v.v local.arr[]
push.i 1
pushloc.v local.arr[]
ret.v
.code other_row
.local arr
push.d 1
conv.d.v
push.i 32000
pop.v.v local.arr[]
push.d 4
conv.d.v
push.i 32000
pop.v.v local.arr[]
push.i 32000
pushloc.v local.arr[]
ret.v
)");
    // 7 (in place) + 6 (the copy's write not seen) + 100 (a number over the text).
    ScriptValue r = w.run("arrays");
    EXPECT_EQ(value_as_real(&r), 113.0);
    value_clear(&r);
    r = w.run("other_row");
    EXPECT_EQ(value_as_real(&r), 4.0);
    value_clear(&r);
    g_errors_trapped = 1;
    r = w.run("past_end");  // the general path reports the index past the end
    EXPECT_EQ(g_error_happened, 1);
    value_clear(&r);
    g_error_happened = 0;
    g_errors_trapped = 0;
}

// Numbers in globals are read and written in place, the slot keeping its flags as every global
// store does; the typed add of an int32 item to a real or int32 value computes in doubles or
// wraps in 32 bits. Other kinds (an int64 value, a text) and an unset global keep their general
// handling.
TEST(NumberFastPaths, GlobalsAndIntegerAddsAgreeWithTheGeneralRules)
{
    World w;
    w.load(R"(.global count name
.code bump
pushglb.v global.count
pushi.e 1
add.i.v
pop.v.v global.count
push.v global.count
ret.v
.code text_plus_one
push.s "n"
conv.s.v
pushi.e 1
add.i.v
ret.v
.code rename
push.s "moved"
conv.s.v
pop.v.v global.name
push.v global.name
pop.v.v global.count
push.d 3
conv.d.v
pop.v.v global.name
pushglb.v global.name
ret.v
)");
    const int32_t count = VARIABLE_ID_USER_BASE + w.global_slot("count");
    const struct {
        const char* name;
        ScriptValue start;
        uint32_t kind;  // of the result
        double expected;
    } cases[] = {
        {"real", real(2.5), VALUE_REAL, 3.5},
        {"int32", int32_value(41), VALUE_INT32, 42},
        {"int32_wraps", int32_value(INT32_MAX), VALUE_INT32, double(INT32_MIN)},
        {"int64", int64_value(int64_t(1) << 40), VALUE_INT64, double((int64_t(1) << 40) + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptValue v = c.start;
        global_variable_set(count, ARRAY_INDEX_NONE, &v);
        const uint32_t flags = object_user_slot_find(g_global_object, w.global_slot("count"))->flags;
        ScriptValue r = w.run("bump");
        EXPECT_EQ(value_kind(&r), c.kind);
        EXPECT_EQ(value_as_real(&r), c.expected);
        value_clear(&r);
        EXPECT_EQ(object_user_slot_find(g_global_object, w.global_slot("count"))->flags, flags);
    }
    // A text is no number for the typed add: the general rules report it.
    g_errors_trapped = 1;
    ScriptValue r = w.run("text_plus_one");
    EXPECT_EQ(g_error_happened, 1);
    value_clear(&r);
    g_error_happened = 0;
    g_errors_trapped = 0;

    // A text replaces the number in count (general path), then a number replaces the text in name.
    r = w.run("rename");
    EXPECT_EQ(value_as_real(&r), 3.0);
    value_clear(&r);
    ScriptValue moved = w.global("count");
    ASSERT_EQ(value_kind(&moved), uint32_t(VALUE_STRING));
    EXPECT_STREQ(moved.text->text, "moved");
    value_clear(&moved);

    // An unset global: the general path reports it.
    ScriptValue* slot = object_user_slot_find(g_global_object, w.global_slot("count"));
    value_clear(slot);
    value_init_unset(slot);
    g_errors_trapped = 1;
    r = w.run("bump");
    EXPECT_EQ(g_error_happened, 1);
    value_clear(&r);
    g_error_happened = 0;
    g_errors_trapped = 0;
}

// The four-instruction form y = a op b over self's variables computes reals in place for each
// operator; an int32 operand, a text in the destination (released when the number replaces it)
// and a destination self does not have yet keep their general handling and give the same value.
TEST(NumberFastPaths, SelfArithmeticStoresAgreeWithTheGeneralRules)
{
    const struct {
        const char* op;
        double expected;  // of 6 op 4
    } ops[] = {{"add", 10}, {"sub", 2}, {"mul", 24}, {"div", 1.5}};
    for (const auto& o : ops) {
        SCOPED_TRACE(o.op);
        World w;
        w.load(std::string(".instvar a b y\n.code f\npush.v self.a\npush.v self.b\n") + o.op +
               ".v.v\npop.v.v self.y\npush.v self.y\nret.v\n");
        const auto id = [&](const char* name) { return VARIABLE_ID_USER_BASE + w.instance_slot(name); };
        const struct {
            const char* name;
            ScriptValue a;
            bool y_text;  // y holds a text before the run; otherwise y is not made yet
        } cases[] = {
            {"reals", real(6), false},
            {"int32 operand", int32_value(6), false},
            {"text destination", real(6), true},
        };
        int32_t next_id = 100001;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Instance* i = w.instance(next_id++, 0);
            ScriptValue v = c.a;
            variable_set_by_id(i, id("a"), ARRAY_INDEX_NONE, &v);
            v = real(4);
            variable_set_by_id(i, id("b"), ARRAY_INDEX_NONE, &v);
            if (c.y_text) {
                value_set_string(&v, "before");
                variable_set_by_id(i, id("y"), ARRAY_INDEX_NONE, &v);
                value_clear(&v);
            }
            // Twice: the second run finds y made, holding the number.
            for (int run = 0; run < 2; ++run) {
                ScriptValue r = w.run("f", i);
                EXPECT_EQ(value_as_real(&r), o.expected);
                value_clear(&r);
                ScriptValue y = w.variable(i, "y");
                EXPECT_EQ(value_kind(&y), VALUE_REAL);
                EXPECT_EQ(value_as_real(&y), o.expected);
                value_clear(&y);
            }
        }
    }
}

// The self forms where the variable is named as a built-in (x): on a struct (a method's or a
// with-block's self) they are the struct's own member of that name, read, computed and stored in
// place as any member is, also through the four-instruction form and the compare with an
// immediate; on an instance the same code reaches the built-in through its getter and setter.
TEST(NumberFastPaths, SelfFormsOfABuiltInNameReachAStructsMemberAndAnInstancesBuiltIn)
{
    World w;
    w.load(".instvar vx\n.code step\npush.v self.x\npush.v self.vx\nadd.v.v\npop.v.v self.x\n"
           "push.v self.x\npushi.e 10\ncmp.i.v lt\nbf big\npush.v self.x\nret.v\nbig:\npush.d 100\nconv.d.v\n"
           "push.v self.x\nadd.v.v\nret.v\n");
    const int32_t vx = VARIABLE_ID_USER_BASE + w.instance_slot("vx");

    ScriptObject* p = object_alloc(8, int32_t(VALUE_UNSET), false);
    p->class_name = OBJECT_CLASS_NAME;
    object_hooks_set_standard(p);
    gc_root_push(p);
    object_set_real(p, "x", 4, 7);
    object_set_real(p, "vx", 3, 7);
    Instance* i = w.instance(100001, 0);
    i->x = 4;
    ScriptValue three = real(3);
    variable_set_by_id(i, vx, ARRAY_INDEX_NONE, &three);

    // 4 + 3 = 7 (below 10: x itself), then 7 + 3 = 10 (100 + x).
    const double expected[] = {7, 110};
    for (const double e : expected) {
        ScriptValue r = w.run("step", p, p);
        EXPECT_EQ(value_as_real(&r), e);
        value_clear(&r);
        r = w.run("step", i, i);
        EXPECT_EQ(value_as_real(&r), e);
        value_clear(&r);
    }
    // The struct's member of the name holds the sum, with the attributes it had; the instance's
    // built-in holds it, and no member of that name was made on the instance.
    const ScriptValue* x = object_find_slot(p, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(value_as_real(x), 10);
    EXPECT_EQ(x->flags & 7u, 7u);
    EXPECT_EQ(i->x, 10.0f);
    const ScriptValue* made = object_find_slot(i, "x");
    EXPECT_TRUE(!made || value_kind(made) == VALUE_UNSET);
    gc_root_pop();
    object_release(p, false);
}
