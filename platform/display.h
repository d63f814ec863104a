// platform/display.h: the displays (monitors) and the desktop's display mode.
#pragma once

/// The desktop mode of the first display. False, leaving the outputs alone, when it cannot be read.
/// Both mode queries count bits per pixel as the pixel's bytes × 8 (a 24-bit colour in 32-bit
/// words is 32).
bool display_desktop_mode(int& width, int& height, int& bits_per_pixel);
/// The part of the first display that windows may use (without panels). False when unknown.
bool display_usable_bounds(int& x, int& y, int& width, int& height);
/// The current mode of display `index`: size, refresh rate in Hz (0 when unknown) and bits per
/// pixel. False when it cannot be read.
bool display_current_mode(int index, int& width, int& height, int& refresh_hz, int& bits_per_pixel);
/// How many displays there are (0 or less when unknown).
int display_count();
/// The desktop rectangle of display `index`; false when it cannot be read.
bool display_bounds(int index, int& x, int& y, int& width, int& height);
