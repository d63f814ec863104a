// input/gestures.h: touch-gesture recognition. Seam: no recogniser exists yet, so the update the
// mouse phase makes does nothing.
#pragma once

/// Runs the gesture recognisers over this frame's pointer records; called by the mouse phase.
void gestures_update();
