// tests/draw/text_draw_test.cpp: line splitting, alignment and measuring with a font of known advances,
// read from the batch's CPU store (no device); the default font's advances against PIL's FreeType.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "assets/default_font.h"
#include "assets/font.h"
#include "draw/text_draw.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"
#include "tests/support/batch_capture.h"
#include "tests/support/python_run.h"
#include "tests/support/hook_table_scope.h"

namespace {

/// Advances: letters 10, 'x' 7, space 5, carriage return 0; every glyph as wide as its advance, 20 high.
class TextDraw : public ::testing::Test {
protected:
    HookTableScope<decltype(g_text_font_lookup)> font_lookup_scope{g_text_font_lookup};
    // Static so that the lookup lambda in SetUp, which captures nothing, can return it; SetUp
    // allocates it and TearDown deletes it for each test.
    static inline Font* font = nullptr;
    Texture texture;
    void SetUp() override
    {
        // The tests read vertices from the CPU store, so a device left ready by an earlier test
        // stops them here.
        ASSERT_FALSE(gfx_device_ready());
        texture.width = texture.height = 256;
        font = new Font;
        font->texture_slot = texture_create_for_device(&texture, 256, 256);
        font->tallest = 20;
        std::string chars = " \r#\\";
        for (char c = 'a'; c <= 'z'; ++c) chars += c;
        for (char c : chars) {
            const int16_t shift = c == ' ' ? 5 : c == '\r' ? 0 : c == 'x' ? 7 : 10;
            font->glyphs.push_back(FontGlyph{uint32_t(uint8_t(c)), 0, 0, shift, 20, shift, 0});
        }
        // Puts the glyphs in ascending character order: the carriage return (13) was appended
        // after the space (32).
        std::sort(font->glyphs.begin(), font->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
        // Index 3 is the one font that exists; the fallback test relies on 99 giving null.
        g_text_font_lookup = [](int32_t index) -> Font* { return index == 3 ? font : nullptr; };
        draw_reset_defaults();
        g_text_font = 3;
        g_format.new_systems = true;
        g_draw_depth = 0;
        // Flushed before the capture hook goes in, so that vertices queued earlier don't reach the
        // captured list.
        gfx_batch_flush();
        captured.clear();
        g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* data, int count) {
            // Glyph quads are expected in the textured format; batches in other formats are left
            // out of the capture.
            if (format != VERTEX_FORMAT_TEXTURED) return;
            batch_capture_append(captured, primitive, data, count);
        };
    }
    void TearDown() override
    {
        // Flushed while the hook and the font are still there; whatever this adds to the captured
        // list is cleared by the next SetUp.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        delete font;
        font = nullptr;
        draw_reset_defaults();
        g_format.new_systems = false;
        texture_slots_forget();
    }
    // Splits a private copy, since the splitter takes a writable buffer. Each resulting line is a
    // zero-terminated run of 32-bit characters, narrowed to char here, which loses nothing for the
    // ASCII texts of these tests.
    static std::vector<std::string> split(const char* text, int32_t wrap)
    {
        std::string copy(text);
        TextLines lines;
        text_current_font();
        text_split_lines(copy.data(), wrap, lines);
        std::vector<std::string> out;
        for (const uint32_t* l : lines.lines) {
            std::string s;
            for (; *l; ++l) s += char(*l);
            out.push_back(s);
        }
        return out;
    }
    static inline std::vector<VertexTextured> captured;
    /// Top-left corners of the glyph quads drawn since the last call.
    static std::vector<std::pair<float, float>> glyph_corners()
    {
        gfx_batch_flush();
        std::vector<std::pair<float, float>> out;
        // A quad is two triangles, so six vertices, and its first vertex is taken as the top-left
        // corner. The i + 5 bound skips an incomplete group at the end.
        for (size_t i = 0; i + 5 < captured.size(); i += 6) out.emplace_back(captured[i].x, captured[i].y);
        captured.clear();
        return out;
    }
};

// Brackets make empty lines visible and a carriage return is spelled out: "a", "", "b" becomes
// [a][][b]. The splitting test compares these strings, so a failure prints readable text.
std::string show(const std::vector<std::string>& v)
{
    std::ostringstream o;
    for (const std::string& s : v) {
        o << '[';
        for (char c : s) o << (c == '\r' ? "\\r" : std::string(1, c));
        o << ']';
    }
    return o.str();
}

TEST_F(TextDraw, LineSplitting)
{
    // With wrap -1 a mixed pair of \r and \n is one break, a doubled one leaves an empty line, and
    // a trailing break adds no line. '#' breaks lines only without the newer systems, where a
    // backslash keeps it literal. In the wrapped rows "aa bb" measures 20 + 5 + 20 = 45 and fits
    // 100, while "bbbbbb" (60) exceeds 35 but stays whole on its own line.
    struct Case { const char* text; int32_t wrap; bool new_systems; std::vector<std::string> lines; } cases[] = {
        {"a\r\nb", -1, true, {"a", "b"}},
        {"a\n\rb", -1, true, {"a", "b"}},
        {"a\n\nb", -1, true, {"a", "", "b"}},
        {"a\r\rb", -1, true, {"a", "", "b"}},
        {"a\n", -1, true, {"a"}},
        {"", -1, true, {}},
        {"a\r\nb", 100, true, {"a\r", "b"}},
        {"x#y", -1, false, {"x", "y"}},
        {"x\\#y", -1, false, {"x#y"}},
        {"x#y", -1, true, {"x#y"}},
        {"x\\#y", -1, true, {"x\\#y"}},
        {"abc", 0, true, {}},
        {"ab", 5, true, {}},
        {"aa bbbbbb cc", 35, true, {"aa", "bbbbbb", "cc"}},
        {"aa bb", 100, true, {"aa bb"}},
        {"aa bb\ncc", 100, true, {"aa bb", "cc"}},
        {"aaaa", 35, true, {"aaaa"}},
    };
    for (const Case& c : cases) {
        g_format.new_systems = c.new_systems;
        EXPECT_EQ(show(split(c.text, c.wrap)), show(c.lines)) << "text " << show({c.text}) << " wrap " << c.wrap;
    }
}

TEST_F(TextDraw, AlignmentAndMeasuring)
{
    // Right alignment moves "ab" left by its width, 50 - 20 = 30. Bottom alignment moves two lines
    // up by 2 x 15, to 70. With separation -1 the third line lies two rows of 20 below the first,
    // at 140.
    struct Case { int halign, valign; const char* text; int32_t sep; std::vector<std::pair<float, float>> corners; } cases[] = {
        {0, 0, "ab", 15, {{50, 100}, {60, 100}}},
        {1, 0, "x", 15, {{47, 100}}},              // width 7: shifted by -3
        {2, 0, "ab", 15, {{30, 100}, {40, 100}}},
        {0, 1, "a\na\na", 15, {{50, 78}, {50, 93}, {50, 108}}},  // 45 / 2 truncated: up by 22
        {0, 2, "a\na", 15, {{50, 70}, {50, 85}}},
        {0, 0, "a\n\na", -1, {{50, 100}, {50, 140}}},  // empty lines keep their row; -1: the font's line height
    };
    for (const Case& c : cases) {
        draw_set_halign(c.halign);
        draw_set_valign(c.valign);
        draw_text(50, 100, c.text, c.sep, -1);
        EXPECT_EQ(glyph_corners(), c.corners) << c.text << " h" << c.halign << " v" << c.valign;
    }
    // An alignment out of range is not kept: the getter gives 0, which is also what the last row
    // set.
    draw_set_halign(7);
    EXPECT_EQ(draw_get_halign(), 0);
    // The first line counts 20, the font's tallest glyph, and the second adds the separation of
    // 10.
    EXPECT_EQ(text_height("a\na", 10, -1), 30.0) << "first line counts as the line height";
    EXPECT_EQ(text_height("", 10, -1), 0.0);
    // The widest line decides: "abc" at 3 x 10, not "ab" at 20.
    EXPECT_EQ(text_width("ab\nabc", 10, -1), 30.0);
    EXPECT_EQ(text_width("abc", 10, 0), 0.0) << "wrap width 0 measures nothing";
}

TEST_F(TextDraw, TransformedLinesFollowTheRotatedAxis)
{
    // Separation 15 at vertical scale 1, turned by 90 degrees, becomes a step of 15 to the right:
    // x goes from 10 to 25 and y stays 20. The horizontal scale of 2 must not enter the step,
    // which would give 40.
    draw_text_transformed(10, 20, "a\na", 15, -1, 2, 1, 90);
    const auto c = glyph_corners();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(c[0].first, 10, 1e-4);
    EXPECT_NEAR(c[0].second, 20, 1e-4);
    EXPECT_NEAR(c[1].first, 25, 1e-4) << "the second line one separation along the turned vertical";
    EXPECT_NEAR(c[1].second, 20, 1e-4);
}

TEST_F(TextDraw, InvalidFontFallsBackToTheDefault)
{
    draw_set_font(99);
    EXPECT_EQ(draw_get_font(), -1);
    draw_set_font(3);
    EXPECT_EQ(draw_get_font(), 3);
}

TEST(DefaultFont, AdvancesEqualFreeTypeThroughPil)
{
    std::ostringstream chars;
    for (int i = 0; i < g_default_font_glyph_count; ++i) chars << g_default_font_glyphs[i].ch << ' ';
    // Lengths are rounded up to 1/64 pixel and then to whole pixels; + binds tighter than >> in
    // Python. A length of 7.25 gives 464 + 63 = 527, shifted to 8, while 7.0 gives 511, shifted to
    // 7.
    const std::string code =
        "import sys, math\n"
        "from PIL import ImageFont\n"
        "f = ImageFont.truetype(sys.argv[1], int(sys.argv[2]), layout_engine=ImageFont.Layout.BASIC)\n"
        "print(' '.join(str(math.ceil(f.getlength(chr(int(c))) * 64) + 63 >> 6) for c in sys.argv[3].split()))\n";
    std::string out;
    ASSERT_TRUE(python_run_code(code, {DEFAULT_FONT_FILE, std::to_string(g_default_font_pixel_size), chars.str()}, out));
    std::istringstream in(out);
    int mismatches = 0;
    for (int i = 0; i < g_default_font_glyph_count; ++i) {
        // If the output runs out of numbers, the read leaves -1 in place, which shows up as a
        // mismatch.
        int want = -1;
        in >> want;
        // The increment runs for each mismatch, so the total stays right although only the first
        // four are reported in detail.
        if (g_default_font_glyphs[i].shift != want && ++mismatches < 5)
            ADD_FAILURE() << "character " << g_default_font_glyphs[i].ch << ": " << g_default_font_glyphs[i].shift
                          << " against PIL " << want;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(g_default_font_glyph_count, 95 + 96) << "ASCII, Latin-1 and the missing-glyph box";
}

}  // namespace
