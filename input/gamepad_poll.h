// input/gamepad_poll.h: the input tick's gamepad work. Seam: gamepads are not built yet, so the
// frame's poll and the shut-down do nothing.
#pragma once

/// The frame's gamepad poll, after the live latch; it will poll every gamepad back end.
void xinput_poll();
/// Destroys every gamepad device; called by input shut-down.
void gamepads_shutdown();
