// gfx/main_window.h: the program's one main window, its event procedure and the window operations behind
// the window built-ins.
#pragma once
#include <cstdint>

union SDL_Event;
struct PlatformWindow;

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
/// The event procedure: every window event of the main window passes through it.
void window_proc(const SDL_Event& e);
/// Drains SDL's event queue through window_proc (the main loop's message pump calls it).
void window_events_pump();

int window_client_width();
int window_client_height();
/// Requests a client size; applied over the next frames by the display-change countdown.
void window_set_size(int width, int height);
bool window_get_fullscreen();
/// Requests full screen or windowed; applied at the next frame.
void window_set_fullscreen(bool on);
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
/// Moves the mouse to a client point; only while the window has focus.
void window_mouse_set(int x, int y);
/// Bit 0 shift, bit 1 alt, bit 2 control.
int modifier_bits();

/// One display output: the part of it inside the asked rectangle, then its whole desktop rectangle.
struct DisplayOutputEntry {
    double clip_left, clip_top, clip_right, clip_bottom;
    double left, top, right, bottom;
};
/// Lists every display output; `out` gets a new array the caller frees with delete[] (null for 0).
int display_outputs_list(double left, double top, double right, double bottom, DisplayOutputEntry*& out);
