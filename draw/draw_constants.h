// draw/draw_constants.h: the named constants of drawing: colours, blending, primitives, text
// alignment, matrices, render and sampler states, surface formats, frame pacing, cursors,
// particles and effects.
#pragma once

/// The constants every game gets (called through the constant table's family hook).
void constants_register_drawing();
/// The constants only games of the newer systems get: the cull modes of their render-state built-ins.
void constants_register_drawing_groups();
