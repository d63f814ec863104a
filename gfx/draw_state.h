// gfx/draw_state.h: the current draw colour, alpha, text font and text alignment, and their defaults.
//
// The shape and text drawers (draw/) read this state; it is kept, set and reset here (start-up,
// game start and game end).
#pragma once
#include <cstdint>

/// The draw colour as a vertex colour 0xAABBGGRR; its alpha byte always equals g_draw_alpha.
extern uint32_t g_draw_colour;
/// The draw alpha, 0 to 255.
extern uint32_t g_draw_alpha;
/// The text font: a font index, or -1 for the built-in default font.
extern int32_t g_text_font;
/// Horizontal and vertical text alignment: 0 left (top), 1 centre (middle), 2 right (bottom).
extern int32_t g_text_halign;
extern int32_t g_text_valign;

/// Sets the colour (0xBBGGRR; the top byte is ignored) keeping the current alpha.
void draw_set_colour(uint32_t colour);
/// Font -1, both alignments 0, colour opaque black (0xFF000000), alpha 255.
void draw_reset_defaults();
