// tests/input/window_builtins_test.cpp: the application surface switches, the GUI layer settings
// and the pointer devices' positions and buttons, through direct calls of the built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw/room_draw.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/surface.h"
#include "gfx/view_ports.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "input/window_builtins.h"
#include "platform/sdl_video.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace {

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// Passes the numbers as real arguments with both object pointers null; an empty list tests the
// no-argument form. The result starts as real 0, so a built-in that writes nothing reads as 0. The
// result value is not released, so use this only for built-ins that answer numbers.
double call(Builtin f, std::vector<double> a = {})
{
    std::vector<ScriptValue> args;
    for (double d : a) args.push_back(script_values::real(d));
    ScriptValue result = script_values::real(0);
    f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    return value_get_real(&result);
}

class WindowBuiltins : public ::testing::Test {
protected:
    // Copied when the fixture is constructed, before SetUp, so it still has the window pointer
    // from before open_window.
    GraphicsDevice saved_gfx = g_gfx;
    bool video = false;
    void SetUp() override
    {
        gui_layer_reset();
        g_app_surface = AppSurfaceState();
        g_input = InputFrameState{};
        for (int d = 0; d < POINTER_DEVICE_COUNT; ++d) pointer_device_set_window_position(d, 0, 0);
    }
    void TearDown() override
    {
        gui_layer_reset();
        for (float& v : g_gui_inverse_matrix) v = 0;
        // Back to the identity: 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
        // GuiPositionsMatchNumpy overwrites six other or diagonal elements, which would otherwise
        // shift GUI positions in later tests.
        g_gui_inverse_matrix[0] = g_gui_inverse_matrix[5] = g_gui_inverse_matrix[10] = g_gui_inverse_matrix[15] = 1;
        g_app_surface = AppSurfaceState();
        if (video) {
            window_destroy();
            sdl_video_stop();
        }
        g_gfx = saved_gfx;
    }
    void open_window(int w, int h)
    {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        // Set before the window is made, so a failed window_create still gets the video system
        // stopped in TearDown.
        video = true;
        window_create(w, h);
        ASSERT_NE(g_main_window, nullptr);
        g_gfx.window = g_main_window;
    }
};

TEST_F(WindowBuiltins, GuiSettingsAndSurfaceSwitches)
{
    open_window(320, 200);
    // The expected sizes are read back rather than taken as 320 by 200, since the drawing area
    // need not match the size asked for.
    int w = 0, h = 0;
    gfx_window_size(w, h);
    ASSERT_GT(w, 0);

    // A set size answers itself; -1 follows the window's drawing area again.
    call(builtin_gui_size_set, {640, 480});
    EXPECT_EQ(call(builtin_gui_width), 640);
    EXPECT_EQ(call(builtin_gui_height), 480);
    EXPECT_FALSE(g_gui_maximised);
    call(builtin_gui_size_set, {-1, -1});
    EXPECT_EQ(call(builtin_gui_width), w);
    EXPECT_EQ(call(builtin_gui_height), h);

    // Maximise: no arguments stretch with scales 1 and no offsets; two change only the scales;
    // four set the offsets too. Any maximise forgets a set size.
    struct Case {
        std::vector<double> args;
        float sx, sy, ox, oy;
    };
    const Case cases[] = {
        {{}, 1, 1, GUI_OFFSET_UNSET, GUI_OFFSET_UNSET},
        {{2, 3}, 2, 3, GUI_OFFSET_UNSET, GUI_OFFSET_UNSET},
        {{2, 3, 10.5, -4}, 2, 3, 10.5f, -4},
    };
    for (const Case& c : cases) {
        // Gives each case a size to forget: a width of 100 below would mean maximise kept it. It
        // also clears the scales and offsets left by the case before.
        call(builtin_gui_size_set, {100, 50});
        call(builtin_gui_maximise, c.args);
        EXPECT_TRUE(g_gui_maximised);
        EXPECT_EQ(g_gui_scale_x, c.sx);
        EXPECT_EQ(g_gui_scale_y, c.sy);
        EXPECT_EQ(g_gui_offset_x, c.ox);
        EXPECT_EQ(g_gui_offset_y, c.oy);
        EXPECT_EQ(call(builtin_gui_width), w) << c.args.size();
    }
    // Setting a size clears maximise, scales and offsets.
    call(builtin_gui_size_set, {100, 50});
    EXPECT_FALSE(g_gui_maximised);
    EXPECT_EQ(g_gui_scale_x, 1.0f);
    EXPECT_EQ(g_gui_offset_y, GUI_OFFSET_UNSET);

    // The surface switches; disabling and enabling keeps the size it had as the remembered one.
    EXPECT_EQ(call(builtin_app_surface_is_enabled), 1);
    // 300 by 150 must survive as the remembered size. It has to be taken when the surface is
    // disabled, because these fields are overwritten with 320 by 200 before it is enabled again.
    g_app_surface.width = 300;
    g_app_surface.height = 150;
    call(builtin_app_surface_enable, {0});
    EXPECT_EQ(call(builtin_app_surface_is_enabled), 0);
    g_app_surface.width = 320;  // the room drawing follows the window while disabled
    g_app_surface.height = 200;
    // 0.7 switches the surface on; the 0.5 given to the draw switch below turns that off, so a
    // nonzero argument is not enough there.
    call(builtin_app_surface_enable, {0.7});
    EXPECT_EQ(call(builtin_app_surface_is_enabled), 1);
    EXPECT_EQ(g_app_surface.saved_width, 300);
    EXPECT_EQ(g_app_surface.saved_height, 150);
    call(builtin_app_surface_draw_enable, {0.5});
    EXPECT_FALSE(g_app_surface.auto_draw);
    call(builtin_app_surface_draw_enable, {1});
    EXPECT_TRUE(g_app_surface.auto_draw);

    // The letterbox rectangle as an array of four reals.
    ScriptValue rect = script_values::real(0);
    // Called directly because the answer is an array, which call() would reduce to one number. The
    // test releases the array itself after comparing its elements in the order left, top, right,
    // bottom.
    builtin_app_surface_rect(&rect, nullptr, nullptr, 0, nullptr);
    int l, t, r, b;
    app_surface_rect(l, t, r, b);
    const int expect[4] = {l, t, r, b};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(value_get_real(value_array_element(&rect, i)), expect[i]);
    value_release(&rect);
}

TEST_F(WindowBuiltins, PointerPositionsAndDeviceRange)
{
    pointer_device_set_window_position(3, 17, -9);
    EXPECT_EQ(call(builtin_pointer_raw_x, {3}), 17);
    EXPECT_EQ(call(builtin_pointer_raw_y, {3}), -9);
    EXPECT_EQ(pointer_raw_x(3), 17);
    EXPECT_EQ(pointer_raw_y(3), -9);
    for (double d : {10.0, -1.0}) {
        EXPECT_EQ(call(builtin_pointer_raw_x, {d}), 0);
        EXPECT_EQ(call(builtin_pointer_gui_x, {d}), 0);
        EXPECT_EQ(call(builtin_pointer_gui_y, {d}), 0);
        EXPECT_EQ(call(builtin_pointer_room_x, {d}), 0);
        EXPECT_EQ(call(builtin_pointer_button_down, {d, -1}), 0);
    }
    // Room coordinates are the view mapping of the device's window position.
    pointer_device_set_window_position(2, 40, 30);
    EXPECT_EQ(call(builtin_pointer_room_x, {2}), mouse_room_x(2));
    EXPECT_EQ(call(builtin_pointer_room_y, {2}), mouse_room_y(2));
}

TEST_F(WindowBuiltins, ButtonCodes)
{
    // Device 4 holds button 2; pressed shows button 1; released shows nothing.
    g_input.button_down[4 * 3 + 1] = 1;
    g_input.button_pressed[4 * 3 + 0] = 1;
    struct Case {
        Builtin f;
        double button;
        int want;
    };
    // Button -1 asks for any button and 0 for none: with button 2 held, down answers 1 for -1 and
    // 0 for 0, while released answers 1 for 0 because nothing was released. Codes outside the
    // range, 4 and -2 here, answer 0.
    const Case cases[] = {
        {builtin_pointer_button_down, 0, 0},     {builtin_pointer_button_down, -1, 1},
        {builtin_pointer_button_down, 1, 0},     {builtin_pointer_button_down, 2, 1},
        {builtin_pointer_button_down, 3, 0},     {builtin_pointer_button_down, 4, 0},
        {builtin_pointer_button_pressed, 1, 1},  {builtin_pointer_button_pressed, 2, 0},
        {builtin_pointer_button_pressed, -1, 1}, {builtin_pointer_button_released, 0, 1},
        {builtin_pointer_button_released, -1, 0}, {builtin_pointer_button_released, -2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.f, {4, c.button}), c.want) << c.button;
    EXPECT_EQ(call(builtin_pointer_button_down, {5, 0}), 1);  // another device holds nothing
}

// The GUI positions equal numpy's float32 floor(x*M00 + y*M10 + M30) for random transforms.
TEST_F(WindowBuiltins, GuiPositionsMatchNumpy)
{
    std::mt19937 rng(49);
    std::uniform_real_distribution<float> coef(-3.0f, 3.0f), shift(-500.0f, 500.0f);
    std::uniform_int_distribution<int> pos(-200, 2000);
    std::ostringstream in;
    // Nine significant digits are enough for a float32 to survive the trip through text, so numpy
    // starts from the same values.
    in.precision(9);
    std::vector<double> ours;
    for (int n = 0; n < 200; ++n) {
        float* m = g_gui_inverse_matrix;
        m[0] = coef(rng), m[1] = coef(rng), m[4] = coef(rng), m[5] = coef(rng);
        m[12] = shift(rng), m[13] = shift(rng);
        const int d = n % POINTER_DEVICE_COUNT, x = pos(rng), y = pos(rng);
        pointer_device_set_window_position(d, x, y);
        in << x << ' ' << y << ' ' << m[0] << ' ' << m[1] << ' ' << m[4] << ' ' << m[5] << ' ' << m[12] << ' '
           << m[13] << '\n';
        ours.push_back(call(builtin_pointer_gui_x, {double(d)}));
        ours.push_back(call(builtin_pointer_gui_y, {double(d)}));
        float gx, gy;
        gui_transform_point(float(x), float(y), gx, gy);
        EXPECT_EQ(std::floor(double(gx)), ours[ours.size() - 2]);
    }
    const std::string dir = make_temp_dir("gui_xform");
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", in.str().data(), in.str().size()));
    // Each product and sum is rounded to float32 in turn, in the order (x*a + y*c) + e; a wider
    // intermediate could land on the other side of a whole number and change the floor. With x=10,
    // y=20, a=0.5, c=-1 and e=3.25 the sum is -11.75 and the answer -12, where truncation would
    // give -11.
    const char* code = R"(import sys, numpy as np
f = np.float32
for line in open(sys.argv[1]):
    x, y, a, b, c, d, e, g = line.split()
    x, y = f(int(x)), f(int(y))
    a, b, c, d, e, g = (f(float(v)) for v in (a, b, c, d, e, g))
    gx = f(f(x * a) + f(y * c)) + e
    gy = f(f(x * b) + f(y * d)) + g
    print(int(np.floor(np.float64(gx))), int(np.floor(np.float64(gy))))
)";
    std::string out;
    ASSERT_TRUE(python_run_code(code, {dir + "/in.txt"}, out)) << out;
    std::istringstream judged(out);
    for (size_t i = 0; i < ours.size(); ++i) {
        long long v = 0;
        // Two numbers per row, x then y, as pushed above: 400 in all. The test stops here if the
        // script printed too few.
        ASSERT_TRUE(judged >> v);
        EXPECT_EQ(double(v), ours[i]) << "value " << i;
    }
}

}  // namespace
