// draw/frame_png.h: a switch for tests and tools that writes chosen frames as PNG files.
//
// The environment variable PLAYER_FRAME_PNG = "<folder>:<n>,<n>,..." names a folder and the frame
// numbers (counted from 1 by room draws) whose finished picture is written as <folder>/frame<n>.png.
// Unset, nothing is read back or written.
#pragma once
#include <cstdint>

/// Called once a frame after the room draw: writes the frame when its number was chosen.
void frame_png_after_draw();
/// Called when the device's frame ends, after the virtual keys and the debug overlay were drawn
/// over the room: writes the frame chosen at this frame's room draw again, as it is shown.
void frame_png_after_overlay();
