// tests/games/hud_text_game_test.cpp: the texts of a game's head-up display, played by the player: a
// message wrapped in its box with its own line spacing, a centred wrapped label, a title fading from
// yellow to red, a half-transparent wrapped line fading from blue to green across, a title twice as
// large with its own colours, a wrapped label turned to run down the right edge (centred on its
// lines), a right-aligned wrapped line held in the middle whose double space moves to the next line,
// and a line upside down. The frame equals a numpy model that splits the texts by the wrapping rules
// and lays each glyph of the default font where the line drawers put it (turned about the pen, colours
// of the corners interpolated across the line). The fonts a game adds and the ones its data file
// holds answer their names, face names, italic flags and textures; a font that does not exist has
// empty names, and asking for its texture is an error the game survives.
//
// The spellings of one routine: the game calls draw_text_color, draw_text_ext_color,
// draw_text_transformed_color and draw_text_ext_transformed_color, whose "colour" spellings other
// games call.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assets/default_font.h"
#include "tests/games/game_pictures.h"
#include "tests/games/raster_model.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace hud_text_game {

const char* const FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* const TEXTS = R"(
draw_set_colour(0xFFFFFF);
draw_text_ext(4, 2, 'Find the key behind the old mill', 18, 100);
draw_set_halign(1);
draw_text_ext(180, 2, 'Gold 250 Gems 12', 20, 80);
draw_set_halign(0);
draw_text_color(4, 64, 'SCORE', 0x00FFFF, 0x00FFFF, 0x0000FF, 0x0000FF, 1);
draw_text_ext_color(110, 64, 'lives left 3', 16, 60, 0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000, 0.5);
draw_text_transformed_color(4, 90, 'LV 5', 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFF8000, 0xFF8000, 1);
draw_set_valign(1);
draw_text_ext_transformed(220, 60, 'up and away', 16, 60, 1, 1, -90);
draw_set_halign(2);
draw_text_ext(236, 150, 'Go  northwards quickly', 15, 50);
draw_set_halign(0);
draw_set_valign(0);
draw_text_ext_transformed_color(120, 176, 'upside down', 14, 200, 1, 1, 180, 0x80FFFF, 0x80FFFF, 0x8080FF,
                                0x8080FF, 1);
)";

// The fonts: one the game adds (DejaVu Sans, italic asked for) and one of the data file (a name and a
// face, no glyphs), then a font that does not exist, after which the game goes on.
const char* const FONTS = R"(
var added = font_add('face.ttf', 14, false, true, 32, 127);
var tex = font_get_texture(added);
debug_message('added ' + font_get_name(added) + ' ' + font_get_fontname(added) + ' ' + string(font_get_italic(added)) +
              ' ' + string(texture_exists(tex)) + ' ' + string(texture_get_texel_height(tex) == texture_get_texel_width(tex)) +
              ' ' + string(1 / texture_get_texel_height(tex)));
debug_message('stored ' + font_get_name(label) + ' ' + font_get_fontname(label) + ' ' + string(font_get_italic(label)) +
              ' ' + string(font_get_texture(label)));
debug_message('missing [' + font_get_name(added + 5) + '] [' + font_get_fontname(added + 5) + '] ' +
              string(font_get_italic(added + 5)));
font_get_texture(added + 5);
debug_message('after the missing font');
)";

// The display by the wrapping rules and the line drawers.
const char* const MODEL = R"PY(
frame, glyph_path, atlas_path = sys.argv[1], sys.argv[2], sys.argv[3]
G = json.load(open(glyph_path))
glyph = {int(k): v for k, v in G['glyphs'].items()}
tallest = G['tallest']
atlas = np.frombuffer(open(atlas_path, 'rb').read(), np.uint8).reshape(G['atlas_height'], G['atlas_width'])
tex = np.full(atlas.shape + (4,), 255.0)
tex[..., 3] = atlas
cv = Canvas(240, 180, 0x302018)

def cw(ch):
    g = glyph.get(ord(ch))
    return g[4] if g else 0

def split(text, wrap):
    """Lines of a text: with a wrap width, words move to the next line once the running width of
    the line's characters (leading spaces not measured) reaches the width."""
    b, n, lines = list(text), len(text), []
    if wrap < 0:
        return text.split('\n')
    start = 0
    while start < n:
        i = start
        while i < n and b[i] == ' ':
            i += 1
        first, width = i, 0
        while i < n and b[i] != '\n' and width < wrap:
            width += cw(b[i]); i += 1
        if width > wrap:
            i -= 1
        if i < n and b[i] == '\n':
            brk = i
        elif i == first:
            return lines
        elif i >= n:
            lines.append(text[start:]); return lines
        elif b[i] == ' ':
            brk = i
        else:
            j = i
            while j > start and b[j] != ' ':
                j -= 1
            if j > start:
                brk = j
            else:
                j = i
                while j < n and b[j] != ' ':
                    j += 1
                if j >= n:
                    lines.append(text[start:]); return lines
                brk = j
        if b[brk] == ' ':
            while brk > start and b[brk - 1] == ' ':
                brk -= 1
        lines.append(text[start:brk])
        start = brk + 1
    return lines

def mix(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3)) + (a[3],)

def text(x, y, s, sep, wrap, xs=1, ys=1, angle=0, colours=None, alpha=1, halign=0, valign=0, transformed=False,
         colour=0xFFFFFF):
    lines = split(s, wrap)
    sep = tallest if sep < 0 else sep
    a = math.radians(angle)
    S, C = (math.sin(a), math.cos(a)) if abs(angle) >= 1e-4 else (0.0, 1.0)
    n = len(lines)
    if transformed:
        x -= [0, 0.5, 1][valign] * n * S * ys * sep
        y -= [0, 0.5, 1][valign] * n * C * ys * sep
    else:
        y -= [0, sep * n // 2, sep * n][valign]
    ex, ey = (C * xs, -S * xs), (S * ys, C * ys)
    byte = int(alpha * 255)
    for i, line in enumerate(lines):
        w = sum(cw(ch) for ch in line)
        if transformed:
            h = [0, -(w * xs * 0.5), -(w * xs)][halign]
            sx, sy = x + h * C, y - h * S
            x, y = x + S * ys * sep, y + C * ys * sep
        else:
            h = [0, -int(w / 2), -w][halign]
            sx, sy = x + h, y + i * sep
        pen = 0
        for ch in line:
            g = glyph.get(ord(ch))
            if not g:
                continue
            gx, gy, gw, gh, shift, off = g
            if gw > 0 and gh > 0:
                tl = (sx + (pen + off) * ex[0], sy + (pen + off) * ex[1])
                tr = (tl[0] + gw * ex[0], tl[1] + gw * ex[1])
                br = (tr[0] + gh * ey[0], tr[1] + gh * ey[1])
                bl = (tl[0] + gh * ey[0], tl[1] + gh * ey[1])
                if colours:
                    c1, c2, c3, c4 = [with_byte(k, byte) for k in colours]
                    tl_t, tr_t = (pen + off) / w, (pen + off + gw) / w
                    col = [mix(c1, c2, tl_t), mix(c1, c2, tr_t), mix(c4, c3, tr_t), mix(c4, c3, tl_t)]
                else:
                    col = [with_byte(colour, byte)] * 4
                cv.quad([tl, tr, br, bl], col, [(gx, gy), (gx + gw, gy), (gx + gw, gy + gh), (gx, gy + gh)], tex)
            pen += shift

text(4, 2, 'Find the key behind the old mill', 18, 100)
text(180, 2, 'Gold 250 Gems 12', 20, 80, halign=1)
text(4, 64, 'SCORE', -1, -1, colours=[0x00FFFF, 0x00FFFF, 0x0000FF, 0x0000FF])
text(110, 64, 'lives left 3', 16, 60, colours=[0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000], alpha=0.5)
text(4, 90, 'LV 5', -1, -1, 2, 2, 0, colours=[0xFFFFFF, 0xFFFFFF, 0xFF8000, 0xFF8000], transformed=True)
text(220, 60, 'up and away', 16, 60, 1, 1, -90, valign=1, transformed=True)
text(236, 150, 'Go  northwards quickly', 15, 50, halign=2, valign=1)
text(120, 176, 'upside down', 14, 200, 1, 1, 180, colours=[0x80FFFF, 0x80FFFF, 0x8080FF, 0x8080FF], transformed=True)
got, count, first = compare(frame, cv, 2)
print(count, first)
print('lines', *['|'.join(split(t, w)) for t, w in (('Find the key behind the old mill', 100), ('Gold 250 Gems 12', 80),
                                                   ('lives left 3', 60), ('up and away', 60),
                                                   ('Go  northwards quickly', 50))])
)PY";

// The default font's glyphs and measures as JSON, for the model.
std::string glyph_json()
{
    std::ostringstream j;
    j << "{\"tallest\": " << g_default_font_tallest << ", \"atlas_width\": " << g_default_font_atlas_width
      << ", \"atlas_height\": " << g_default_font_atlas_height << ", \"glyphs\": {";
    for (int i = 0; i < g_default_font_glyph_count; ++i) {
        const DefaultFontGlyph& g = g_default_font_glyphs[i];
        j << (i ? ", " : "") << '"' << g.ch << "\": [" << g.x << ", " << g.y << ", " << g.width << ", " << g.height
          << ", " << g.shift << ", " << g.offset << "]";
    }
    j << "}}";
    return j.str();
}

TEST(HudTextGame, WrappedTurnedAndColouredTextsFollowTheLineRules)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string face;
    {
        const std::vector<unsigned char> b = read_file_bytes(FACE);
        if (b.empty()) GTEST_SKIP() << "needs " << FACE;
        face.assign(b.begin(), b.end());
    }
    GameOptions options;
    options.files["face.ttf"] = face;
    options.frames = {2};
    const std::string game =
        game_listing::GameText("name=hud_text width=240 height=180")
            .constant("label", 0)
            .code("create", "global.steps = 0;")
            .code("fonts", FONTS)
            .code("step", "global.steps += 1; if (global.steps >= 3) game_end();")
            .code("draw", TEXTS)
            .lines("font label face=Pixel_Serif size=9\nobject hud\nevent create 0 create\nevent other 4 fonts\n"
                   "event step 0 step\nevent draw 0 draw\nroom only width=240 height=180 colour=0x302018\n"
                   "instance 0 0 hud\n")
            .text();
    const GameResult r = game_play("hud_text", game, options);
    // The missing font is reported, and the game goes on to its end: the exit status says an error
    // was shown.
    EXPECT_EQ(r.exit_code, 1) << r.describe();
    EXPECT_NE(r.output.find("Trying to use a font that does not exist."), std::string::npos) << r.describe();
    EXPECT_EQ(r.lines_after("after the missing font").size(), 1u) << r.describe();
    // The added font: its store name, its file as its face, italic as asked, a glyph cache page that is
    // a square texture of a power-of-two side (64 to 1024). The stored one: as the data file says, no
    // texture.
    const std::vector<std::string> added = r.lines_after("added ");
    ASSERT_EQ(added.size(), 1u) << r.describe();
    EXPECT_EQ(added[0].substr(0, added[0].rfind(' ')), "added_font_1 face.ttf 1 1 1") << r.describe();
    const int side = std::stoi(added[0].substr(added[0].rfind(' ') + 1));
    EXPECT_TRUE(side >= 64 && side <= 1024 && (side & (side - 1)) == 0) << added[0];
    EXPECT_EQ(r.lines_after("stored "), std::vector<std::string>{"label Pixel_Serif 0 -1"}) << r.describe();
    // A font that does not exist has empty names and is not italic; only its texture is an error.
    EXPECT_EQ(r.lines_after("missing "), std::vector<std::string>{"[] [] 0"}) << r.describe();

    const std::string glyphs = r.folder + "/glyphs.json", atlas = r.folder + "/atlas.bin";
    const std::string json = glyph_json();
    ASSERT_TRUE(write_file_bytes(glyphs, json.data(), json.size()));
    ASSERT_TRUE(write_file_bytes(atlas, g_default_font_atlas,
                                 size_t(g_default_font_atlas_width) * size_t(g_default_font_atlas_height)));
    std::string out;
    game_pictures::keep_for_inspection(r.folder);
    ASSERT_TRUE(raster_model::run(MODEL, {r.frame_path(2), glyphs, atlas}, out)) << out;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }();
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0], "0 []") << r.folder;
    // The wrapped texts break between words, where the running width of a line reaches the wrap width;
    // of two spaces at a break the second starts the next line (and is drawn, though not measured).
    EXPECT_EQ(lines[1], "lines Find the key|behind the|old mill Gold 250|Gems 12 lives|left 3 up and|away Go| northwards|quickly") << out;
}

}  // namespace hud_text_game
