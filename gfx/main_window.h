// gfx/main_window.h: the program's one main window, its event procedure and the window operations behind
// the window built-ins.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct WindowEvent;

/// The main window; null before window_create and after window_destroy.
extern PlatformWindow* g_main_window;
extern int g_pending_client_width, g_pending_client_height;        ///< requested client size, -1 none
extern int g_remembered_windowed_width, g_remembered_windowed_height; ///< size to return to after full screen
extern int g_display_change_countdown;  ///< frames until a pending display change is applied (0 none)
extern bool g_size_changed;
extern bool g_window_focus;
extern bool g_window_fullscreen;
extern bool g_window_fullscreen_failed;
extern bool g_window_close_requested;   ///< the user asked to close the window
extern int g_gui_width, g_gui_height;
extern bool g_window_fullscreen_switch_option;  ///< Alt+Enter switches full screen (an options setting)
extern bool g_window_cursor_option;             ///< the mouse cursor may be shown (an options setting)

/// Creates the main window for a game window of width x height (fitted to the screen); it stays
/// hidden until the first frame is presented. On failure there is no window and the failure is logged.
void window_create(int width, int height);
void window_destroy();
/// What a game asked of the window, back to what a new process starts with (each pass of the
/// restart loop, before its window is made): windowed, no size limits, no size or display change
/// pending, the first cursor, colour and options.
void window_state_reset();
/// The main window's side of the window procedure (platform/window_events.h hands it every
/// event; the program installs it at start-up): a quit request, the window's own changes, and
/// its keyboard, typed-text and mouse events, which go on to input through the hooks below.
void main_window_event(const WindowEvent& e);

/// What the window procedure hands to input; the program installs input's handlers at start-up.
/// Until then input hears nothing.
struct WindowInputHooks {
    /// A key press with its virtual key code and key data (1 when the key was already down);
    /// alt and control are reported both as the generic key and as their side.
    void (*key_down)(int virtual_key, uint32_t key_data) = nullptr;
    void (*key_up)(int virtual_key) = nullptr;
    /// The pointer moved to a client point.
    void (*mouse_move)(int x, int y) = nullptr;
    /// Button 1 left, 2 right, 3 middle, at a client point.
    void (*mouse_button_down)(int button, int x, int y) = nullptr;
    void (*mouse_button_up)(int button, int x, int y) = nullptr;
    /// Wheel movement: above 0 up, below 0 down.
    int (*mouse_wheel)(int delta) = nullptr;
    /// A typed character (code point).
    void (*char_typed)(uint32_t code) = nullptr;
    /// A made-up key-down (keyboard_key_event_push) asks for the character its key types; keys
    /// really typed come as characters through char_typed.
    void (*key_typed)(int virtual_key) = nullptr;
    /// The window gained or lost the focus: every held key and button is forgotten; on a loss
    /// the operating-system side of input is then read again.
    void (*input_clear)() = nullptr;
    void (*os_state_refresh)() = nullptr;
    /// A joystick was attached or detached.
    void (*devices_changed)() = nullptr;
};
extern WindowInputHooks g_window_input;

int window_client_width();
int window_client_height();
/// Requests a client size; applied over the next frames by the display-change countdown.
void window_set_size(int width, int height);
bool window_get_fullscreen();
/// Requests full screen or windowed; applied at the next frame.
void window_set_fullscreen(bool on);
/// The display mode the game header's flags give (bits 0x200, 0x400 and 0x800 as one number).
int window_display_mode();
/// Keeps and shows a caption; unless forced, only display modes 2 and 3 take one.
void window_set_caption(const char* text, bool force);
const char* window_get_caption();
void window_set_colour(uint32_t colour);
uint32_t window_get_colour();
int gui_get_width();
int gui_get_height();

/// Fits a requested client size to a screen of screen_w x available_h: an oversized side is
/// clamped, and with `keep_aspect` the other side shrinks in proportion (rounded toward zero).
void window_fit_size(int& width, int& height, int screen_w, int available_h, bool keep_aspect);
int window_get_x();
int window_get_y();
void window_set_position(int x, int y);
void window_centre();
void window_set_rectangle(int x, int y, int width, int height);
/// Client-size limits; 0 or less is no limit.
void window_set_min_width(int v);
void window_set_min_height(int v);
void window_set_max_width(int v);
void window_set_max_height(int v);
/// Cursor constants 0 .. -22 pick a system cursor (-1 none); others are stored and change nothing.
/// With the cursor option off the constant is stored and no cursor is shown.
void window_set_cursor(int constant);
int window_get_cursor();
/// The game's window options: whether the cursor may be shown and whether Alt+Enter switches
/// full screen (both on until the options say otherwise).
void window_set_options(bool cursor, bool fullscreen_switch);
/// Whether the main window exists and has the input focus (is the window in front).
bool window_is_foreground();
/// Shows the main window and raises it above the others, asking for the input focus.
void window_bring_to_front();
/// Moves the mouse to a client point; only while the window has focus.
void window_mouse_set(int x, int y);
/// The modifier keys held now: bit 0 shift, bit 1 alt, bit 2 control.
int modifier_bits();

/// One display output: the part of it inside the asked rectangle, then its whole desktop rectangle.
struct DisplayOutputEntry {
    double clip_left, clip_top, clip_right, clip_bottom;
    double left, top, right, bottom;
};
/// Lists every display output; `out` gets a new array the caller frees with delete[] (null for 0).
int display_outputs_list(double left, double top, double right, double bottom, DisplayOutputEntry*& out);
