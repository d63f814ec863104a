// diagnostics/overlay_font.h: the debug overlay's bitmap font, rendered at build time
// (tools/overlay_font): an 8-bit coverage image and a cell per character code 0 to 136.
#pragma once

/// The font's line metric in pixels (a cell's height); lines are this + 2 apart.
extern const int g_overlay_font_metric;
extern const int g_overlay_font_width;
extern const int g_overlay_font_height;
/// Per code {u, v, width, height} in texels; width 0 for codes the font has no glyph for.
extern const unsigned char g_overlay_glyphs[137][4];
/// Coverage, width x height bytes, rows top-down.
extern const unsigned char g_overlay_font_image[];
