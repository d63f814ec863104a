// gfx/pixel_read.cpp: texture and frame rectangles read into memory.
//
// A rectangle is read from a framebuffer that has the texture attached (rows come back top row first,
// as every texture is drawn top-down); compressed textures, which cannot be attached, are read whole.
#include "gfx/pixel_read.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/device.h"
#include "gfx/frame_copy.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "gfx/view_ports.h"
#include "platform/gl_api.h"

namespace {

bool compressed(int format) { return format >= TEXFMT_BC1 && format <= TEXFMT_BC3; }

// Reads the box (x, y, cw, ch) of level 0 into `out` rows of `out_pitch` pixels.
void read_box(Texture* t, int x, int y, int cw, int ch, uint32_t* out, int out_pitch)
{
    const TextureDevice* d = t->device;
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (compressed(t->format)) {
        auto* whole = static_cast<uint32_t*>(std::malloc(size_t(d->width) * size_t(d->height) * 4));
        if (!whole) return;
        g_gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        g_gl.glActiveTexture(GL_TEXTURE0);
        g_gl.glBindTexture(GL_TEXTURE_2D, d->texture);
        g_gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole);
        for (int r = 0; r < ch; ++r)
            std::memcpy(out + size_t(r) * size_t(out_pitch), whole + size_t(y + r) * size_t(d->width) + size_t(x), size_t(cw) * 4);
        std::free(whole);
        Texture* s0 = gfx_stage_texture(0) ? gfx_stage_texture(0) : g_white_texture;
        g_gl.glBindTexture(GL_TEXTURE_2D, s0 && s0->device ? s0->device->texture : 0);
        return;
    }
    // The texture module's read framebuffer: a name kept here would outlive the context it was made in
    // (a device restart or a new device) and fail to bind in the next one.
    GLint previous = 0;
    g_gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, gfx_read_framebuffer());
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->texture, 0);
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    g_gl.glPixelStorei(GL_PACK_ROW_LENGTH, out_pitch);
    g_gl.glReadPixels(x, y, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, out);
    g_gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

}  // namespace

uint32_t* gfx_read_texture_region(Texture* t, int x, int y, int w, int h)
{
    gfx_batch_flush();
    if (!t || !gfx_device_ready() || w < 1 || h < 1) return nullptr;
    frame_copy_touch(t);
    gfx_texture_ensure(t, true, -1);
    gfx_texture_resolve(t);
    if (!t->device) return nullptr;
    const int tw = t->device->width, th = t->device->height;
    // Clip: columns and rows before 0 are skipped and stay 0 in the result.
    const int skip_x = x < 0 ? (int64_t(-x) < w ? -x : w) : 0, skip_y = y < 0 ? (int64_t(-y) < h ? -y : h) : 0;
    const int sx = x + skip_x, sy = y + skip_y;
    int cw = w - skip_x, ch = h - skip_y;
    if (sx >= tw || sy >= th) return nullptr;
    if (cw > tw - sx) cw = tw - sx;
    if (ch > th - sy) ch = th - sy;
    if (cw <= 0 || ch <= 0) return nullptr;
    auto* out = static_cast<uint32_t*>(std::calloc(size_t(w) * size_t(h), 4));
    if (!out) return nullptr;
    read_box(t, sx, sy, cw, ch, out + size_t(skip_y) * size_t(w) + size_t(skip_x), w);
    GL_CHECK("texture read-back");
    return out;
}

uint32_t* gfx_read_backbuffer(int view_width, int view_height, int x, int y, int& w, int& h)
{
    (void)view_width;
    (void)view_height;
    gfx_batch_flush();
    return gfx_read_texture_region(g_frame_texture, x, y, w, h);
}

namespace {

// One pixel of a texture (the batch flushed first), 0 when it cannot be read.
uint32_t texture_pixel(Texture* t, int x, int y)
{
    uint32_t* p = gfx_read_texture_region(t, x, y, 1, 1);
    const uint32_t v = p ? p[0] : 0;
    std::free(p);
    return v;
}

}  // namespace

uint32_t screen_get_pixel(int x, int y) { return texture_pixel(g_frame_texture, x, y); }

uint32_t target_get_pixel(int x, int y)
{
    Texture* target = gfx_get_target(0);
    return texture_pixel(target ? target : g_frame_texture, x, y);
}

void screen_frame_size(int& w, int& h)
{
    w = g_frame_texture ? g_frame_texture->width : 0;
    h = g_frame_texture ? g_frame_texture->height : 0;
}

namespace {

/// The application surface's texture while the room draw draws into it; null otherwise.
Texture* app_surface_drawn_into(int& width, int& height)
{
    if (g_app_surface.drawn_into <= 0 || !g_app_surface.in_use) return nullptr;
    const Surface* s = surface_get(g_app_surface.id);
    Texture* t = s ? texture_get(s->slot) : nullptr;
    if (!t || s->width < 1 || s->height < 1) return nullptr;
    width = s->width;
    height = s->height;
    return t;
}

/// The surface pixels [first, end) whose middles lie in the window span [from, from + length) when
/// the window shows `size` surface pixels over [shown_from, shown_to); cut to the surface.
void window_span_on_surface(int64_t from, int64_t length, int shown_from, int shown_to, int size, int& first,
                            int& end)
{
    // Surface pixel i spans [i, i + 1) in surface units; its middle lies in [a, b) when
    // ceil(a - 0.5) <= i < ceil(b - 0.5). Products are exact in double for any int sides.
    const double shown = double(shown_to - shown_from);
    const double a = double(from - shown_from) * size / shown, b = double(from + length - shown_from) * size / shown;
    first = int(std::clamp(std::ceil(a - 0.5), 0.0, double(size)));
    end = int(std::clamp(std::ceil(b - 0.5), 0.0, double(size)));
}

}  // namespace

uint32_t* screen_read_rect(int x, int y, int& w, int& h)
{
    int sw = 0, sh = 0;
    Texture* surface = app_surface_drawn_into(sw, sh);
    if (!surface) return gfx_read_backbuffer(0, 0, x, y, w, h);
    int left = 0, top = 0, right = 0, bottom = 0;
    app_surface_rect(left, top, right, bottom);
    if (right <= left || bottom <= top || w < 1 || h < 1) return nullptr;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    window_span_on_surface(x, w, left, right, sw, x0, x1);
    window_span_on_surface(y, h, top, bottom, sh, y0, y1);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    w = x1 - x0;
    h = y1 - y0;
    return gfx_read_texture_region(surface, x0, y0, w, h);
}

Image* screen_grab_to_image(int x, int y, int w, int h)
{
    int W = 0, H = 0;
    screen_frame_size(W, H);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (int64_t(x) + w > W) w = W - x;
    if (int64_t(y) + h > H) h = H - y;
    if (w < 1 || h < 1) return nullptr;
    uint32_t* px = screen_read_rect(x, y, w, h);
    Image* image = image_new();
    image->set_format(IMAGE_32BIT);
    image->set_width(w);
    image->set_height(h);
    if (px) {
        for (int r = 0; r < h; ++r) {
            uint8_t* row = image->lock(r, nullptr, nullptr);
            if (row) std::memcpy(row, px + size_t(r) * size_t(w), size_t(w) * 4);
        }
        std::free(px);
    }
    return image;
}
