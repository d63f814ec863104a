// gfx/device.cpp: the graphics device over an OpenGL 3.3 core context: start-up, frames drawn into the frame
// texture and composed onto the window, clears, the viewport, and re-creation after context loss.
#include "gfx/device.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "gfx/device_steps.h"
#include "gfx/display_mode.h"
#include "gfx/frame_copy.h"
#include "gfx/known_fill.h"
#include "gfx/gfx_log.h"
#include "gfx/main_window.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/shader_program.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_buffer.h"
#include "platform/display.h"
#include "platform/gl_api.h"
#include "platform/gl_context.h"
#include "platform/message_box.h"
#include "platform/sdl_window.h"
#include "platform/window_events.h"
#include "runtime/clock.h"
#include "runtime/profiler_samples.h"

GraphicsDevice g_gfx;
DeviceOverlayHooks g_device_overlay;
GfxStats g_gfx_stats;
bool g_gfx_test_lose_context = false;
Texture* g_shape_texture = nullptr;

namespace {

GlContext g_context;
GLuint g_compose_fbo = 0;  // reads the frame texture for the copy to the window
constexpr uint32_t SWAP_CLEAR_COLOUR = 0xFF000000u;  // opaque black after every (re)creation
constexpr int PROFILE_RUNTIME = 6, PROFILE_BEGIN_FRAME = 25, PROFILE_PRESENT = 26;

void identity16(float m[16])
{
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Creates the objects that live in the context: frame textures, built-in programs, pipeline state.
void create_context_objects()
{
    gfx_make_frame_textures();
    if (!gfx_builtin_shaders()) gfx_report_error("the built-in shaders could not be created");
    g_pipeline.dirty = 0xFFFFFFFFu;
    shader_programs_recreate();
    vbuffer_restore_device_buffers();
}

// Releases every object that lives in the context; the CPU-side state stays.
void release_context_objects()
{
    g_batch.primitive = -1;
    g_batch.count = 0;
    g_batch.texture = nullptr;
    frame_copy_drop();  // a lost context keeps no texels to copy
    known_fill_forget_all();
    gfx_release_frame_textures();
    gfx_release_vertex_buffers();
    vbuffer_release_device_buffers();
    shader_programs_device_release();
    gfx_texture_release_all_gpu(true);
    gfx_release_target_framebuffer();
    gfx_pipeline_release();
    if (g_shape_texture) gfx_texture_release_device(g_shape_texture);
    if (g_compose_fbo && g_gl.glDeleteFramebuffers) g_gl.glDeleteFramebuffers(1, &g_compose_fbo);
    g_compose_fbo = 0;
}

}  // namespace

// ---- Results ----

void gfx_report_error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++g_gfx_stats.errors_reported;
    message_box_show(text);  // headless runs get the text on standard error
}

bool gfx_check_gl(const char* what, const char* file, int line)
{
#ifndef NDEBUG
    if (!g_gl.glGetError) return true;
    const GLenum e = g_gl.glGetError();
    if (e == GL_NO_ERROR) return true;
    while (g_gl.glGetError() != GL_NO_ERROR) {
    }
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    gfx_report_error("OpenGL error 0x%04x in %s (%s:%d)", e, what, base, line);
    return false;
#else
    (void)what; (void)file; (void)line;
    return true;
#endif
}

// ---- Start-up ----

bool gfx_create_device()
{
    std::string why;
    if (!g_gfx.window || !gl_context_create(g_context, *g_gfx.window, why)) {
        gfx_report_error("no OpenGL device: %s", why.empty() ? "there is no window" : why.c_str());
        return false;
    }
    g_gfx.context = g_context.handle;
    g_gfx.gl_major = g_context.major;
    g_gfx.gl_minor = g_context.minor;
    gfx_log_info("OpenGL %d.%d: %s", g_context.major, g_context.minor,
                 reinterpret_cast<const char*>(g_gl.glGetString(GL_RENDERER)));
    return true;
}

void gfx_create_swap_chain(PlatformWindow* window, int width, int height, uint32_t flags)
{
    g_gfx.window = window;
    g_gfx.init_flags = flags;
    g_gfx.swap_width = g_gfx.backbuffer_width = width;
    g_gfx.swap_height = g_gfx.backbuffer_height = height;
    int desktop_w = 0, desktop_h = 0, bits = 0;
    if (display_desktop_mode(desktop_w, desktop_h, bits)) {
        g_gfx.desktop_right = desktop_w;
        g_gfx.desktop_bottom = desktop_h;
    }
    if (window && window->sdl) {
        g_gfx.resizing = true;
        const bool was = sdl_window_is_fullscreen(*window);
        if (was != g_gfx.fullscreen_wish) sdl_window_set_fullscreen(*window, g_gfx.fullscreen_wish);
        g_gfx.fullscreen_actual = sdl_window_is_fullscreen(*window);
        if (g_gfx.fullscreen_wish && !g_gfx.fullscreen_actual) gfx_log_error("full screen is not available; staying in a window");
        g_gfx.resizing = false;
    }
    if (!g_context.handle) return;
    // The window's framebuffer follows the window: bind it, set the viewport, clear it.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gfx_pipeline_set_window_target(true);
    g_gl.glViewport(0, 0, width, height);
    g_gl.glDisable(GL_SCISSOR_TEST);
    g_gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.glClearColor(float(SWAP_CLEAR_COLOUR & 0xFF) / 255.0f, float((SWAP_CLEAR_COLOUR >> 8) & 0xFF) / 255.0f,
                      float((SWAP_CLEAR_COLOUR >> 16) & 0xFF) / 255.0f, float(SWAP_CLEAR_COLOUR >> 24) / 255.0f);
    g_gl.glClear(GL_COLOR_BUFFER_BIT);
    g_pipeline.dirty |= PIPE_BLEND | PIPE_RASTER;
    g_pending_client_width = g_pending_client_height = -1;
}

bool gfx_init(PlatformWindow* window, int width, int height, uint32_t flags)
{
    g_gfx.window = window;
    if (flags & GFX_FULLSCREEN) {
        g_remembered_windowed_width = width;
        g_remembered_windowed_height = height;
        g_gfx.fullscreen_wish = g_gfx.fullscreen_actual = true;
        int desktop_w = 0, desktop_h = 0, bits = 0;
        if (display_desktop_mode(desktop_w, desktop_h, bits)) {
            width = desktop_w;
            height = desktop_h;
        }
    } else {
        g_gfx.fullscreen_wish = g_gfx.fullscreen_actual = false;
        // The swap chain here is the window's own framebuffer, which always has the window's
        // drawable size: a drawing size smaller than the window does not shrink it.
        int ww = 0, wh = 0;
        if (window) sdl_window_get_drawable_size(*window, ww, wh);
        if (ww > 0 && wh > 0) {
            width = ww;
            height = wh;
        }
    }
    g_gfx.vsync_wish = (flags & GFX_VSYNC) != 0;
    if (!gfx_create_device()) return false;
    gfx_create_swap_chain(window, width, height, flags);
    gfx_set_texture_size_limit();
    gfx_probe_msaa();
    g_gfx.ready = true;
    create_context_objects();
    g_tex_interpolation_default = (flags & GFX_INTERPOLATE) != 0;
    g_gfx.keep_aspect = (flags & GFX_KEEP_ASPECT) != 0;
    gl_context_set_swap_interval(g_gfx.vsync_wish ? 1 : 0);
    return true;
}

bool gpu_init(PlatformWindow* window, int width, int height, uint32_t flags)
{
    // The drawing size: the requested size, no larger than the window.
    int ww = 0, wh = 0;
    if (window) sdl_window_get_drawable_size(*window, ww, wh);
    g_gfx.draw_width = ww > 0 && ww < width ? ww : width;
    g_gfx.draw_height = wh > 0 && wh < height ? wh : height;
    const int depth = display_get_depth();
    if (depth != 16 && depth != 32 && depth != -1) {
        gfx_report_error("the display uses %d bits per pixel; 16 or 32 are needed", depth);
        return false;
    }
    const bool r = gfx_init(window, g_gfx.draw_width, g_gfx.draw_height, flags);
    float id[16];
    identity16(id);
    gfx_set_matrix(MATRIX_WORLD, id);
    g_render_states.reset_defaults();
    gpu_restore_state();
    // With the viewport over the whole frame the first clear is a plain clear, not a drawn quad.
    if (g_gfx.ready) gfx_set_viewport_scissor(0, 0, g_gfx.backbuffer_width, g_gfx.backbuffer_height);
    gfx_clear(0, 1.0f, 0, 7);
    if (g_gfx.ready) {
        gfx_batch_flush();
        gfx_set_viewport_scissor(0, 0, g_gfx.backbuffer_width, g_gfx.backbuffer_height);
    }
    gpu_set_view_projection(0, 0, float(g_gfx.backbuffer_width), float(g_gfx.backbuffer_height), 0);
    if (g_device_overlay.init) g_device_overlay.init();
    if (!g_shape_texture && g_gfx.ready) {
        const uint32_t white = 0xFFFFFFFFu;
        g_shape_texture = gfx_texture_from_rgba(&white, 1, 1);
    }
    return r;
}

void gfx_set_vsync(bool on) { g_gfx.vsync_wish = on; }

void gfx_request_msaa(int samples)
{
    const bool supported = samples > 0 && samples <= 16 && (g_gfx.msaa_supported & uint32_t(samples)) != 0;
    g_gfx.msaa_requested = supported ? samples : 0;
}

void gfx_device_reset()
{
    ++g_gfx_stats.device_resets;
    gfx_log_error("the OpenGL context was lost; re-creating it");
    g_gfx.frame_open = false;
    release_context_objects();
    g_gfx.ready = false;
    gl_context_destroy(g_context);
    g_gfx.context = nullptr;
    if (!gfx_create_device()) return;
    gfx_create_swap_chain(g_gfx.window, g_gfx.swap_width, g_gfx.swap_height, g_gfx.init_flags);
    g_gfx.ready = true;
    create_context_objects();
    gl_context_set_swap_interval(g_gfx.vsync_wish ? 1 : 0);
    gfx_apply_targets();
}

void gfx_shutdown()
{
    if (g_context.handle) {
        release_context_objects();
        gl_context_destroy(g_context);
    }
    g_gfx = GraphicsDevice{};
    // The pipeline's values, matrices and lights go with the device: a later device (the next game
    // of the restart loop) starts from the ones a new process has.
    g_pipeline = PipelineState{};
}

void gpu_shutdown()
{
    if (g_shape_texture) {
        gfx_texture_free(g_shape_texture);
        g_shape_texture = nullptr;
    }
    gfx_shutdown();
    // Textures nobody freed keep no device objects now; their records go with the process.
}

// ---- Frame ----

void gfx_begin_frame()
{
    if (g_gfx.frame_open || !g_gfx.ready) return;
    gfx_unbind_all_textures();
    gfx_set_target(0, g_frame_texture);
    g_gfx.frame_open = true;
    if (g_device_overlay.markers_open) g_device_overlay.markers_open();
}

bool gpu_begin_frame()
{
    if (!g_gfx.ready) return false;
    profiler_sample_begin(PROFILE_RUNTIME, PROFILE_BEGIN_FRAME);
    gfx_begin_frame();
    profiler_sample_end();
    return true;
}

void gfx_end_frame()
{
    if (!g_gfx.frame_open) return;
    if (g_device_overlay.frame) g_device_overlay.frame();
    if (g_gfx.ready) {
        gfx_batch_flush();
        gfx_frame_stats_end();
    }
    g_gfx.frame_open = false;
}

bool gpu_present(bool show)
{
    if (!g_gfx.ready) return false;
    profiler_sample_begin(PROFILE_RUNTIME, PROFILE_PRESENT);
    gfx_end_frame();
    if (show) {
        const int64_t t0 = time_now_us();
        gfx_present_and_refresh();
        g_gfx.present_duration_us = time_now_us() - t0 - g_gfx.last_pacing_wait_us;
    } else {
        gfx_frame_pacing_wait();
        g_gfx.present_duration_us = 0;
    }
    profiler_sample_end();
    return true;
}

// A frame begun, ended and presented at once, for a window's first contents. Without a device
// there is no context to present, so nothing happens.
void gfx_flip_now()
{
    if (!g_gfx.ready) return;
    gfx_begin_frame();
    gfx_end_frame();
    gfx_present_and_refresh();
}

void gfx_present_and_refresh()
{
    window_show_first_frame();
    gfx_compose_backbuffer();
    gfx_swap_present();
    gfx_refresh_measure();
}

bool window_show_first_frame()
{
    if (!g_gfx.first_frame_pending) return false;
    if (g_gfx.window) sdl_window_show(*g_gfx.window, true);
    window_events_pump();
    g_gfx.first_frame_pending = false;
    return true;
}

void gfx_compose_backbuffer()
{
    if (!g_gfx.ready || !g_frame_texture) return;
    gfx_batch_flush();
    gfx_texture_ensure(g_frame_texture, true, -1);
    if (!g_frame_texture->device) return;
    const int fw = g_frame_texture->width, fh = g_frame_texture->height;
    const int sw = g_gfx.swap_width, sh = g_gfx.swap_height;
    // A texture the frame texture owes a whole copy of holds the same texels: the window is
    // composed from it, and the frame texture gets its copy only if something asks for it.
    const Texture* shown = g_frame_texture;
    if (const Texture* owed = frame_copy_owed()) {
        if (owed->device && owed->device->width == g_frame_texture->device->width &&
            owed->device->height == g_frame_texture->device->height)
            shown = owed;
        else
            frame_copy_settle();
    }
    // One framebuffer copy from the frame texture to the window, outside the drawing state.
    if (!g_compose_fbo) g_gl.glGenFramebuffers(1, &g_compose_fbo);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, g_compose_fbo);
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shown->device->texture, 0);
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    g_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_gl.glScissor(0, 0, sw, sh);  // copies obey the scissor test
    // Equal sizes copy texel for texel. A frame texture of another size (a resize still pending) is
    // stretched with the filter stage 0 would sample it with.
    GLenum filter = GL_NEAREST;
    if (fw != sw || fh != sh) {
        const bool magnify = sw * sh > fw * fh;
        const uint32_t f = magnify ? g_pipeline.values.mag_filter[0] : g_pipeline.values.min_filter[0];
        if (f == 1 || g_pipeline.values.mip_filter[0] == 2) filter = GL_LINEAR;
    }
    // Frame texture rows run top-down; the window counts rows from the bottom: the copy flips.
    g_gl.glBlitFramebuffer(0, 0, fw, fh, 0, sh, sw, 0, GL_COLOR_BUFFER_BIT, filter);
    // Device-level blending is on after every composition, whatever the game had set there.
    gfx_set_render_state(RS_ALPHA_BLEND, 1);
    g_gfx.viewport[0] = g_gfx.viewport[1] = 0;
    g_gfx.viewport[2] = g_gfx.backbuffer_width;
    g_gfx.viewport[3] = g_gfx.backbuffer_height;
    gfx_apply_targets();  // the current target set again, with the viewport and scissor
    GL_CHECK("frame copy");
}

bool gfx_copy_to_target(Texture* source)
{
    if (!g_gfx.ready || !source) return false;
    Texture* target = gfx_get_target(0);
    if (!target || target == source) return false;
    for (int i = 1; i < 4; ++i)
        if (gfx_get_target(i)) return false;
    gfx_texture_ensure(source, false, -1);
    gfx_texture_ensure(target, false, -1);
    const TextureDevice* from = source->device;
    const TextureDevice* to = target->device;
    if (!from || !to || ((from->flags | to->flags) & TEXDEV_MULTISAMPLED)) return false;
    if (source->format != target->format || from->width != to->width || from->height != to->height) return false;
    const int* v = g_gfx.viewport;
    if (v[0] != 0 || v[1] != 0 || v[2] != to->width || v[3] != to->height) return false;
    if (g_render_states.get(RS_COLOUR_WRITE) != 15 || g_pipeline.values.colour_write != 15) return false;
    gfx_batch_flush();
    if (target == g_frame_texture) {
        // The whole frame texture is replaced: the copy waits until something needs its texels.
        frame_copy_defer(source);
        return true;
    }
    frame_copy_touch(source);
    frame_copy_touch(target);
    known_fill_copied(from->texture, to->texture);
    gfx_apply_targets();  // the target's framebuffer bound for drawing, the scissor covering it
    if (!g_compose_fbo) g_gl.glGenFramebuffers(1, &g_compose_fbo);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, g_compose_fbo);
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->texture, 0);
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Same orientation on both sides: no flip, no scaling, so the driver can copy memory.
    g_gl.glBlitFramebuffer(0, 0, to->width, to->height, 0, 0, to->width, to->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gfx_apply_targets();
    GL_CHECK("texture copy");
    return true;
}

void gfx_swap_present()
{
    g_gfx.last_pacing_wait_us = 0;
    if (g_display_change_countdown == 1) return;
    const int64_t t0 = time_now_us();
    gfx_frame_pacing_wait();
    g_gfx.last_pacing_wait_us = time_now_us() - t0;
    if (g_gfx_test_lose_context) {
        g_gfx_test_lose_context = false;
        gfx_device_reset();
        return;
    }
    gl_context_swap(g_context);
    ++g_gfx_stats.presents;
}

// ---- Targets ----

void gfx_window_size(int& w, int& h)
{
    w = h = 0;
    if (g_gfx.window) sdl_window_get_drawable_size(*g_gfx.window, w, h);
}

void gfx_set_viewport_scissor(int x, int y, int w, int h)
{
    g_gfx.viewport[0] = x;
    g_gfx.viewport[1] = y;
    g_gfx.viewport[2] = w;
    g_gfx.viewport[3] = h;
    gfx_reapply_viewport();
}

void gfx_reapply_viewport()
{
    if (!g_gfx.ready) return;
    const int* v = g_gfx.viewport;
    // Textures are drawn top-down; only the window's own framebuffer counts rows from the bottom.
    const int gy = g_pipeline.target_is_window ? g_gfx.swap_height - v[1] - v[3] : v[1];
    const int w = v[2] > 0 ? v[2] : 0, h = v[3] > 0 ? v[3] : 0;
    g_gl.glViewport(v[0], gy, w, h);
    g_gl.glScissor(v[0], gy, w, h);
}

void gfx_clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    (void)stencil;  // the stencil is always cleared to 0, as the depth clear path does
    if (!g_gfx.ready || flags == 0) return;
    gfx_batch_flush();
    Texture* targets[4];
    int count = 0, tw = 0, th = 0;
    bool has_depth = false;
    for (int i = 0; i < 4; ++i) {
        Texture* t = gfx_get_target(i);
        if (!t) continue;
        gfx_texture_ensure(t, false, -1);
        if (!t->device) continue;
        if (count == 0) {
            tw = t->width;
            th = t->height;
        }
        targets[count++] = t;
    }
    Texture* dt = gfx_get_target(0) ? gfx_get_target(0) : nullptr;
    has_depth = dt && dt->device && dt->device->depth;
    // A depth buffer that nothing has drawn into since its last whole clear (a frame that draws in
    // 2D only) already holds what the clear would write, so that clear is left out.
    const bool depth_owed = has_depth && !dt->device->depth_cleared;
    if (count == 0) {
        tw = g_gfx.backbuffer_width;
        th = g_gfx.backbuffer_height;
    }
    const int* vp = g_gfx.viewport;
    const bool whole = vp[0] == 0 && vp[1] == 0 && vp[2] == tw && vp[3] == th;
    // 8-bit colour targets are filled as textures where the driver can: the same texels as the
    // clear, without the drawing pipeline (a software renderer fills whole rows instead of
    // tile by tile).
    bool direct = whole && (flags & CLEAR_COLOUR) && count > 0 && g_gl.glClearTexImage;
    for (int i = 0; i < count && direct; ++i)
        direct = targets[i]->format == TEXFMT_RGBA8 && !(targets[i]->device->flags & TEXDEV_MULTISAMPLED);
    if (frame_copy_owed()) {
        // A target wholly refilled needs no pending copy kept: the frame texture's is dropped, and
        // the copied texture hands its texels to the frame texture before they are replaced.
        for (int i = 0; i < count && frame_copy_owed(); ++i) {
            if (targets[i] == g_frame_texture) {
                if (direct) frame_copy_drop();
                else frame_copy_settle();
            } else if (targets[i] == frame_copy_owed()) {
                if (direct) frame_copy_hand_over();
                else frame_copy_settle();
            }
        }
    }
    if (whole) {
        gfx_pipeline_save();
        GLbitfield mask = 0;
        g_gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (flags & CLEAR_COLOUR) {
            g_gl.glClearColor(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                              float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & CLEAR_DEPTH) && depth_owed) {
            g_gl.glDepthMask(GL_TRUE);
            g_gl.glStencilMask(0xFF);
            g_gl.glClearDepth(1.0);
            g_gl.glClearStencil(0);
            mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        if (direct) {
            const uint8_t rgba[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                                     uint8_t(colour >> 24)};
            // A texture known to hold this colour everywhere already has the texels the fill would write.
            for (int i = 0; i < count; ++i) {
                const uint32_t name = targets[i]->device->texture;
                if (known_fill_matches(name, rgba)) continue;
                g_gl.glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
                known_fill_set(name, rgba);
            }
            mask &= ~GLbitfield(GL_COLOR_BUFFER_BIT);
        } else if (mask & GL_COLOR_BUFFER_BIT) {
            for (int i = 0; i < count; ++i) known_fill_forget(targets[i]);
        }
        if (mask) g_gl.glClear(mask);
        if (mask & GL_DEPTH_BUFFER_BIT) {
            dt->device->depth_cleared = true;
            ++g_gfx_stats.depth_clears;
        }
        gfx_pipeline_restore();
    } else {
        float saved[3][16];
        gfx_get_matrix(MATRIX_WORLD, saved[0]);
        gfx_get_matrix(MATRIX_VIEW, saved[1]);
        gfx_get_matrix(MATRIX_PROJECTION, saved[2]);
        float id[16];
        identity16(id);
        gfx_set_matrices(id, id, id);
        gfx_pipeline_save();
        gfx_set_render_state(RS_CULL_MODE, 0);
        gfx_set_render_state(RS_ALPHA_TEST, 0);
        gfx_set_render_state(RS_ALPHA_BLEND, 0);
        gfx_set_render_state(RS_COLOUR_WRITE, (flags & CLEAR_COLOUR) ? 15 : 0);
        gfx_set_render_state(RS_DEPTH_FUNC, 8);
        gfx_set_render_state(RS_DEPTH_WRITE, 1);
        const bool pushed = count > 1;
        if (pushed) gfx_target_push();
        const int passes = count > 0 ? count : 1;
        for (int i = 0; i < passes; ++i) {
            if (pushed) {
                for (int k = 3; k >= 1; --k) gfx_set_target(k, nullptr);
                gfx_set_target(0, targets[i]);
            }
            // The quad writes `depth` where it is drawn: a depth buffer holding its clear has 1
            // there already, so the quad is then drawn without touching it.
            const Texture* pass_depth = gfx_get_depth_target();
            const bool pass_has_depth = pass_depth && pass_depth->device && pass_depth->device->depth;
            const bool held = depth == 1.0f && pass_has_depth && pass_depth->device->depth_cleared;
            const bool depth_pass = (flags & CLEAR_DEPTH) && !held;
            gfx_set_render_state(RS_DEPTH_TEST, depth_pass ? 1 : 0);
            if (depth_pass && pass_has_depth) ++g_gfx_stats.depth_clears;
            auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_STRIP, nullptr, VERTEX_FORMAT_COLOUR, 4));
            v[0] = {-1, -1, depth, colour};
            v[1] = {-1, 1, depth, colour};
            v[2] = {1, -1, depth, colour};
            v[3] = {1, 1, depth, colour};
            gfx_batch_flush();
        }
        if (pushed) gfx_target_pop();
        gfx_set_matrices(saved[0], saved[1], saved[2]);
        gfx_pipeline_restore();
    }
    ++g_gfx_stats.clears;
}
