// assets/default_font.h: the built-in default font's glyph data, rendered at build time from DejaVu
// Sans by tools/default_font (the generated source defines these).
#pragma once

struct DefaultFontGlyph {
    unsigned ch;
    int x, y, width, height;  ///< the glyph's cell on the atlas; the cell's top is the line top
    int shift, offset;        ///< advance and left offset in pixels
};

extern const int g_default_font_pixel_size;
extern const int g_default_font_tallest;
extern const int g_default_font_atlas_width;
extern const int g_default_font_atlas_height;
extern const int g_default_font_glyph_count;
extern const DefaultFontGlyph g_default_font_glyphs[];
/// Coverage bytes, atlas width x height, top row first.
extern const unsigned char g_default_font_atlas[];
