// tests/runtime/function_object_test.cpp: calls of byte-code function objects from native code.
#include <gtest/gtest.h>

#include <string>

#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/runtime_globals.h"
#include "runtime/text.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"

namespace {

// A function object running `listing`, with a `length` property.
FunctionObject* script_function(const char* listing, int32_t length, CodeObject*& code)
{
    // The assembled code goes out through `code` as well as into the function object. The test
    // passes the fixture's member here, so TearDown deletes it, and a second call with the same
    // variable would lose the first pointer.
    AsmModule module;
    AsmError err;
    EXPECT_TRUE(asm_assemble(listing, {}, module, err)) << err.line << ": " << err.message;
    const AsmCode& c = module.codes.at(0);
    std::string why;
    code = code_object_from_bytes("test", c.bytes.data(), int32_t(c.bytes.size()), int32_t(c.locals_count),
                                  c.argument_word(), 0, why);
    EXPECT_NE(code, nullptr) << why;
    FunctionObject* f = function_object_new(0, VALUE_UNSET);
    f->code = code;
    object_set_int(f, "length", length, 0);
    return f;
}

// Each test starts from emptied variable tables, so names are numbered from 0 again; ids cached
// under the previous numbering have to be forgotten after that reset.
class ScriptFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
        function_object_forget_cached_ids();
    }
    void TearDown() override
    {
        // Still null in a test that assembles nothing, where the delete does nothing.
        delete code;
        // Tests leave their objects in the live table instead of releasing them one by one.
        // Entries are read afresh at each index and empty ones are skipped.
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (ScriptObject* o = g_live_objects.objects[i]) object_release(o, false);
        object_free_list_clear();
    }
    CodeObject* code = nullptr;
};

TEST_F(ScriptFunctions, MissingArgumentsUpToLengthReadUndefined)
{
    // The listing returns its third argument, as `arg.2` counts from 0. One argument against a
    // length of 3 leaves it unfilled, so the result is undefined; with 10, 11 and 12 passed it is
    // 12.
    FunctionObject* f = script_function(".code f\n.args 3\npush.v arg.2\nret.v\n", 3, code);
    ScriptObject* self = object_alloc(0, VALUE_UNSET, false);
    ScriptValue result, arg;
    value_init_unset(&result);
    value_init_unset(&arg);
    value_set_real(&arg, 5);
    EXPECT_EQ(function_object_call(self, &result, f, 1, &arg), 0);
    EXPECT_EQ(value_kind(&result), VALUE_UNDEFINED);
    // Counted after the first call, so the comparison below covers the second call alone.
    const int32_t live = g_live_objects.count;
    ScriptValue args[3];
    for (int i = 0; i < 3; ++i) {
        value_init_unset(&args[i]);
        value_set_real(&args[i], i + 10);
    }
    function_object_call(self, &result, f, 3, args);
    EXPECT_EQ(value_kind(&result), VALUE_REAL);
    EXPECT_EQ(result.real, 12.0);
    EXPECT_EQ(g_live_objects.count, live) << "the call's locals object was released";
}

TEST_F(ScriptFunctions, ArgumentsObjectHoldsLengthElementsAndCallee)
{
    // Slots 0 and 1 belong to the game's first variables, as in a loaded game: the element
    // store of an arguments object lives in its own internal property, not in either of them.
    FunctionObject* f = function_object_new(0, VALUE_UNSET);
    // These lookups give the names their ids in order of first use, so they must come before
    // anything else that registers a name.
    ASSERT_EQ(variable_slot_get(f, "first_variable"), 0);
    ASSERT_EQ(variable_slot_get(f, "second_variable"), 1);
    object_set_int(f, "length", 3, 0);
    // Two arguments against a length of 3: `length` reports the 2 passed, while the store has 3
    // elements, the last undefined.
    ScriptValue args[2];
    value_init_unset(&args[0]);
    value_init_unset(&args[1]);
    value_set_real(&args[0], 1.5);
    value_set_string(&args[1], "two");
    ScriptValue out;
    value_init_unset(&out);
    arguments_object_new(&out, f, 2, args, false);
    ASSERT_EQ(value_kind(&out), VALUE_OBJECT);
    ScriptObject* a = out.object;
    EXPECT_STREQ(a->class_name, "Arguments");
    ScriptValue* length = object_find_slot(a, "length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->real, 2.0);
    EXPECT_EQ(length->flags, 6u) << "writable and configurable, not enumerable";
    ScriptObject* store = object_element_store(a);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(object_slot_lookup(a, 1), nullptr) << "the second game variable's slot stays free";
    EXPECT_EQ(store->slot_count, 3) << "one element per argument up to the callee's length";
    EXPECT_EQ(value_kind(object_slot_at(store, 2)), VALUE_UNDEFINED);
    EXPECT_EQ(object_slot_at(store, 0)->real, 1.5);
    // 7 is the 6 of `length` plus the enumerable bit.
    EXPECT_EQ(object_slot_at(store, 0)->flags, 7u);
    EXPECT_STREQ(object_slot_at(store, 1)->text->text, "two");
    EXPECT_EQ(object_slot_at(store, 1)->flags, 7u);
    ScriptValue* callee = object_find_slot(a, "callee");
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->object, f);
    EXPECT_EQ(callee->flags, 6u);
    // Only this argument holds a text reference to give back; the other is a plain real.
    value_clear(&args[1]);
}

}  // namespace
