// input/input_tick.cpp: the per-step input work of the game step: latching input.
#include "input/input_tick.h"

#include "input/input_state.h"

void input_latch() { input_frame_tick(); }
