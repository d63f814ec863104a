// input/input_tick.h: the per-step input work of the game step: latching input and firing keyboard, joystick, mouse and gesture events.
#pragma once

/// Latches this step's keyboard, mouse and gamepad state and pumps the system events.
/// Seam: there is no input state yet, so it does nothing.
void input_latch();
/// Keyboard, key-press and key-release events. Seam: nothing fires yet.
void keyboard_events_step();
/// Legacy joystick events. Seam: nothing fires yet.
void joystick_step();
/// Mouse and gesture events. Seam: nothing fires yet.
void input_events_step();
