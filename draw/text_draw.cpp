// draw/text_draw.cpp: splitting, aligning, measuring and drawing texts.
#include "draw/text_draw.h"

#include <cmath>
#include <cstring>
#include <string>

#include "assets/font.h"
#include "gfx/draw_state.h"
#include "gfx/shapes.h"
#include "io/text_helpers.h"
#include "diagnostics/debug_overlay.h"
#include "runtime/utf8.h"

// Turns a text into lines, then measures them or draws them in the current font. The drawing and
// measuring functions share one path: split() resolves the font, copies the text and fills a
// shared line list, after which the caller applies separation and alignment line by line. The font
// must be resolved before splitting, because wrapping measures with the font resolved last. The
// list and the copy are static and reused, so lines stay valid until the next split and the code
// is not reentrant.
Font* (*g_text_font_lookup)(int32_t index) = [](int32_t) -> Font* { return nullptr; };
// Owned here: text_make_default_font creates it and draw_reset_text_and_colour deletes it.
Font* g_default_font = nullptr;
// Borrowed: it may point to a font from the lookup or to g_default_font, so it is not deleted
// through this pointer.
Font* g_text_current_font = nullptr;

namespace {

constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
// The debug overlay's timing marker of the text drawers: a yellow bar (opaque, so that it shows).
constexpr uint32_t TEXT_MARKER_COLOUR = 0xFFFFFF00u;
constexpr const char* TEXT_MARKER_NAME = "Text";

// Ends the marker in its destructor, so the early return in draw_text for a missing font or an
// empty text still closes what was opened.
struct TextMarker {
    TextMarker() { debug_marker_begin(TEXT_MARKER_COLOUR, TEXT_MARKER_NAME); }
    ~TextMarker() { debug_marker_end(); }
};

// Wrapping breaks at U+0020 alone; a tab or a no-break space counts as part of a word.
bool is_space(uint32_t c) { return c == ' '; }

/// Splits a copy of `text` with the current font; false when there is no font to measure with.
bool split(const char* text, int32_t wrap, TextLines& lines, Font*& font)
{
    // Resolving here also sets g_text_current_font, which text_split_lines measures with; the
    // caller gets the same font to draw with.
    font = text_current_font();
    if (!font) return false;
    // A null text counts as a success with no lines, so the callers draw nothing or answer 0.
    if (!text) {
        lines.clear();
        return true;
    }
    // The copy lives in one buffer kept from call to call: the splitter rewrites it in place, and
    // nothing a text drawer calls splits another text while the lines are in use.
    static std::string copy;
    copy.assign(text);
    text_split_lines(copy.data(), wrap, lines);
    return true;
}

/// The lines of the text being drawn or measured, kept from call to call so that their buffers are
/// not made again for every text.
TextLines& scratch_lines()
{
    static TextLines lines;
    return lines;
}

// A negative separation means the font's height, cut to a whole number; 0 is kept and puts the
// lines on top of one another.
int32_t separation_of(const Font& font, int32_t separation)
{
    return separation < 0 ? int32_t(font_height(font)) : separation;
}

}  // namespace

// Made on first use and kept. If creation yields null, nothing is remembered and the next call
// tries again.
Font* text_make_default_font()
{
    // Files of both generations use the font generated at build time. Older files' own default
    // font (the debug overlay's glyphs 32 to 136 on its font texture) is not built.
    if (!g_default_font) g_default_font = font_create_embedded();
    return g_default_font;
}

// Looks the index up again on each call, so an index that has stopped being valid falls back to
// the default font at the next text.
Font* text_current_font()
{
    Font* f = g_text_font_lookup ? g_text_font_lookup(g_text_font) : nullptr;
    g_text_current_font = f ? f : text_make_default_font();
    return g_text_current_font;
}

// Decodes the text into code points, then cuts it by writing 0 over break characters and recording
// where each line starts. A line therefore needs no copy and ends at its own 0.
void text_split_lines(char* text, int32_t wrap, TextLines& lines)
{
    lines.clear();
    if (!text) return;
    const int32_t w = wrap < 0 ? TEXT_NO_WRAP : wrap;
    const int32_t n = text_hash_to_newline(text);
    std::vector<uint32_t>& b = lines.buffer;
    b.reserve(size_t(n > 0 ? n : 0) + 1);
    for (const char* p = text; *p;) b.push_back(utf8_decode_next(p));
    const size_t count = b.size();
    // The closing 0 ends the last line. It must be added before line_at is used, since a later
    // push_back could move the buffer and leave the recorded pointers dangling.
    b.push_back(0);
    auto line_at = [&](size_t i) { lines.lines.push_back(b.data() + i); };

    if (w == TEXT_NO_WRAP) {
        size_t start = 0;
        while (start < count) {
            size_t i = start;
            while (i < count && b[i] != 13 && b[i] != 10) ++i;
            line_at(start);
            if (i >= count) break;
            const uint32_t brk = b[i];
            b[i] = 0;
            ++i;
            // A pair of unlike break characters is one break, a pair of like ones is two: 13 10
            // gives one new line, 10 10 leaves an empty line between. A break at the very end adds
            // no empty line.
            if (i < count && (b[i] == 13 || b[i] == 10) && b[i] != brk) {
                b[i] = 0;
                ++i;
            }
            start = i;
        }
        return;
    }

    // Without a font each character measures 0, so only line feeds would break the text.
    const Font* font = g_text_current_font ? g_text_current_font : text_current_font();
    size_t start = 0;
    while (start < count) {
        size_t i = start;
        while (i < count && is_space(b[i])) ++i;  // leading spaces are not measured
        const size_t measure_start = i;
        int64_t width = 0;
        // Stops once the width reaches the limit. With 8-wide characters and a limit of 20 the
        // sums are 8, 16, 24: the third overshoots, so i steps back to it as the first character
        // that does not fit. A sum of exactly 20 would keep its last character.
        while (i < count && b[i] != 10 && width < w) {
            width += font ? font_char_width(*font, b[i]) : 0;
            ++i;
        }
        if (width > w) --i;
        size_t brk;
        if (i < count && b[i] == 10) {
            brk = i;
        } else if (i == measure_start) {
            return;  // nothing fits: the text ends here
        } else if (i >= count) {
            line_at(start);
            return;
        } else if (is_space(b[i])) {
            brk = i;
        } else {
            // The limit fell inside a word, so search back for a space to break at; position
            // `start` itself does not count.
            size_t j = i;
            while (j > start && !is_space(b[j])) --j;
            if (j > start && is_space(b[j])) {
                brk = j;
            } else {
                // One word wider than the wrap width: it runs to the next space or the end.
                j = i;
                while (j < count && !is_space(b[j]) && b[j] != 10) ++j;
                if (j >= count) {
                    line_at(start);
                    return;
                }
                brk = j;
            }
        }
        // With "aa  bb" the 0 lands on the first space and the next line starts at the second, so
        // leftover spaces lead that line. Because brk is not below start, the next start is at
        // least one further on and the loop ends.
        if (b[brk] == ' ') {
            while (brk > start && b[brk - 1] == ' ') --brk;  // the break goes on the first space of the run
        }
        // The next line starts one character after the break.
        const size_t next = brk + 1;
        line_at(start);
        b[brk] = 0;
        start = next;
    }
}

void draw_text(double x, double y, const char* text, int32_t separation, int32_t wrap)
{
    TextMarker marker;
    TextLines& lines = scratch_lines();
    Font* font = nullptr;
    if (!split(text, wrap, lines, font) || lines.count() == 0) return;
    const int32_t s = separation_of(*font, separation), n = lines.count();
    // Whole-number halving: three lines at separation 15 move up by 45 / 2 = 22, not 22.5.
    if (g_text_valign == 1) y -= (s * n) / 2;
    else if (g_text_valign == 2) y -= s * n;
    const uint32_t colour = draw_get_colour();
    const double alpha = draw_get_alpha();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* line = lines.lines[size_t(i)];
        // An empty line draws nothing but keeps its place, since y is computed from i.
        if (!*line) continue;
        // Left-aligned lines need no width.
        double off = 0.0;
        if (g_text_halign != 0) {
            const double w = font_text_width(*font, line);
            off = g_text_halign == 1 ? -std::trunc(w / 2) : -w;
        }
        font_draw_line(*font, x + off, y + double(i) * s, line, colour, alpha);
    }
}

void draw_text_colour(double x, double y, const char* text, int32_t separation, int32_t wrap, uint32_t c1,
                      uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    TextLines& lines = scratch_lines();
    Font* font = nullptr;
    if (!split(text, wrap, lines, font) || lines.count() == 0) return;
    const int32_t s = separation_of(*font, separation), n = lines.count();
    if (g_text_valign == 1) y -= (s * n) / 2;
    else if (g_text_valign == 2) y -= s * n;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* line = lines.lines[size_t(i)];
        if (!*line) continue;
        // Each line is aligned by its own width, and the four colours are passed anew for each
        // line.
        const double w = font_text_width(*font, line);
        const double off = g_text_halign == 1 ? -std::trunc(w / 2) : g_text_halign == 2 ? -w : 0.0;
        font_draw_line_colour(*font, x + off, y + double(i) * s, line, c1, c2, c3, c4, alpha);
    }
}

namespace {

void transformed(double x, double y, const char* text, int32_t separation, int32_t wrap, double xscale, double yscale,
                 double angle, bool four, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    TextLines& lines = scratch_lines();
    Font* font = nullptr;
    if (!split(text, wrap, lines, font) || lines.count() == 0) return;
    const double a = angle * DEG_TO_RAD, S = std::sin(a), C = std::cos(a);
    const int32_t s = separation_of(*font, separation), n = lines.count();
    // The step from one line to the next, turned with the text. At angle 0 it is (0, yscale * s),
    // straight down; at 90 it is (yscale * s, 0), to the right.
    const double dx = S * yscale * s, dy = C * yscale * s;
    if (g_text_valign == 1) {
        x -= n * dx * 0.5;
        y -= n * dy * 0.5;
    } else if (g_text_valign == 2) {
        x -= n * dx;
        y -= n * dy;
    }
    const uint32_t colour = draw_get_colour();
    const double draw_alpha = draw_get_alpha();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* line = lines.lines[size_t(i)];
        if (*line) {
            const double w = font_text_width(*font, line);
            const double h = g_text_halign == 1 ? -(w * xscale * 0.5) : g_text_halign == 2 ? -(w * xscale) : 0.0;
            const double lx = x + h * C, ly = y - h * S;
            const double sx = font->x_scale * xscale, sy = font->y_scale * yscale;
            if (four) font_draw_line_transformed_colour(*font, lx, ly, line, sx, sy, angle, c1, c2, c3, c4, alpha);
            else font_draw_line_transformed(*font, lx, ly, line, sx, sy, angle, colour, draw_alpha);
        }
        // Outside the test for an empty line, so that blank lines still take up their step.
        x += dx;
        y += dy;
    }
}

}  // namespace

void draw_text_transformed(double x, double y, const char* text, int32_t separation, int32_t wrap, double xscale,
                           double yscale, double angle)
{
    TextMarker marker;
    transformed(x, y, text, separation, wrap, xscale, yscale, angle, false, 0, 0, 0, 0, 0);
}

void draw_text_transformed_colour(double x, double y, const char* text, int32_t separation, int32_t wrap,
                                  double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, double alpha)
{
    transformed(x, y, text, separation, wrap, xscale, yscale, angle, true, c1, c2, c3, c4, alpha);
}

// The widest line decides; separation has no effect on the width.
double text_width(const char* text, int32_t separation, int32_t wrap)
{
    (void)separation;
    TextLines& lines = scratch_lines();
    Font* font = nullptr;
    if (!split(text, wrap, lines, font)) return 0;
    double best = 0;
    for (const uint32_t* line : lines.lines) best = std::fmax(best, font_text_width(*font, line));
    return best;
}

double text_height(const char* text, int32_t separation, int32_t wrap)
{
    TextLines& lines = scratch_lines();
    Font* font = nullptr;
    if (!split(text, wrap, lines, font) || lines.count() == 0) return 0;
    // The last line counts with the font's height, those before it with the separation: height 16,
    // separation 20 and three lines give 16 + 20 * 2 = 56.
    return font_height(*font) + double(separation_of(*font, separation)) * (lines.count() - 1);
}

void draw_set_font(int32_t index)
{
    if (g_text_font_lookup && g_text_font_lookup(index)) {
        g_text_font = index;
        return;
    }
    // An index without a font selects -1 instead of keeping the earlier choice, and the default
    // font is made ready now.
    text_make_default_font();
    g_text_font = -1;
}

void draw_set_halign(int32_t align) { g_text_halign = align == 1 || align == 2 ? align : 0; }
void draw_set_valign(int32_t align) { g_text_valign = align == 1 || align == 2 ? align : 0; }
int32_t draw_get_font() { return g_text_font; }
int32_t draw_get_halign() { return g_text_halign; }
int32_t draw_get_valign() { return g_text_valign; }

void draw_reset_text_and_colour()
{
    delete g_default_font;
    g_default_font = nullptr;
    // The current font may be the one just deleted, so the pointer is dropped too; the next split
    // resolves it again.
    g_text_current_font = nullptr;
    draw_reset_defaults();
}
