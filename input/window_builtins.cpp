// input/window_builtins.cpp: application surface switches, GUI layer size and scaling, and the
// pointer devices' positions and buttons.
#include "input/window_builtins.h"

#include <cmath>

#include "gfx/device.h"
#include "gfx/surface.h"
#include "gfx/view_ports.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "runtime/builtin_args.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// Carries out the script calls that change the application surface and GUI layer settings and that
// report pointer positions and buttons. GUI settings are read and written through the pointers in
// the layer link, so the same code serves the private defaults and the room drawing's own
// variables. Setters put scales and offsets back to their defaults before applying anything new,
// then ask for a rebuild if GUI events are running. GUI pointer queries take the stored window
// point through the link's current matrix.
constexpr float OWN_OFFSET_NONE = 2147483648.0f;

// Storage behind the link's initial pointers. Its identity matrix makes GUI coordinates equal
// window coordinates until the link is pointed elsewhere.
struct OwnGuiSettings {
    int32_t width = -1, height = -1;
    bool maximised = false;
    float scale_x = 1.0f, scale_y = 1.0f;
    float offset_x = OWN_OFFSET_NONE, offset_y = OWN_OFFSET_NONE;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} g_own;

void rebuild_when_drawing_gui()
{
    // During GUI events the change must reach the transform at once, or the rest of the drawing
    // would use the old one.
    if (g_in_gui_events && g_gui_layer.rebuild) g_gui_layer.rebuild();
}

// The "no offset" value is taken from the link, not from the constant above, because whoever
// repoints the link supplies its own marker.
void scales_and_offsets_default()
{
    *g_gui_layer.offset_x = g_gui_layer.offset_none;
    *g_gui_layer.offset_y = g_gui_layer.offset_none;
    *g_gui_layer.scale_x = 1.0f;
    *g_gui_layer.scale_y = 1.0f;
}

// The size of the space the GUI events draw in, as the next frame draws them: the size the game
// set; else, unless the layer is maximised, the application surface's size, which the GUI space
// takes while the surface is drawn (after a window resize too, when the surface keeps its size);
// else the window's drawing area.
void gui_space_size(int& width, int& height)
{
    int w = 0, h = 0;
    if (*g_gui_layer.maximised || !app_surface_next_size(w, h)) gfx_window_size(w, h);
    // Each dimension is resolved on its own: a width of 640 with a height of -1 gives 640 and the
    // fallback height.
    width = *g_gui_layer.width >= 0 ? *g_gui_layer.width : w;
    height = *g_gui_layer.height >= 0 ? *g_gui_layer.height : h;
}

// Reads the device argument; false (result untouched) for a device outside 0..9.
bool device_arg(const ScriptValue* args, int& device)
{
    device = arg_int(args, 0);
    return input_device_in_range(device);
}

void button_builtin(ScriptValue* result, const ScriptValue* args, const uint8_t* frame_flags)
{
    const int device = arg_int(args, 0);
    const int button = arg_int(args, 1);
    // Flags lie in consecutive groups, one per device: with three buttons, device 2 starts at flag
    // 6. A device out of range answers 0 even for code 0, which otherwise asks whether no button
    // is set.
    const int on = input_device_in_range(device)
                       ? pointer_button_code_check(frame_flags + device * INPUT_BUTTON_COUNT, button)
                       : 0;
    value_set_real(result, on);
}

}  // namespace

// Filled by position, so the order must follow the struct's fields.
GuiLayerLink g_gui_layer = {&g_own.width,    &g_own.height,   &g_own.maximised, &g_own.scale_x,
                            &g_own.scale_y,  &g_own.offset_x, &g_own.offset_y,  OWN_OFFSET_NONE,
                            g_own.matrix,    nullptr};

void gui_layer_reset()
{
    *g_gui_layer.width = -1;
    *g_gui_layer.height = -1;
    *g_gui_layer.maximised = false;
    scales_and_offsets_default();
}

void gui_transform_point(float x, float y, float& gx, float& gy)
{
    const float* m = g_gui_layer.window_to_gui;
    // With m[0] = 0.5, m[4] = 0 and m[12] = -10, a window x of 100 becomes 40.
    gx = x * m[0] + y * m[4] + m[12];
    gy = x * m[1] + y * m[5] + m[13];
}

int pointer_raw_x(int device)
{
    int x = 0, y = 0;
    pointer_device_window_position(device, x, y);
    return x;
}

int pointer_raw_y(int device)
{
    int x = 0, y = 0;
    pointer_device_window_position(device, x, y);
    return y;
}

int pointer_button_code_check(const uint8_t* flags, int button)
{
    const bool any = flags[0] || flags[1] || flags[2];
    if (button == 0) return any ? 0 : 1;
    if (button == -1) return any ? 1 : 0;
    if (button >= 1 && button <= INPUT_BUTTON_COUNT) return flags[button - 1] ? 1 : 0;
    return 0;
}

#define WB(name)                                                                                  \
    void name([[maybe_unused]] ScriptValue* result, ScriptObject*, ScriptObject*,                 \
              [[maybe_unused]] int32_t argc, [[maybe_unused]] const ScriptValue* args)

WB(builtin_app_surface_enable)
{
    // The size is saved only while the surface is still on, so a second disabling call does not
    // overwrite what the first one saved.
    if (g_app_surface.enabled) {
        g_app_surface.saved_width = g_app_surface.width;
        g_app_surface.saved_height = g_app_surface.height;
    }
    g_app_surface.enabled = arg_double(args, 0) > 0.5;
}

WB(builtin_app_surface_is_enabled) { value_set_real(result, g_app_surface.enabled ? 1.0 : 0.0); }

WB(builtin_app_surface_draw_enable) { g_app_surface.auto_draw = arg_double(args, 0) > 0.5; }

WB(builtin_app_surface_rect)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    app_surface_rect(left, top, right, bottom);
    const double rect[4] = {double(left), double(top), double(right), double(bottom)};
    value_make_real_array_from(result, 4, rect);
}

WB(builtin_gui_width)
{
    int w = 0, h = 0;
    gui_space_size(w, h);
    value_set_real(result, w);
}

WB(builtin_gui_height)
{
    int w = 0, h = 0;
    gui_space_size(w, h);
    value_set_real(result, h);
}

WB(builtin_gui_size_set)
{
    *g_gui_layer.width = arg_int(args, 0);
    *g_gui_layer.height = arg_int(args, 1);
    *g_gui_layer.maximised = false;
    // A fixed size replaces an earlier maximise entirely, including its scales and offsets.
    scales_and_offsets_default();
    rebuild_when_drawing_gui();
    value_set_real(result, 0.0);
}

WB(builtin_gui_maximise)
{
    *g_gui_layer.maximised = true;
    // The defaults go in before the arguments, which may be fewer than four: with two, both scales
    // are set and the offsets stay at "none". Arguments past the fourth are ignored.
    scales_and_offsets_default();
    *g_gui_layer.width = -1;
    *g_gui_layer.height = -1;
    float* targets[4] = {g_gui_layer.scale_x, g_gui_layer.scale_y, g_gui_layer.offset_x, g_gui_layer.offset_y};
    for (int32_t i = 0; i < argc && i < 4; ++i) *targets[i] = arg_float(args, i);
    rebuild_when_drawing_gui();
}

WB(builtin_pointer_gui_x)
{
    int d = 0;
    if (!device_arg(args, d)) return;
    float gx = 0, gy = 0;
    // Both window coordinates are needed even for one result, since the matrix may mix them.
    gui_transform_point(float(pointer_raw_x(d)), float(pointer_raw_y(d)), gx, gy);
    // Floor rounds downwards for negative points too, so -0.25 reports -1, not 0.
    value_set_real(result, std::floor(double(gx)));
}

WB(builtin_pointer_gui_y)
{
    int d = 0;
    if (!device_arg(args, d)) return;
    float gx = 0, gy = 0;
    gui_transform_point(float(pointer_raw_x(d)), float(pointer_raw_y(d)), gx, gy);
    value_set_real(result, std::floor(double(gy)));
}

// A device out of range gives 0 here, through the position table's own check, whereas the GUI
// queries leave the result untouched.
WB(builtin_pointer_raw_x) { value_set_real(result, pointer_raw_x(arg_int(args, 0))); }
WB(builtin_pointer_raw_y) { value_set_real(result, pointer_raw_y(arg_int(args, 0))); }

WB(builtin_pointer_room_x)
{
    const int d = arg_int(args, 0);
    value_set_real(result, input_device_in_range(d) ? mouse_room_x(d) : 0);
}

WB(builtin_pointer_room_y)
{
    const int d = arg_int(args, 0);
    value_set_real(result, input_device_in_range(d) ? mouse_room_y(d) : 0);
}

// These three differ only in the flag array they pass. On-screen keys that drive a button add to
// device 0's entries in the same arrays.
WB(builtin_pointer_button_down) { button_builtin(result, args, g_input.button_down); }
WB(builtin_pointer_button_pressed) { button_builtin(result, args, g_input.button_pressed); }
WB(builtin_pointer_button_released) { button_builtin(result, args, g_input.button_released); }
