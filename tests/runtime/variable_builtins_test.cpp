// tests/runtime/variable_builtins_test.cpp: global and instance variables reached by name at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_builtins.h"
#include "runtime/builtin_variables.h"

namespace {

// Built-in variables: 0 "x" per instance, 1 "lives" global (the global group starts at 1).
double g_lives = 3;
// Without an instance it reports failure and leaves out untouched, as there is no x to read.
bool x_get(Instance* self, int32_t, ScriptValue* out)
{
    if (!self) return false;
    value_set_real(out, self->x);
    return true;
}
// The value is narrowed to float. The tests write small whole numbers, which a float holds
// exactly, so they can compare for equality.
bool x_set(Instance* self, int32_t, ScriptValue* value)
{
    if (!self) return false;
    self->x = float(value_as_real(value));
    return true;
}
// The instance is ignored, so this variable can be read with none at hand, unlike x.
bool lives_get(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_lives);
    return true;
}
bool lives_set(Instance*, int32_t, ScriptValue* value)
{
    g_lives = value_as_real(value);
    return true;
}
// A variable's position here is its built-in index. When adding an entry, keep the count and the
// mark set in SetUp in step with the table.
BuiltinVariableEntry g_table[] = {{"x", x_get, x_set}, {"lives", lives_get, lives_set}};

// Arguments of one built-in call (texts and reals), released afterwards.
class Args {
public:
    // Returns the object itself so that calls can be chained. The order of the chain is the order
    // of the arguments: id, then name, then value.
    Args& text(const char* s)
    {
        values.emplace_back();
        value_set_released(&values.back());
        value_make_string(&values.back(), s);
        return *this;
    }
    Args& real(double d)
    {
        values.emplace_back();
        value_set_released(&values.back());
        value_set_real(&values.back(), d);
        return *this;
    }
    // A temporary Args lives to the end of the full expression it is written in. The arguments are
    // therefore still valid while the built-in runs and are cleared straight after, so nothing may
    // keep pointers into them.
    ~Args()
    {
        for (ScriptValue& v : values) value_clear(&v);
    }
    // Take the pointer after the last argument has been added, since a growing vector may move its
    // elements.
    const ScriptValue* data() const { return values.data(); }
    int32_t count() const { return int32_t(values.size()); }

private:
    std::vector<ScriptValue> values;
};

// Gives each test a global object and one registered instance, with the two fake built-in
// variables in place of the real table. The tables, hooks, mark and global object are
// process-wide, so TearDown has to undo what SetUp changes.
class VariablesByNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        variable_tables_reset(4, 4);
        // The whole hook set is saved, although only one hook is replaced, so that TearDown can
        // restore it with a single assignment.
        saved_world_ = g_instance_world;
        // Mechanism test: the built-in variable table is a fake of two entries, to drive the variable lookup
        // alone.
        g_instance_world.builtin_variables = [](int32_t* count) -> const BuiltinVariableEntry* {
            *count = 2;
            return g_table;
        };
        // Index 0 falls below the mark and belongs to instances; index 1 falls on it and is
        // global.
        g_builtin_variable_mark = 1;
        // One of the tests writes 9 here, so the starting value is set again each time.
        g_lives = 3;
        g_global_object = object_alloc(4, int32_t(VALUE_UNSET), false);
        instance = instance_init(0, 0, INSTANCE_ID, 0, false);
        // The built-ins are given a numeric id and not a pointer, so the instance has to be in the
        // map to be found.
        instance_id_map_insert(g_instance_id_map, INSTANCE_ID, instance);
        // Puts the result in a defined state before the first call, and for the clear in TearDown
        // even if a test makes no call.
        value_set_released(&result);
    }
    void TearDown() override
    {
        value_clear(&result);
        // Removed from the map before it is deleted, so that no lookup can reach a dead instance.
        instance_id_map_remove(g_instance_id_map, INSTANCE_ID);
        instance_delete(instance);
        object_release(g_global_object, false);
        g_global_object = nullptr;
        variable_tables_reset(0, 0);
        g_instance_world = saved_world_;
        // With the mark at the largest index, no ordinary index reaches the global group.
        g_builtin_variable_mark = INT32_MAX;
    }
    InstanceWorldHooks saved_world_;

    // Every call shares the one result and returns a reference to it. Read or copy what is needed
    // before the next call, which may overwrite it.
    ScriptValue& call(BuiltinFunction f, const Args& args)
    {
        f(&result, nullptr, nullptr, args.count(), args.data());
        return result;
    }
    bool call_bool(BuiltinFunction f, const Args& args) { return value_as_bool(&call(f, args)); }

    static constexpr int32_t INSTANCE_ID = 100001;
    Instance* instance = nullptr;
    ScriptValue result;
};

TEST_F(VariablesByNameTest, GlobalUserVariables)
{
    EXPECT_EQ(value_kind(&call(builtin_global_var_get, Args().text("never_seen"))), uint32_t(VALUE_UNDEFINED));
    EXPECT_FALSE(call_bool(builtin_global_var_exists, Args().text("never_seen")));

    // 99 is a marker: if the setter wrote anything to the result, the check after the call would
    // see another number.
    value_set_real(&result, 99);  // the setter writes no result
    call(builtin_global_var_set, Args().text("fresh").text("hello"));
    EXPECT_EQ(result.real, 99);
    // Refers to the shared result, so the text is checked before the exists call below replaces
    // it.
    ScriptValue& got = call(builtin_global_var_get, Args().text("fresh"));
    ASSERT_EQ(value_kind(&got), uint32_t(VALUE_STRING));
    EXPECT_STREQ(got.text->text, "hello");
    EXPECT_TRUE(call_bool(builtin_global_var_exists, Args().text("fresh")));
}

TEST_F(VariablesByNameTest, GlobalBuiltinVariablesOfEachGroup)
{
    // A name of the per-instance group is the global container's own variable of that name, as
    // global.x reads and writes it: undefined until written, and no instance's x changes.
    EXPECT_EQ(value_kind(&call(builtin_global_var_get, Args().text("x"))), uint32_t(VALUE_UNDEFINED));
    EXPECT_FALSE(call_bool(builtin_global_var_exists, Args().text("x")));
    call(builtin_global_var_set, Args().text("x").real(5));
    // The write by name must land in the global object alone; the instance keeps its initial 0.
    EXPECT_EQ(instance->x, 0.0f);
    EXPECT_EQ(value_as_real(&call(builtin_global_var_get, Args().text("x"))), 5.0);
    EXPECT_TRUE(call_bool(builtin_global_var_exists, Args().text("x")));
    // Reading by index, with no array element asked for, must find the value written by name,
    // which shows that both ways reach the same variable.
    ScriptValue global_x;
    EXPECT_TRUE(global_variable_get(0, ARRAY_INDEX_NONE, &global_x));  // x is built-in index 0 here
    EXPECT_EQ(value_as_real(&global_x), 5.0);

    EXPECT_EQ(value_as_real(&call(builtin_global_var_get, Args().text("lives"))), 3.0);
    EXPECT_TRUE(call_bool(builtin_global_var_exists, Args().text("lives")));
    // This index is in the global group, so the write goes through lives_set and shows up in
    // g_lives itself.
    call(builtin_global_var_set, Args().text("lives").real(9));
    EXPECT_EQ(g_lives, 9.0);
}

TEST_F(VariablesByNameTest, InstanceVariables)
{
    // The first write creates the variable, while the name "mp" below is never written and stays
    // undefined.
    call(builtin_instance_var_set, Args().real(INSTANCE_ID).text("hp").real(10));
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_get, Args().real(INSTANCE_ID).text("hp"))), 10.0);
    EXPECT_TRUE(call_bool(builtin_instance_var_exists, Args().real(INSTANCE_ID).text("hp")));
    EXPECT_FALSE(call_bool(builtin_instance_var_exists, Args().real(INSTANCE_ID).text("mp")));
    EXPECT_EQ(value_kind(&call(builtin_instance_var_get, Args().real(INSTANCE_ID).text("mp"))), uint32_t(VALUE_UNDEFINED));

    // A built-in name goes through its setter and getter.
    call(builtin_instance_var_set, Args().real(INSTANCE_ID).text("x").real(4));
    // Looking at the field directly proves that the setter ran, and not that a separate variable
    // named x was made.
    EXPECT_EQ(instance->x, 4.0f);
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_get, Args().real(INSTANCE_ID).text("x"))), 4.0);

    // A deactivated instance does not "have" the variable, but it can still be read.
    instance->flags |= INSTANCE_DEACTIVATED;
    EXPECT_FALSE(call_bool(builtin_instance_var_exists, Args().real(INSTANCE_ID).text("hp")));
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_get, Args().real(INSTANCE_ID).text("hp"))), 10.0);
}

TEST_F(VariablesByNameTest, MissingInstances)
{
    // One positive id that was never put in the map and two negative ones. All must behave alike:
    // not existing, undefined when read, ignored when written.
    for (double id : {100999.0, -1.0, -5.0}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(call_bool(builtin_instance_var_exists, Args().real(id).text("hp")));
        EXPECT_EQ(value_kind(&call(builtin_instance_var_get, Args().real(id).text("hp"))), uint32_t(VALUE_UNDEFINED));
        call(builtin_instance_var_set, Args().real(id).text("hp").real(1));  // nothing happens
    }
    // A missing instance is counted as -1, which sets it apart from an instance that has 0
    // variables. The list of names makes no such difference and is simply an empty array.
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_count, Args().real(100999))), -1.0);
    ScriptValue& names = call(builtin_instance_var_names, Args().real(100999));
    ASSERT_EQ(value_kind(&names), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(names.array->row_count, 0);
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_count, Args().real(-3))), -1.0);
}

// Copies the names out of the first row into strings of their own, so they stay valid when a later
// call reuses the shared result. An array without rows returns early, as there is no rows[0] to
// read, and a null text becomes "".
std::vector<std::string> names_of(const ScriptValue& v)
{
    std::vector<std::string> out;
    if (value_kind(&v) != VALUE_ARRAY || v.array->row_count == 0) return out;
    const ValueArrayRow& row = v.array->rows[0];
    for (int32_t i = 0; i < row.count; ++i) out.push_back(row.items[i].text && row.items[i].text->text ? row.items[i].text->text : "");
    return out;
}

TEST_F(VariablesByNameTest, NamesAndCountOfInstancesAndTheGlobalContainer)
{
    // The names and the count list what the object keeps in map storage.
    const char* set[] = {"v0", "v1", "v2", "v3", "v4", "v5"};
    for (const char* name : set) call(builtin_instance_var_set, Args().real(INSTANCE_ID).text(name).real(1));
    // Kept as a number because the next call writes its array into the same result.
    const double count = value_as_real(&call(builtin_instance_var_count, Args().real(INSTANCE_ID)));
    std::vector<std::string> names = names_of(call(builtin_instance_var_names, Args().real(INSTANCE_ID)));
    EXPECT_EQ(double(names.size()), count);
    // Only a lower bound, since variables kept outside map storage are not listed and the six
    // writes need not all appear. The exact check is that names and count agree.
    EXPECT_GE(names.size(), 2u);
    for (const std::string& n : names) EXPECT_NE(std::find(std::begin(set), std::end(set), n), std::end(set)) << n;

    call(builtin_global_var_set, Args().text("fresh").real(1));
    // The special id selects the global object in place of an instance, through the same two
    // built-ins.
    names = names_of(call(builtin_instance_var_names, Args().real(VARIABLES_BY_NAME_GLOBAL)));
    EXPECT_NE(std::find(names.begin(), names.end(), "fresh"), names.end());
    EXPECT_EQ(value_as_real(&call(builtin_instance_var_count, Args().real(VARIABLES_BY_NAME_GLOBAL))), double(names.size()));
}

TEST(VariablesByNameRegistration, EightBuiltinsInOrder)
{
    // The registry is shared by the whole process. Emptying it first makes the count exactly 8 and
    // puts the first built-in at index 0.
    builtins_free();
    variables_by_name_register();
    const char* names[] = {"global_var_exists", "global_var_get", "global_var_set", "instance_var_exists",
                           "instance_var_get", "instance_var_set", "instance_var_names", "instance_var_count"};
    // Global get and exists take a name, and set adds the value. The instance forms put an id in
    // front, giving 2 and 3, while names and count take the id alone.
    const int32_t argc[] = {1, 1, 2, 2, 2, 3, 1, 1};
    // An ASSERT, so that the loop never reads entries past a shorter list.
    ASSERT_EQ(g_builtins.count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(g_builtins.entries[i].name, names[i]);
        EXPECT_EQ(g_builtins.entries[i].argc, argc[i]);
    }
    builtins_free();
}

}  // namespace
