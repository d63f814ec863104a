// gfx/texture.cpp: textures and their OpenGL objects, texture stages, render-target sets, white and frame textures.
//
// Render targets are drawn through one shared framebuffer object: applying a target set attaches its
// colour textures (and the depth target's depth-stencil renderbuffer) to it. When no colour and no
// depth target is set, the window's own framebuffer is the target.
#include "gfx/texture.h"

#include <cstdlib>
#include <cstring>

#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"

Texture* g_textures = nullptr;
Texture* g_frame_texture = nullptr;
Texture* g_white_texture = nullptr;

namespace {

constexpr int TEXTURE_SIDE_MAX = 16384;

struct TargetLevel {
    Texture* colour[4] = {};
    Texture* depth = nullptr;
};
TargetLevel g_targets[TARGET_LEVELS];
int g_target_level = 0;
GLuint g_target_fbo = 0;
Texture* g_stages[8] = {};
int g_size_limit = 2048;

int bytes_per_pixel(int format) { return format == TEXFMT_RGBA8 ? 4 : format == TEXFMT_RGB565 ? 2 : 0; }

void link_texture(Texture* t)
{
    t->next = g_textures;
    g_textures = t;
}

void unlink_texture(Texture* t)
{
    for (Texture** p = &g_textures; *p; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            return;
        }
    }
}

bool is_current_target(const Texture* t)
{
    for (int l = 0; l <= g_target_level; ++l)
        for (Texture* c : g_targets[l].colour)
            if (c == t) return true;
    return false;
}

// Creates the OpenGL objects of `t` from its "RAW " source or CPU copy (or empty, for render targets).
void texture_upload(Texture* t, int mip_mode)
{
    const bool target = t->cpu == nullptr && t->source == nullptr;
    const uint8_t* data = nullptr;
    int w = t->width, h = t->height, format = t->format;
    if (t->source && t->source_length >= 16 && std::memcmp(t->source, "RAW ", 4) == 0) {
        data = t->source + 16;
    } else if (t->cpu) {
        data = t->cpu;
    }
    if (w > TEXTURE_SIDE_MAX || h > TEXTURE_SIDE_MAX) {
        gfx_report_error("texture of %d x %d is larger than the limit of %d", w, h, TEXTURE_SIDE_MAX);
        return;
    }
    if (w <= 0 || h <= 0) return;
    const int bpp = bytes_per_pixel(format);
    if (!bpp) {
        gfx_report_error("texture format %d has no device format", format);
        return;
    }
    if (t->source && data == t->source + 16 && t->source_length - 16 < size_t(w) * size_t(h) * size_t(bpp)) {
        gfx_report_error("texture data of %zu bytes is too short for %d x %d pixels", t->source_length - 16, w, h);
        return;
    }
    (void)mip_mode;  // mip chains are not made yet: every texture has one level
    auto* d = new TextureDevice;
    d->render_target = target;
    g_gl.glGenTextures(1, &d->texture);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, d->texture);
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A new render target starts transparent black, never with whatever memory the driver had there.
    uint8_t* zeros = nullptr;
    if (!data) {
        zeros = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), size_t(bpp)));
        data = zeros;
    }
    if (format == TEXFMT_RGB565)
        g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, data);
    else
        g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    std::free(zeros);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if ((t->flags & TEX_DEPTH) == TEX_DEPTH && target) {
        g_gl.glGenRenderbuffers(1, &d->depth);
        g_gl.glBindRenderbuffer(GL_RENDERBUFFER, d->depth);
        g_gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        g_gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // Stage 0's binding was changed above: make the next bind of stage 0 real.
    if (g_stages[0]) {
        const TextureDevice* sd = g_stages[0]->device;
        g_gl.glBindTexture(GL_TEXTURE_2D, sd ? sd->texture : 0);
    } else if (g_white_texture && g_white_texture->device) {
        g_gl.glBindTexture(GL_TEXTURE_2D, g_white_texture->device->texture);
    }
    t->device = d;
    t->flags |= TEX_HAS_DEVICE;
    gfx_check_gl("texture creation", __FILE__, __LINE__);
}

}  // namespace

int gfx_pow2_ceil(int n)
{
    if (n > g_size_limit) return g_size_limit;
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

int gfx_get_texture_size_limit() { return g_size_limit; }

void gfx_set_texture_size_limit()
{
    GLint max = 2048;
    if (g_gl.glGetIntegerv) g_gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    g_size_limit = max > TEXTURE_SIDE_MAX ? TEXTURE_SIDE_MAX : (max < 2048 ? 2048 : max);
}

Texture* gfx_texture_create(int width, int height, int mip_limit, uint32_t create_flags, int format)
{
    auto* t = new Texture;
    t->format = format;
    t->mip_limit = mip_limit;
    if (create_flags & TEXCREATE_MIPMAPS) t->flags |= TEX_MIPMAPS;
    if (create_flags & TEXCREATE_KEEP) t->flags |= TEX_KEEP;
    if (width > 0 && height > 0) {
        if (create_flags & TEXCREATE_TARGET) {
            t->width = width;
            t->height = height;
            t->mip_limit = 0;
            if (create_flags & TEXCREATE_DEPTH) t->flags |= TEX_DEPTH;
        } else {
            t->width = gfx_pow2_ceil(width);
            t->height = gfx_pow2_ceil(height);
            // Cleared: no stale heap bytes may ever reach the device or a script.
            t->cpu = static_cast<uint8_t*>(std::calloc(size_t(t->width) * size_t(t->height) * 4 + 16, 1));
            if (!t->cpu) {
                gfx_log_error("out of memory for a %d x %d texture", t->width, t->height);
                delete t;
                return nullptr;
            }
        }
    }
    link_texture(t);
    return t;
}

bool gfx_texture_upload_pixels(Texture* t, int w, int h, const uint32_t* pixels)
{
    if (!t || w <= 0 || h <= 0 || !pixels || !t->cpu) return false;
    if (t->format != TEXFMT_RGB565) {
        const int cw = w < t->width ? w : t->width;
        const int ch = h < t->height ? h : t->height;
        auto* dst = reinterpret_cast<uint32_t*>(t->cpu);
        const size_t pitch = size_t(t->width);
        for (int y = 0; y < ch; ++y) {
            std::memcpy(dst + size_t(y) * pitch, pixels + size_t(y) * size_t(w), size_t(cw) * 4);
            if (cw < t->width) dst[size_t(y) * pitch + size_t(cw)] = pixels[size_t(y) * size_t(w) + size_t(cw - 1)];
        }
        if (ch < t->height) {
            std::memcpy(dst + size_t(ch) * pitch, dst + size_t(ch - 1) * pitch, size_t(cw) * 4);
            if (cw < t->width) dst[size_t(ch) * pitch + size_t(cw)] = pixels[size_t(ch - 1) * size_t(w) + size_t(cw - 1)];
        }
    }
    if (t->device) {
        gfx_batch_forget_texture(t);
        g_gl.glActiveTexture(GL_TEXTURE0);
        g_gl.glBindTexture(GL_TEXTURE_2D, t->device->texture);
        g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, t->cpu);
        Texture* s0 = g_stages[0] ? g_stages[0] : g_white_texture;
        g_gl.glBindTexture(GL_TEXTURE_2D, s0 && s0->device ? s0->device->texture : 0);
    }
    return true;
}

Texture* gfx_texture_from_rgba(const uint32_t* pixels, int w, int h)
{
    Texture* t = gfx_texture_create(w, h, 0, 0, TEXFMT_RGBA8);
    if (t) gfx_texture_upload_pixels(t, w, h, pixels);
    return t;
}

void gfx_texture_ensure(Texture* t, bool resolve, int mip_mode)
{
    (void)resolve;  // no multisampled targets: nothing to resolve
    if (!t || t->device || !gfx_device_ready()) return;
    texture_upload(t, mip_mode);
}

void gfx_texture_release_device(Texture* t)
{
    if (!t || !t->device) return;
    t->flags &= ~TEX_HAS_DEVICE;
    if (g_gl.glDeleteTextures) {
        if (t->device->texture) g_gl.glDeleteTextures(1, &t->device->texture);
        if (t->device->depth) g_gl.glDeleteRenderbuffers(1, &t->device->depth);
    }
    delete t->device;
    t->device = nullptr;
}

void gfx_texture_release_gpu(Texture* t)
{
    if (!t) return;
    gfx_batch_forget_texture(t);
    gfx_texture_unset_targets(t);
    gfx_texture_release_device(t);
}

bool gfx_texture_free(Texture* t)
{
    if (!t) return true;
    gfx_batch_forget_texture(t);
    if (t != g_frame_texture && is_current_target(t)) {
        gfx_log_error("a texture that is a current render target cannot be freed");
        return false;
    }
    gfx_texture_unset_targets(t);
    for (int s = 0; s < 8; ++s)
        if (g_stages[s] == t) gfx_bind_texture(s, nullptr, true);
    gfx_texture_release_device(t);
    std::free(t->cpu);
    unlink_texture(t);
    delete t;
    return true;
}

void gfx_texture_release_all_gpu(bool force)
{
    for (Texture* t = g_textures; t; t = t->next)
        if (force || !(t->flags & TEX_KEEP)) gfx_texture_release_device(t);
}

// ---- Stages ----

bool gfx_stage_has_texture(int stage) { return stage >= 0 && stage < 8 && g_stages[stage] != nullptr; }

void gfx_bind_texture(int stage, Texture* t, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (g_stages[stage] == t && (!t || t->device)) return;
        if (t && g_target_level >= 1) {
            const TargetLevel& lv = g_targets[g_target_level];
            if (lv.depth == t || lv.colour[0] == t || lv.colour[1] == t || lv.colour[2] == t || lv.colour[3] == t) {
                gfx_log_error("a texture cannot be drawn with while it is a render target");
                return;
            }
        }
    }
    if (!gfx_device_ready()) return;
    if (!g_stages[stage] && t) g_pipeline.dirty |= PIPE_SAMPLER0 << stage;
    g_stages[stage] = t;
    GLuint name = 0;
    if (t) {
        gfx_texture_ensure(t, true, int(g_render_states.get_sampler_applied(stage, SS_MIP_MODE)));
        if (t->device) {
            name = t->device->texture;
        } else {
            g_stages[stage] = nullptr;
            t = nullptr;
        }
    }
    if (!t && g_white_texture) {
        gfx_texture_ensure(g_white_texture, true, -1);
        if (g_white_texture->device) name = g_white_texture->device->texture;
    }
    g_gl.glActiveTexture(GL_TEXTURE0 + GLenum(stage));
    g_gl.glBindTexture(GL_TEXTURE_2D, name);
    g_gl.glActiveTexture(GL_TEXTURE0);
    ++g_batch_stats.texture_binds;
}

void gfx_unbind_all_textures()
{
    // The white texture stands in for "no texture": make sure it exists before binding it.
    if (gfx_device_ready() && g_white_texture) gfx_texture_ensure(g_white_texture, true, -1);
    for (int s = 0; s < 8; ++s) {
        g_stages[s] = nullptr;
        if (!gfx_device_ready()) continue;
        GLuint name = g_white_texture && g_white_texture->device ? g_white_texture->device->texture : 0;
        g_gl.glActiveTexture(GL_TEXTURE0 + GLenum(s));
        g_gl.glBindTexture(GL_TEXTURE_2D, name);
    }
    if (gfx_device_ready()) g_gl.glActiveTexture(GL_TEXTURE0);
}

// ---- Targets ----

bool gfx_set_target(int index, Texture* t)
{
    gfx_batch_flush();
    if (index < 0 || index > 3) index = 0;
    g_targets[g_target_level].colour[index] = t;
    if (index == 0) g_targets[g_target_level].depth = t;
    gfx_apply_targets();
    return true;
}

bool gfx_target_push()
{
    if (g_target_level >= TARGET_LEVELS - 1) return false;
    g_targets[g_target_level + 1] = g_targets[g_target_level];
    ++g_target_level;
    return true;
}

bool gfx_target_pop()
{
    gfx_batch_flush();
    g_target_level = g_target_level > 0 ? g_target_level - 1 : 0;
    gfx_apply_targets();
    return true;
}

Texture* gfx_get_target(int index) { return index >= 0 && index < 4 ? g_targets[g_target_level].colour[index] : nullptr; }
int gfx_target_level() { return g_target_level; }

void gfx_apply_targets()
{
    if (!gfx_device_ready()) return;
    TargetLevel& lv = g_targets[g_target_level];
    GLuint colour[4] = {};
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        Texture* t = lv.colour[i];
        if (!t) continue;
        gfx_texture_ensure(t, false, -1);
        if (!t->device) continue;
        colour[i] = t->device->texture;
        if (first < 0) first = i;
        for (int s = 0; s < 8; ++s)
            if (g_stages[s] == t) gfx_bind_texture(s, nullptr, true);
    }
    GLuint depth = 0;
    if (lv.depth) {
        gfx_texture_ensure(lv.depth, false, -1);
        if (lv.depth->device) depth = lv.depth->device->depth;
    }
    if (first < 0 && !depth) {
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gfx_pipeline_set_window_target(true);
    } else {
        if (!g_target_fbo) g_gl.glGenFramebuffers(1, &g_target_fbo);
        g_gl.glBindFramebuffer(GL_FRAMEBUFFER, g_target_fbo);
        GLenum bufs[4];
        for (int i = 0; i < 4; ++i) {
            g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), GL_TEXTURE_2D, colour[i], 0);
            bufs[i] = colour[i] ? GL_COLOR_ATTACHMENT0 + GLenum(i) : GL_NONE;
        }
        g_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        g_gl.glDrawBuffers(4, bufs);
        gfx_pipeline_set_window_target(false);
    }
    gfx_reapply_viewport();
    GL_CHECK("render targets");
}

void gfx_texture_unset_targets(Texture* t)
{
    if (!t) return;
    for (int l = 0; l <= g_target_level; ++l) {
        for (Texture*& c : g_targets[l].colour)
            if (c == t) c = nullptr;
        if (g_targets[l].depth == t) g_targets[l].depth = nullptr;
    }
}

// ---- White and frame textures ----

void gfx_make_white_texture()
{
    if (g_white_texture) gfx_texture_free(g_white_texture);
    const int side = 16 < g_size_limit ? 16 : g_size_limit;
    g_white_texture = gfx_texture_create(side, side, 1, 0, TEXFMT_RGBA8);
    if (g_white_texture) std::memset(g_white_texture->cpu, 0xFF, size_t(side) * size_t(side) * 4);
}

void gfx_recreate_frame_texture()
{
    int w = 1, h = 1;
    gfx_window_size(w, h);
    Texture* old = g_frame_texture;
    g_frame_texture = gfx_texture_create(w > 0 ? w : 1, h > 0 ? h : 1, 0, TEXCREATE_TARGET | TEXCREATE_KEEP, TEXFMT_RGBA8);
    gfx_texture_ensure(g_frame_texture, true, -1);
    ++g_gfx_stats.frame_texture_builds;
    if (old) {
        // Target sets that drew into the old frame texture draw into the new one.
        bool targeted = false;
        for (int l = 0; l <= g_target_level; ++l) {
            for (Texture*& c : g_targets[l].colour)
                if (c == old) { c = g_frame_texture; targeted = true; }
            if (g_targets[l].depth == old) g_targets[l].depth = g_frame_texture;
        }
        gfx_batch_forget_texture(old);
        for (int s = 0; s < 8; ++s)
            if (g_stages[s] == old) gfx_bind_texture(s, nullptr, true);
        gfx_texture_release_device(old);
        unlink_texture(old);
        delete old;
        if (targeted) gfx_apply_targets();
    }
}

void gfx_make_frame_textures()
{
    gfx_make_white_texture();
    gfx_recreate_frame_texture();
}

void gfx_release_frame_textures()
{
    if (g_frame_texture) {
        gfx_texture_unset_targets(g_frame_texture);
        gfx_texture_free(g_frame_texture);
        g_frame_texture = nullptr;
    }
    if (g_white_texture) {
        gfx_texture_free(g_white_texture);
        g_white_texture = nullptr;
    }
}

void gfx_release_target_framebuffer()
{
    if (g_target_fbo && g_gl.glDeleteFramebuffers) g_gl.glDeleteFramebuffers(1, &g_target_fbo);
    g_target_fbo = 0;
    for (Texture*& s : g_stages) s = nullptr;
}
