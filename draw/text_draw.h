// draw/text_draw.h: texts split into lines, aligned, measured and drawn in the current font.
//
// The current font index, alignment, colour and alpha are kept in gfx/draw_state.h. Fonts of the
// game are found through `g_text_font_lookup`, which the font store fills at start-up; while it is
// empty (tests) every index is invalid and the built-in default font draws.
#pragma once
#include <cstdint>
#include <vector>

struct Font;

/// The lines of a text: each entry points into `buffer` at a line's first code point; each line ends
/// at a 0 written into the buffer.
struct TextLines {
    std::vector<uint32_t> buffer;
    std::vector<const uint32_t*> lines;
    int32_t count() const { return int32_t(lines.size()); }
    void clear()
    {
        buffer.clear();
        lines.clear();
    }
};

/// The font a valid index names, else null. Set by the font store.
extern Font* (*g_text_font_lookup)(int32_t index);
/// The built-in default font (null until first needed and after draw_reset_text_and_colour).
extern Font* g_default_font;
/// The font resolved by the operation in progress.
extern Font* g_text_current_font;

/// Wrap width when none is asked for.
inline constexpr int32_t TEXT_NO_WRAP = 10000000;

/// Splits a UTF-8 text (rewritten in place by the '#' convention) into lines; `wrap` < 0: no wrapping.
/// Measures with the font resolved last (text_current_font).
void text_split_lines(char* text, int32_t wrap, TextLines& lines);
/// The current font when valid, else the default font (made when missing); null when it cannot be made.
Font* text_current_font();
Font* text_make_default_font();

void draw_text(double x, double y, const char* text, int32_t separation, int32_t wrap);
void draw_text_colour(double x, double y, const char* text, int32_t separation, int32_t wrap, uint32_t c1,
                      uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
void draw_text_transformed(double x, double y, const char* text, int32_t separation, int32_t wrap, double xscale,
                           double yscale, double angle);
void draw_text_transformed_colour(double x, double y, const char* text, int32_t separation, int32_t wrap,
                                  double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                  uint32_t c4, double alpha);
double text_width(const char* text, int32_t separation, int32_t wrap);
double text_height(const char* text, int32_t separation, int32_t wrap);

void draw_set_font(int32_t index);
void draw_set_halign(int32_t align);
void draw_set_valign(int32_t align);
int32_t draw_get_font();
int32_t draw_get_halign();
int32_t draw_get_valign();
/// Destroys the default font, then resets the text state, colour and alpha to their defaults.
void draw_reset_text_and_colour();
