// tests/gfx/camera_builtins_test.cpp: the camera and view built-ins: registration order and counts, argument
// and matrix errors that leave the camera as it was, and their edge cases as one table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/room.h"
#include "gfx/camera.h"
#include "gfx/camera_builtins.h"
#include "gfx/camera_manager.h"
#include "gfx/room_view_access.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/world_services.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;

const char* const NAMES[] = {
    "camera_create", "camera_create_with_view", "camera_destroy", "camera_apply", "camera_get_current",
    "camera_get_default", "camera_set_default", "camera_set_view_matrix", "camera_set_projection_matrix",
    "camera_set_update_script", "camera_set_begin_script", "camera_set_end_script", "camera_set_view_position",
    "camera_set_view_size", "camera_set_view_speed", "camera_set_view_border", "camera_set_view_angle",
    "camera_set_view_target", "camera_get_view_matrix", "camera_get_projection_matrix", "camera_get_update_script",
    "camera_get_begin_script", "camera_get_end_script", "camera_get_view_x", "camera_get_view_y",
    "camera_get_view_width", "camera_get_view_height", "camera_get_view_speed_x", "camera_get_view_speed_y",
    "camera_get_view_border_x", "camera_get_view_border_y", "camera_get_view_angle", "camera_get_view_target",
    "view_get_camera", "view_get_visible", "view_get_port_x", "view_get_port_y", "view_get_port_width",
    "view_get_port_height", "view_get_surface", "view_set_camera", "view_set_visible", "view_set_port_x",
    "view_set_port_y", "view_set_port_width", "view_set_port_height", "view_set_surface",
};
const int32_t COUNTS[] = {0, 4, 1, 1, 0, 0, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1,
                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2};

/// A one-row array of n reals 0, 1, 2, ...
ScriptValue matrix_value(int n)
{
    std::vector<double> reals(n);
    for (int i = 0; i < n; ++i) reals[i] = i;
    ScriptValue v{};
    value_set_released(&v);
    value_make_real_array_from(&v, n, reals.data());
    return v;
}

std::string last_error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

/// Calls a built-in by name; the arguments are released; the result starts as -12345.
ScriptValue call(const char* name, std::vector<ScriptValue> args)
{
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    BuiltinFunction f = nullptr;
    builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    value_set_real(&result, -12345);
    g_current_function_name = name;
    if (f) f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (ScriptValue& a : args) value_release(&a);
    return result;
}

double call_real(const char* name, std::vector<ScriptValue> args)
{
    ScriptValue r = call(name, std::move(args));
    const double d = value_kind(&r) == VALUE_REAL ? r.real : -99999;
    value_release(&r);
    return d;
}

std::vector<double> call_matrix(const char* name, std::vector<ScriptValue> args)
{
    ScriptValue r = call(name, std::move(args));
    std::vector<double> out;
    if (value_kind(&r) == VALUE_ARRAY && r.array && r.array->row_count == 1)
        for (int i = 0; i < r.array->rows[0].count; ++i) out.push_back(r.array->rows[0].items[i].real);
    value_release(&r);
    return out;
}

class CameraBuiltins : public ::testing::Test {
protected:
    static inline Room room;
    WorldServices saved = g_world_services;
    void SetUp() override
    {
        builtins_free();
        camera_builtins_register();
        room = Room();
        // Mechanism test: the current room is a fake room of the fixture's own, as no game is loaded.
        g_world_services.current_room = []() -> Room* { return &room; };
        g_camera_manager.free_all();
        g_default_camera_id = -1;
        last_error_take();
    }
    void TearDown() override
    {
        g_camera_manager.free_all();
        g_default_camera_id = -1;
        g_world_services = saved;
        last_error_take();
        builtins_free();
    }
};

TEST_F(CameraBuiltins, RegisterInOrderWithTheirCountsOnce)
{
    static_assert(std::size(NAMES) == 47 && std::size(COUNTS) == 47);
    ASSERT_EQ(g_builtins.count, 47);
    for (int32_t i = 0; i < 47; ++i) {
        EXPECT_EQ(builtin_find(NAMES[i]), i) << NAMES[i];
        int32_t argc = -100;
        builtin_entry_get(i, nullptr, nullptr, &argc);
        EXPECT_EQ(argc, COUNTS[i]) << NAMES[i];
    }
    camera_builtins_register();
    EXPECT_EQ(g_builtins.count, 47);
}

TEST_F(CameraBuiltins, WrongCountsAndBadMatricesLeaveTheCameraUnchanged)
{
    const int id = int(call_real("camera_create_with_view", {real(10), real(20), real(320), real(240)}));
    ASSERT_GE(id, 0);
    Camera* camera = g_camera_manager.get(id);
    const Camera before = *camera;
    struct Case {
        const char* name;
        std::vector<double> args;  // a -1 in place of an array argument means the array is added
        int matrix_items;          // 0: no array argument
        bool shows_error;          // error_show or runtime_error gave a text
    };
    const Case cases[] = {
        {"camera_create", {1}, 0, true},
        {"camera_create_with_view", {1, 2, 3}, 0, true},
        {"camera_destroy", {}, 0, true},
        {"camera_apply", {double(id), 1}, 0, true},
        {"camera_get_view_x", {double(id), 0}, 0, true},
        {"camera_set_view_position", {double(id), 5}, 0, true},
        {"camera_set_view_size", {double(id), 5, 6, 7}, 0, true},
        {"camera_set_view_angle", {double(id)}, 0, true},
        {"camera_set_view_target", {double(id), 3, 4}, 0, true},
        {"camera_set_update_script", {double(id)}, 0, true},
        {"camera_set_view_matrix", {double(id), 7}, 0, true},        // not an array
        {"camera_set_view_matrix", {double(id)}, 15, true},          // 15 items
        {"camera_set_projection_matrix", {double(id)}, 17, true},    // 17 items
        {"camera_set_view_matrix", {double(id), 1, 2}, 0, true},     // count
        {"camera_set_view_matrix", {double(id + 50)}, 16, false},    // no such camera
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " with " << c.args.size() << " numbers, " << c.matrix_items);
        std::vector<ScriptValue> args;
        for (double d : c.args) args.push_back(real(d));
        if (c.matrix_items) args.push_back(matrix_value(c.matrix_items));
        EXPECT_EQ(call_real(c.name, std::move(args)), -1);
        EXPECT_EQ(last_error_take().empty(), !c.shows_error);
        ASSERT_EQ(g_camera_manager.get(id), camera);
        EXPECT_EQ(std::memcmp(camera, &before, sizeof(Camera)), 0);
    }
    EXPECT_EQ(g_camera_manager.get(id + 1), nullptr);  // the failed create made nothing
}

TEST_F(CameraBuiltins, EdgeCases)
{
    // A missing camera reads -1.
    EXPECT_EQ(call_real("camera_get_view_x", {real(3)}), -1);

    // Four arguments give angle 0, target -1, speeds -1 and borders 0.
    const double id = call_real("camera_create_with_view", {real(10), real(20), real(320), real(240)});
    EXPECT_EQ(call_real("camera_get_view_angle", {real(id)}), 0);
    EXPECT_EQ(call_real("camera_get_view_target", {real(id)}), -1);
    EXPECT_EQ(call_real("camera_get_view_speed_x", {real(id)}), -1);
    EXPECT_EQ(call_real("camera_get_view_speed_y", {real(id)}), -1);
    EXPECT_EQ(call_real("camera_get_view_border_x", {real(id)}), 0);
    EXPECT_EQ(call_real("camera_get_view_border_y", {real(id)}), 0);
    // Ten arguments store every value.
    const double full = call_real("camera_create_with_view", {real(1), real(2), real(3), real(4), real(5), real(6),
                                                              real(7), real(8), real(9), real(10)});
    EXPECT_EQ(call_real("camera_get_view_angle", {real(full)}), 5);
    EXPECT_EQ(call_real("camera_get_view_target", {real(full)}), 6);
    EXPECT_EQ(call_real("camera_get_view_speed_y", {real(full)}), 8);
    EXPECT_EQ(call_real("camera_get_view_border_y", {real(full)}), 10);

    // A moved view is rebuilt before its matrix is read: the view's translation follows the centre.
    const std::vector<double> before = call_matrix("camera_get_view_matrix", {real(id)});
    ASSERT_EQ(before.size(), 16u);
    call_real("camera_set_view_position", {real(id), real(110), real(20)});
    const std::vector<double> after = call_matrix("camera_get_view_matrix", {real(id)});
    ASSERT_EQ(after.size(), 16u);
    EXPECT_NEAR(after[12] - before[12], -100, 1e-3);
    // The projection comes back with the y flip the device gets.
    const std::vector<double> proj = call_matrix("camera_get_projection_matrix", {real(id)});
    ASSERT_EQ(proj.size(), 16u);
    EXPECT_NEAR(proj[5], -2.0 / 240, 1e-7);
    // A 16-item matrix is stored.
    call_real("camera_set_view_matrix", {real(id), matrix_value(16)});
    EXPECT_EQ(g_camera_manager.get(int(id))->view().m[7], 7.0f);

    // The default camera changes only to an existing camera; the result is not written.
    EXPECT_EQ(call_real("camera_set_default", {real(id)}), -12345);
    EXPECT_EQ(call_real("camera_get_default", {}), id);
    call_real("camera_set_default", {real(99)});
    EXPECT_EQ(call_real("camera_get_default", {}), id);

    // Destroying the current camera leaves none current.
    g_camera_manager.set_current(int(full));
    EXPECT_EQ(call_real("camera_get_current", {}), full);
    call_real("camera_destroy", {real(full)});
    EXPECT_EQ(call_real("camera_get_current", {}), -1);

    // View indices outside 0..7 read and write view 0; setters round; visible from a rounded 1.
    room.views[0].port_x = 33;
    EXPECT_EQ(call_real("view_get_port_x", {real(9)}), 33);
    EXPECT_EQ(call_real("view_get_port_x", {real(-1)}), 33);
    g_room_views_changed = false;
    EXPECT_EQ(call_real("view_set_port_width", {real(12), real(99.6)}), -12345);
    EXPECT_EQ(room.views[0].port_width, 100);
    EXPECT_TRUE(g_room_views_changed);
    call_real("view_set_visible", {real(3), real(0.5)});
    EXPECT_EQ(call_real("view_get_visible", {real(3)}), 1);
    call_real("view_set_visible", {real(3), real(0.4)});
    EXPECT_EQ(call_real("view_get_visible", {real(3)}), 0);
    call_real("view_set_camera", {real(2), real(id)});
    EXPECT_EQ(room.views[2].camera_id, int(id));
    EXPECT_EQ(call_real("view_get_camera", {real(2)}), id);
    EXPECT_EQ(call_real("view_get_surface", {real(2)}), -1);
    // The target surface is the view's own: the room draw renders into what the setter stores.
    call_real("view_set_surface", {real(2), real(4.4)});
    EXPECT_EQ(room.views[2].surface_id, 4);
    EXPECT_EQ(call_real("view_get_surface", {real(2)}), 4);
    EXPECT_EQ(call_real("view_get_surface", {real(3)}), -1);
}

}  // namespace
