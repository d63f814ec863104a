// tests/vm/variable_targets_test.cpp: variables through targets, globals and their flags, local-name lists and the trace listing.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/function_object.h"
#include "runtime/log.h"
#include "tests/vm/vm_test_util.h"

using vmtest::real;
using vmtest::real_of;
using vmtest::World;

namespace {

// Two instances of object 7, ids 100001 and 100002, share one world with a global g and an
// instance variable hp. The destructor of w deletes the instances and puts the hook tables back,
// so the fixture needs no TearDown.
class Targets : public ::testing::Test {
protected:
    World w;
    Instance* a = nullptr;
    Instance* b = nullptr;
    int32_t hp = 0;

    void SetUp() override
    {
        // Loading comes first because it sets up the variable tables, and instance_slot answers -1
        // for a name that no listing has declared.
        w.load(".global g\n.instvar hp\n");
        a = w.instance(100001, 7);
        b = w.instance(100002, 7);
        hp = VARIABLE_ID_USER_BASE + w.instance_slot("hp");
    }
};

}  // namespace

TEST_F(Targets, ReadsSkipInactiveInstancesButIdsStillReach)
{
    ScriptValue v = real(5);
    ASSERT_TRUE(variable_set_by_id(b, hp, ARRAY_INDEX_NONE, &v));
    // Both must be inactive, since one active instance would be enough to answer a read by object
    // index.
    a->flags |= INSTANCE_DEACTIVATED;
    b->flags |= INSTANCE_DEACTIVATED;
    ScriptValue out;
    EXPECT_FALSE(target_variable_get(7, hp, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(g_variable_target_missing);
    // The same inactive instance answers when addressed by its id, and the successful read clears
    // the missing flag that the failed one set.
    EXPECT_TRUE(target_variable_get(100002, hp, ARRAY_INDEX_NONE, &out));
    EXPECT_FALSE(g_variable_target_missing);
    EXPECT_EQ(real_of(out), 5.0);
    // A destroyed instance is not found by its id.
    b->flags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(target_variable_get(100002, hp, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(g_variable_target_missing);
}

TEST_F(Targets, WritesReachEveryActiveInstanceOfTheObject)
{
    ScriptValue v = real(9);
    EXPECT_TRUE(target_variable_set(7, hp, ARRAY_INDEX_NONE, &v));
    for (Instance* i : {a, b}) {
        // Reading each instance directly, not through a target, shows that the write did not stop
        // at the first match.
        ScriptValue out = w.variable(i, "hp");
        EXPECT_EQ(real_of(out), 9.0);
    }
    // By slot, an object index selects the instances whose own index is equal.
    ScriptValue s = real(4);
    // The slot calls take the bare slot number, without VARIABLE_ID_USER_BASE added.
    EXPECT_TRUE(target_slot_set(7, w.instance_slot("hp"), ARRAY_INDEX_NONE, &s));
    ScriptValue out;
    EXPECT_TRUE(target_slot_get(100001, w.instance_slot("hp"), ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(real_of(out), 4.0);
    // No instance at all: the formatted error (trapped here) and false.
    g_errors_trapped = 1;
    // The room holds no instance of object 8, so the visit in room_each reaches nothing.
    EXPECT_FALSE(target_variable_set(8, hp, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(g_error_happened, 1);
    g_errors_trapped = 0;
    EXPECT_STREQ(target_object_name(7), "obj_seven");
}

TEST_F(Targets, GlobalsKeepTheirFlags)
{
    const int32_t g = VARIABLE_ID_USER_BASE + w.global_slot("g");
    ScriptValue v = real(1);
    global_variable_set(g, ARRAY_INDEX_NONE, &v);
    // Pointing into the container itself lets the test change the flags without going through
    // global_variable_set.
    ScriptValue* slot = &g_global_object->slots[w.global_slot("g")];
    EXPECT_EQ(slot->flags, 7u);  // a new global
    slot->flags = 5;               // no longer configurable
    v = real(2);
    // Going from 7 to 5 clears the bit worth 2. The write must still change the value while
    // leaving the flags at 5, and the delete below is refused until that bit is back.
    global_variable_set(g, ARRAY_INDEX_NONE, &v);
    EXPECT_EQ(slot->flags, 5u);
    EXPECT_EQ(slot->real, 2.0);
    EXPECT_FALSE(global_chain_delete(g, ARRAY_INDEX_NONE));
    EXPECT_EQ(slot->real, 2.0);
    slot->flags = 7;
    EXPECT_TRUE(global_chain_delete(g, ARRAY_INDEX_NONE));
    EXPECT_EQ(value_kind(slot), VALUE_UNSET);
}

TEST_F(Targets, UnsetGlobalNamedLikeABuiltinIsThatBuiltin)
{
    // The fixture's load already made the global container with 1 + 4 = 5 slots, and a second load
    // keeps it, so the new global has to fit in those five.
    w.load(".global answer\n");
    builtin_register("answer", [](ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {
        value_set_real(result, 42);
    }, 0);
    ScriptValue out;
    // Nothing has assigned the global, so the read yields the function itself as an object, not
    // the 42 that calling it would give.
    ASSERT_TRUE(global_variable_get(VARIABLE_ID_USER_BASE + w.global_slot("answer"), ARRAY_INDEX_NONE, &out));
    ASSERT_EQ(value_kind(&out), VALUE_OBJECT);
    EXPECT_TRUE(object_is_function(out.object));
}

TEST(VariableFlags, GrowInStepsOf1000)
{
    variable_flags_reset();
    EXPECT_EQ(g_variable_flags.count, 10000);
    // Index 25000 needs at least 25001 entries, which rounds up to 26000.
    variable_flag_set(VARIABLE_ID_USER_BASE + 25000);
    EXPECT_EQ(g_variable_flags.count, 26000);
    EXPECT_EQ(variable_flag_get(VARIABLE_ID_USER_BASE + 25000), 1);
    EXPECT_EQ(variable_flag_get(VARIABLE_ID_USER_BASE + 24999), 0);
    // Index 90000 lies past the 26000 entries and reads as 0.
    EXPECT_EQ(variable_flag_get(VARIABLE_ID_USER_BASE + 90000), 0);
    variable_flag_set(5);  // not a user variable: nothing
    variable_flags_resize(0);
    EXPECT_EQ(g_variable_flags.bytes, nullptr);
}

TEST(CodeLocals, ReadFromTheFileImageWithChecks)
{
    // [records=1][n=2][code name][skip][name a][skip][name b] then the texts.
    std::vector<uint8_t> image(64, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put(0, 1);
    put(4, 2);
    put(8, 40);
    put(12, 0);
    put(16, 48);
    put(20, 0);
    put(24, 52);
    // The copied lengths include the terminating zero, so "gml_x" takes 6 bytes.
    std::memcpy(&image[40], "gml_x", 6);
    std::memcpy(&image[48], "a", 2);
    std::memcpy(&image[52], "bee", 4);
    std::string why;
    // The list is seven 4-byte words, hence the length 28; a length of 20 would cut off the second
    // name's entry.
    ASSERT_TRUE(code_locals_read(image.data(), image.size(), 0, 28, why)) << why;
    CodeLocalsView view;
    ASSERT_TRUE(code_locals_find("gml_x", view));
    ASSERT_EQ(view.count, 2);
    EXPECT_STREQ(view.names[0], "a");
    EXPECT_STREQ(view.names[1], "bee");
    // A list cut short, or a name outside the image, is refused.
    EXPECT_FALSE(code_locals_read(image.data(), image.size(), 0, 20, why));
    // Offset 1000 lies far outside the 64-byte image.
    put(24, 1000);
    EXPECT_FALSE(code_locals_read(image.data(), image.size(), 0, 28, why));
    // The list read successfully earlier is gone as well after the refusals.
    EXPECT_FALSE(code_locals_find("gml_x", view));
    code_locals_clear();
}

TEST(Trace, ListsEveryInstruction)
{
    World w;
    w.load(".code traced\n.local n\ntop:\n pushloc.v local.n\n push.s \"hi\"\n discard.s\n b top\n");
    TextBufferChannel channel;
    OutputChannel* saved = g_log_debug;
    g_log_debug = &channel;
    vm_trace_disassemble("traced", w.code("traced")->record);
    // The log must be restored before the assertions, because a failing ASSERT returns at once and
    // would leave g_log_debug pointing at a dead local channel.
    g_log_debug = saved;
    ASSERT_NE(channel.text, nullptr);
    const std::string text = channel.text;
    EXPECT_NE(text.find("pushloc.v"), std::string::npos) << text;
    EXPECT_NE(text.find("\"hi\""), std::string::npos) << text;
    // The label top stands before the first instruction, so the branch is listed with target 0.
    EXPECT_NE(text.find("-> 0"), std::string::npos) << text;
}
