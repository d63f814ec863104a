// assets/font.cpp: glyph lookup, measuring and the texture-font line drawers.
#include "assets/font.h"

#include <algorithm>
#include <cmath>

#include "assets/default_font.h"
#include "assets/quad_kernels.h"
#include "assets/texture_page.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

namespace {

constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
/// Angles (degrees) below this draw the single-colour transformed line unrotated.
constexpr double ANGLE_THRESHOLD = 0.0001;
constexpr uint32_t MISSING_GLYPH = 9647;

const FontGlyph* find_exact(const Font& font, uint32_t ch)
{
    auto it = std::lower_bound(font.glyphs.begin(), font.glyphs.end(), ch,
                               [](const FontGlyph& g, uint32_t c) { return g.ch < c; });
    return it != font.glyphs.end() && it->ch == ch ? &*it : nullptr;
}

/// Where the glyph area lies on the texture: page offset and texel size; false without a texture.
struct Area {
    Texture* texture = nullptr;
    double px = 0, py = 0, tw = 1, th = 1;
    double t = 0;  ///< texel offset, used only on a page entry
    int32_t slot = -1;
};

bool area_of(const Font& font, Area& a)
{
    a.slot = font.page_entry ? font.page_entry->texture : font.texture_slot;
    const TextureSlot* s = texture_slot_get(a.slot);
    if (!s || !s->texture) return false;
    a.texture = s->texture;
    a.tw = s->texel_width;
    a.th = s->texel_height;
    if (font.page_entry) {
        a.px = font.page_entry->source_x;
        a.py = font.page_entry->source_y;
        a.t = font.texel_offset;
    }
    return true;
}

uint32_t with_alpha(uint32_t colour, double alpha)
{
    double v = alpha * 255.0;
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return (colour & 0xFFFFFFu) | uint32_t(v) << 24;
}

/// Corner colours after the corner marks, when the marking switch is on.
void corners(uint32_t c[4])
{
    if (!g_quad_corner_marks) return;
    for (int i = 0; i < 4; ++i) c[i] &= ~0x10001u;
    c[1] |= 0x1u;
    c[2] |= 0x10000u;
    c[3] |= 0x10001u;
}

/// Two triangles: top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
void emit(Texture* texture, const double px[4], const double py[4], double u0, double v0, double u1, double v1,
          const uint32_t col[4])
{
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED, 6));
    if (!v) return;
    const float z = float(g_draw_depth);
    const VertexTextured tl{float(u0), float(v0), col[0], float(px[0]), float(py[0]), z};
    const VertexTextured tr{float(u1), float(v0), col[1], float(px[1]), float(py[1]), z};
    const VertexTextured br{float(u1), float(v1), col[2], float(px[2]), float(py[2]), z};
    const VertexTextured bl{float(u0), float(v1), col[3], float(px[3]), float(py[3]), z};
    v[0] = tl; v[1] = tr; v[2] = br; v[3] = br; v[4] = bl; v[5] = tl;
}

uint32_t lerp_colour(uint32_t a, uint32_t b, double t)
{
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t) << shift;
    }
    return out;
}

/// Draws the glyph's rectangle with the general kernel of the glyph area (four corner colours).
void glyph_general(const Font& font, const Area& a, const FontGlyph& g, double x, double y, double xs, double ys,
                   double angle_rad, const uint32_t col[4], double alpha)
{
    const double left = a.px + g.x, top = a.py + g.y;
    draw_texture_general(a.slot, left, top, g.width, g.height, x, y, xs, ys, angle_rad, col[0], col[1], col[2], col[3],
                         alpha);
    (void)font;
}

}  // namespace

Font::~Font()
{
    if (owns_slot && texture_slot >= 0) texture_free(texture_slot);
}

Font* font_create_embedded()
{
    const int32_t slot = texture_create_alpha(g_default_font_atlas_width, g_default_font_atlas_height, g_default_font_atlas);
    if (slot < 0) return nullptr;
    Font* f = new Font;
    f->texture_slot = slot;
    f->owns_slot = true;
    f->tallest = g_default_font_tallest;
    f->glyphs.reserve(size_t(g_default_font_glyph_count));
    for (int i = 0; i < g_default_font_glyph_count; ++i) {
        const DefaultFontGlyph& d = g_default_font_glyphs[i];
        f->glyphs.push_back(FontGlyph{d.ch, int16_t(d.x), int16_t(d.y), int16_t(d.width), int16_t(d.height),
                                      int16_t(d.shift), int16_t(d.offset)});
    }
    std::sort(f->glyphs.begin(), f->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
    return f;
}

const FontGlyph* font_glyph_find(const Font& font, uint32_t ch)
{
    if (const FontGlyph* g = find_exact(font, ch)) return g;
    return find_exact(font, MISSING_GLYPH);
}

int32_t font_char_width(const Font& font, uint32_t ch)
{
    const FontGlyph* g = font_glyph_find(font, ch);
    return g ? g->shift : 0;
}

double font_text_width(const Font& font, const uint32_t* text)
{
    double w = 0;
    for (; text && *text; ++text) w += font_char_width(font, *text) * double(font.x_scale);
    return w;
}

double font_height(const Font& font) { return font.tallest * double(font.y_scale); }

void font_draw_line(const Font& font, double x, double y, const uint32_t* text, uint32_t colour, double alpha)
{
    Area a;
    if (!text || !area_of(font, a)) return;
    const double xs = font.x_scale, ys = font.y_scale, t = a.t;
    y -= font.y_shift * ys;
    uint32_t col[4];
    col[0] = col[1] = col[2] = col[3] = with_alpha(colour, alpha);
    corners(col);
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            const double l = x + g->offset * xs - t, top = y - t;
            const double r = l + t + g->width * xs + t, b = y + g->height * ys + t;
            const double px[4] = {l, r, r, l}, py[4] = {top, top, b, b};
            emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + g->y - t) * a.th,
                 (a.px + g->x + g->width + t) * a.tw, (a.py + g->y + g->height + t) * a.th, col);
        }
        x += g->shift * xs;
    }
}

void font_draw_line_colour(const Font& font, double x, double y, const uint32_t* text, uint32_t c1, uint32_t c2,
                           uint32_t c3, uint32_t c4, double alpha)
{
    Area a;
    if (!text || !area_of(font, a)) return;
    const double xs = font.x_scale, ys = font.y_scale;
    y -= font.y_shift * ys;
    const double width = font_text_width(font, text);
    double pen = 0;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            const double l = pen + g->offset * xs, r = l + g->width * xs;
            const double tl = width > 0 ? l / width : 0, tr = width > 0 ? r / width : 0;
            const uint32_t col[4] = {lerp_colour(c1, c2, tl), lerp_colour(c1, c2, tr), lerp_colour(c4, c3, tr),
                                     lerp_colour(c4, c3, tl)};
            glyph_general(font, a, *g, x + l, y, xs, ys, 0, col, alpha);
        }
        pen += g->shift * xs;
    }
}

void font_draw_line_transformed(const Font& font, double x, double y, const uint32_t* text, double sx, double sy,
                                double angle, uint32_t colour, double alpha)
{
    Area a;
    if (!text || !area_of(font, a)) return;
    uint32_t col[4];
    col[0] = col[1] = col[2] = col[3] = with_alpha(colour, alpha);
    corners(col);
    const double t = a.t;
    if (std::fabs(angle) < ANGLE_THRESHOLD) {
        y -= font.y_shift * sy;
        for (; *text; ++text) {
            const FontGlyph* g = font_glyph_find(font, *text);
            if (!g) continue;
            if (g->width > 0 && g->height > 0) {
                const double l = x + g->offset * sx - t, top = y - t;
                const double r = l + t + g->width * sx + t, b = y + g->height * sy + t;
                const double px[4] = {l, r, r, l}, py[4] = {top, top, b, b};
                emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + g->y - t) * a.th,
                     (a.px + g->x + g->width + t) * a.tw, (a.py + g->y + g->height + t) * a.th, col);
            }
            x += g->shift * sx;
        }
        return;
    }
    const double rad = angle * DEG_TO_RAD, c = std::cos(rad), s = std::sin(rad);
    double penx = x - font.y_shift * sy * s, peny = y - font.y_shift * sy * c;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            const double tlx = penx + g->offset * sx * c, tly = peny - g->offset * sx * s;
            const double trx = tlx + g->width * sx * c, try_ = tly - g->width * sx * s;
            const double dx = g->height * sy * s, dy = g->height * sy * c;
            const double px[4] = {tlx - t, trx - t, trx + dx + t, tlx + dx + t};
            const double py[4] = {tly - t, try_ - t, try_ + dy + t, tly + dy + t};
            emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + g->y - t) * a.th,
                 (a.px + g->x + g->width + t) * a.tw, (a.py + g->y + g->height + t) * a.th, col);
        }
        penx += g->shift * sx * c;
        peny -= g->shift * sx * s;
    }
}

void font_draw_line_transformed_colour(const Font& font, double x, double y, const uint32_t* text, double sx,
                                       double sy, double angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                       double alpha)
{
    Area a;
    if (!text || !area_of(font, a)) return;
    const double rad = angle * DEG_TO_RAD, c = std::cos(rad), s = std::sin(rad);
    double penx = x - font.y_shift * sy * s, peny = y - font.y_shift * sy * c;
    double width = 0;
    for (const uint32_t* p = text; *p; ++p) width += font_char_width(font, *p) * sx;
    double pen = 0;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            const double l = pen + g->offset * sx, r = l + g->width * sx;
            const double tl = width > 0 ? l / width : 0, tr = width > 0 ? r / width : 0;
            const uint32_t col[4] = {lerp_colour(c1, c2, tl), lerp_colour(c1, c2, tr), lerp_colour(c4, c3, tr),
                                     lerp_colour(c4, c3, tl)};
            glyph_general(font, a, *g, penx + g->offset * sx * c, peny - g->offset * sx * s, sx, sy, rad, col, alpha);
        }
        penx += g->shift * sx * c;
        peny -= g->shift * sx * s;
        pen += g->shift * sx;
    }
}
