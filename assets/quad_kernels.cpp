// assets/quad_kernels.cpp: textured quad kernels.
#include "assets/quad_kernels.h"

#include <cmath>

#include "assets/texture_page.h"
#include "gfx/shapes.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/convert.h"

bool g_quad_corner_marks = false;

namespace {

uint32_t g_white_plain[4];
uint32_t g_white_marked[4];
double g_white_alpha = 0.0;
bool g_white_cached = false;
uint32_t g_other[4];

/// Corner numbers in bit 0 (red) and bit 16 (blue): top-left none, top-right 0, bottom-right 16, both.
void mark(uint32_t c, uint32_t out[4])
{
    c &= ~0x10001u;
    out[0] = c;
    out[1] = c | 0x1u;
    out[2] = c | 0x10000u;
    out[3] = c | 0x10001u;
}

/// A quad's corners, turned about (x, y) by `angle` unless it is below the threshold. Local corners are
/// relative to (x, y): top-left (l, t), bottom-right (r, b).
struct Corners {
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};
Corners corners(double x, double y, double l, double t, double r, double b, double angle)
{
    Corners c;
    const double lx[4] = {l, r, r, l}, ly[4] = {t, t, b, b};
    if (std::fabs(angle) < QUAD_ANGLE_THRESHOLD) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = float(x + lx[i]);
            c.y[i] = float(y + ly[i]);
        }
        return c;
    }
    const double cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        c.x[i] = float(x + lx[i] * cs + ly[i] * sn);
        c.y[i] = float(y - lx[i] * sn + ly[i] * cs);
    }
    return c;
}

/// Six vertices in order A (top-left, top-right, bottom-right, bottom-right, bottom-left, top-left).
void write_order_a(Texture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t col[4])
{
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED, 6));
    const float z = float(g_draw_depth);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i] = {us[k], vs[k], col[k], c.x[k], c.y[k], z};
    }
}

/// The usable slot record, or null.
TextureSlot* usable_slot(int32_t slot) { return texture_get(slot) ? texture_slot_get(slot) : nullptr; }

/// An entry's target size, with a zero side written back as 1.
void fix_target(TexturePageEntry& e)
{
    if (e.target_width == 0) e.target_width = 1;
    if (e.target_height == 0) e.target_height = 1;
}

}  // namespace

uint32_t colour_set_alpha_float(uint32_t colour, double alpha)
{
    const double a = alpha * 255.0;
    const int32_t byte = a > 255.0 ? 255 : a < 0.0 ? 0 : real_to_int32_trunc(a);
    return (colour & 0xFFFFFFu) | uint32_t(byte) << 24;
}

const uint32_t* quad_corner_colours(uint32_t colour, double alpha)
{
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        if (!g_white_cached || std::fabs(alpha - g_white_alpha) > QUAD_WHITE_CACHE_THRESHOLD) {
            g_white_cached = true;
            g_white_alpha = alpha;
            const uint32_t c = colour_set_alpha_float(colour, alpha);
            for (uint32_t& e : g_white_plain) e = c;
            mark(c, g_white_marked);
        }
        return g_quad_corner_marks ? g_white_marked : g_white_plain;
    }
    const uint32_t c = colour_set_alpha_float(colour, alpha);
    if (g_quad_corner_marks)
        mark(c, g_other);
    else
        for (uint32_t& e : g_other) e = c;
    return g_other;
}

bool draw_texture_ext(int32_t slot, double xorigin, double yorigin, double x, double y, double xscale, double yscale,
                      double angle, uint32_t colour, double alpha)
{
    TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    if (s->width == 0 || s->height == 0) {
        s->width = 8;
        s->height = 8;
        s->texel_width = 1.0f / 8;
        s->texel_height = 1.0f / 8;
    }
    const double l = -xorigin * xscale, t = -yorigin * yscale;
    const Corners c = corners(x, y, l, t, l + s->width * xscale, t + s->height * yscale, angle);
    const uint32_t one = colour_set_alpha_float(colour, alpha);
    const uint32_t col[4] = {one, one, one, one};
    write_order_a(s->texture, c, 0, 0, s->width * s->texel_width, s->height * s->texel_height, col);
    return true;
}

bool draw_tpage_ext(TexturePageEntry* entry, double xorigin, double yorigin, double x, double y, double xscale,
                    double yscale, double angle, uint32_t colour, double alpha)
{
    if (!texture_entry_usable(entry)) return false;
    TexturePageEntry& e = *entry;
    fix_target(e);
    const TextureSlot* s = texture_slot_get(e.texture);
    const double l = (e.target_x - xorigin) * xscale, t = (e.target_y - yorigin) * yscale;
    const Corners c = corners(x, y, l, t, l + e.target_width * xscale, t + e.target_height * yscale, angle);
    write_order_a(s->texture, c, e.source_x * s->texel_width, e.source_y * s->texel_height,
                  (e.source_x + e.source_width) * s->texel_width, (e.source_y + e.source_height) * s->texel_height,
                  quad_corner_colours(colour, alpha));
    return true;
}

bool draw_texture_part_ext(int32_t slot, double left, double top, double width, double height, double x, double y,
                           double xscale, double yscale, double angle, uint32_t colour, double alpha)
{
    const TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    const Corners c = corners(x, y, 0, 0, width * xscale, height * yscale, angle);
    const uint32_t one = colour_set_alpha_float(colour, alpha);
    const uint32_t col[4] = {one, one, one, one};
    write_order_a(s->texture, c, float(left * s->texel_width), float(top * s->texel_height),
                  float((left + width) * s->texel_width), float((top + height) * s->texel_height), col);
    return true;
}

bool draw_texture_simple(int32_t slot, double x, double y)
{
    const TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    const Corners c = corners(x, y, 0, 0, s->width, s->height, 0);
    write_order_a(s->texture, c, 0, 0, s->width * s->texel_width, s->height * s->texel_height,
                  quad_corner_colours(0xFFFFFF, draw_get_alpha()));
    return true;
}

bool draw_tpage_simple(TexturePageEntry* entry, double x, double y)
{
    if (!texture_entry_usable(entry)) return false;
    TexturePageEntry& e = *entry;
    fix_target(e);
    const TextureSlot* s = texture_slot_get(e.texture);
    const Corners c = corners(x + e.target_x, y + e.target_y, 0, 0, e.target_width, e.target_height, 0);
    write_order_a(s->texture, c, e.source_x * s->texel_width, e.source_y * s->texel_height,
                  (e.source_x + e.source_width) * s->texel_width, (e.source_y + e.source_height) * s->texel_height,
                  quad_corner_colours(0xFFFFFF, draw_get_alpha()));
    return true;
}

bool draw_texture_stretched(int32_t slot, double x, double y, double width, double height, uint32_t colour,
                            double alpha)
{
    const TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    const Corners c = corners(x, y, 0, 0, width, height, 0);
    const uint32_t one = colour_set_alpha_float(colour, alpha);
    const uint32_t col[4] = {one, one, one, one};
    write_order_a(s->texture, c, 0, 0, s->width * s->texel_width, s->height * s->texel_height, col);
    return true;
}
