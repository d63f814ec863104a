// tests/input/gamepad_builtins_test.cpp: the gamepad built-ins: the registrations, bad pads,
// the threshold and dead-zone checks, hat masks above 2^31, the table size with and without the
// other devices, mappings and identifiers through scripts.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "input/gamepad_builtins.h"
#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"
#include "input/gamepad_poll.h"
#include "input/legacy_joystick.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/hook_table_scope.h"

namespace {

// Owns the value a built-in returned, together with whether the call raised an error. Moving
// copies the value's bits and marks the source released, so that one destructor clears the text;
// declaring the move constructor also rules out copies, which would clear it twice.
struct Result {
    ScriptValue v;
    bool error = false;
    Result() { value_set_released(&v); }
    Result(Result&& o) noexcept : v(o.v), error(o.error) { value_set_released(&o.v); }
    ~Result() { value_clear(&v); }
    double real() const { return value_as_real(&v); }
    int kind() const { return value_kind(&v); }
    // A result of another kind reads as "?", so a comparison with an expected text fails, even
    // with an expected empty one.
    std::string text() const { return value_kind(&v) == VALUE_STRING ? value_get_text(&v)->text : "?"; }
};

ScriptValue real(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

// Implicit constructors let one brace list mix numbers and texts, as in {0, "led", 3}. The int
// overload is needed: a literal 0 would otherwise convert equally well to double and to a null
// const char*. There is no destructor, because `call` takes the value over and clears it.
struct Arg {
    ScriptValue v;
    Arg(double d) : v(real(d)) {}
    Arg(int i) : v(real(i)) {}
    Arg(const char* s)
    {
        value_set_released(&v);
        value_set_string(&v, s);
    }
};

class GamepadBuiltins : public ::testing::Test {
protected:
    HookTableScope<decltype(g_gamepad_focus_check_test_seam)> focus_check_scope{g_gamepad_focus_check_test_seam};
    void SetUp() override
    {
        g_no_dialogs = true;
        g_feature_mask = -1;
        g_joystick_off = false;
        // A constant answer keeps the pad reads from depending on which window has the focus.
        g_gamepad_focus_check_test_seam = [] { return true; };
        // As at start-up: the family registers afresh, loading the pad library and the database.
        builtins_free();
        builtins_register_gamepad();
    }
    // The error flags are globals and would otherwise carry over into the next test.
    void TearDown() override
    {
        gamepads_shutdown();
        builtins_free();
        async_requests_reset();
        ds_destroy_all();
        g_error_shown = 0;
        g_error_abort_pending = 0;
    }
    // Checks the name and the argument count against the registry, so each use also tests the
    // registered count. The error flag is zeroed before the function runs and read straight after,
    // which makes `error` report this call alone; clearing the pending abort keeps an expected
    // error from reaching the next call.
    static Result call(const char* name, std::initializer_list<Arg> args)
    {
        BuiltinFunction function = nullptr;
        int32_t argc = 0;
        EXPECT_TRUE(builtin_entry_get(builtin_find(name), nullptr, &function, &argc)) << name;
        EXPECT_EQ(argc, int32_t(args.size())) << name;
        std::vector<ScriptValue> values;
        // The bits are copied, not the text: ownership passes to `values`, which is cleared once
        // the function has run.
        for (const Arg& a : args) values.push_back(a.v);
        Result r;
        g_error_shown = 0;
        function(&r.v, nullptr, nullptr, int32_t(values.size()), values.data());
        for (ScriptValue& v : values) value_clear(&v);
        r.error = g_error_shown != 0;
        g_error_shown = 0;
        g_error_abort_pending = 0;
        return r;
    }
};

TEST_F(GamepadBuiltins, Registrations)
{
    const struct {
        const char* name;
        int32_t argc;
    } table[] = {
        {"gamepad_is_supported", 0},         {"gamepad_get_device_count", 0},      {"gamepad_is_connected", 1},
        {"gamepad_get_description", 1},      {"gamepad_get_button_threshold", 1}, {"gamepad_set_button_threshold", 2},
        {"gamepad_get_axis_deadzone", 1},    {"gamepad_set_axis_deadzone", 2},     {"gamepad_button_count", 1},
        {"gamepad_button_check", 2},         {"gamepad_button_check_pressed", 2}, {"gamepad_button_check_released", 2},
        {"gamepad_button_value", 2},         {"gamepad_axis_count", 1},            {"gamepad_axis_value", 2},
        {"gamepad_hat_value", 2},            {"gamepad_hat_count", 1},             {"gamepad_remove_mapping", 1},
        {"gamepad_set_mapping", 2},          {"gamepad_get_mapping", 1},           {"gamepad_get_identifier", 1},
        {"gamepad_set_vibration", 3},        {"gamepad_add_mapping", 1},           {"gamepad_load_mapping_file", 1},
        {"gamepad_get_all_mappings", 0},     {"gamepad_set_colour", 2},            {"gamepad_set_color", 2},
        {"gamepad_set_named_value", 3},      {"gamepad_get_named_value", 2},
    };
    const int32_t first = builtin_find(table[0].name);
    ASSERT_GE(first, 0);
    // The rows stand in registration order, as row i is compared with entry first + i. The bound
    // 29 is the number of rows and has to change with them.
    for (int i = 0; i < 29; ++i) {
        BuiltinEntry* entry = nullptr;
        ASSERT_TRUE(builtin_entry_get(first + i, &entry, nullptr, nullptr));
        EXPECT_STREQ(entry->name, table[i].name);
        EXPECT_EQ(entry->argc, table[i].argc) << table[i].name;
    }
    BuiltinFunction a = nullptr, b = nullptr;
    builtin_entry_get(builtin_find("gamepad_set_colour"), nullptr, &a, nullptr);
    builtin_entry_get(builtin_find("gamepad_set_color"), nullptr, &b, nullptr);
    EXPECT_EQ(a, b);
    // The database holds SDL's lines for this platform.
    EXPECT_NE(g_gamepad_mappings, nullptr);
    EXPECT_EQ(call("gamepad_is_supported", {}).real(), 1);
}

TEST_F(GamepadBuiltins, PadsSettingsAndTexts)
{
    // The table has four slots while other devices are off and twelve once they are allowed, so
    // indices 4 to 11 exist only after the second start.
    g_joystick_off = true;
    gamepads_start();
    EXPECT_EQ(call("gamepad_get_device_count", {}).real(), 4);
    g_joystick_off = false;
    gamepads_start();
    EXPECT_EQ(call("gamepad_get_device_count", {}).real(), 12);

    // One index below the table, one far past it, and 12, the first past its twelve slots.
    for (double pad : {-1.0, 99.0, 12.0}) {
        EXPECT_EQ(call("gamepad_button_check", {pad, 0x8001}).real(), 0) << pad;
        EXPECT_EQ(call("gamepad_axis_value", {pad, 0x8011}).real(), 0) << pad;
        EXPECT_EQ(call("gamepad_is_connected", {pad}).real(), 0) << pad;
        EXPECT_EQ(call("gamepad_get_description", {pad}).text(), "") << pad;
        EXPECT_EQ(call("gamepad_get_mapping", {pad}).text(), GAMEPAD_BAD_INDEX_TEXT) << pad;
        EXPECT_EQ(call("gamepad_get_identifier", {pad}).text(), GAMEPAD_BAD_INDEX_TEXT) << pad;
        // 5 is outside the accepted range, yet no error is raised: for a bad pad the call ends
        // quietly, whatever the value.
        EXPECT_FALSE(call("gamepad_set_axis_deadzone", {pad, 5}).error) << pad;
    }

    EXPECT_EQ(call("gamepad_get_axis_deadzone", {1}).real(), 0);
    // A refused value leaves the setting as it was: after 1.5 the dead zone still reads 0. The
    // upper limit itself is allowed, as 1 is accepted below.
    EXPECT_TRUE(call("gamepad_set_axis_deadzone", {1, 1.5}).error);
    EXPECT_EQ(call("gamepad_get_axis_deadzone", {1}).real(), 0);
    EXPECT_TRUE(call("gamepad_set_axis_deadzone", {1, -0.1}).error);
    EXPECT_FALSE(call("gamepad_set_axis_deadzone", {1, 1}).error);
    EXPECT_EQ(call("gamepad_get_axis_deadzone", {1}).real(), 1);
    EXPECT_EQ(call("gamepad_get_button_threshold", {1}).real(), 0.5);
    EXPECT_TRUE(call("gamepad_set_button_threshold", {1, 2}).error);
    EXPECT_FALSE(call("gamepad_set_button_threshold", {1, 0.25}).error);
    EXPECT_EQ(call("gamepad_get_button_threshold", {1}).real(), 0.25);

    // A hat mask with bit 31 set reads as an unsigned number.
    GamepadDevice* d = gamepad_at(5);
    // One hat and no buttons or axes, which is why the frame update can take null for both. Hat 1
    // is past the count and reads 0.
    gamepad_set_counts(d, 0, 0, 1);
    const int32_t hat = int32_t(0x80000004u);
    gamepad_frame_update(d, nullptr, nullptr, &hat);
    // 0x80000004 is 2147483648 + 4; converted as a signed number it would read -2147483644.
    EXPECT_EQ(call("gamepad_hat_value", {5, 0}).real(), 2147483652.0);
    EXPECT_EQ(call("gamepad_hat_value", {5, 1}).real(), 0);

    // Mappings and identifiers.
    EXPECT_EQ(call("gamepad_get_mapping", {4}).text(), GAMEPAD_NO_MAPPING_TEXT);
    EXPECT_EQ(call("gamepad_get_identifier", {0}).text(), GAMEPAD_NO_IDENTIFIER_TEXT);
    call("gamepad_set_mapping", {4, "0300aa,My pad,a:b2,dpup:h0.1,leftx:a3,"});
    // The stored text is not quite the one given: a platform field is put in after the name,
    // before the bindings.
    EXPECT_EQ(call("gamepad_get_mapping", {4}).text(), "0300aa,My pad,platform:Linux,a:b2,dpup:h0.1,leftx:a3,");
    call("gamepad_remove_mapping", {4});
    EXPECT_EQ(call("gamepad_get_mapping", {4}).text(), GAMEPAD_NO_MAPPING_TEXT);
    call("gamepad_add_mapping", {"0300bb,Added pad,b:b1,"});
    // Searching backwards from position 0 can match only at the start, so this asks that the added
    // line come first in the list.
    EXPECT_EQ(call("gamepad_get_all_mappings", {}).text().rfind("0300bb,Added pad,platform:Linux,b:b1,\n", 0), 0u);
    EXPECT_EQ(call("gamepad_load_mapping_file", {"no such file.txt"}).real(), 0);

    // Named values: no device has any.
    EXPECT_EQ(call("gamepad_set_named_value", {0, "led", 3}).kind(), VALUE_BOOL);
    EXPECT_EQ(call("gamepad_set_named_value", {0, "led", 3}).real(), 0);
    EXPECT_EQ(call("gamepad_get_named_value", {0, "led"}).kind(), VALUE_UNDEFINED);
    EXPECT_EQ(call("gamepad_set_colour", {0, 0xFF00FF}).real(), 0);

    // Vibration is clamped to 0..1.
    call("gamepad_set_vibration", {0, 2, -1});
    EXPECT_EQ(gamepad_at(0)->vibration_left, 1.0f);
    EXPECT_EQ(gamepad_at(0)->vibration_right, 0.0f);
}

}  // namespace
