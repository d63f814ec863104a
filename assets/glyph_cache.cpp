// assets/glyph_cache.cpp: TrueType fonts rendered at run time through FreeType into a square cache
// page of cells, least recently used cells reused first.
#include "assets/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "assets/font.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Turns a font file into a Font that has its glyph measurements at once but their pixels only on
// first use. Creation opens a FreeType face over the font's own copy of the file, gathers sizes
// and kerning, and lays out a square texture of equal cells. While drawing, glyph_cache_touch
// finds a glyph's cell, or has render reuse the oldest one and upload it. A glyph off the page has
// x and y of -1 and no cell in cell_of; both change together. The shared FreeType library must
// outlive the faces.
bool g_font_antialias = FONT_ANTIALIAS_INITIAL;
int64_t g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;

namespace {

FT_Library g_library = nullptr;

// Started on first need. After a failure the pointer is null again, so the next font tries once
// more.
FT_Library library()
{
    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        g_log_debug->print("FreeType could not be started\n");
        g_library = nullptr;
    }
    return g_library;
}

// 26.6 fixed point to whole pixels, rounded up: 64 gives 1 and 65 gives 2.
int32_t px(FT_Pos v) { return int32_t((v + 63) >> 6); }

/// The kerning pairs FreeType can answer for: the left and right glyph indices of the format-0
/// subtables of the face's 'kern' table (FT_Get_Kerning reads nothing else). A pair not listed
/// here has no kerning, so only these need asking.
std::vector<std::pair<FT_UInt, FT_UInt>> kern_candidates(FT_Face face)
{
    std::vector<std::pair<FT_UInt, FT_UInt>> out;
    FT_ULong length = 0;
    // With a null buffer FreeType only reports the table's length; a font without the table gives
    // an empty list.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4) return out;
    std::vector<uint8_t> t(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, t.data(), &length) != 0) return out;
    auto u16 = [&](size_t at) { return at + 2 <= t.size() ? uint32_t(t[at] << 8 | t[at + 1]) : 0u; };
    const uint32_t tables = u16(2);
    size_t at = 4;
    for (uint32_t k = 0; k < tables && at + 6 <= t.size(); ++k) {
        const uint32_t size = u16(at + 2), coverage = u16(at + 4);
        // The high byte of coverage is the format. A format-0 subtable has 14 bytes before its
        // pairs, then 6 per pair: left, right and amount. Pair 2, counted from 0, thus starts 26
        // bytes into the subtable.
        if ((coverage >> 8) == 0 && at + 14 <= t.size()) {
            const uint32_t pairs = u16(at + 6);
            for (uint32_t i = 0; i < pairs && at + 14 + 6 * size_t(i) + 4 <= t.size(); ++i)
                out.emplace_back(u16(at + 14 + 6 * size_t(i)), u16(at + 16 + 6 * size_t(i)));
        }
        // A length below the 6-byte header would barely advance, or read the same subtable again.
        if (size < 6) break;
        at += size;
    }
    return out;
}

}  // namespace

// The page of one font: the open face, a grid of cells and a recency list threaded through them by
// index, so growth of the vector cannot break the links.
class GlyphCache {
public:
    ~GlyphCache()
    {
        if (face) FT_Done_Face(face);
    }
    // Reads from Font::file_data in place, so those bytes must stay put while the face is open.
    FT_Face face = nullptr;
    bool antialiased = true;
    int32_t side = 0;
    int32_t cell_width = 0, cell_height = 0;
    int32_t ascender = 0;  ///< 26.6
    int32_t slot = -1;
    struct Cell {
        int32_t x = 0, y = 0;
        int32_t glyph = -1;    ///< index into Font::glyphs, -1 free
        uint64_t stamp = 0;    ///< frame of the last use
        int32_t prev = -1, next = -1;
    };
    std::vector<Cell> cells;
    int32_t head = -1, tail = -1;  ///< most and least recently used
    // Runs parallel to Font::glyphs, so the glyphs must not be reordered once this is filled.
    std::vector<int32_t> cell_of;  ///< per glyph, its cell or -1
    int32_t rendered = 0;

    void unlink(int32_t c)
    {
        Cell& n = cells[size_t(c)];
        if (n.prev >= 0) cells[size_t(n.prev)].next = n.next;
        else head = n.next;
        if (n.next >= 0) cells[size_t(n.next)].prev = n.prev;
        else tail = n.prev;
        n.prev = n.next = -1;
    }
    void push_front(int32_t c)
    {
        Cell& n = cells[size_t(c)];
        n.prev = -1;
        n.next = head;
        if (head >= 0) cells[size_t(head)].prev = c;
        head = c;
        if (tail < 0) tail = c;
    }
    void make_recent(int32_t c)
    {
        if (head == c) return;
        unlink(c);
        push_front(c);
    }
    void render(Font& font, int32_t index);
};

int32_t font_cache_side(int64_t wanted)
{
    // A device limit below the minimum is raised to it, which keeps the clamp's bounds in order.
    // For wanted 1000 and a large limit the doubling stops at 512.
    const int32_t limit = std::max(FONT_CACHE_SIDE_MIN, gfx_get_texture_size_limit());
    int64_t s = std::clamp<int64_t>(wanted, FONT_CACHE_SIDE_MIN, limit);
    int32_t p = FONT_CACHE_SIDE_MIN;
    while (int64_t(p) * 2 <= s) p *= 2;
    return p;
}

void font_freetype_release()
{
    // Closes the library together with faces still open in it, so the caches must be gone before;
    // their destructor would otherwise close a face twice.
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}

// Gives a font on every path out. Failures before the glyphs are read leave it without glyphs; a
// failed texture leaves the measurements but no cache. The local unique_ptr closes the face on
// early returns.
Font* font_create_truetype(const char* file, double size, bool bold, bool italic, int32_t first, int32_t last)
{
    Font* f = new Font;
    f->face_name = file ? file : "";
    f->size = float(size);
    f->bold = bold;
    f->italic = italic;
    // The range only helps to size the page below; glyphs outside it are still taken from the
    // face.
    f->first = std::max(first, 0);
    f->last = std::min(last, 255);
    f->antialias = g_font_antialias ? 3 : 0;
    size_t length = 0;
    uint8_t* bytes = nullptr;
    if (file && file_exists_save(file)) bytes = file_read_all_save(file, length);
    else if (file && file_exists_game(file)) bytes = file_read_all_game(file, length);
    if (!bytes) {
        g_log_debug->print("font_add: cannot read the font file %s\n", file ? file : "");
        return f;
    }
    f->file_data.assign(bytes, bytes + length);
    mem_free(bytes);
    FT_Library lib = library();
    if (!lib) return f;
    std::unique_ptr<GlyphCache, GlyphCacheDeleter> cache(new GlyphCache);
    cache->antialiased = f->antialias != 0;
    if (FT_New_Memory_Face(lib, f->file_data.data(), FT_Long(f->file_data.size()), 0, &cache->face) != 0) {
        cache->face = nullptr;
        g_log_debug->print("font_add: %s is not a font FreeType can open\n", f->face_name.c_str());
        return f;
    }
    FT_Face face = cache->face;
    // Points become 26.6 units, so 12 points is 768, or 16 pixels at 96 dpi. The width of 0 means
    // the same as the height.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0), 96, 96) != 0) {
        g_log_debug->print("font_add: %s cannot be set to size %g\n", f->face_name.c_str(), size);
        return f;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        g_log_debug->print("font_add: %s has no Unicode character map\n", f->face_name.c_str());
        return f;
    }
    const FT_Size_Metrics& m = face->size->metrics;
    cache->ascender = int32_t(m.ascender);
    // Glyph 0 is a space of the space's advance.
    FontGlyph space{' ', -1, -1, 0, 0, 0, 0};
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, ' '), FT_LOAD_DEFAULT) == 0)
        space.shift = int16_t(px(face->glyph->advance.x));
    f->glyphs.push_back(space);
    // Parallel to the glyphs until they are sorted. The 0 stands for the space, which the kerning
    // below skips by starting at 1.
    std::vector<FT_UInt> glyph_index{0};
    FT_UInt gi = 0;
    for (FT_ULong ch = FT_Get_First_Char(face, &gi); gi != 0; ch = FT_Get_Next_Char(face, ch, &gi)) {
        // Glyph records hold 16-bit characters: those beyond would alias the first plane.
        if (ch > 0xFFFF || ch == ' ') continue;
        if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& gm = face->glyph->metrics;
        // Height runs from the top of the line to the bottom of the ink: ascender 960, ink height
        // 768 and bearing 768 give 960, or 15 pixels.
        FontGlyph g{uint32_t(ch), -1, -1, int16_t(px(gm.width)), int16_t(px(m.ascender + gm.height - gm.horiBearingY)),
                    int16_t(px(face->glyph->advance.x)), int16_t(px(gm.horiBearingX))};
        f->glyphs.push_back(g);
        glyph_index.push_back(gi);
    }
    // Kerning: each glyph gets a pair for every earlier character (in charmap order) with a
    // non-zero amount from that character to it.
    std::vector<std::vector<FontKerning>> pairs(f->glyphs.size());
    if (FT_HAS_KERNING(face)) {
        // A list, because several characters can share one glyph of the face.
        std::unordered_map<FT_UInt, std::vector<size_t>> order_of;  // glyph index -> positions in charmap order
        for (size_t i = 1; i < glyph_index.size(); ++i) order_of[glyph_index[i]].push_back(i);
        auto candidates = kern_candidates(face);
        std::sort(candidates.begin(), candidates.end());
        // A pair found in two subtables would otherwise be stored twice.
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        std::vector<std::pair<size_t, FontKerning>> found;  // (glyph position, pair)
        for (const auto& [left, right] : candidates) {
            auto l = order_of.find(left), r = order_of.find(right);
            if (l == order_of.end() || r == order_of.end()) continue;
            FT_Vector k{0, 0};
            if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k) != 0 || k.x == 0) continue;
            for (size_t a : l->second)
                for (size_t b : r->second)
                    if (a < b) found.push_back({b, FontKerning{int16_t(f->glyphs[a].ch), int16_t(px(k.x))}});
        }
        // In the order the walk over earlier characters finds them.
        std::sort(found.begin(), found.end(), [&](const auto& x, const auto& y) {
            if (x.first != y.first) return x.first < y.first;
            // Compared unsigned: characters from 0x8000 up are negative as int16_t and would sort
            // first.
            return uint16_t(x.second.other) < uint16_t(y.second.other);
        });
        for (const auto& [at, pair] : found) pairs[at].push_back(pair);
    }
    for (size_t i = 0; i < f->glyphs.size(); ++i) {
        FontGlyph& g = f->glyphs[i];
        // Positions into the shared kerning list, so the sort below can move glyphs without
        // touching their pairs.
        g.kerning_first = uint32_t(f->kerning.size());
        g.kerning_count = uint16_t(std::min<size_t>(pairs[i].size(), 0xFFFF));
        f->kerning.insert(f->kerning.end(), pairs[i].begin(), pairs[i].begin() + g.kerning_count);
    }
    std::stable_sort(f->glyphs.begin(), f->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
    f->tallest = px(m.height);

    // The page: halved while it holds far more cells than the font's range needs.
    cache->cell_width = std::max(1, px(m.max_advance));
    cache->cell_height = std::max(1, px(m.height));
    const int64_t area = int64_t(cache->cell_height + 4) * int64_t(cache->cell_width + 4);
    const int64_t count = int64_t(f->glyphs.size());
    int64_t wanted = f->last - f->first < 1 ? count : std::min<int64_t>(f->last - f->first + 1, count);
    // Example: cells of 16 by 20 take 480 pixels with the margin, and 96 wanted glyphs allow 384
    // cells. A side of 1024 holds 2184 and 512 holds 546, both too many; 256 holds 136 and stays.
    int64_t s = font_cache_side(g_font_texture_size);
    while (s > FONT_CACHE_SIDE_MIN && s * s / area > 4 * wanted) s /= 2;
    cache->side = int32_t(s);
    std::vector<uint32_t> clear(size_t(s * s), 0x00FFFFFFu);
    cache->slot = texture_create(int(s), int(s), clear.data(), clear.size() * 4);
    if (cache->slot < 0) {
        g_log_debug->print("font_add: no texture for the glyph cache of %s\n", f->face_name.c_str());
        return f;
    }
    // At least one cell, even if it is larger than the page; render cuts it. In the example, 252 /
    // 18 gives 14 across.
    const int32_t across = std::max<int32_t>(1, int32_t((s - 4) / (cache->cell_width + FONT_CACHE_GAP)));
    const int32_t down = std::max<int32_t>(1, int32_t((s - 4) / (cache->cell_height + FONT_CACHE_GAP)));
    for (int32_t r = 0; r < down; ++r)
        for (int32_t c = 0; c < across; ++c) {
            GlyphCache::Cell cell;
            cell.x = FONT_CACHE_GAP + c * (cache->cell_width + FONT_CACHE_GAP);
            cell.y = FONT_CACHE_GAP + r * (cache->cell_height + FONT_CACHE_GAP);
            cache->cells.push_back(cell);
        }
    // Cells in reading order, the first the least recently used.
    for (int32_t i = 0; i < int32_t(cache->cells.size()); ++i) cache->push_front(i);
    cache->cell_of.assign(f->glyphs.size(), -1);
    f->texture_slot = cache->slot;
    f->owns_slot = true;
    f->texture_width = f->texture_height = int32_t(s);
    // Handed over last, so a font given a cache here has a texture and at least one cell too.
    f->cache = std::move(cache);
    return f;
}

void GlyphCacheDeleter::operator()(GlyphCache* cache) const { delete cache; }

void GlyphCache::render(Font& font, int32_t index)
{
    const int32_t c = tail;
    Cell& cell = cells[size_t(c)];
    make_recent(c);
    if (cell.glyph >= 0) {
        FontGlyph& old = font.glyphs[size_t(cell.glyph)];
        old.x = old.y = -1;
        cell_of[size_t(cell.glyph)] = -1;
        // Its quad may still wait in the open batch: draw that before the cell changes.
        if (cell.stamp == g_batch_stats.frame) gfx_batch_flush();
    }
    cell.glyph = index;
    cell_of[size_t(index)] = c;
    FontGlyph& g = font.glyphs[size_t(index)];
    g.x = int16_t(cell.x);
    g.y = int16_t(cell.y);
    ++rendered;

    Texture* t = texture_get(slot);
    if (!t || !t->cpu) return;
    // The cell as it lies on the page (a cell larger than the page is cut to it).
    const int32_t w = std::min(cell_width, side - cell.x), h = std::min(cell_height, side - cell.y);
    uint8_t* page = t->cpu;
    auto pixel = [&](int32_t x, int32_t y) { return page + (size_t(cell.y + y) * size_t(t->width) + size_t(cell.x + x)) * 4; };
    // The whole cell is wiped, since its last glyph may have been larger.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = pixel(x, y);
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = 0;
        }
    // These start values make blank_top the glyph's height and blank_bottom 0 when nothing is
    // drawn.
    int32_t ink_top = h, ink_end = 0;  // no bitmap: every row clear
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, g.ch), FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // Row of the cell where the bitmap begins: ascender 960 and bearing 768 give 3.
        const int32_t top = std::max<int32_t>(0, int32_t((ascender - face->glyph->metrics.horiBearingY + 63) >> 6));
        const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
        if (b.rows > 0 && b.width > 0) {
            ink_top = top;
            ink_end = std::min<int32_t>(top + int32_t(b.rows), h);
        }
        for (int32_t row = 0; row < int32_t(b.rows) && top + row < h; ++row) {
            const uint8_t* src = b.buffer + ptrdiff_t(row) * b.pitch;
            for (int32_t col = 0; col < int32_t(b.width) && col < w; ++col) {
                // Monochrome bitmaps hold 8 pixels per byte, leftmost in the top bit: column 10 is
                // bit 5 of byte 1.
                const uint8_t a = mono ? ((src[col >> 3] >> (7 - (col & 7))) & 1 ? 0xFF : 0) : src[col];
                pixel(col, top + row)[3] = a;
            }
        }
    }
    // The quad stays inside the cell.
    g.width = int16_t(std::min<int32_t>(g.width, w));
    g.height = int16_t(std::min<int32_t>(g.height, h));
    // Rows of the cell above and below the bitmap stay clear.
    g.blank_top = int16_t(std::clamp<int32_t>(ink_top, 0, g.height));
    // The upper bound keeps the two blank parts within the height. With height 15, top 3 and 12
    // rows, they are 3 and 0.
    g.blank_bottom = int16_t(std::clamp<int32_t>(g.height - ink_end, 0, g.height - g.blank_top));
    gfx_texture_flush_region(t, cell.x, cell.y, w, h);
}

void glyph_cache_touch(const Font& font, FontGlyph& glyph)
{
    GlyphCache& cache = *font.cache;
    if (cache.cells.empty()) return;
    // Works only for an element of font.glyphs, not for a copy of one.
    const int32_t index = int32_t(&glyph - font.glyphs.data());
    if (index < 0 || size_t(index) >= cache.cell_of.size()) return;
    int32_t c = cache.cell_of[size_t(index)];
    if (c < 0 || glyph.x == -1) {
        cache.render(const_cast<Font&>(font), index);
        c = cache.cell_of[size_t(index)];
    } else {
        cache.make_recent(c);
    }
    // Set after render, which needs the old stamp to tell whether the evicted glyph was used in
    // this frame.
    cache.cells[size_t(c)].stamp = g_batch_stats.frame;
}

// Inspection for tests and the debugger; drawing never needs the cache's figures.
GlyphCacheInfo glyph_cache_info(const Font& font)
{
    if (!font.cache) return {};
    const GlyphCache& c = *font.cache;
    return {c.side, c.cell_width, c.cell_height, int32_t(c.cells.size()), c.rendered};
}
