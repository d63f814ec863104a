// tests/io/object_type_ops_test.cpp: the script-object operation table of container storage:
// made objects start their new slots undefined (read-back objects: unset) and stay outside the
// collector's table, references pass unchanged, and deleting through the table frees the record.
#include <gtest/gtest.h>

#include "io/object_type_ops.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

struct ObjectTypeOpsTest : testing::Test {
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
    }
};

}  // namespace

TEST_F(ObjectTypeOpsTest, MadeObjectsStartUndefinedAndDeleteThroughTheTable)
{
    const ObjectTypeOps& ops = g_object_type_ops;
    ScriptObject* o = ops.make(5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->slot_count, 5);
    EXPECT_EQ(o->initial_kind, VALUE_UNDEFINED);
    EXPECT_EQ(o->live_index, -1);
    EXPECT_EQ(o->object_class, OBJECT_PLAIN);
    EXPECT_EQ(value_kind(object_slot_at(o, 3)), VALUE_UNDEFINED);  // a map slot made on demand
    EXPECT_EQ(ops.pass(o), o);
    EXPECT_EQ(ops.destroy(o), 0);  // frees the record and its map slot (the sanitizer checks)
    EXPECT_EQ(ops.destroy(nullptr), 0);
    EXPECT_EQ(ops.none(), 0);
}

TEST_F(ObjectTypeOpsTest, ReadBackObjectsAreSizedForInstanceVariablesAndStartUnset)
{
    const ObjectTypeOps& ops = g_object_type_ops;
    instance_variable_slot_get("hp");
    instance_variable_slot_get("speed");
    ScriptObject* o = nullptr;
    EXPECT_EQ(ops.make_for_read(&o, true), static_cast<int64_t>(sizeof(ScriptObject)));
    EXPECT_EQ(o, nullptr);  // asking the size makes nothing
    EXPECT_EQ(ops.make_for_read(&o, false), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->slot_count, g_instance_variable_names.capacity);
    EXPECT_GE(o->slot_count, 2);
    EXPECT_EQ(o->initial_kind, VALUE_UNSET);
    EXPECT_EQ(value_kind(object_slot_at(o, 1)), VALUE_UNSET);
    EXPECT_EQ(ops.destroy(o), 0);

    EXPECT_EQ(ops.reference_size(true), static_cast<int32_t>(sizeof(ScriptObject*)));
    EXPECT_EQ(ops.reference_size(false), 0);
}
