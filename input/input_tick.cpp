// input/input_tick.cpp: the per-step input work of the game step: latching input and firing keyboard, joystick, mouse and gesture events.
#include "input/input_tick.h"

void input_latch() {}
void keyboard_events_step() {}
void joystick_step() {}
void input_events_step() {}
