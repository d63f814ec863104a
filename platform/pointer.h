// platform/pointer.h: the mouse pointer: its visibility, the system cursor shapes, capture and the
// keyboard's modifier state.
#pragma once

/// The system cursor shapes there are.
enum class SystemCursor : int {
    ARROW,
    CROSSHAIR,
    IBEAM,
    SIZE_NESW,
    SIZE_NS,
    SIZE_NWSE,
    SIZE_WE,
    WAIT,
    HAND,
    NO,
    WAIT_ARROW,
    SIZE_ALL,
};

/// Shows or hides the pointer.
void pointer_show(bool visible);
/// Shows the pointer with a system shape (made on first use and kept); false when it cannot be made.
bool pointer_set_system_cursor(SystemCursor shape);
/// Frees the shapes made so far.
void pointer_cursors_free();
/// Keeps mouse events coming while a button is held outside the window (true), or stops.
void pointer_capture(bool on);
/// Moves the pointer to a point of the window's client area.
struct PlatformWindow;
void pointer_warp(PlatformWindow& window, int x, int y);
/// The held modifier keys: bit 0 shift, bit 1 alt, bit 2 control.
int keyboard_modifier_bits();
/// The pointer's position on the screen (desktop coordinates).
void pointer_global_position(int& x, int& y);
/// Moves the mouse to (x, y) on the desktop.
void pointer_warp_global(int x, int y);
