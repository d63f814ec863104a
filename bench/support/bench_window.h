#pragma once
// The headless window and graphics device the drawing benchmarks draw into.
#include <string>

/// Starts the video layer, makes a `width` x `height` window and its graphics device; false with
/// the reason in `why`, leaving nothing started, when any of them fails.
bool bench_window_open(int width, int height, std::string& why);
/// Shuts the device down, destroys the window and stops the video layer.
void bench_window_close();
