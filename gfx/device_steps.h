// gfx/device_steps.h: the steps the device's entry points (gpu_init, gpu_shutdown,
// gpu_begin_frame, gpu_present in gfx/device.h) are made of.
//
// For the device's own files and its tests: the rest of the program starts, stops and runs
// frames through the entry points only.
#pragma once
#include <cstdint>

#include "gfx/device.h"

// Start-up and shutdown steps.
bool gfx_init(PlatformWindow* window, int width, int height, uint32_t flags);
bool gfx_create_device();
void gfx_create_swap_chain(PlatformWindow* window, int width, int height, uint32_t flags);
void gfx_device_reset();
void gfx_shutdown();

// Frame steps. Beginning and ending are idempotent: a second begin without an end does
// nothing, an end without a begin does nothing.
void gfx_begin_frame();
void gfx_end_frame();
/// Begins, ends and presents a frame at once: whatever the open frame holds (nothing new when
/// none was open) reaches the window. Does nothing without a device.
void gfx_flip_now();
/// Shows the window with its first frame, composes the frame texture onto the window and
/// presents it (the present of gpu_present).
void gfx_present_and_refresh();
void gfx_compose_backbuffer();
void gfx_swap_present();
bool window_show_first_frame();
