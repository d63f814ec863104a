// gfx/frame_copy.cpp: the frame texture's deferred whole-texture copy.
#include "gfx/frame_copy.h"

#include "gfx/device.h"
#include "gfx/known_fill.h"
#include "gfx/texture.h"
#include "platform/gl_api.h"

namespace {

Texture* g_owed = nullptr;
GLuint g_fbo[2] = {};  // read (the copied texture) and draw (the frame texture)

void attach(GLenum binding, GLuint fbo, GLuint texture)
{
    g_gl.glBindFramebuffer(binding, fbo);
    g_gl.glFramebufferTexture2D(binding, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

}  // namespace

Texture* frame_copy_owed() { return g_owed; }

void frame_copy_defer(Texture* source) { g_owed = source; }

void frame_copy_drop() { g_owed = nullptr; }

void frame_copy_settle()
{
    Texture* source = g_owed;
    g_owed = nullptr;
    Texture* frame = g_frame_texture;
    if (!source || !frame || source == frame || !gfx_device_ready()) return;
    gfx_texture_ensure(frame, false, -1);
    if (!source->device || !frame->device) return;
    GLint read = 0, draw = 0, scissor = 0;
    g_gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    g_gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    g_gl.glGetIntegerv(GL_SCISSOR_TEST, &scissor);
    if (!g_fbo[0]) g_gl.glGenFramebuffers(2, g_fbo);
    attach(GL_READ_FRAMEBUFFER, g_fbo[0], source->device->texture);
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    attach(GL_DRAW_FRAMEBUFFER, g_fbo[1], frame->device->texture);
    const GLenum buf = GL_COLOR_ATTACHMENT0;
    g_gl.glDrawBuffers(1, &buf);
    // Blits obey the scissor test; this copy covers the whole texture whatever the game clips to.
    if (scissor) g_gl.glDisable(GL_SCISSOR_TEST);
    const int w = frame->device->width, h = frame->device->height;
    g_gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    known_fill_copied(source->device->texture, frame->device->texture);
    if (scissor) g_gl.glEnable(GL_SCISSOR_TEST);
    // Nothing stays attached: a texture deleted later must not linger in these framebuffers.
    g_gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, g_fbo[0]);
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    g_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    GL_CHECK("frame texture copy");
}

void frame_copy_touch(const Texture* t)
{
    if (g_owed && t && (t == g_owed || t == g_frame_texture)) frame_copy_settle();
}

void frame_copy_hand_over()
{
    Texture* source = g_owed;
    Texture* frame = g_frame_texture;
    if (!source || !frame) return;
    TextureDevice* s = source->device;
    TextureDevice* f = frame->device;
    if (!s || !f || s->width != f->width || s->height != f->height || s->levels != 1 || f->levels != 1 ||
        source->format != frame->format || ((s->flags | f->flags) & TEXDEV_MULTISAMPLED)) {
        frame_copy_settle();
        return;
    }
    g_owed = nullptr;
    const uint32_t name = s->texture;
    s->texture = f->texture;
    f->texture = name;
    // Stages and the target framebuffer still name the old objects: bind them again.
    for (int stage = 0; stage < 8; ++stage) {
        Texture* bound = gfx_stage_texture(stage);
        if (bound == source || bound == frame) gfx_bind_texture(stage, bound, true);
    }
    gfx_apply_targets();
}

void frame_copy_release()
{
    g_owed = nullptr;
    if (g_fbo[0] && g_gl.glDeleteFramebuffers) g_gl.glDeleteFramebuffers(2, g_fbo);
    g_fbo[0] = g_fbo[1] = 0;
}
