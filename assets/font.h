// assets/font.h: the font record as the text layer uses it: glyphs on a texture, their metrics, and
// the line drawers that write a line of glyph quads into the vertex batch.
//
// Seam: fonts of the data file, TrueType fonts rendered at run time and sprite fonts come with the
// font store; this record holds what the built-in default font and the line drawers need.
#pragma once
#include <cstdint>
#include <vector>

struct TexturePageEntry;

struct FontGlyph {
    uint32_t ch = 0;
    int16_t x = 0, y = 0;          ///< position on the font's texture area
    int16_t width = 0, height = 0;
    int16_t shift = 0;             ///< advance
    int16_t offset = 0;            ///< left offset
};

struct Font {
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    std::vector<FontGlyph> glyphs;  ///< sorted by character
    int32_t texture_slot = -1;      ///< owned slot of the glyph texture, or -1
    const TexturePageEntry* page_entry = nullptr;  ///< the font's area on a texture page, or null
    bool owns_slot = false;
    int32_t tallest = 0;            ///< the line height is this times the y scale
    int32_t y_shift = 0;            ///< lines are drawn this many units (times the y scale) higher
    float x_scale = 1.0f, y_scale = 1.0f;
    float texel_offset = 0.0f;      ///< quads grow by it on every side
};

/// The built-in default font from the glyph data generated at build time; null when its texture
/// cannot be made.
Font* font_create_embedded();

/// The glyph of `ch`, else that of character 9647, else null.
const FontGlyph* font_glyph_find(const Font& font, uint32_t ch);
/// The glyph's advance, 0 without a glyph.
int32_t font_char_width(const Font& font, uint32_t ch);
/// Sum of advance x x scale over the characters of a zero-terminated text.
double font_text_width(const Font& font, const uint32_t* text);
/// Tallest glyph x y scale.
double font_height(const Font& font);

/// Line drawers: zero-terminated 32-bit texts, colours 0xBBGGRR, alpha 0..1, angles in degrees.
/// Four colours are top-left, top-right, bottom-right, bottom-left of the whole line.
void font_draw_line(const Font& font, double x, double y, const uint32_t* text, uint32_t colour, double alpha);
void font_draw_line_colour(const Font& font, double x, double y, const uint32_t* text, uint32_t c1, uint32_t c2,
                           uint32_t c3, uint32_t c4, double alpha);
void font_draw_line_transformed(const Font& font, double x, double y, const uint32_t* text, double xscale,
                                double yscale, double angle, uint32_t colour, double alpha);
void font_draw_line_transformed_colour(const Font& font, double x, double y, const uint32_t* text, double xscale,
                                       double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                       uint32_t c4, double alpha);
