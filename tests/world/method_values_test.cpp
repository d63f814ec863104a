// tests/world/method_values_test.cpp: method values made from function values, built-in
// indices and scripts' code indices, bound to the target's first instance.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/script_store.h"
#include "runtime/builtin_registry.h"
#include "runtime/function_object.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "tests/support/stdlib_world.h"
#include "tests/support/script_values.h"
#include "vm/code_object.h"
#include "vm/stdlib/native_function.h"
#include "world/hooks/hook_install.h"
#include "world/builtins/method_values.h"

namespace {

using script_values::real;

void builtin_seven(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 7);
}

class MethodMake : public ::testing::Test {
protected:
    std::optional<StdlibWorld> w;
    Instance* self = nullptr;
    CodeObject* code = nullptr;

    static StdlibWorld::Options options()
    {
        StdlibWorld::Options o;
        o.before_setup = [] { builtin_register("test_seven", builtin_seven, 2); };
        return o;
    }
    void SetUp() override
    {
        w.emplace(options());
        self = instance_init(0, 0, 100001, 0, false);
        w->keep(self);
        // Script 0 has the code of code index 5.
        std::string why;
        const uint8_t no_bytes[1] = {};
        code = code_object_from_bytes("scr_target", no_bytes, 0, 0, 0, 0, why);
        ASSERT_NE(code, nullptr) << why;
        code->index = 5;
        script_store_clear();
        g_script_table.records = new Script*[2]();
        g_script_table.names = new char*[2]();
        g_script_table.count = g_script_table.capacity = 1;
        g_script_table.records[0] = new Script("scr_target");
        g_script_table.records[0]->code = code;
        g_script_table.records[0]->code_index = 5;
    }
    void TearDown() override
    {
        script_store_clear();
        // The world's end empties the hook tables it used; the cases after this one get the
        // hooks start-up installs.
        w.reset();
        hooks_install();
    }

    ScriptValue make(ScriptValue target, ScriptValue function)
    {
        ScriptValue args[2] = {target, function};
        ScriptValue result = real(-99);
        builtin_method_make(&result, self, nullptr, 2, args);
        value_clear(&args[0]);
        value_clear(&args[1]);
        return result;
    }
};

TEST_F(MethodMake, ABuiltinIndexMakesANativeFunction)
{
    const int32_t index = builtin_find("test_seven");
    ASSERT_GE(index, 0);
    ScriptValue r = make(real(-1), real(METHOD_BUILTIN_BIT | index));
    ASSERT_EQ(value_kind(&r), VALUE_OBJECT);
    EXPECT_EQ(r.flags, uint32_t(VALUE_FLAG_ENUMERABLE));
    FunctionObject* f = value_function_object(&r);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->native, builtin_seven);
    EXPECT_EQ(function_length(f), 2.0);
    value_clear(&r);
    // Past the table: the result stays as it was.
    ScriptValue past = make(real(-1), real(METHOD_BUILTIN_BIT | g_builtins.count));
    EXPECT_EQ(value_kind(&past), VALUE_REAL);
    EXPECT_EQ(past.real, -99.0);
}

TEST_F(MethodMake, AScriptCodeIndexIsBoundToTheTargetsInstance)
{
    ScriptValue r = make(real(-1), real(5));
    FunctionObject* f = value_function_object(&r);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->code, code);
    ASSERT_EQ(value_kind(&f->bound_self), VALUE_OBJECT);
    EXPECT_EQ(f->bound_self.object, self);
    // The same function value given back is returned as it is, not bound again.
    ScriptValue again_arg;
    value_set_released(&again_arg);
    value_copy(&again_arg, &r);
    ScriptValue again = make(real(-2), again_arg);
    EXPECT_EQ(value_function_object(&again), f);
    value_clear(&again);
    value_clear(&r);
    // No script has code index 6; bit 24 clear.
    ScriptValue none = make(real(-1), real(6));
    EXPECT_EQ(none.real, -99.0);
    // A target without an instance leaves the function unbound.
    ScriptValue unbound = make(real(100099), real(5));
    FunctionObject* u = value_function_object(&unbound);
    ASSERT_NE(u, nullptr);
    EXPECT_NE(value_kind(&u->bound_self), VALUE_OBJECT);
    value_clear(&unbound);
}

}  // namespace
