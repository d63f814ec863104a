// assets/quad_kernels.cpp: textured quad kernels.
#include "assets/quad_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/texture_page.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/pipeline_state.h"
#include "gfx/shapes.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/convert.h"
#include "runtime/format_flags.h"

// Turns texture slots and texture-page entries into textured triangles in the shared vertex batch.
// A kernel first checks its slot or entry, then places the four corners, works out texture
// coordinates from the texel size and picks corner colours, and finally hands these to one of the
// writers, while the tiled kernels fill their vertices themselves. Depth comes from g_draw_depth
// as each reservation is written. The state kept here is the corner-mark switch and the colour
// buffers, which later calls overwrite. Some kernels also write into the record they are given,
// repairing zero sizes before using them.
bool g_quad_corner_marks = false;

namespace {

// The two white buffers are always rebuilt together, so flipping g_quad_corner_marks between draws
// picks the other one without a rebuild.
uint32_t g_white_plain[4];
uint32_t g_white_marked[4];
// The alpha of the last rebuild, not of the last call.
double g_white_alpha = 0.0;
// Needed because g_white_alpha starts at 0: without this flag a first call with alpha 0 would
// match the cache and return buffers that were never filled.
bool g_white_cached = false;
// Shared by all colours that are not white and refilled on every such call, so a caller that needs
// the values for longer has to copy them.
uint32_t g_other[4];

/// Corner numbers in bit 0 (red) and bit 16 (blue): top-left none, top-right 0, bottom-right 16, both.
void mark(uint32_t c, uint32_t out[4])
{
    // Both mark bits are cleared first, so a colour that already has them set cannot give a corner
    // the wrong number. For white this makes the top-left 0xFEFFFE under the alpha byte, and the
    // bottom-left gets 0xFFFFFF back.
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
// Scale is already in the local corners, so rotation comes last and a negative scale simply
// mirrors the quad by swapping its sides. Results are narrowed to float only after the sum is made
// in double.
Corners corners(double x, double y, double l, double t, double r, double b, double angle,
                double threshold = QUAD_ANGLE_THRESHOLD)
{
    Corners c;
    const double lx[4] = {l, r, r, l}, ly[4] = {t, t, b, b};
    // Below the threshold the corners are plain sums, so an unturned quad at whole coordinates
    // stays exactly on them.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = float(x + lx[i]);
            c.y[i] = float(y + ly[i]);
        }
        return c;
    }
    const double cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        // A positive angle turns the local x axis toward smaller y: at a quarter turn the local
        // point (10, 0) lands at (x, y - 10) and (0, 10) lands at (x + 10, y).
        c.x[i] = float(x + lx[i] * cs + ly[i] * sn);
        c.y[i] = float(y - lx[i] * sn + ly[i] * cs);
    }
    return c;
}

/// Six vertices in order A (top-left, top-right, bottom-right, bottom-right, bottom-left, top-left).
void write_order_a(Texture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t col[4])
{
    // The reservation is for exactly six vertices and the loop below fills all six.
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED, 6));
    const float z = float(g_draw_depth);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Indices into the corner arrays. The shared edge runs from top-left to bottom-right, which
    // decides how differing corner colours blend across the quad.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i] = {us[k], vs[k], col[k], c.x[k], c.y[k], z};
    }
}

/// Six vertices in order B (top-left, top-right, bottom-left, top-right, bottom-right, bottom-left).
void write_order_b(Texture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t col[4])
{
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED, 6));
    const float z = float(g_draw_depth);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    // Here the shared edge runs from top-right to bottom-left, so swapping this writer for order A
    // would change the blend of unequal corner colours and the split of a quad that is not a
    // parallelogram.
    const int order[6] = {0, 1, 3, 1, 2, 3};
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
    // The change stays in the entry itself, so later draws see it too. Beyond giving the quad a
    // visible side, it keeps the divisions by target size in entry_part away from zero.
    if (e.target_width == 0) e.target_width = 1;
    if (e.target_height == 0) e.target_height = 1;
}

}  // namespace

uint32_t colour_set_alpha_rounded(uint32_t colour, double alpha)
{
    double a = alpha * 255.0;
    // Written as a negated test because NaN fails every comparison: a plain a <= 0 would let it
    // through to lround.
    if (!(a > 0.0)) a = 0.0;  // NaN too
    else if (a > 255.0) a = 255.0;
    // Half an alpha gives 127.5, which rounds to 128 here, while colour_set_alpha_float cuts it to
    // 127. Kernels differ in which of the two they use, so exchanging them shifts the alpha byte
    // by one for many values.
    return (colour & 0xFFFFFFu) | uint32_t(std::lround(a)) << 24;
}

uint32_t colour_set_alpha_float(uint32_t colour, double alpha)
{
    const double a = alpha * 255.0;
    // Clamping happens before the conversion, so an alpha of 1.5 gives 255 instead of wrapping
    // into a small byte.
    const int32_t byte = a > 255.0 ? 255 : a < 0.0 ? 0 : real_to_int32_trunc(a);
    return (colour & 0xFFFFFFu) | uint32_t(byte) << 24;
}

const uint32_t* quad_corner_colours(uint32_t colour, double alpha)
{
    // Only the low 24 bits decide, since any alpha byte in the incoming colour is replaced anyway.
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // The distance is measured from the alpha of the last rebuild, so a slow fade cannot creep
        // away in small steps. After a rebuild at 0.5, 0.5005 reuses the buffers and 0.502
        // rebuilds them. The threshold is about a quarter of one alpha step, so the byte returned
        // is at most one off the exact one.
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
    // A slot with a zero side is turned into an 8 by 8 one, and the slot record keeps that size.
    // With a texel size of 1/8 the coordinates then run from 0 to 1, so the whole texture is
    // shown.
    if (s->width == 0 || s->height == 0) {
        s->width = 8;
        s->height = 8;
        s->texel_width = 1.0f / 8;
        s->texel_height = 1.0f / 8;
    }
    // Puts the origin point of the image on (x, y), which is also the point the quad turns about.
    // With an origin of 16, a scale of 2 and a width of 32 the quad runs from x - 32 to x + 32.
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
    // Relies on the texture_entry_usable check above, as the record is used without a null test.
    const TextureSlot* s = texture_slot_get(e.texture);
    // The target offset is where the cropped image sits inside the full one, so it is applied
    // before scaling. An offset of 3 with an origin of 10 and a scale of 2 puts the left edge at
    // -14.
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
    // The part's own top-left corner sits on (x, y) and is the turning point. The part is not
    // clipped to the slot, so a rectangle reaching past it gives texture coordinates past the
    // image.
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
    // An angle of 0 is below the threshold, so this takes the path without trigonometry.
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
    // The target offset goes into the position here, which gives the same place as a local offset
    // because nothing is scaled or turned.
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

bool quad_emit_raw(Texture* texture, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                   double y4, double left_u, double top_v, double right_u, double bottom_v, uint32_t c1, uint32_t c2,
                   uint32_t c3, uint32_t c4)
{
    // The points are taken as given, in any shape, and only narrowed to float. Corners that were
    // floats before, as from draw_tpage_general, come through unchanged.
    Corners c;
    const double xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        c.x[i] = float(xs[i]);
        c.y[i] = float(ys[i]);
    }
    const uint32_t col[4] = {c1, c2, c3, c4};
    write_order_a(texture, c, float(left_u), float(top_v), float(right_u), float(bottom_v), col);
    return true;
}

namespace {

/// The entry part kernels' shared steps: clip the frame rectangle to the cropped image, place and turn
/// the quad, and map the part to the page through the page scale. False when the clipped part is empty.
struct EntryPart {
    Corners c;
    float u0, v0, u1, v1;
    Texture* texture;
};
bool entry_part(TexturePageEntry& e, double left, double top, double width, double height, double x, double y,
                double xscale, double yscale, double angle, double threshold, EntryPart& out)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    double px = x, py = y, l, t;
    // The part starts in the margin that was cropped away, so there is nothing to draw for the
    // first d units. The part shrinks by d, and the quad moves along its turned x axis by a whole
    // number of pixels. With left 0, target_x 5, width 20, scale 1.5 and no angle, the width
    // becomes 15 and px moves by 7, cut from 7.5.
    if (e.target_x > left) {
        const double d = e.target_x - left;
        width -= d;
        l = 0;
        px += real_to_int32_trunc(d * cs * xscale);
        py -= real_to_int32_trunc(d * sn * yscale);
    } else {
        // From here on l and t are measured from the edge of the cropped image, not of the full
        // one.
        l = left - e.target_x;
    }
    if (e.target_y > top) {
        const double d = e.target_y - top;
        height -= d;
        t = 0;
        px += real_to_int32_trunc(d * sn * xscale);
        py += real_to_int32_trunc(d * cs * yscale);
    } else {
        t = top - e.target_y;
    }
    // Must come before the sizes are read, since they bound the clipping and divide the source
    // size below.
    fix_target(e);
    const int tw = e.target_width, th = e.target_height;
    // Uses the width already cut on the near side, so the order of the two clips matters. A part
    // starting beyond the far edge ends up with a negative width and is caught by the next test.
    if (l + width > tw) width = tw - l;
    if (t + height > th) height = th - t;
    // The negated form also rejects NaN. In this case out is left unfilled, so a caller may not
    // read it after false.
    if (!(width > 0) || !(height > 0)) return false;
    out.c = corners(px, py, 0, 0, width * xscale, height * yscale, angle, threshold);
    const TextureSlot* s = texture_slot_get(e.texture);
    // Converts target units to page texels for images stored at another size. With a source width
    // of 32 and a target width of 64 the ratio is 0.5, so a part from 10 to 30 reads texels 5 to
    // 15 past source_x.
    const double rx = double(e.source_width) / tw, ry = double(e.source_height) / th;
    out.u0 = float((e.source_x + rx * l) * s->texel_width);
    out.u1 = float((e.source_x + rx * (l + width)) * s->texel_width);
    out.v0 = float((e.source_y + ry * t) * s->texel_height);
    out.v1 = float((e.source_y + ry * (t + height)) * s->texel_height);
    out.texture = s->texture;
    return true;
}

/// The first tile position along one axis: `start` rounded, then, when tiled, moved to the last tile
/// start at or before the region's near edge (at most one tile before it).
double tile_start(double start, double tile, bool tiled, double region_near)
{
    double c = std::nearbyint(start);
    if (!tiled) return c;
    // fmod keeps the sign of its first argument, and the next line brings positive results down
    // one tile, leaving c above -tile and at most 0. A start of 70 with tiles of 32 gives 6, then
    // -26. The tile must be above 0, which the caller checks.
    c = std::fmod(c, tile);
    if (c > 0) c -= tile;
    // Jumps whole tiles so that columns wholly before the region are not drawn. With c at -26,
    // tiles of 32 and a near edge of 100, the step is ceil(94 / 32) = 3 tiles, giving 70, whose
    // tile spans 70 to 102.
    if (region_near > c + tile) c += std::ceil((region_near - c - tile) / tile) * tile;
    return c;
}

}  // namespace

bool draw_tpage_part_ext(TexturePageEntry* entry, double left, double top, double width, double height, double x,
                         double y, double xscale, double yscale, double angle, uint32_t colour, double alpha)
{
    if (!texture_entry_usable(entry)) return false;
    EntryPart p;
    // A part that is clipped away entirely counts as drawn, so false is left to mean an unusable
    // entry.
    if (!entry_part(*entry, left, top, width, height, x, y, xscale, yscale, angle, QUAD_ANGLE_THRESHOLD, p)) return true;
    write_order_b(p.texture, p.c, p.u0, p.v0, p.u1, p.v1, quad_corner_colours(colour, alpha));
    return true;
}

bool draw_texture_general(int32_t slot, double left, double top, double width, double height, double x, double y,
                          double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, double alpha)
{
    const TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    // Uses the wider general threshold, so an angle of 0.00005 is drawn straight here but turned
    // by draw_texture_part_ext.
    const Corners c = corners(x, y, 0, 0, width * xscale, height * yscale, angle, QUAD_GENERAL_THRESHOLD);
    const uint32_t col[4] = {colour_set_alpha_float(c1, alpha), colour_set_alpha_float(c2, alpha),
                             colour_set_alpha_float(c3, alpha), colour_set_alpha_float(c4, alpha)};
    write_order_a(s->texture, c, float(left * s->texel_width), float(top * s->texel_height),
                  float((left + width) * s->texel_width), float((top + height) * s->texel_height), col);
    return true;
}

bool draw_tpage_general(TexturePageEntry* entry, double left, double top, double width, double height, double x,
                        double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, double alpha)
{
    if (!texture_entry_usable(entry)) return false;
    EntryPart p;
    if (!entry_part(*entry, left, top, width, height, x, y, xscale, yscale, angle, QUAD_GENERAL_THRESHOLD, p))
        return true;
    // Rounds the alpha byte, unlike draw_texture_general, which cuts it.
    uint32_t col[4] = {colour_set_alpha_rounded(c1, alpha), colour_set_alpha_rounded(c2, alpha),
                       colour_set_alpha_rounded(c3, alpha), colour_set_alpha_rounded(c4, alpha)};
    // The same marks as mark() gives, written out because each corner has a colour of its own. The
    // last corner needs no clearing, as both of its bits are set.
    if (g_quad_corner_marks) {
        col[0] &= ~0x10001u;
        col[1] = (col[1] & ~0x10001u) | 0x1u;
        col[2] = (col[2] & ~0x10001u) | 0x10000u;
        col[3] |= 0x10001u;
    }
    const Corners& c = p.c;
    return quad_emit_raw(p.texture, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], p.u0, p.v0, p.u1,
                         p.v1, col[0], col[1], col[2], col[3]);
}

bool draw_tpage_pos(TexturePageEntry* entry, double x1, double y1, double x2, double y2, double x3, double y3,
                    double x4, double y4, uint32_t colour, double alpha)
{
    if (!texture_entry_usable(entry)) return false;
    const TexturePageEntry& e = *entry;
    const TextureSlot* s = texture_slot_get(e.texture);
    // The caller's corners replace the target rectangle altogether, so the entry's target offset
    // and size play no part and need no repair.
    const Corners c = {{float(x1), float(x2), float(x3), float(x4)}, {float(y1), float(y2), float(y3), float(y4)}};
    write_order_a(s->texture, c, e.source_x * s->texel_width, e.source_y * s->texel_height,
                  (e.source_x + e.source_width) * s->texel_width, (e.source_y + e.source_height) * s->texel_height,
                  quad_corner_colours(colour, alpha));
    return true;
}

bool draw_texture_tiled(int32_t slot, double xorigin, double yorigin, double x, double y, double xscale,
                        double yscale, bool htiled, bool vtiled, double region_left, double region_top,
                        double region_width, double region_height, uint32_t colour, double alpha)
{
    const TextureSlot* s = usable_slot(slot);
    if (!s) return false;
    // The step between tiles is a whole number of pixels, while each quad keeps its full scaled
    // size. A width of 10 at scale 1.25 steps by 12 and draws 12.5, so neighbours overlap by half
    // a pixel.
    const int32_t tw = real_to_int32_trunc(s->width * xscale), th = real_to_int32_trunc(s->height * yscale);
    // A step of 0 would never advance the loops, and a negative one would move away from their
    // end. This also turns down negative scales and images scaled to less than one pixel.
    if (tw <= 0 || th <= 0) return false;
    // An endless region would never end the loops below.
    if ((htiled && !std::isfinite(region_left + region_width)) || (vtiled && !std::isfinite(region_top + region_height)))
        return false;
    const uint32_t col = colour_set_alpha_rounded(colour, alpha);
    // The origin shifts each quad after its tile position is chosen, so it has no influence on
    // which tiles the loops visit.
    const float l = float(-xorigin * xscale), t = float(-yorigin * yscale);
    const float r = float(s->width * xscale) + l, b = float(s->height * yscale) + t;
    const float tu = s->width * s->texel_width, tv = s->height * s->texel_height;
    const float z = float(g_draw_depth);
    const double x_end = region_left + region_width, y_end = region_top + region_height;
    for (double cx = tile_start(x, tw, htiled, region_left);; cx += tw) {
        // Checked only on a tiled axis; the other axis leaves through the break at the end of its
        // first pass. The negated test also ends the loop at once when the position is NaN.
        if (htiled && !(cx < x_end)) break;
        for (double cy = tile_start(y, th, vtiled, region_top);; cy += th) {
            if (vtiled && !(cy < y_end)) break;
            auto* v = static_cast<VertexTextured*>(
                gfx_batch_begin(PRIM_TRIANGLE_FAN, s->texture, VERTEX_FORMAT_TEXTURED, 4));
            const float fx = float(cx), fy = float(cy);
            // The fan makes the triangles 0 1 2 and 0 2 3, so the corners must stay in this order
            // around the quad.
            v[0] = {0, 0, col, fx + l, fy + t, z};
            v[1] = {tu, 0, col, fx + r, fy + t, z};
            v[2] = {tu, tv, col, fx + r, fy + b, z};
            v[3] = {0, tv, col, fx + l, fy + b, z};
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}

bool draw_tpage_tiled(TexturePageEntry* entry, double xorigin, double yorigin, double x, double y, double xscale,
                      double yscale, bool htiled, bool vtiled, double, double, double, double, uint32_t colour,
                      double alpha)
{
    if (xscale < QUAD_GENERAL_THRESHOLD || yscale < QUAD_GENERAL_THRESHOLD) return false;
    if (!texture_entry_usable(entry)) return false;
    const Camera* camera = g_camera_manager.current();
    // With nothing to tile, or with a camera that is not axis-aligned while new_systems is set,
    // the entry is drawn once, without an angle.
    if ((!htiled && !vtiled) || (g_format.new_systems && camera && !camera->axis_aligned()))
        return draw_tpage_ext(entry, xorigin, yorigin, x, y, xscale, yscale, 0, colour, alpha);

    TexturePageEntry& e = *entry;
    fix_target(e);
    const double vl = g_visible_rect[0], vt = g_visible_rect[1];
    const double vw = double(g_visible_rect[2]) - vl, vh = double(g_visible_rect[3]) - vt;
    // The step is the size of the full image, not of its cropped part, so the cropped margins stay
    // as gaps between tiles.
    const double sw = e.bounding_width * xscale, sh = e.bounding_height * yscale;
    int64_t columns = 1, rows = 1;
    double sx = x, sy = y;
    // A zero bounding size has no step: such an entry is drawn once along that axis.
    if (htiled && sw > 0) {
        // The two extra columns make up for the early start below. With a view 640 wide from 0 and
        // a step of 64 this gives 12 columns; an x of -100 starts them at -100, and they reach
        // 668, past the right edge.
        columns = real_to_int32_trunc((vw + sw - 1) / sw + QUAD_TILE_MARGIN);
        // Keeps the tiling in phase with x while starting left of the view. fmod may be negative,
        // so the start lies up to almost two steps before the edge: an x of 100 with a step of 64
        // gives -28, and -100 gives -100.
        sx = vl + std::fmod(x - vl, sw) - sw;
    }
    if (vtiled && sh > 0) {
        rows = real_to_int32_trunc((vh + sh - 1) / sh + QUAD_TILE_MARGIN);
        sy = vt + std::fmod(y - vt, sh) - sh;
    }
    if (columns <= 0 || rows <= 0) return true;

    const TextureSlot* s = texture_slot_get(e.texture);
    const float u0 = e.source_x * s->texel_width, v0 = e.source_y * s->texel_height;
    const float u1 = (e.source_x + e.source_width) * s->texel_width;
    const float v1 = (e.source_y + e.source_height) * s->texel_height;
    const double ox = e.target_x * xscale, oy = e.target_y * yscale;
    const float w = float(e.target_width * xscale), h = float(e.target_height * yscale);
    uint32_t col[4];
    // Copied because the returned buffer is shared and holds only until the next call for colours.
    std::memcpy(col, quad_corner_colours(colour, alpha), sizeof col);
    const float z = float(g_draw_depth);

    // Counted in 64 bits, as the product of two 32-bit counts can pass the 32-bit range.
    int64_t remaining = columns * rows * 6;
    VertexTextured* v = nullptr;
    int64_t room = 0;
    for (int64_t j = 0; j < rows; ++j) {
        for (int64_t i = 0; i < columns; ++i) {
            if (room == 0) {
                int64_t n = std::min<int64_t>(remaining, gfx_batch_max_vertices());
                // Cuts the reservation to whole tiles, so that no tile is split between two of
                // them. A limit of 1000 vertices gives 996, or 166 tiles. As the total is a
                // multiple of six as well, room comes down to exactly 0 and every reserved vertex
                // gets filled.
                if (n > 6) n -= n % 6;
                v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, s->texture, VERTEX_FORMAT_TEXTURED, int(n)));
                room = n;
            }
            // Each position is computed from its index and not by adding up steps, so rounding
            // errors of a fractional step do not build up across the view.
            const float l = float(sx + double(i) * sw + ox), t = float(sy + double(j) * sh + oy);
            const float r = l + w, b = t + h;
            // Order C: bottom-left, top-left, top-right, top-right, bottom-right, bottom-left.
            v[0] = {u0, v1, col[3], l, b, z};
            v[1] = {u0, v0, col[0], l, t, z};
            v[2] = {u1, v0, col[1], r, t, z};
            v[3] = {u1, v0, col[1], r, t, z};
            v[4] = {u1, v1, col[2], r, b, z};
            v[5] = {u0, v1, col[3], l, b, z};
            v += 6;
            room -= 6;
            remaining -= 6;
        }
    }
    return true;
}
