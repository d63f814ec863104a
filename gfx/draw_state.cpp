// gfx/draw_state.cpp: the current draw colour, alpha, text font and text alignment, and their defaults.
#include "gfx/draw_state.h"

uint32_t g_draw_colour = 0xFF000000u;
uint32_t g_draw_alpha = 255;
int32_t g_text_font = -1;
int32_t g_text_halign = 0;
int32_t g_text_valign = 0;

void draw_set_colour(uint32_t colour) { g_draw_colour = (colour & 0xFFFFFFu) | (g_draw_alpha << 24); }

void draw_reset_defaults()
{
    g_text_font = -1;
    g_text_halign = 0;
    g_text_valign = 0;
    g_draw_alpha = 255;
    g_draw_colour = 0xFF000000u;
}
