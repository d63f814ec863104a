// input/input_tick.h: the per-step input work of the game step: latching input and the legacy joystick step (the keyboard and
// mouse events are the world's: world/input_events.h).
#pragma once

/// The input phase: the keyboard and mouse tick (input_frame_tick).
void input_latch();
/// Legacy joystick events. Seam: nothing fires yet.
void joystick_step();
