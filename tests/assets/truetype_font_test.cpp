// tests/assets/truetype_font_test.cpp: TrueType fonts through FreeType against python3-freetype: metrics and
// kerning of DejaVu Sans and Sans Mono, glyphs rendered into the cache page, a small cache that
// must re-render, missing characters and files, and the cache-size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "assets/font.h"
#include "assets/font_store.h"
#include "assets/glyph_cache.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/sandbox.h"
#include "tests/support/python_run.h"

namespace {

// A test compares these pointers directly, so the face cases have to use the constants and not
// equal text.
const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Metrics through the same rounding, kerning among the printable ASCII characters, and the
// bitmaps of the characters given, as the cache cell shows them (cell-sized, clipped).
const char* const REFERENCE = R"(
import freetype, sys
path, size, mono, chars = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4]
f = freetype.Face(path)
f.set_char_size(0, size * 64, 96, 96)
px = lambda v: (v + 63) >> 6
asc = f.size.ascender
cw, chh = max(1, px(f.size.max_advance)), max(1, px(f.size.height))
print("M", cw, chh, px(f.size.height), 1 if f.has_kerning else 0)
for ch, gi in f.get_chars():
    if gi == 0 or ch > 0xFFFF or ch == 32: continue  # the walk ends on a (0, 0) pair
    f.load_glyph(gi, 0)
    m = f.glyph.metrics
    print("G", ch, px(m.width), px(asc + m.height - m.horiBearingY), px(f.glyph.advance.x), px(m.horiBearingX))
ascii = [c for c in range(33, 127)]
for b in ascii:
    for a in ascii:
        if a >= b: break
        k = f.get_kerning(chr(a), chr(b)).x
        if k: print("K", b, a, px(k))
for c in chars.split(","):
    ch = int(c)
    f.load_char(ch, 0)
    g = f.glyph
    g.render(freetype.FT_RENDER_MODE_MONO if mono else freetype.FT_RENDER_MODE_NORMAL)
    b = g.bitmap
    top = max(0, (asc - g.metrics.horiBearingY + 63) >> 6)
    cell = bytearray(cw * chh)
    for r in range(b.rows):
        for x in range(b.width):
            if top + r >= chh or x >= cw: continue
            if mono:
                v = 255 if (b.buffer[r * b.pitch + (x >> 3)] >> (7 - (x & 7))) & 1 else 0
            else:
                v = b.buffer[r * b.pitch + x]
            cell[(top + r) * cw + x] = v
    print("B", ch, cell.hex())
)";

// Holds the script's output, one tagged line per record: M for the cell sizes, G for a glyph, K
// for a kerning pair, B for a rendered cell. Sizes were rounded up from 1/64 pixel, so 64 gives 1
// and 65 gives 2.
struct Reference {
    int cell_width = 0, cell_height = 0, tallest = 0;
    bool kerning = false;
    // Width, height, shift and offset, in the order the test builds its own array. The height runs
    // from the top of the line to the glyph's lower edge, so it includes the space above the
    // glyph.
    std::map<uint32_t, std::array<int, 4>> glyphs;
    // The script stops at a >= b, so only pairs whose first character has the lower code appear: A
    // before V is in, V before A is not. An amount can be 0, since zero is tested before rounding:
    // -30 in 1/64 pixel rounds to 0.
    std::set<std::array<int, 3>> pairs;  // {char, earlier char, amount}
    std::map<uint32_t, std::string> cells;
};

// Runs the script and sorts its lines by tag. If Python fails, the failure is recorded and an
// incomplete Reference comes back, which the caller's comparisons then reject.
Reference reference(const char* path, int size, bool mono, const std::string& chars)
{
    std::string out;
    Reference r;
    EXPECT_TRUE(python_run_code(REFERENCE, {path, std::to_string(size), mono ? "1" : "0", chars}, out));
    std::istringstream in(out);
    std::string tag;
    // Reading goes by words, not lines, which works because no value contains a space.
    while (in >> tag) {
        if (tag == "M") {
            int k;
            in >> r.cell_width >> r.cell_height >> r.tallest >> k;
            r.kerning = k != 0;
        } else if (tag == "G") {
            uint32_t ch;
            std::array<int, 4> g;
            in >> ch >> g[0] >> g[1] >> g[2] >> g[3];
            r.glyphs[ch] = g;
        } else if (tag == "K") {
            std::array<int, 3> k;
            in >> k[0] >> k[1] >> k[2];
            r.pairs.insert(k);
        } else if (tag == "B") {
            // The cell is one unbroken run of hex digits, two for each pixel, row after row.
            uint32_t ch;
            in >> ch;
            in >> r.cells[ch];
        }
    }
    return r;
}

// Font creation reads global settings, so SetUp puts them in a known state and a test changes them
// before it creates its font. The sandbox is off while the tests open faces by absolute system
// paths.
class TrueType : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sandbox_off = true;
        g_font_antialias = true;
        g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;
    }
    void TearDown() override
    {
        g_sandbox_off = false;
        g_font_antialias = FONT_ANTIALIAS_INITIAL;
        g_font_texture_size = FONT_TEXTURE_SIZE_INITIAL;
        // Queued vertices still refer to a font's page, so they are drawn before the slots are
        // freed.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        texture_slots_free_all();
    }
};

// The alpha bytes of a glyph's cell on the page, as hexadecimal text.
std::string cell_hex(const Font& f, const FontGlyph& g, int w, int h)
{
    // The glyph must be in the cache at this point; a glyph that isn't has x = -1 and would index
    // outside its cell.
    const Texture* t = texture_get(f.texture_slot);
    std::string out;
    char buf[3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel, alpha last: on a page 64 wide, pixel (2, 2) has its alpha at (2
            // * 64 + 2) * 4 + 3 = 523.
            std::snprintf(buf, sizeof buf, "%02x", t->cpu[(size_t(g.y + y) * size_t(t->width) + size_t(g.x + x)) * 4 + 3]);
            out += buf;
        }
    return out;
}

struct FaceCase {
    const char* path;
    int size;
    bool mono;
};

class TrueTypeFaces : public TrueType, public ::testing::WithParamInterface<FaceCase> {};

// The Python script works the same figures out of the same face, and both sides must agree
// exactly: first all metrics and kerning, then the pixels of a few characters.
TEST_P(TrueTypeFaces, MetricsKerningAndCellsEqualFreeTypeInPython)
{
    // The last code points lie beyond the 32 to 127 passed to the font below. They are found all
    // the same, because the font keeps the face's characters whatever that range says.
    const uint32_t sample[] = {'A', 'g', 'Q', '@', 0xE9, '%', 'W', 'j', 0x416, 0x2211};
    std::string chars;
    for (uint32_t c : sample) chars += (chars.empty() ? "" : ",") + std::to_string(c);
    const char* const path = GetParam().path;
    const int size = GetParam().size;
    const bool mono = GetParam().mono;
    const Reference r = reference(path, size, mono, chars);
    // Has to precede the creation of the font, which takes its antialias value, 0 or 3, from this
    // flag.
    g_font_antialias = !mono;
    std::unique_ptr<Font> f(font_create_truetype(path, size, false, false, 32, 127));
    ASSERT_TRUE(f->cache);
    EXPECT_EQ(f->tallest, r.tallest);
    EXPECT_EQ(f->antialias, mono ? 0 : 3);
    std::set<uint32_t> ours;
    for (const FontGlyph& g : f->glyphs) ours.insert(g.ch);
    for (const auto& [ch, g] : r.glyphs) EXPECT_TRUE(ours.count(ch)) << "no glyph for " << ch;
    // Together with the loop above this rules out extra glyphs: all reference characters are
    // present, and the one left over is the space, which the script skips.
    ASSERT_EQ(f->glyphs.size(), r.glyphs.size() + 1);  // and the space
    std::set<std::array<int, 3>> pairs;
    for (const FontGlyph& g : f->glyphs) {
        if (g.ch == ' ') continue;
        const auto it = r.glyphs.find(g.ch);
        ASSERT_NE(it, r.glyphs.end()) << g.ch;
        EXPECT_EQ((std::array<int, 4>{g.width, g.height, g.shift, g.offset}), it->second) << g.ch;
        // Creating the font renders nothing. This must be checked before the lookups further down,
        // which place glyphs on the page.
        EXPECT_EQ(g.x, -1);
        for (uint16_t k = 0; k < g.kerning_count; ++k) {
            // The kerning of all glyphs shares one array; each glyph owns kerning_count records
            // from kerning_first on.
            const FontKerning& p = f->kerning[g.kerning_first + k];
            // The script prints pairs among 33 to 126 only, so others are left out here to keep
            // the two sets comparable.
            if (g.ch >= 33 && g.ch < 127 && uint16_t(p.other) >= 33 && uint16_t(p.other) < 127)
                pairs.insert({int(g.ch), int(uint16_t(p.other)), p.amount});
        }
    }
    EXPECT_EQ(pairs, r.pairs);
    // Sans has kerning and Sans Mono has none, so the empty set expected next is not a failed
    // read.
    EXPECT_EQ(r.kerning, path == SANS);
    EXPECT_EQ(pairs.empty(), path == MONO);
    const GlyphCacheInfo info = glyph_cache_info(*f);
    // Fatal, because the cell sizes decide how many pixels the hex texts cover.
    ASSERT_EQ(info.cell_width, r.cell_width);
    ASSERT_EQ(info.cell_height, r.cell_height);
    for (uint32_t c : sample) {
        // The lookup renders the character if needed and fills in its position. The cell is
        // compared at once, before another lookup could reuse it.
        const FontGlyph* g = font_glyph_find(*f, c);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->x, -1);
        EXPECT_EQ(cell_hex(*f, *g, info.cell_width, info.cell_height), r.cells.at(c)) << c;
    }
}

// Sizes 12, 16 and 31 of both faces; the monochrome mode once per face.
INSTANTIATE_TEST_SUITE_P(DejaVu, TrueTypeFaces,
                         ::testing::Values(FaceCase{SANS, 12, false}, FaceCase{SANS, 16, false}, FaceCase{SANS, 31, false},
                                           FaceCase{SANS, 16, true}, FaceCase{MONO, 12, false}, FaceCase{MONO, 16, false},
                                           FaceCase{MONO, 31, false}, FaceCase{MONO, 16, true}));

TEST_F(TrueType, MissingCharactersFilesAndTexts)
{
    std::unique_ptr<Font> f(font_create_truetype(SANS, 12, false, false, 32, 127));
    // The range 32 to 127 isn't the reason for the fallback: a character the face lacks is
    // answered by the glyph for FONT_MISSING_GLYPH.
    const FontGlyph* g = font_glyph_find(*f, 0xE123);  // private use: not in the face
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ch, FONT_MISSING_GLYPH);
    // Characters beyond the first plane are not kept (they would alias 16-bit characters).
    for (const FontGlyph& k : f->glyphs) EXPECT_LE(k.ch, 0xFFFFu);

    const std::string dir = make_temp_dir("font_text");
    const std::string text = dir + "/not_a_font.ttf";
    ASSERT_TRUE(write_file_bytes(text, "hello", 5));
    // Two ways to fail: a file that doesn't exist, and one that exists but holds five bytes of
    // text.
    for (const std::string& path : {dir + "/missing.ttf", text}) {
        // Creation still returns a font object, one without glyphs or page, so callers need not
        // test for null. It has no missing glyph to fall back on either, hence the null lookup
        // below.
        std::unique_ptr<Font> e(font_create_truetype(path.c_str(), 12, false, false, 32, 127));
        EXPECT_TRUE(e->glyphs.empty()) << path;
        EXPECT_EQ(e->texture_slot, -1);
        EXPECT_EQ(font_glyph_find(*e, 'A'), nullptr);
        const uint32_t line[] = {'A', 0};
        // Nothing is asserted after this: the point is that drawing with an empty font returns.
        font_draw_line(*e, 0, 0, line, 0xFFFFFF, 1);
    }
}

// The store's TrueType replacement: the slot gets a font made from the file as font_add makes one,
// keeps its name; an index outside the store changes nothing.
TEST_F(TrueType, TheStoreReplacesAFontWithAFace)
{
    // Face, size, weight and range all differ from those of the replacement, so each check below
    // shows that its field was really replaced.
    const int32_t a = font_add_truetype(MONO, 10, false, false, 32, 127);
    ASSERT_GE(a, 0);
    // Copied into a string, so that the comparison after the replacement doesn't depend on the old
    // font.
    const std::string name = font_name(a);
    ASSERT_TRUE(font_replace_truetype(a, SANS, 14, true, false, 40, 90));
    const Font* f = font_get(a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->face_name, SANS);
    EXPECT_EQ(f->size, 14.0f);
    EXPECT_EQ(f->bold, 1);
    EXPECT_EQ(f->first, 40);
    EXPECT_EQ(f->last, 90);
    EXPECT_NE(font_glyph_find(*f, 'W'), nullptr);
    EXPECT_EQ(font_name(a), name);
    const int32_t count = font_count();
    // The nearest indices on either side of the valid ones; count is one past the last font.
    for (int32_t bad : {-1, count}) EXPECT_FALSE(font_replace_truetype(bad, SANS, 12, false, false, 32, 127)) << bad;
    EXPECT_EQ(font_count(), count);
    // A file that cannot be read still replaces the font, with an empty one.
    EXPECT_TRUE(font_replace_truetype(a, "/nonexistent/none.ttf", 12, false, false, 32, 127));
    EXPECT_TRUE(font_get(a)->glyphs.empty());
    // The store is global and the fixture's TearDown doesn't empty it.
    font_store_clear();
}

// A wanted side is rounded down to a power of two, 100 to 64 and 1000 to 512, and then kept
// between the minimum and the device's limit.
TEST_F(TrueType, CacheSidesAreClampedPowersOfTwo)
{
    const int32_t limit = gfx_get_texture_size_limit();
    const struct {
        // 64 bits wide so that 2^40 can be asked for. Cut to 32 bits it would be 0 and give the
        // minimum, while the limit is expected.
        int64_t wanted;
        int32_t side;
    } cases[] = {{-5, FONT_CACHE_SIDE_MIN}, {0, FONT_CACHE_SIDE_MIN}, {100, 64}, {128, 128}, {1000, 512},
                 {int64_t(1) << 40, limit}, {INT32_MAX, limit}};
    for (const auto& c : cases) EXPECT_EQ(font_cache_side(c.wanted), c.side) << c.wanted;
}

// A glyph taller and wider than the page: rendering stays inside the page's single cell and
// leaves the gap around it clear.
TEST_F(TrueType, LargeGlyphsAreClippedToTheirCell)
{
    // Read when the font is created, so it has to be set first.
    g_font_texture_size = 64;
    // 200 points at 96 dots per inch are about 267 pixels to the em, over four times the side of
    // the page.
    std::unique_ptr<Font> f(font_create_truetype(SANS, 200, false, false, 32, 127));
    const GlyphCacheInfo info = glyph_cache_info(*f);
    EXPECT_EQ(info.side, 64);
    EXPECT_EQ(info.cells, 1);
    // With a single cell each lookup replaces the previous glyph, so the bounds are checked right
    // after it.
    for (uint32_t c : {'W', 'g', '@'}) {
        const FontGlyph* g = font_glyph_find(*f, c);
        ASSERT_NE(g, nullptr);
        EXPECT_LE(g->x + g->width, 64);
        EXPECT_LE(g->y + g->height, 64);
    }
    const Texture* t = texture_get(f->texture_slot);
    // The glyph's cell starts at (2, 2). Clipping must also hold at the upper and left edges, so
    // rows 0 and 1 and columns 0 and 1 have to stay empty.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(t->cpu[(size_t(k) * 64 + size_t(i)) * 4 + 3], 0);  // top gap rows
            EXPECT_EQ(t->cpu[(size_t(i) * 64 + size_t(k)) * 4 + 3], 0);  // left gap columns
        }
}

// PIL's composition of FreeType's bitmaps, each placed at its pen position and cut to its quad
// (the glyph's size within its cell), the lighter pixel winning where glyphs overlap.
const char* const COMPOSE = R"(
import freetype, sys
from PIL import Image, ImageChops
path, size, lines, width, height, step = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
f = freetype.Face(path)
f.set_char_size(0, size * 64, 96, 96)
px = lambda v: (v + 63) >> 6
asc = f.size.ascender
cw, chh = max(1, px(f.size.max_advance)), max(1, px(f.size.height))
canvas = Image.new("L", (width, height), 0)
for n, line in enumerate(lines.split(";")):
    pen, y = 2, 4 + n * step
    for c in line.split(","):
        f.load_char(int(c), 0)
        g = f.glyph
        m = g.metrics
        w = min(px(m.width), cw)
        h = min(px(asc + m.height - m.horiBearingY), chh)
        x = pen + px(m.horiBearingX)
        g.render(freetype.FT_RENDER_MODE_NORMAL)
        b = g.bitmap
        top = max(0, (asc - m.horiBearingY + 63) >> 6)
        cell = Image.new("L", (max(w, 1), max(h, 1)), 0)
        for r in range(b.rows):
            for col in range(b.width):
                if top + r < h and col < w:
                    cell.putpixel((col, top + r), b.buffer[r * b.pitch + col])
        if w > 0 and h > 0:
            region = canvas.crop((x, y, x + w, y + h))
            canvas.paste(ImageChops.lighter(region, cell), (x, y))
        pen += px(g.advance.x)
sys.stdout.write(canvas.tobytes().hex())
)";

// Static because the capture function has no captures and can reach only such state. It is filled
// before the function is installed, and font is borrowed from the test's unique_ptr.
struct Composite {
    static inline std::vector<uint8_t> canvas;
    static inline int width = 0, height = 0;
    static inline const Font* font = nullptr;
};

// Draws 200 different characters, ten a line (and the first line again), through a 64 x 64 cache that holds only a few
// cells: older glyphs are rendered again as lines need them, and every drawn line equals PIL's.
TEST_F(TrueType, ASmallCacheKeepsEveryLineRight)
{
    g_font_texture_size = 64;
    std::unique_ptr<Font> f(font_create_truetype(SANS, 12, false, false, 32, 127));
    const GlyphCacheInfo info = glyph_cache_info(*f);
    ASSERT_EQ(info.side, 64);
    // A line has ten different characters, so its glyphs can't all be in the cache together: cells
    // are reused while the line is still being drawn.
    ASSERT_LT(info.cells, 10);
    std::vector<uint32_t> chars;
    // 94 characters here and 95 in the next loop make 189; the third adds 11, from 0x410 to 0x41A,
    // to reach 200.
    for (uint32_t c = 0x21; c < 0x7F; ++c) chars.push_back(c);
    for (uint32_t c = 0xA1; c <= 0xFF; ++c) chars.push_back(c);
    for (uint32_t c = 0x410; chars.size() < 200; ++c) chars.push_back(c);
    const int step = 24;
    Composite::width = 256;
    // 21 lines of 24 pixels and a margin of 8 make 512 rows. The last line starts at 4 + 20 * 24 =
    // 484.
    Composite::height = 21 * step + 8;
    Composite::canvas.assign(size_t(Composite::width) * size_t(Composite::height), 0);
    Composite::font = f.get();
    // Each batch is composed from the page as it stands when the batch is drawn.
    g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* data, int count) {
        // Other formats have another vertex layout, and the cast below would misread them.
        if (format != VERTEX_FORMAT_TEXTURED) return;
        // Looked up at each call, since the same cell may hold another glyph by the next batch.
        const Texture* page = texture_get(Composite::font->texture_slot);
        const auto* v = static_cast<const VertexTextured*>(data);
        // Vertices 0, 1 and 2 of each glyph are its top-left, top-right and bottom-right corners.
        const int per_glyph = primitive == PRIM_QUAD_LIST ? 4 : 6;
        // The glyph's last vertex must lie within count, so an incomplete group at the end is
        // skipped.
        for (int q = 0; q + per_glyph - 1 < count; q += per_glyph) {
            // Rounded, not cut off: a float of 9.9999 has to give pixel 10.
            const int x0 = int(std::lround(v[q].x)), y0 = int(std::lround(v[q].y));
            const int w = int(std::lround(v[q + 1].x - v[q].x)), h = int(std::lround(v[q + 2].y - v[q].y));
            // Texture coordinates run from 0 to 1, so they are scaled to pixels of the page:
            // 0.03125 on a side of 64 is pixel 2.
            const int u0 = int(std::lround(v[q].u * page->width)), t0 = int(std::lround(v[q].v * page->height));
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const int cx = x0 + i, cy = y0 + j;
                    if (cx < 0 || cy < 0 || cx >= Composite::width || cy >= Composite::height) continue;
                    const uint8_t a = page->cpu[(size_t(t0 + j) * size_t(page->width) + size_t(u0 + i)) * 4 + 3];
                    uint8_t& out = Composite::canvas[size_t(cy) * size_t(Composite::width) + size_t(cx)];
                    // The larger alpha wins where quads overlap, matching ImageChops.lighter in
                    // the script.
                    out = std::max(out, a);
                }
        }
    };
    std::string lines;
    // The last line repeats the first, whose glyphs left the cache long ago.
    for (int n = 0; n < 21; ++n) {
        const int from = n == 20 ? 0 : n * 10;
        std::vector<uint32_t> line(chars.begin() + from, chars.begin() + from + 10);
        // Gives the form the script splits: commas within a line and semicolons between lines, as
        // in 33,34 and so on, then ;43,44.
        for (size_t k = 0; k < line.size(); ++k) lines += (k ? "," : (n ? ";" : "")) + std::to_string(line[k]);
        // The terminator is for font_draw_line only, so it is added after the line has been
        // written out for Python.
        line.push_back(0);
        // The start at x 2 and y 4 + n * step must stay equal to the pen start in the script.
        font_draw_line(*f, 2, 4 + n * step, line.data(), 0xFFFFFF, 1.0);
    }
    // The last batch is still queued. It has to be drawn while the capture function is installed
    // and the page still holds its glyphs.
    gfx_batch_flush();
    g_batch_capture_test_seam = nullptr;
    // 21 lines of ten: each character was rendered once for its line, and the repeated first line
    // found none of its glyphs left in the cache.
    EXPECT_EQ(glyph_cache_info(*f).rendered, 210);
    std::string want;
    ASSERT_TRUE(python_run_code(COMPOSE, {SANS, "12", lines, std::to_string(Composite::width),
                                          std::to_string(Composite::height), std::to_string(step)},
                                want));
    std::string got;
    got.reserve(Composite::canvas.size() * 2);
    char buf[3];
    for (uint8_t b : Composite::canvas) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        got += buf;
    }
    // Fatal, so that the pairwise comparison below runs over texts of equal length.
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, first = std::string::npos;
    // Steps by two hex digits, one pixel at a time, so i / 2 is the pixel's index.
    for (size_t i = 0; i < got.size(); i += 2)
        if (got.compare(i, 2, want, i, 2) != 0) {
            ++differ;
            if (first == std::string::npos) first = i / 2;
        }
    // The text is used only on failure, when first is set: pixel 1030 on the 256 wide canvas is
    // reported as x 6, y 4.
    EXPECT_EQ(differ, 0u) << "first at x " << first % size_t(Composite::width) << " y " << first / size_t(Composite::width);
}

}  // namespace
