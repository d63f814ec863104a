// input/input_tick.cpp: the per-step input work of the game step: latching input and the legacy joystick step.
#include "input/input_tick.h"

#include "input/input_state.h"

void input_latch() { input_frame_tick(); }
void joystick_step() {}
