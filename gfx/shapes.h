// gfx/shapes.h: immediate-mode 2D shapes written straight into the vertex batch, the draw alpha and
// the circle precision. Colours are 0x00BBGGRR; shapes draw with the 1 x 1 white shape texture.
#pragma once
#include <cstdint>

/// Added to shape coordinates (see each kernel). 0.6 puts points and lines inside their pixel, off
/// the pixel centre's boundaries, and moves filled right and bottom edges past the last pixel's centre,
/// so the pixels a shape lights do not depend on rounding.
struct ShapeOffset {
    double x, y;
};
extern const ShapeOffset g_shape_offset;
/// Head length over head half-width of arrows.
inline constexpr double ARROW_DIVISOR = 3.0;
/// Added to a whole-number right or bottom edge of kernel rectangles and round rectangles.
inline constexpr double SHAPE_EDGE_AMOUNT = 0.01;
/// Bevel width of buttons.
inline constexpr double BUTTON_BEVEL = 2.0;

inline constexpr int CIRCLE_PRECISION_DEFAULT = 24;
inline constexpr int CIRCLE_PRECISION_MAX = 64;
extern int g_circle_precision;
extern double g_circle_cos[CIRCLE_PRECISION_MAX + 1];
extern double g_circle_sin[CIRCLE_PRECISION_MAX + 1];

void draw_set_alpha(double alpha);
uint32_t draw_get_colour();
double draw_get_alpha();
/// Clamped to 4..64, then down to a multiple of 4; the tables are refilled.
void draw_set_circle_precision(int n);
int draw_get_circle_precision();
void draw_reset_circle_precision();

void draw_point(double x, double y);
void draw_point_colour(double x, double y, uint32_t colour);
void draw_line(double x1, double y1, double x2, double y2);
void draw_line_colour(double x1, double y1, double x2, double y2, uint32_t colour1, uint32_t colour2);
void draw_line_width(double x1, double y1, double x2, double y2, double width);
void draw_line_width_colour(double x1, double y1, double x2, double y2, double width, uint32_t colour1,
                            uint32_t colour2);
void draw_arrow(double x1, double y1, double x2, double y2, double size);
void draw_triangle(double x1, double y1, double x2, double y2, double x3, double y3, bool outline);
void draw_triangle_colour(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t colour1,
                          uint32_t colour2, uint32_t colour3, bool outline);
void draw_rectangle(double x1, double y1, double x2, double y2, bool outline);
void draw_rectangle_kernel(double x1, double y1, double x2, double y2, uint32_t colour1, uint32_t colour2,
                           uint32_t colour3, uint32_t colour4, bool outline);
/// Vertex colours here are whole 0xAABBGGRR words.
void draw_roundrect_kernel(double x1, double y1, double x2, double y2, double xradius, double yradius,
                           uint32_t centre, uint32_t edge, bool outline);
void draw_roundrect(double x1, double y1, double x2, double y2, double xradius, double yradius, bool outline);
void draw_roundrect_colour(double x1, double y1, double x2, double y2, double xradius, double yradius,
                           uint32_t centre, uint32_t edge, bool outline);
void draw_ellipse_kernel(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline);
void draw_ellipse(double x1, double y1, double x2, double y2, bool outline);
void draw_ellipse_colour(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline);
void draw_circle(double x, double y, double radius, bool outline);
void draw_circle_colour(double x, double y, double radius, uint32_t centre, uint32_t edge, bool outline);
void draw_healthbar(double x1, double y1, double x2, double y2, double amount, uint32_t back, uint32_t min_colour,
                    uint32_t mid_colour, uint32_t max_colour, int direction, bool show_back, bool show_border);
void draw_button(double x1, double y1, double x2, double y2, bool up);
/// Flushes, then clears colour, depth (1) and stencil (0) of the current target with the word as given.
void draw_clear(uint32_t colour);
void draw_clear_alpha(uint32_t colour, double alpha);
