// gfx/display_mode.h: frame waits, the display queries, and the deferred application of window-size and
// full-screen changes to the window, the frame targets and the drawing size.
#pragma once

/// Frames per second the presents are paced to; 0 or less presents at once (set by the frame loop).
extern double g_gfx_frame_rate;

/// Waits until the frame's deadline. 1: returned without waiting (late, or no pacing); 0 otherwise.
bool gfx_frame_pacing_wait();
/// The refresh measurement after a present: the window's monitor and its mode's rate.
void gfx_refresh_measure();
/// Refresh rate of the desktop mode, -1 when it cannot be read.
int display_get_frequency();
/// Desktop mode changes: values of 0 or less keep the current one. Modes are not switched on this
/// platform layer; a request answers 1 only when it equals the mode in use.
int display_test_all(int width, int height, int frequency, int depth);
int display_set_all(int width, int height, int frequency, int depth);
int display_set_size(int width, int height);
int display_set_frequency(int frequency);
int display_set_depth(int depth);
/// The mouse on the desktop; setting it acts only while the window has focus.
int display_mouse_x();
int display_mouse_y();
void display_mouse_set(int x, int y);
/// Bits per pixel of the desktop mode, -1 when it cannot be read.
int display_get_depth();
int display_get_width();
int display_get_height();
void screen_get_size(int& width, int& height);
void gpu_set_draw_size(int width, int height);
/// One step of a pending window resize.
void display_change_step();
/// Frees every surface, applies a pending full-screen or size change and restores the drawing state.
bool display_reset();
void window_apply_mode_change();
/// The frame loop's part of a display change, once per frame: steps while the countdown is above 1,
/// resets the display when it reaches 1.
void display_change_tick();
/// The start-up display set-up: asks for the display change the game options name (granted only
/// when it is the mode in use) and logs the answer, then starts the graphics device on the main window at the header's
/// window size and flags. False when the device cannot start. The caller then makes the picture
/// stores' textures on the new device.
bool display_setup();
