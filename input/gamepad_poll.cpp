// input/gamepad_poll.cpp: seam; no gamepad back end exists yet.
#include "input/gamepad_poll.h"

void xinput_poll() {}

void gamepads_shutdown() {}
