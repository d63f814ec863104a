// input/input_clear.h: forgetting every key, typed text and pointer state at once.
#pragma once

/// Clears all keyboard, typed-text, mouse and touch state.
/// Seam: there is no input state yet, so it does nothing; the input subsystem fills it in.
void input_clear();
