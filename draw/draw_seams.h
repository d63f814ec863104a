// draw/draw_seams.h: what a view pass meets but cannot draw yet, said once per run on the debug channel.
//
// Skeleton sprites and layer shaders have no renderer in the player yet:
// the room draw skips them and calls draw_seam_note so that a game showing less than it should says why,
// without a line every frame.
#pragma once

enum DrawSeam : int { SEAM_SKELETONS, SEAM_LAYER_SHADERS, SEAM_COUNT };

/// Writes the seam's debug line the first time it is met (later calls write nothing).
void draw_seam_note(DrawSeam seam);
/// Tests only: forgets which lines were written.
void draw_seams_reset();
