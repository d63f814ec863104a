// input/window_builtins.h: the built-ins that set and query how the game's picture reaches the
// window (the application surface switches, the GUI layer's size and scaling) and where each
// pointer device is in window, GUI and room coordinates.
//
// The GUI layer's settings belong to the room drawing, which builds the window-to-GUI transform
// from them; they are reached through `g_gui_layer`, which the program points at the room
// drawing's own variables at start-up. Until then they point at private defaults here.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// Where the GUI layer's settings live and how to rebuild its transform.
struct GuiLayerLink {
    int32_t* width;   ///< GUI width; negative: follow the application surface, else the window's drawing area
    int32_t* height;
    bool* maximised;  ///< stretched to the window with scales and offsets
    float* scale_x;
    float* scale_y;
    float* offset_x;  ///< `offset_none` when no offset is given
    float* offset_y;
    float offset_none;
    /// The window-to-GUI transform, 16 floats, row-vector convention: element (row, column) at
    /// row * 4 + column, so gx = x * m[0] + y * m[4] + m[12].
    const float* window_to_gui;
    /// Rebuilds the GUI transform at once; called only while the GUI events run. Null: nothing.
    void (*rebuild)();
};
extern GuiLayerLink g_gui_layer;

/// The defaults of the GUI settings: width and height -1, not maximised, no offsets, scales 1.
void gui_layer_reset();

/// gx = x*M00 + y*M10 + M30, gy = x*M01 + y*M11 + M31 with the window-to-GUI transform; no rounding.
void gui_transform_point(float x, float y, float& gx, float& gy);
/// A device's window position; 0 for a device outside 0..9.
int pointer_raw_x(int device);
int pointer_raw_y(int device);
/// The flag of `button` in a device's three button flags (held, pressed or released), with the
/// codes of the mouse built-ins: 0 = no button set, -1 = any set, 1..3 that button, others 0.
int pointer_button_code_check(const uint8_t* flags, int button);

#define WINDOW_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

WINDOW_BUILTIN(builtin_app_surface_enable);
WINDOW_BUILTIN(builtin_app_surface_is_enabled);
WINDOW_BUILTIN(builtin_app_surface_draw_enable);
WINDOW_BUILTIN(builtin_app_surface_rect);
WINDOW_BUILTIN(builtin_gui_width);
WINDOW_BUILTIN(builtin_gui_height);
WINDOW_BUILTIN(builtin_gui_size_set);
WINDOW_BUILTIN(builtin_gui_maximise);
WINDOW_BUILTIN(builtin_pointer_gui_x);
WINDOW_BUILTIN(builtin_pointer_gui_y);
WINDOW_BUILTIN(builtin_pointer_raw_x);
WINDOW_BUILTIN(builtin_pointer_raw_y);
WINDOW_BUILTIN(builtin_pointer_room_x);
WINDOW_BUILTIN(builtin_pointer_room_y);
WINDOW_BUILTIN(builtin_pointer_button_down);
WINDOW_BUILTIN(builtin_pointer_button_pressed);
WINDOW_BUILTIN(builtin_pointer_button_released);

#undef WINDOW_BUILTIN
