// gfx/shapes.cpp: the 2D shape kernels, draw alpha and circle precision.
#include "gfx/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/colour.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

// Turns 2D shape calls into vertices that are written straight into the vertex batch, as points,
// lines, strips, fans or triangle lists. The public calls settle the colours and hand over to a
// few shared kernels, which place the corners with this offset. Curved shapes read their rim from
// cosine and sine tables that are filled at start-up and again on each precision change. Shapes in
// the current colour use it as it stands, while colours passed by the caller are combined with the
// current draw alpha, in some cases by the kernel itself.
const ShapeOffset g_shape_offset = {0.6, 0.6};
int g_circle_precision = 0;
double g_circle_cos[CIRCLE_PRECISION_MAX + 1];
double g_circle_sin[CIRCLE_PRECISION_MAX + 1];

namespace {

// Fills the tables during static initialisation, so that curves can be drawn before any precision
// has been set.
const bool g_circle_tables_ready = [] {
    draw_reset_circle_precision();
    return true;
}();

float depth() { return float(g_draw_depth); }
uint32_t with_draw_alpha(uint32_t colour) { return colour_with_alpha(colour, g_draw_alpha); }

// Reserves n vertices in the batch for the caller to write. The functions here fill all of them
// before they begin another primitive.
VertexColour* plain(int primitive, int n)
{
    return static_cast<VertexColour*>(gfx_batch_begin(primitive, g_shape_texture, VERTEX_FORMAT_COLOUR, n));
}
VertexTextured* textured(int primitive, int n)
{
    return static_cast<VertexTextured*>(gfx_batch_begin(primitive, g_shape_texture, VERTEX_FORMAT_TEXTURED, n));
}
void put(VertexColour& v, double x, double y, uint32_t colour)
{
    v = {float(x), float(y), depth(), colour};
}
void put(VertexTextured& v, double x, double y, uint32_t colour)
{
    // The first two fields are zero for every shape vertex, so the whole shape takes the same
    // point of the shape texture.
    v = {0.0f, 0.0f, colour, float(x), float(y), depth()};
}
/// A whole-number edge moves by the small edge amount.
double nudge(double edge) { return edge == std::floor(edge) ? edge + SHAPE_EDGE_AMOUNT : edge; }

}  // namespace

void draw_set_alpha(double alpha)
{
    g_draw_alpha = alpha_to_byte(alpha);
    // The alpha is also written into the current colour, which is why shapes drawn in
    // g_draw_colour skip with_draw_alpha.
    g_draw_colour = colour_with_alpha(g_draw_colour, g_draw_alpha);
}
uint32_t draw_get_colour() { return g_draw_colour; }
// Alpha is kept as a byte, so the value read back moves in steps of 1/255 and may differ a little
// from the one set.
double draw_get_alpha() { return g_draw_alpha / 255.0; }

void draw_set_circle_precision(int n)
{
    // Clamped first, then rounded down to a multiple of 4: 3 becomes 4, and 11, if within the
    // maximum, becomes 8. The rounded rectangle needs this, as it splits the table into four equal
    // quarters.
    n = std::clamp(n, 4, CIRCLE_PRECISION_MAX) & ~3;
    g_circle_precision = n;
    // One entry more than n is written, so loops may read entry i + 1 for the last segment.
    for (int i = 0; i <= n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        g_circle_cos[i] = std::cos(a);
        g_circle_sin[i] = std::sin(a);
    }
    // The last entry repeats the first exactly, so closed outlines meet.
    g_circle_cos[n] = g_circle_cos[0];
    g_circle_sin[n] = g_circle_sin[0];
}
int draw_get_circle_precision() { return g_circle_precision; }
void draw_reset_circle_precision() { draw_set_circle_precision(CIRCLE_PRECISION_DEFAULT); }

void draw_point(double x, double y) { draw_point_colour(x, y, g_draw_colour); }

void draw_point_colour(double x, double y, uint32_t colour)
{
    VertexColour* v = plain(PRIM_POINT_LIST, 1);
    put(v[0], x + g_shape_offset.x, y + g_shape_offset.y, with_draw_alpha(colour));
}

void draw_line(double x1, double y1, double x2, double y2)
{
    VertexColour* v = plain(PRIM_LINE_LIST, 2);
    put(v[0], x1 + g_shape_offset.x, y1 + g_shape_offset.y, g_draw_colour);
    put(v[1], x2 + g_shape_offset.x, y2 + g_shape_offset.y, g_draw_colour);
}

void draw_line_colour(double x1, double y1, double x2, double y2, uint32_t colour1, uint32_t colour2)
{
    VertexColour* v = plain(PRIM_LINE_LIST, 2);
    put(v[0], x1 + g_shape_offset.x, y1 + g_shape_offset.y, with_draw_alpha(colour1));
    put(v[1], x2 + g_shape_offset.x, y2 + g_shape_offset.y, with_draw_alpha(colour2));
}

namespace {

void wide_line(double x1, double y1, double x2, double y2, double width, uint32_t c1, uint32_t c2)
{
    const double len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the division below would fail; NaN coordinates
    // are dropped here too.
    if (len == 0.0 || std::isnan(len)) return;
    x1 += g_shape_offset.x;
    y1 += g_shape_offset.y;
    x2 += g_shape_offset.x;
    y2 += g_shape_offset.y;
    const double h = width * 0.5;
    // Half the width, turned at right angles to the line. From (0,0) to (10,0) with width 4, h is
    // 2, nx is 0 and ny is 2, so the band reaches 2 to each side.
    const double nx = (y2 - y1) * h / len, ny = (x2 - x1) * h / len;
    // The four corners go round the band in order; any other order would make the fan cross
    // itself.
    VertexColour* v = plain(PRIM_TRIANGLE_FAN, 4);
    put(v[0], x1 - nx, y1 + ny, c1);
    put(v[1], x2 - nx, y2 + ny, c2);
    put(v[2], x2 + nx, y2 - ny, c2);
    put(v[3], x1 + nx, y1 - ny, c1);
}

}  // namespace

void draw_line_width(double x1, double y1, double x2, double y2, double width)
{
    wide_line(x1, y1, x2, y2, width, g_draw_colour, g_draw_colour);
}

void draw_line_width_colour(double x1, double y1, double x2, double y2, double width, uint32_t colour1,
                            uint32_t colour2)
{
    wide_line(x1, y1, x2, y2, width, with_draw_alpha(colour1), with_draw_alpha(colour2));
}

void draw_arrow(double x1, double y1, double x2, double y2, double size)
{
    const double dx = x2 - x1, dy = y2 - y1;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0 || std::isnan(len)) return;
    // The head is never longer than the line: size 10 on a line of length 4 gives 4.
    const double s = std::min(len, size);
    const double ux = dx * s / len, uy = dy * s / len;
    const double ox = g_shape_offset.x, oy = g_shape_offset.y;
    VertexColour* line = plain(PRIM_LINE_LIST, 2);
    put(line[0], x1 + ox, y1 + oy, g_draw_colour);
    put(line[1], x2 + ox, y2 + oy, g_draw_colour);
    // A second primitive begins only after both line vertices are written.
    VertexTextured* head = textured(PRIM_TRIANGLE_LIST, 3);
    put(head[0], x2 + ox, y2 + oy, g_draw_colour);
    // The two base corners lie s back from the tip and s / ARROW_DIVISOR to either side. For a
    // line from (0,0) to (10,0) with size 6 they are at x = 4 and y = plus or minus 6 /
    // ARROW_DIVISOR, before the offset.
    put(head[1], x2 - ux - uy / ARROW_DIVISOR + ox, y2 - uy + ux / ARROW_DIVISOR + oy, g_draw_colour);
    put(head[2], x2 - ux + uy / ARROW_DIVISOR + ox, y2 - uy - ux / ARROW_DIVISOR + oy, g_draw_colour);
}

namespace {

void triangle(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline)
{
    const double ox = g_shape_offset.x, oy = g_shape_offset.y;
    // A strip does not close itself, so the outline takes a fourth vertex that repeats the first.
    VertexTextured* v = textured(outline ? PRIM_LINE_STRIP : PRIM_TRIANGLE_LIST, outline ? 4 : 3);
    put(v[0], x1 + ox, y1 + oy, c1);
    put(v[1], x2 + ox, y2 + oy, c2);
    put(v[2], x3 + ox, y3 + oy, c3);
    if (outline) put(v[3], x1 + ox, y1 + oy, c1);
}

}  // namespace

void draw_triangle(double x1, double y1, double x2, double y2, double x3, double y3, bool outline)
{
    triangle(x1, y1, x2, y2, x3, y3, g_draw_colour, g_draw_colour, g_draw_colour, outline);
}

void draw_triangle_colour(double x1, double y1, double x2, double y2, double x3, double y3, uint32_t colour1,
                          uint32_t colour2, uint32_t colour3, bool outline)
{
    triangle(x1, y1, x2, y2, x3, y3, with_draw_alpha(colour1), with_draw_alpha(colour2), with_draw_alpha(colour3),
             outline);
}

void draw_rectangle(double x1, double y1, double x2, double y2, bool outline)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = g_draw_colour;
    const double ox = g_shape_offset.x, oy = g_shape_offset.y;
    if (outline) {
        x1 += ox;
        y1 += oy;
        x2 += ox;
        y2 += oy;
        VertexTextured* v = textured(PRIM_LINE_STRIP, 5);
        put(v[0], x1, y1, c);
        put(v[1], x2, y1, c);
        put(v[2], x2, y2, c);
        put(v[3], x1, y2, c);
        put(v[4], x1, y1, c);
        // The strip leaves its last pixel out: the corners are lit as points.
        VertexTextured* p = textured(PRIM_POINT_LIST, 4);
        put(p[0], x1, y1, c);
        put(p[1], x2, y1, c);
        put(p[2], x2, y2, c);
        put(p[3], x1, y2, c);
        return;
    }
    // When filled, only the far corner gets the offset. From 10 to 20 the area runs to 20.6 and so
    // covers the pixel centres 10.5 to 20.5, which includes pixel 20 when one unit is one pixel.
    x2 += ox;
    y2 += oy;
    VertexTextured* v = textured(PRIM_TRIANGLE_LIST, 6);
    put(v[0], x1, y1, c);
    put(v[1], x2, y1, c);
    put(v[2], x2, y2, c);
    put(v[3], x2, y2, c);
    put(v[4], x1, y2, c);
    put(v[5], x1, y1, c);
}

void draw_rectangle_kernel(double x1, double y1, double x2, double y2, uint32_t colour1, uint32_t colour2,
                           uint32_t colour3, uint32_t colour4, bool outline)
{
    // The offset goes on the second corner as passed, before sorting: 10 to 20 becomes 10 to 20.6,
    // while 20 to 10 becomes 10.6 to 20, whose whole edge is then nudged.
    x2 += g_shape_offset.x;
    y2 += g_shape_offset.y;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 = nudge(x2);
    y2 = nudge(y2);
    // The fifth vertex closes the outline strip; in the fan it only adds an empty triangle.
    VertexTextured* v = textured(outline ? PRIM_LINE_STRIP : PRIM_TRIANGLE_FAN, 5);
    // Colours follow the sorted corners, not the order in which the caller gave them. The draw
    // alpha is added here, so callers pass colours without it.
    put(v[0], x1, y1, with_draw_alpha(colour1));
    put(v[1], x2, y1, with_draw_alpha(colour2));
    put(v[2], x2, y2, with_draw_alpha(colour3));
    put(v[3], x1, y2, with_draw_alpha(colour4));
    put(v[4], x1, y1, with_draw_alpha(colour1));
}

void draw_ellipse_kernel(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline)
{
    x1 += g_shape_offset.x;
    y1 += g_shape_offset.y;
    x2 += g_shape_offset.x;
    y2 += g_shape_offset.y;
    const double cx = (x1 + x2) * 0.5, cy = (y1 + y2) * 0.5;
    // The absolute values make the order of the corners irrelevant.
    const double rx = std::fabs(x1 - x2) * 0.5, ry = std::fabs(y1 - y2) * 0.5;
    const int n = g_circle_precision;
    if (outline) {
        // The last table entry equals the first, so n + 1 vertices close the outline.
        VertexColour* v = plain(PRIM_LINE_STRIP, n + 1);
        for (int i = 0; i <= n; ++i) put(v[i], cx + g_circle_cos[i] * rx, cy + g_circle_sin[i] * ry, edge);
        return;
    }
    // One triangle for each of the n segments: the centre and two neighbouring rim points.
    VertexColour* v = plain(PRIM_TRIANGLE_LIST, 3 * n);
    for (int i = 0; i < n; ++i) {
        put(v[3 * i], cx, cy, centre);
        put(v[3 * i + 1], cx + g_circle_cos[i] * rx, cy + g_circle_sin[i] * ry, edge);
        put(v[3 * i + 2], cx + g_circle_cos[i + 1] * rx, cy + g_circle_sin[i + 1] * ry, edge);
    }
}

void draw_ellipse(double x1, double y1, double x2, double y2, bool outline)
{
    draw_ellipse_kernel(x1, y1, x2, y2, g_draw_colour, g_draw_colour, outline);
}

void draw_ellipse_colour(double x1, double y1, double x2, double y2, uint32_t centre, uint32_t edge, bool outline)
{
    // The ellipse and rounded rectangle kernels use colours as given, unlike
    // draw_rectangle_kernel, so the draw alpha has to be put in before the call.
    draw_ellipse_kernel(x1, y1, x2, y2, with_draw_alpha(centre), with_draw_alpha(edge), outline);
}

void draw_circle(double x, double y, double radius, bool outline)
{
    // A negative radius only swaps the corners and draws the same circle as its positive value.
    draw_ellipse(x - radius, y - radius, x + radius, y + radius, outline);
}

void draw_circle_colour(double x, double y, double radius, uint32_t centre, uint32_t edge, bool outline)
{
    draw_ellipse_colour(x - radius, y - radius, x + radius, y + radius, centre, edge, outline);
}

void draw_roundrect_kernel(double x1, double y1, double x2, double y2, double xradius, double yradius,
                           uint32_t centre, uint32_t edge, bool outline)
{
    x1 += g_shape_offset.x;
    y1 += g_shape_offset.y;
    x2 += g_shape_offset.x;
    y2 += g_shape_offset.y;
    const double W = std::fabs(x2 - x1), H = std::fabs(y2 - y1);
    // The radii act as full corner widths, since the arcs below halve them. With W = 100 and
    // xradius = 20, hx is 40 and the arc reaches 10 further, which meets the half width of 50.
    const double rx = std::min(W, xradius), ry = std::min(H, yradius);
    const double cx = (x1 + x2) * 0.5, cy = (y1 + y2) * 0.5;
    const double hx = (W - rx) * 0.5, hy = (H - ry) * 0.5;
    const int n = g_circle_precision, q = n / 4;
    // One centre, four arcs of q + 1 points and one closing point make n + 6; for n = 8 that is 1
    // + 12 + 1 = 14.
    VertexTextured* v = textured(outline ? PRIM_LINE_STRIP : PRIM_TRIANGLE_FAN, n + 6);
    put(v[0], cx, cy, centre);
    int k = 1;
    // Each quarter arc runs around its own corner centre; the quarter boundaries are written twice,
    // which draws the straight edges between the arcs.
    const double corner_x[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
    const double corner_y[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int i = quarter * q; i <= (quarter + 1) * q; ++i)
            put(v[k++], corner_x[quarter] + g_circle_cos[i] * rx * 0.5, corner_y[quarter] + g_circle_sin[i] * ry * 0.5,
                edge);
    v[k] = v[1];
    // An outline must not start at the centre, so that vertex is moved onto the first rim point
    // and its segment has no length.
    if (outline) v[0] = v[1];
}

namespace {

// Runs before the kernel adds the offset, so the test for a whole number is made on the caller's
// own coordinate: 20 is nudged, 20.5 is not.
void sort_and_nudge(double& x1, double& y1, double& x2, double& y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 = nudge(x2);
    y2 = nudge(y2);
}

}  // namespace

void draw_roundrect(double x1, double y1, double x2, double y2, double xradius, double yradius, bool outline)
{
    sort_and_nudge(x1, y1, x2, y2);
    draw_roundrect_kernel(x1, y1, x2, y2, xradius, yradius, g_draw_colour, g_draw_colour, outline);
}

void draw_roundrect_colour(double x1, double y1, double x2, double y2, double xradius, double yradius,
                           uint32_t centre, uint32_t edge, bool outline)
{
    sort_and_nudge(x1, y1, x2, y2);
    draw_roundrect_kernel(x1, y1, x2, y2, xradius, yradius, with_draw_alpha(centre), with_draw_alpha(edge), outline);
}

void draw_healthbar(double x1, double y1, double x2, double y2, double amount, uint32_t back, uint32_t min_colour,
                    uint32_t mid_colour, uint32_t max_colour, int direction, bool show_back, bool show_border)
{
    if (show_back) {
        draw_rectangle_kernel(x1, y1, x2, y2, back, back, back, back, false);
        // The border passes colour 0, to which the kernel adds the current draw alpha.
        if (show_border) draw_rectangle_kernel(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::clamp(amount, 0.0, 100.0);
    // Written this way round so that NaN, which passes through the clamp, stops here as well. The
    // background is already drawn, so an empty bar still shows it.
    if (!(amount > 0.0)) return;
    const double f = amount / 100.0;
    // The direction picks the edge that stays put. For x from 0 to 200 and an amount of 25,
    // direction 1 keeps the right end and fills 150 to 200, while the default fills 0 to 50.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // The two halves meet at the middle colour: 75 lies halfway from middle to maximum, 25 halfway
    // from minimum to middle.
    const uint32_t c = amount > 50.0 ? draw_colour_merge(mid_colour, max_colour, (amount - 50.0) / 50.0)
                                     : draw_colour_merge(min_colour, mid_colour, amount / 50.0);
    draw_rectangle_kernel(x1, y1, x2, y2, c, c, c, c, false);
    // This border goes round the filled part only, after the fill so that it stays visible.
    if (show_border) draw_rectangle_kernel(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void draw_button(double x1, double y1, double x2, double y2, bool up)
{
    const uint32_t light = 0xFFFFFF, dark = 0x808080;
    // The two triangles share the diagonal from (x2, y1) to (x1, y2). A raised button is light on
    // the x1, y1 side and dark on the other; a pressed one is the reverse.
    draw_triangle_colour(x1, y1, x2, y1, x1, y2, up ? light : dark, up ? light : dark, up ? light : dark, false);
    draw_triangle_colour(x1, y2, x2, y1, x2, y2, up ? dark : light, up ? dark : light, up ? dark : light, false);
    // The face is drawn last in the current colour, set in by the bevel so that a rim of both
    // triangles stays visible.
    draw_rectangle(x1 + BUTTON_BEVEL, y1 + BUTTON_BEVEL, x2 - BUTTON_BEVEL, y2 - BUTTON_BEVEL, false);
}

void draw_clear(uint32_t colour)
{
    // Shapes still waiting in the batch have to be drawn first, or they would appear on top of the
    // cleared surface.
    gfx_batch_flush();
    gfx_clear(colour, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
}

void draw_clear_alpha(uint32_t colour, double alpha) { draw_clear(colour_with_alpha(colour, alpha_to_byte(alpha))); }
