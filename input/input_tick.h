// input/input_tick.h: the per-step input work of the game step: latching input (the keyboard, mouse and
// joystick events are the world's: world/events/input_events.h, world/events/joystick_events.h).
#pragma once

/// The input phase: the keyboard and mouse tick (input_frame_tick).
void input_latch();
