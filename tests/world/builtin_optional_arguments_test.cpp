// tests/world/builtin_optional_arguments_test.cpp: built-ins that read fewer argument slots than
// their declared count (optional trailing arguments, or arguments they never read), called through
// the interpreter's padded call with exactly the slots they register. The arguments sit in a heap
// block of exactly that size, so a function that reads past what its registration promises fails
// under the address checker; the cases whose arguments matter also check what the call did.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "data/layer_manager.h"
#include "draw/particle_system.h"
#include "input/window_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/game_run.h"
#include "world/rooms/room_change.h"

namespace {

using Arg = std::variant<double, std::string>;

// A layered game whose only room has a layer "fx" and a physics world; starting it enters that
// room.
const std::string GAME = R"(
header name=OptionalArguments systems=2 rooms=0
object runner
room first physics=1
layer fx kind=instances depth=10
instance 0 0 runner layer=fx
)";

// Calls the first built-in of `name` through the padded call with exactly `args`, held in a heap
// block of their size (a block of none for no arguments). The result starts as real -12345.
ScriptValue call(const char* name, const std::vector<Arg>& args)
{
    BuiltinEntry* entry = nullptr;
    BuiltinFunction function = nullptr;
    const int32_t index = builtin_find(name);
    EXPECT_TRUE(builtin_entry_get(index, &entry, &function, nullptr)) << name;
    ScriptValue result{};
    value_set_released(&result);
    value_set_real(&result, -12345);
    if (!function) return result;
    std::unique_ptr<ScriptValue[]> block(new ScriptValue[args.size()]);
    for (size_t i = 0; i < args.size(); ++i) {
        value_set_released(&block[i]);
        if (const double* d = std::get_if<double>(&args[i])) value_set_real(&block[i], *d);
        else value_set_string(&block[i], std::get<std::string>(args[i]).c_str());
    }
    builtin_call_padded(function, entry->reads, &result, nullptr, nullptr, int32_t(args.size()), block.get());
    for (size_t i = 0; i < args.size(); ++i) value_release(&block[i]);
    return result;
}

double number(const char* name, const std::vector<Arg>& args)
{
    ScriptValue r = call(name, args);
    const double d = value_kind(&r) == VALUE_REAL ? r.real : -999999;
    value_release(&r);
    return d;
}

std::string error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

class OptionalArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_free();
        builtin_variables_register_all();
        g_no_dialogs = true;
        particles_free_all();
        particles_init();
        ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
        run_start();
        ASSERT_NE(g_current_room_ptr, nullptr);
        error_take();
    }
    void TearDown() override
    {
        if (g_run_flag != 0) {
            g_run_flag = 0;
            game_end_run();
        }
        gui_layer_reset();
        particles_free_all();
        written_game::unload();
        builtins_free();
        error_take();
    }
};

// A registered count below the declared one, with the arguments such a call gives and what it
// must then have done.
struct Case {
    const char* name;
    int32_t reads;
    std::vector<Arg> args;
    std::function<void(double result)> check;
};

TEST_F(OptionalArguments, ShortCallsReadOnlyWhatTheyWereGiven)
{
    const int32_t fx = int32_t(number("layer_get_id", {std::string("fx")}));
    ASSERT_GE(fx, 0);
    const std::vector<Case> cases = {
        // The name is optional: one is made from the new id.
        {"layer_create", 1, {50.0},
         [](double id) {
             const Layer* layer = layer_find_by_id(g_current_room_ptr, int32_t(id));
             ASSERT_NE(layer, nullptr);
             EXPECT_EQ(layer->depth, 50);
             EXPECT_TRUE(layer->name && *layer->name);
         }},
        // Keep is optional: the system is made on the layer named.
        {"particle_system_create_on_layer", 1, {std::string("fx")},
         [fx](double system) {
             ASSERT_GE(system, 0);
             EXPECT_EQ(number("particle_system_get_layer", {system}), fx);
         }},
        // No scale arguments: stretched with scales 1 and no offsets.
        {"gui_maximise", 0, {},
         [](double) {
             EXPECT_TRUE(*g_gui_layer.maximised);
             EXPECT_EQ(*g_gui_layer.scale_x, 1.0f);
             EXPECT_EQ(*g_gui_layer.scale_y, 1.0f);
             EXPECT_EQ(*g_gui_layer.offset_x, g_gui_layer.offset_none);
         }},
        {"gui_maximise_alias", 0, {}, nullptr},
        // The level argument comes only with three arguments.
        {"os_stub_55", 2, {std::string("a"), std::string("b")}, [](double r) { EXPECT_EQ(r, 0); }},
        // Arguments that are never read.
        {"shader_reset", 0, {}, nullptr},
        {"physics_particle_group_circle", 1, {8.0}, nullptr},
        {"physics_particle_group_box", 2, {4.0, 6.0}, nullptr},
        {"physics_particle_group_polygon", 0, {}, nullptr},
        {"physics_particle_group_add_point", 2, {1.0, 2.0}, nullptr},
        {"skeleton_set_skin", 1, {std::string("default")}, nullptr},
        {"skeleton_get_skin", 0, {}, nullptr},
        {"skeleton_get_slot_attachment", 1, {std::string("slot")}, nullptr},
        {"audio_stub_1", 0, {}, nullptr},
        {"audio_stub_6", 0, {}, nullptr},
        {"audio_sync_add", 2, {0.0, 0.0}, nullptr},
        {"retired_a", 0, {}, nullptr},
        {"retired_b", 0, {}, nullptr},
        {"retired_c", 0, {}, nullptr},
        {"retired_e", 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = builtin_find(c.name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(g_builtins.entries[index].reads, c.reads);
        EXPECT_LT(g_builtins.entries[index].reads, g_builtins.entries[index].argc);
        ASSERT_EQ(int32_t(c.args.size()), c.reads);
        const double r = number(c.name, c.args);
        if (c.check) {
            EXPECT_EQ(error_take(), "");
            c.check(r);
        }
        error_take();
    }
    // Every registration that asks a call for fewer arguments than it declares is among the cases.
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        const BuiltinEntry& e = g_builtins.entries[i];
        if (e.argc == BUILTIN_ARGC_ANY || e.reads >= e.argc) continue;
        bool listed = false;
        for (const Case& c : cases) listed = listed || e.name == std::string(c.name);
        EXPECT_TRUE(listed) << e.name << " registers " << e.reads << " of " << e.argc << " arguments";
    }
}

TEST_F(OptionalArguments, GivenOptionalArgumentsAreUsed)
{
    const int32_t id = int32_t(number("layer_create", {60.0, std::string("named")}));
    const Layer* layer = layer_find_by_id(g_current_room_ptr, id);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "named");
    number("gui_maximise", {2.0, 3.0, 4.0, 5.0});
    EXPECT_EQ(*g_gui_layer.scale_x, 2.0f);
    EXPECT_EQ(*g_gui_layer.scale_y, 3.0f);
    EXPECT_EQ(*g_gui_layer.offset_x, 4.0f);
    EXPECT_EQ(*g_gui_layer.offset_y, 5.0f);
    // Fewer than the slots a call must give: the padding hands the function undefined values and
    // the count it was given, and layer_create reports the count error.
    EXPECT_EQ(number("layer_create", {}), -1);
    EXPECT_NE(error_take(), "");
}

}  // namespace
