// tests/draw/text_picture_test.cpp: a line drawn in the built-in default font on a headless device equals
// PIL's composition of the same glyph cells cut from the font's atlas.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "assets/default_font.h"
#include "draw/room_draw.h"
#include "draw/text_draw.h"
#include "gfx/draw_state.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "runtime/format_flags.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

// White glyphs at their coverage over opaque black, each cell pasted at pen + offset on the line top,
// the pen moving by each glyph's advance; colours compared channel by channel (blending rounds within 1;
// the target's alpha follows the blend's alpha factors and is left out).
const char* const COMPOSE = R"(
import sys
from PIL import Image
d, aw, ah, w, h, x0, y0 = sys.argv[1], *map(int, sys.argv[2:8])
atlas = Image.frombytes('L', (aw, ah), open(d + '/atlas.bin', 'rb').read())
line = Image.new('RGBA', (w, h), (0, 0, 0, 255))
pen = x0
for row in open(d + '/glyphs.txt'):
    gx, gy, gw, gh, shift, offset = map(int, row.split())
    if gw > 0 and gh > 0:
        cell = Image.new('RGBA', (gw, gh), (255, 255, 255, 0))
        cell.putalpha(atlas.crop((gx, gy, gx + gw, gy + gh)))
        layer = Image.new('RGBA', (w, h), (0, 0, 0, 0))
        layer.paste(cell, (pen + offset, y0))
        line.alpha_composite(layer)
    pen += shift
got = Image.frombytes('RGBA', (w, h), open(d + '/drawn.rgba', 'rb').read())
worst = max(abs(a - b) for p, q in zip(got.getdata(), line.getdata()) for a, b in zip(p[:3], q[:3]))
inked = sum(1 for p in line.getdata() if p[0] > 0)
print(worst, inked)
)";

class TextPicture : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        g_format.new_systems = false;
        draw_reset_text_and_colour();
    }
    void TearDown() override
    {
        while (g_target_depth > 0) surface_reset_target();
        surface_free_all();
        draw_reset_text_and_colour();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
};

TEST_F(TextPicture, DefaultFontLineEqualsPilCompositionOfTheAtlas)
{
    const std::string dir = make_temp_dir("text_picture");
    // ASCII with descenders, punctuation and Latin-1 letters.
    const char* const text = "Wg, \xC3\x84q\xC3\xB6!";
    const uint32_t chars[] = {'W', 'g', ',', ' ', 0xC4, 'q', 0xF6, '!'};
    std::ostringstream glyphs;
    for (uint32_t c : chars) {
        const DefaultFontGlyph* g = nullptr;
        for (int i = 0; i < g_default_font_glyph_count && !g; ++i)
            if (g_default_font_glyphs[i].ch == c) g = &g_default_font_glyphs[i];
        ASSERT_NE(g, nullptr) << c;
        glyphs << g->x << ' ' << g->y << ' ' << g->width << ' ' << g->height << ' ' << g->shift << ' ' << g->offset
               << '\n';
    }
    const std::string list = glyphs.str();
    ASSERT_TRUE(write_file_bytes(dir + "/glyphs.txt", list.data(), list.size()));
    ASSERT_TRUE(write_file_bytes(dir + "/atlas.bin", g_default_font_atlas,
                                 size_t(g_default_font_atlas_width) * size_t(g_default_font_atlas_height)));

    constexpr int SW = 160, SH = 40, X = 7, Y = 5;
    const int32_t s = surface_create(SW, SH, -1);
    ASSERT_TRUE(surface_set_target(0, s));
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    draw_set_colour(0xFFFFFF);
    draw_text(X, Y, text, -1, -1);
    const std::vector<Rgba> px = read(0, 0, SW, SH);
    ASSERT_TRUE(surface_reset_target());
    ASSERT_TRUE(write_file_bytes(dir + "/drawn.rgba", px.data(), px.size() * 4));

    std::string out;
    ASSERT_TRUE(python_run_code(COMPOSE,
                                {dir, std::to_string(g_default_font_atlas_width),
                                 std::to_string(g_default_font_atlas_height), std::to_string(SW), std::to_string(SH),
                                 std::to_string(X), std::to_string(Y)},
                                out))
        << out;
    int worst = -1, inked = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &worst, &inked), 2) << out;
    EXPECT_LE(worst, 1) << "largest channel difference";
    EXPECT_GT(inked, 100) << "the line has ink";
}

}  // namespace
