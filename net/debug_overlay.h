// net/debug_overlay.h: seam for the debug overlay and the per-frame timing markers the graphics layer calls.
#pragma once
#include <cstdint>

/// Frames counted by the overlay's frame step.
extern uint64_t g_frame_counter;

/// Sets up the overlay. Seam: there is no overlay yet, so nothing is set up.
void debug_overlay_init();
/// The overlay's per-frame step. Seam: it only counts the frame; nothing is drawn yet.
void debug_overlay_frame();
/// Starts the frame's timing markers. Seam: markers are not recorded yet.
void debug_markers_reset();
