// gfx/pixel_read.cpp: texture and frame rectangles read into memory.
//
// A rectangle is read from a framebuffer that has the texture attached (rows come back top row first,
// as every texture is drawn top-down); compressed textures, which cannot be attached, are read whole.
#include "gfx/pixel_read.h"

#include <cstdlib>
#include <cstring>

#include "gfx/device.h"
#include "gfx/frame_copy.h"
#include "gfx/image.h"
#include "gfx/pipeline_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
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

Image* screen_grab_to_image(int x, int y, int w, int h)
{
    float vw = 0, vh = 0;
    view_get_size(vw, vh);
    const int W = int(vw), H = int(vh);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (int64_t(x) + w > W) w = W - x;
    if (int64_t(y) + h > H) h = H - y;
    if (w < 1 || h < 1) return nullptr;
    Image* image = image_new();
    image->set_format(IMAGE_32BIT);
    image->set_width(w);
    image->set_height(h);
    uint32_t* px = gfx_read_backbuffer(W, H, x, y, w, h);
    if (px) {
        for (int r = 0; r < h; ++r) {
            uint8_t* row = image->lock(r, nullptr, nullptr);
            if (row) std::memcpy(row, px + size_t(r) * size_t(w), size_t(w) * 4);
        }
        std::free(px);
    }
    return image;
}
