// assets/glyph_cache.h: TrueType fonts rendered at run time through FreeType into a square cache
// page of cells, least recently used cells reused first.
#pragma once
#include <cstdint>

struct Font;
struct FontGlyph;

/// The TrueType antialias switch: on, fonts made from then on render antialiased (antialias 3).
extern bool g_font_antialias;
/// The wanted side of a glyph cache page (scripts set it); the page takes it clamped, see
/// font_cache_side.
extern int64_t g_font_texture_size;
inline constexpr bool FONT_ANTIALIAS_INITIAL = true;
inline constexpr int32_t FONT_TEXTURE_SIZE_INITIAL = 1024;
/// Both settings back to the values every game starts with (each pass of the restart loop).
inline void font_settings_reset()
{
    g_font_antialias = FONT_ANTIALIAS_INITIAL;
    g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;
}
/// The smallest side of a cache page.
inline constexpr int32_t FONT_CACHE_SIDE_MIN = 64;
/// Gap in pixels around the cells of a cache page.
inline constexpr int32_t FONT_CACHE_GAP = 2;

/// The side a page starts from for a wanted size: clamped between FONT_CACHE_SIDE_MIN and the
/// device's texture limit, then rounded down to a power of two.
int32_t font_cache_side(int64_t wanted);

/// A font from a TrueType or OpenType file (read from the save folder when it is there, else
/// from the game folder) at `size` points and 96 dpi: one glyph per character of the face's
/// Unicode charmap (characters above U+FFFF are skipped), each rendered on first use. A missing
/// or unreadable file logs a debug line and gives a font without glyphs.
Font* font_create_truetype(const char* file, double size, bool bold, bool italic, int32_t first, int32_t last);

/// Marks the glyph used in this frame, rendering it into the cache first when it is not there.
void glyph_cache_touch(const Font& font, FontGlyph& glyph);

/// Frees the FreeType library (made again when a TrueType font next needs it).
void font_freetype_release();

/// The cache of one TrueType font (defined in glyph_cache.cpp).
class GlyphCache;
struct GlyphCacheInfo {
    int32_t side = 0;         ///< page side in pixels
    int32_t cell_width = 0, cell_height = 0;
    int32_t cells = 0;
    int32_t rendered = 0;     ///< glyphs rendered since the font was made
};
GlyphCacheInfo glyph_cache_info(const Font& font);
