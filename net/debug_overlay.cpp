// net/debug_overlay.cpp: seam of the debug overlay: counts frames, draws nothing, records no markers yet.
#include "net/debug_overlay.h"

uint64_t g_frame_counter = 0;

void debug_overlay_init() {}
void debug_overlay_frame() { ++g_frame_counter; }
void debug_markers_reset() {}
