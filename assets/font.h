// assets/font.h: the font record: glyphs on a texture (FONT-chunk fonts, TrueType fonts rendered
// into a glyph cache, the built-in default font) or frames of a sprite (sprite fonts); glyph
// lookup, measuring, and the line drawers that write a line of glyphs into the vertex batch.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BinaryStream;
struct ImageRegion;
struct TexturePageEntry;
class GlyphCache;
/// Frees a glyph cache (its FreeType face; the page is the font's owned slot).
struct GlyphCacheDeleter {
    void operator()(GlyphCache* cache) const;
};

struct FontGlyph {
    uint32_t ch = 0;
    int16_t x = 0, y = 0;          ///< position on the font's texture area; -1, -1: a TrueType glyph not yet rendered
    int16_t width = 0, height = 0; ///< for a sprite font, `width` holds the frame index
    int16_t shift = 0;             ///< advance
    int16_t offset = 0;            ///< left offset
    uint32_t kerning_first = 0;    ///< index of the glyph's first pair in Font::kerning
    uint16_t kerning_count = 0;
    /// Rows at the top and at the bottom of the glyph's rectangle known to be fully transparent
    /// (TrueType glyphs in the cache; 0 where nothing is known).
    int16_t blank_top = 0, blank_bottom = 0;
};

/// A kerning pair of a glyph: the amount applies after `other`.
struct FontKerning {
    int16_t other = 0;
    int16_t amount = 0;
};

struct Font {
    Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

    std::string face_name;
    float size = 12.0f;
    int32_t y_shift = 0;            ///< lines are drawn this many units (times the y scale) higher
    uint8_t bold = 0, italic = 0;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32, last = 128;
    int32_t sprite = -1;            ///< the sprite of a sprite font, else -1
    int32_t texture_width = 0, texture_height = 0;
    std::vector<uint8_t> pixels;    ///< 8-bit coverage of a font restored from a stream
    /// Sorted by character. Rendering a TrueType glyph into the cache sets its position, so
    /// lookups through a const font may change it.
    mutable std::vector<FontGlyph> glyphs;
    std::vector<FontKerning> kerning;
    int32_t texture_slot = -1;      ///< owned slot of the glyph texture, or -1
    const TexturePageEntry* page_entry = nullptr;  ///< the font's area on a texture page, or null
    bool owns_slot = false;
    int32_t tallest = 0;            ///< the line height is this times the y scale
    float x_scale = 1.0f, y_scale = 1.0f;
    float texel_offset = 0.0f;      ///< quads grow by it on every side
    std::vector<uint8_t> file_data; ///< a TrueType file in memory
    std::unique_ptr<GlyphCache, GlyphCacheDeleter> cache;  ///< TrueType fonts only
    /// Glyph lookup of the low characters without a search: per character below FONT_DIRECT_GLYPHS,
    /// the index in `glyphs` that the search would find (the missing-glyph fallback included), or
    /// -1. Built on first use and again whenever `glyphs` moves or changes length.
    mutable std::vector<int32_t> direct;
    mutable const FontGlyph* direct_for = nullptr;
    mutable size_t direct_size = 0;
};

/// Characters below this are looked up through Font::direct.
inline constexpr uint32_t FONT_DIRECT_GLYPHS = 256;

/// Character drawn in place of one the font lacks.
inline constexpr uint32_t FONT_MISSING_GLYPH = 9647;
/// Angles (degrees) of smaller magnitude draw the single-colour transformed line unrotated.
inline constexpr double FONT_ANGLE_THRESHOLD = 0.0001;

/// The built-in default font from the glyph data generated at build time; null when its texture
/// cannot be made.
Font* font_create_embedded();
/// Fills a font from the FONT record at image offset `record` of the chunk `chunk`, in the layout of
/// data-file format `version`. False, with the load error set, when the record, its glyphs, their
/// kerning pairs, its texts or its page entry lie outside the chunk or the file.
bool font_load_record(Font& font, const ImageRegion& chunk, uint32_t record, int32_t version);
/// Reads a font saved on its own, as version 540 (the coverage in a nested compressed block) or 800
/// (the coverage directly): face name, size, bold, italic, range word, last character, 256 glyphs
/// (character = index), the coverage's width and height and its bytes. False, with the font left
/// as it was, for a null stream, another version, or a stream that is short or inconsistent.
bool font_load_stream(Font& font, BinaryStream* stream);
/// A sprite font: one glyph per character of the UTF-8 `mapping` (at most one per frame), and a
/// space as wide as the widest glyph when the mapping has none. Null for a missing sprite.
Font* font_create_from_sprite(int32_t sprite, const char* mapping, bool proportional, int32_t separation);
/// Frees the owned texture slot (-1 after).
void font_release_texture(Font& font);
/// Frees the owned slot and, for a font that is not a sprite font and has a face name, makes an
/// alpha texture (white, coverage as alpha) from its pixel buffer; nothing more when the buffer
/// does not hold the texture's width x height bytes.
void font_make_texture(Font& font);

/// The glyph of `ch`, else that of FONT_MISSING_GLYPH, else null. A TrueType glyph is rendered
/// into the glyph cache first.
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
