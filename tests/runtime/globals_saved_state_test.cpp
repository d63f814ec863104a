// tests/runtime/globals_saved_state_test.cpp: the globals and variable flags of a saved game
// written and read back, and a stream of another global count refused before anything changes.
#include <gtest/gtest.h>

#include "io/buffer.h"
#include "runtime/globals_saved_state.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "tests/support/script_values.h"

namespace {

// Saves three globals and the variable flags into a Buffer, overwrites them and reads them back,
// then checks that a stream with another global count or a missing tail is refused. The fixture
// builds g_global_object and the variable tables for each test, and set() and get() reach the
// slots. This state is process-wide, so TearDown empties it again.
class GlobalsSavedState : public ::testing::Test {
protected:
    void SetUp() override { make_globals(3); }
    void TearDown() override
    {
        object_release(g_global_object, false);
        g_global_object = nullptr;
        variable_tables_reset(0, 0);
        variable_flags_reset();
    }
    void make_globals(int32_t n)
    {
        if (g_global_object) object_release(g_global_object, false);
        variable_tables_reset(n, 0);
        g_global_object = object_alloc(n, int32_t(VALUE_UNSET), false);
    }
    // Consumes v: the slot is filled from it and v is cleared here, so the caller must not clear
    // the value it passed in.
    void set(int32_t slot, ScriptValue v)
    {
        value_copy(object_slot_at(g_global_object, slot), &v);
        value_clear(&v);
    }
    ScriptValue* get(int32_t slot) { return object_slot_at(g_global_object, slot); }
};

TEST_F(GlobalsSavedState, RoundTripAndCountMismatch)
{
    set(0, script_values::real(7.5));
    set(1, script_values::text("name"));
    ScriptValue array;
    value_init_unset(&array);
    value_make_real_array(&array, 2, 1.0, 2.0);
    set(2, array);
    variable_flags_reset();
    variable_flag_set(100002);
    // Starts at 16 bytes, fewer than the stream needs, so the write has to grow the buffer too.
    Buffer buffer(16, BUFFER_GROW, 1);
    globals_write(&buffer);
    const int32_t written = buffer.used_size;
    // Without the flag entries this is 4 + 12 + 9 + 36 + 4 = 65 bytes.
    EXPECT_EQ(written, 4 + (4 + 8) + (4 + 5) + (4 + 4 + 4 + 2 * (4 + 8)) + 4 + 4 * g_variable_flags.count);

    set(0, script_values::real(0));
    set(1, script_values::real(0));
    // Drops the flags, so 100002 can read as 1 below only if the stream restored it.
    variable_flags_resize(0);
    buffer.position = 0;
    ASSERT_TRUE(globals_read(&buffer));
    EXPECT_EQ(buffer.position, written);
    EXPECT_EQ(get(0)->real, 7.5);
    ASSERT_EQ(value_kind(get(1)), VALUE_STRING);
    EXPECT_STREQ(get(1)->text->text, "name");
    ASSERT_EQ(value_kind(get(2)), VALUE_ARRAY);
    EXPECT_EQ(variable_flag_get(100002), 1);
    EXPECT_EQ(variable_flag_get(100001), 0);

    // Another game's global count: refused, nothing read into the globals.
    make_globals(4);
    set(0, script_values::real(-1));
    buffer.position = 0;
    EXPECT_FALSE(globals_read(&buffer));
    EXPECT_EQ(get(0)->real, -1);
    // Cut short: refused as well.
    make_globals(3);
    set(0, script_values::real(-2));
    // Losing 3 bytes cuts into the last 4-byte item, with everything before it intact.
    Buffer cut(written - 3, BUFFER_FIXED, 1);
    std::memcpy(cut.data, buffer.data, size_t(written - 3));
    cut.used_size = written - 3;
    GlobalsStage stage;
    std::string error;
    EXPECT_FALSE(globals_stage_read(&cut, stage, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(get(0)->real, -2);
}

}  // namespace
