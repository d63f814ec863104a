// gfx/texture.cpp: textures and their OpenGL objects, texture stages, render-target sets, white and frame
// textures.
//
// Render targets are drawn through one shared framebuffer object: applying a target set attaches its
// colour textures (or their multisampled renderbuffers) and the depth target's depth-stencil renderbuffer
// to it. When no colour and no depth target is set, the window's own framebuffer is the target. A
// multisampled target is resolved into its texture (glBlitFramebuffer) before it is sampled or read.
//
// Device objects are made on first use from the CPU copy, a "RAW " blob or a PNG blob, with the mip chain
// built on the CPU; they can be dropped at any time and are made again from the same data.
#include "gfx/texture.h"

#include <cstdlib>
#include <cstring>

#include "data/room.h"  // data_file_contains
#include "gfx/builtin_images.h"
#include "gfx/device.h"
#include "gfx/frame_copy.h"
#include "gfx/known_fill.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/pixel_memory.h"
#include "gfx/png_codec.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "platform/gl_api.h"

Texture* g_textures = nullptr;
Texture* g_frame_texture = nullptr;
Texture* g_white_texture = nullptr;
int g_texture_scale = 1;

namespace {

// S3TC formats (an extension every current desktop driver, Mesa's software one too, provides).
constexpr GLenum GL_COMPRESSED_RGBA_S3TC_DXT1 = 0x83F1, GL_COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2,
                 GL_COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;

struct TargetLevel {
    Texture* colour[4] = {};
    Texture* depth = nullptr;
};
TargetLevel g_targets[TARGET_LEVELS];
int g_target_level = 0;
GLuint g_target_fbo = 0;
// What is attached to g_target_fbo, so an unchanged target set is not attached again (which makes
// the driver check the framebuffer once more). Forgotten whenever a texture or renderbuffer is
// deleted or respecified (its name may come back for another object) and with the framebuffer.
struct TargetAttachments {
    bool known = false;
    GLuint colour[4] = {};
    bool renderbuffer[4] = {};
    GLuint depth = 0;
};
TargetAttachments g_attached;
GLuint g_resolve_fbo[2] = {0, 0};  // read and draw framebuffers of resolves and read-backs
Texture* g_stages[8] = {};
int g_size_limit = 2048;

/// How a texture format is stored on the device.
struct DeviceFormat {
    GLenum internal = 0, format = 0, type = 0;
    int bytes = 0;         ///< per pixel of an upload; 0 for compressed formats
    int block_bytes = 0;   ///< per 4 x 4 block of a compressed format
};

DeviceFormat device_format(int format)
{
    switch (format) {
    case TEXFMT_BC1: case TEXFMT_BC1_ALT: return {GL_COMPRESSED_RGBA_S3TC_DXT1, 0, 0, 0, 8};
    case TEXFMT_BC2: case TEXFMT_BC2_ALT: return {GL_COMPRESSED_RGBA_S3TC_DXT3, 0, 0, 0, 16};
    case TEXFMT_BC3: return {GL_COMPRESSED_RGBA_S3TC_DXT5, 0, 0, 0, 16};
    case TEXFMT_RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0};
    case TEXFMT_R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0};
    case TEXFMT_R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4, 0};
    case TEXFMT_RGB565: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0};
    case TEXFMT_RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0};
    case TEXFMT_RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0};
    default: return {};
    }
}

size_t compressed_size(const DeviceFormat& f, int w, int h)
{
    return size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(f.block_bytes);
}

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

bool raw_blob(const uint8_t* b, size_t n) { return b && n >= 16 && std::memcmp(b, "RAW ", 4) == 0; }
bool png_blob(const uint8_t* b, size_t n) { return b && n >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G'; }

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Binds stage 0's own texture again after a helper used unit 0.
void rebind_stage0()
{
    g_gl.glActiveTexture(GL_TEXTURE0);
    Texture* s0 = g_stages[0] ? g_stages[0] : g_white_texture;
    g_gl.glBindTexture(GL_TEXTURE_2D, s0 && s0->device ? s0->device->texture : 0);
}

// The next mip level from `src` (w x h RGBA8): 2 x 2 averages, or pairs along the longer side when the
// other side is 1.
void mip_halve(const uint8_t* src, int w, int h, uint8_t* dst, int nw, int nh)
{
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            uint8_t* out = dst + (size_t(y) * size_t(nw) + size_t(x)) * 4;
            if (w > 1 && h > 1) {
                const uint8_t* a = src + (size_t(2 * y) * size_t(w) + size_t(2 * x)) * 4;
                const uint8_t* c = a + size_t(w) * 4;
                for (int k = 0; k < 4; ++k) out[k] = uint8_t((a[k] + a[4 + k] + c[k] + c[4 + k]) >> 2);
            } else {
                const uint8_t* a = w > 1 ? src + size_t(2 * x) * 4 : src + size_t(2 * y) * 4;
                for (int k = 0; k < 4; ++k) out[k] = uint8_t((a[k] + a[4 + k]) >> 1);
            }
        }
}

int mip_level_count(int w, int h, int mip_limit)
{
    int side = w > h ? w : h, levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    if (mip_limit > 0 && levels > mip_limit + 1) levels = mip_limit + 1;
    return levels;
}

// Creates the OpenGL objects of `t` from its source or CPU copy (or empty, for render targets).
void texture_upload(Texture* t, int mip_mode)
{
    frame_copy_touch(t);
    known_fill_forget(t);
    g_attached.known = false;  // the texture may be respecified while attached
    const bool target = t->cpu == nullptr && t->source == nullptr;
    const uint8_t* data = nullptr;
    size_t data_bytes = 0;
    int w = t->width, h = t->height;
    bool decoded_png = false;
    if (t->source && raw_blob(t->source, t->source_length)) {
        data = t->source + 16;
        data_bytes = t->source_length - 16;
    } else if (t->source && png_blob(t->source, t->source_length)) {
        int dw = 0, dh = 0;
        const uint32_t* px = png_decode_rgba(t->source, t->source_length, &dw, &dh, !(t->flags & TEX_NO_SCALE));
        if (!px) {
            gfx_log_error("a PNG texture could not be decoded");
            png_decoder_free();
            return;
        }
        data = reinterpret_cast<const uint8_t*>(px);
        data_bytes = size_t(dw) * size_t(dh) * 4;
        w = dw;
        h = dh;
        decoded_png = true;
    } else if (t->cpu) {
        data = t->cpu;
        data_bytes = size_t(t->width) * size_t(t->height) * 4;
    }
    auto done_with_png = [&] {
        if (decoded_png) png_decoder_free();
    };
    const int limit = g_size_limit < TEXTURE_SIDE_MAX ? g_size_limit : TEXTURE_SIDE_MAX;
    if (w > limit || h > limit) {
        gfx_report_error("A texture of %d x %d pixels is larger than the largest this device allows (%d x %d).", w, h,
                         limit, limit);
        done_with_png();
        return;
    }
    if (w <= 0 || h <= 0) {
        done_with_png();
        return;
    }
    const DeviceFormat f = device_format(t->format);
    if (!f.internal) {
        gfx_report_error("texture format %d has no device format", t->format);
        return;
    }
    const size_t needed = f.block_bytes ? compressed_size(f, w, h) : size_t(w) * size_t(h) * size_t(f.bytes);
    if (data && data_bytes < needed) {
        if (t->source) {
            gfx_log_error("texture data of %zu bytes is too short for %d x %d pixels", data_bytes, w, h);
            done_with_png();
            return;
        }
        data = nullptr;  // a CPU copy too small for this format: the texture starts cleared
    }
    auto* d = new TextureDevice;
    d->render_target = target;
    d->width = w;
    d->height = h;
    if (f.bytes == 4 && !target && t->format == TEXFMT_RGBA8) d->flags |= TEXDEV_CAN_MIP;
    const bool mips = (d->flags & TEXDEV_CAN_MIP) && (mip_mode == 1 || (mip_mode == 2 && (t->flags & TEX_MIPMAPS)));
    d->levels = mips ? mip_level_count(w, h, t->mip_limit) : 1;
    g_gl.glGenTextures(1, &d->texture);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, d->texture);
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (f.block_bytes) {
        uint8_t* zeros = data ? nullptr : static_cast<uint8_t*>(std::calloc(needed, 1));
        g_gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, GLsizei(needed), data ? data : zeros);
        std::free(zeros);
    } else {
        // A new render target starts transparent black, never with whatever memory the driver had there.
        // Storage first, then the pixels: drivers fill storage made with data in two passes (Mesa's
        // software rasterizer clears it before copying).
        uint8_t* zeros = data ? nullptr : static_cast<uint8_t*>(std::calloc(needed, 1));
        // A single-sampled 8-bit render target is stored in the channel order that window
        // framebuffers commonly have (blue first): the frame's copy to the window, and copies
        // between targets, then stay plain memory copies on drivers that would otherwise convert
        // every pixel through a shader. The channels and their precision are those of RGBA8, so
        // drawing, blending, sampling and every read give the same values. The multisampled
        // storage that resolves into the texture keeps the sized format the resolve needs.
        if (target && t->format == TEXFMT_RGBA8 && g_gfx.msaa_requested <= 1)
            g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        else
            g_gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), w, h, 0, f.format, f.type, nullptr);
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.format, f.type, data ? data : zeros);
        std::free(zeros);
    }
    if (d->levels > 1) {
        // Each level from the one above, on the CPU, until both sides are 1 or the count is reached.
        const uint8_t* prev = data;
        uint8_t* owned_prev = nullptr;
        uint8_t* zeros = nullptr;
        if (!prev) prev = zeros = static_cast<uint8_t*>(std::calloc(needed, 1));
        int pw = w, ph = h;
        for (int level = 1; level < d->levels && (pw > 1 || ph > 1); ++level) {
            const int nw = pw > 1 ? pw / 2 : 1, nh = ph > 1 ? ph / 2 : 1;
            auto* next = static_cast<uint8_t*>(std::malloc(size_t(nw) * size_t(nh) * 4));
            if (!next) break;
            mip_halve(prev, pw, ph, next, nw, nh);
            g_gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next);
            std::free(owned_prev);
            owned_prev = next;
            prev = next;
            pw = nw;
            ph = nh;
        }
        std::free(owned_prev);
        std::free(zeros);
        d->flags |= TEXDEV_MIPS_MADE;
    }
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    g_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, d->levels - 1);
    if (target && g_gfx.msaa_requested > 1) {
        d->samples = g_gfx.msaa_requested;
        g_gl.glGenRenderbuffers(1, &d->multisampled);
        g_gl.glBindRenderbuffer(GL_RENDERBUFFER, d->multisampled);
        g_gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, d->samples, f.internal, w, h);
        d->flags |= TEXDEV_MULTISAMPLED;
    }
    if ((t->flags & TEX_DEPTH) == TEX_DEPTH && target) {
        g_gl.glGenRenderbuffers(1, &d->depth);
        g_gl.glBindRenderbuffer(GL_RENDERBUFFER, d->depth);
        if (d->samples > 1) g_gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, d->samples, GL_DEPTH24_STENCIL8, w, h);
        else g_gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    }
    g_gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    t->device = d;
    rebind_stage0();
    t->flags |= TEX_HAS_DEVICE;
    texture_debug_log_upload(t);
    done_with_png();
    gfx_check_gl("texture creation", __FILE__, __LINE__);
}

// True when the device objects do not match what `mip_mode` asks for.
bool mips_mismatch(const Texture* t, int mip_mode)
{
    const TextureDevice* d = t->device;
    const bool has = d->levels > 1;
    switch (mip_mode) {
    case 0: return has;
    case 1: return (d->flags & TEXDEV_CAN_MIP) && !has;
    case 2: return (d->flags & TEXDEV_CAN_MIP) && ((t->flags & TEX_MIPMAPS) ? !has : has);
    default: return false;
    }
}

GLuint framebuffer(int i)
{
    if (!g_resolve_fbo[i]) g_gl.glGenFramebuffers(1, &g_resolve_fbo[i]);
    return g_resolve_fbo[i];
}

void restore_target_framebuffer()
{
    const TargetLevel& lv = g_targets[g_target_level];
    bool any = lv.depth != nullptr;
    for (Texture* c : lv.colour) any = any || c;
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, any && g_target_fbo ? g_target_fbo : 0);
}

// Copies the whole of what the read-back read framebuffer has attached onto device texture `to`
// (w x h), texel for texel, through the read-back draw framebuffer; then takes both attachments
// off (attaching nothing detaches a renderbuffer as well) and binds the target framebuffer again.
void blit_read_onto(GLuint to, int w, int h)
{
    g_gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer(1));
    g_gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
    g_gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum buf = GL_COLOR_ATTACHMENT0;
    g_gl.glDrawBuffers(1, &buf);
    // The scissor test applies to blits; the colour mask does not.
    g_gl.glDisable(GL_SCISSOR_TEST);
    g_gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_gl.glEnable(GL_SCISSOR_TEST);
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    g_gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    restore_target_framebuffer();
}

}  // namespace

int gfx_format_bytes_per_pixel(int format)
{
    const DeviceFormat f = device_format(format);
    return f.bytes ? f.bytes : 1;
}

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
    g_size_limit = max > TEXTURE_SIDE_MAX ? TEXTURE_SIDE_MAX : max < 1 ? 1 : max;
}

void gfx_probe_msaa()
{
    GLint max = 0;
    if (g_gl.glGetIntegerv) g_gl.glGetIntegerv(GL_MAX_SAMPLES, &max);
    g_gfx.msaa_supported = 0;
    for (int n = 2; n <= 16; n *= 2)
        if (n <= max) g_gfx.msaa_supported |= uint32_t(n);
}

namespace {

// `clear` false leaves the CPU copy uninitialised: the caller writes every byte of it at once.
Texture* texture_create(int width, int height, int mip_limit, uint32_t create_flags, int format, bool clear)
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
            const size_t bytes = size_t(t->width) * size_t(t->height) * 4 + 16;
            t->cpu = static_cast<uint8_t*>(pixel_memory_alloc(bytes, clear));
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

}  // namespace

Texture* gfx_texture_create(int width, int height, int mip_limit, uint32_t create_flags, int format)
{
    return texture_create(width, height, mip_limit, create_flags, format, true);
}

bool gfx_texture_upload_pixels(Texture* t, int w, int h, const uint32_t* pixels)
{
    if (!t || w <= 0 || h <= 0 || !pixels || !t->cpu) return false;
    frame_copy_touch(t);
    known_fill_forget(t);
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
        // The whole CPU copy goes again, mip levels included: simplest is to make the objects anew.
        gfx_batch_forget_texture(t);
        if (t->device->levels > 1 || device_format(t->format).block_bytes || t->format != TEXFMT_RGBA8) {
            gfx_texture_upload(t, t->device->levels > 1 ? 1 : -1);
        } else {
            g_gl.glActiveTexture(GL_TEXTURE0);
            g_gl.glBindTexture(GL_TEXTURE_2D, t->device->texture);
            g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, t->cpu);
            rebind_stage0();
        }
    }
    return true;
}

Texture* gfx_texture_from_rgba(const uint32_t* pixels, int w, int h, TextureInfo* info)
{
    if (!pixels || w <= 0 || h <= 0) return gfx_texture_create(w, h, 0, 0, TEXFMT_RGBA8);
    // The pixels and their padding fill the CPU copy: only what lies beyond the padding column and row
    // is cleared, instead of clearing it all first.
    Texture* t = texture_create(w, h, 0, 0, TEXFMT_RGBA8, false);
    if (!t) return nullptr;
    const int cw = w < t->width ? w : t->width, ch = h < t->height ? h : t->height;
    const int used_w = cw < t->width ? cw + 1 : cw, used_h = ch < t->height ? ch + 1 : ch;
    const size_t pitch = size_t(t->width) * 4;
    for (int y = 0; y < used_h; ++y)
        std::memset(t->cpu + size_t(y) * pitch + size_t(used_w) * 4, 0, pitch - size_t(used_w) * 4);
    std::memset(t->cpu + size_t(used_h) * pitch, 0, size_t(t->height - used_h) * pitch + 16);
    gfx_texture_upload_pixels(t, w, h, pixels);
    if (info && t) *info = {t->width, t->height, 32, TEXFMT_RGBA8};
    return t;
}

bool gfx_png_blob_size(const uint8_t* blob, size_t length, int* width, int* height)
{
    if (png_read_size(blob, length, width, height)) return true;
    gfx_log_error("the size of a PNG texture could not be read");
    return false;
}

bool png_blob_header(Texture* t)
{
    if (!t || !png_blob(t->source, t->source_length)) return false;
    int w = 1, h = 1;
    const bool ok = gfx_png_blob_size(t->source, t->source_length, &w, &h);
    t->width = ok ? w : 1;
    t->height = ok ? h : 1;
    t->format = TEXFMT_RGBA8;
    return ok;
}

bool png_blob_to_texture(Texture* t)
{
    if (!t || !png_blob(t->source, t->source_length)) return false;
    gfx_texture_upload(t, -1);
    return t->device != nullptr;
}

Texture* gfx_texture_from_blob(const uint8_t* blob, size_t length, TextureInfo* info, int format_hint, bool scalable)
{
    (void)format_hint;  // the blob says what it holds
    Texture* t = nullptr;
    if (raw_blob(blob, length)) {
        const uint32_t w = read_u32(blob + 4), h = read_u32(blob + 8), kind = read_u32(blob + 12);
        const int format = kind == 1 ? TEXFMT_RGB565 : TEXFMT_RGBA8;
        const uint64_t needed = uint64_t(w) * uint64_t(h) * uint64_t(format == TEXFMT_RGB565 ? 2 : 4);
        // A blob shorter than its sizes say is refused like an unknown one.
        if (w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || needed > length - 16) return nullptr;
        t = new Texture;
        t->format = format;
        t->width = int(w);
        t->height = int(h);
        if (info) *info = {t->width, t->height, format == TEXFMT_RGB565 ? 16 : 32, format};
    } else if (png_blob(blob, length)) {
        t = new Texture;
        t->source = blob;
        t->source_length = length;
        png_blob_header(t);
        if (!scalable) t->flags |= TEX_NO_SCALE;
        if (info) *info = {t->width, t->height, 32, TEXFMT_RGBA8};
    } else {
        return nullptr;
    }
    t->source = blob;
    t->source_length = length;
    link_texture(t);
    return t;
}

int gfx_texture_flush_region(Texture* t, int x, int y, int w, int h)
{
    if (!t || !t->cpu) return 0;
    if (!t->device) return 1;
    frame_copy_touch(t);
    known_fill_forget(t);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x >= t->width || y >= t->height || int64_t(x) + w < 0 || int64_t(y) + h < 0) return 1;
    const int right = int64_t(x) + w < t->width ? x + w : t->width;
    const int bottom = int64_t(y) + h < t->height ? y + h : t->height;
    if (right <= x || bottom <= y || t->format != TEXFMT_RGBA8) return 1;
    gfx_batch_forget_texture(t);
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, t->device->texture);
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, t->width);
    g_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, right - x, bottom - y, GL_RGBA, GL_UNSIGNED_BYTE,
                         t->cpu + (size_t(y) * size_t(t->width) + size_t(x)) * 4);
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    rebind_stage0();
    return 1;
}

void gfx_texture_ensure(Texture* t, bool resolve, int mip_mode)
{
    if (!t || !gfx_device_ready()) return;
    bool kept = false;
    if (!t->device) {
        texture_upload(t, mip_mode);
    } else if (mips_mismatch(t, mip_mode)) {
        gfx_texture_upload(t, mip_mode);
    } else {
        kept = true;
    }
    if (resolve && kept) gfx_texture_resolve(t);
}

void gfx_texture_prepare(Texture* t) { gfx_texture_ensure(t, true, int(g_render_states.get_sampler(0, SS_MIP_MODE))); }

void gfx_texture_upload(Texture* t, int mip_mode)
{
    if (!t || !gfx_device_ready()) return;
    gfx_texture_release_device(t);
    texture_upload(t, mip_mode);
}

void gfx_texture_resolve(Texture* t)
{
    if (!t || !t->device || !(t->device->flags & TEXDEV_RESOLVE_PENDING) || !(t->device->flags & TEXDEV_MULTISAMPLED)) return;
    // No flush here: binds made while the batch draws come through this path.
    TextureDevice* d = t->device;
    known_fill_forget(d->texture);
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer(0));
    g_gl.glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d->multisampled);
    blit_read_onto(d->texture, d->width, d->height);
    d->flags &= ~TEXDEV_RESOLVE_PENDING;
    GL_CHECK("multisample resolve");
}

void gfx_texture_copy_device(const TextureDevice* from, const TextureDevice* to)
{
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer(0));
    g_gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->texture, 0);
    blit_read_onto(to->texture, to->width, to->height);
    GL_CHECK("texture copy");
}

void gfx_texture_release_device(Texture* t)
{
    if (!t || !t->device) return;
    // The copied texture goes: its texels reach the frame texture first. A frame texture that goes
    // needs no copy.
    if (t == g_frame_texture) frame_copy_drop();
    else frame_copy_touch(t);
    known_fill_forget(t);  // the name may be given to another texture
    g_attached.known = false;
    texture_debug_log_release(t);
    t->flags &= ~TEX_HAS_DEVICE;
    if (g_gl.glDeleteTextures) {
        if (t->device->texture) g_gl.glDeleteTextures(1, &t->device->texture);
        if (t->device->multisampled) g_gl.glDeleteRenderbuffers(1, &t->device->multisampled);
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
    // A blob in the loaded data file or the built-in table belongs to them; any other is the texture's.
    if (t->source && !data_file_contains(t->source) && !builtin_image_contains(t->source))
        std::free(const_cast<uint8_t*>(t->source));
    pixel_memory_free(t->cpu);
    unlink_texture(t);
    delete t;
    return true;
}

void gfx_texture_release_all_gpu(bool force)
{
    // Unforced, only what can be made again goes: a render target has no CPU copy or source to be
    // made from, so releasing it would lose what was drawn into it (and a bound one would leave the
    // drawing in progress without its target).
    for (Texture* t = g_textures; t; t = t->next) {
        const bool remade = !(t->device && t->device->render_target);
        if (force || (!(t->flags & TEX_KEEP) && remade)) gfx_texture_release_device(t);
    }
}

// ---- Stages ----

bool gfx_stage_has_texture(int stage) { return stage >= 0 && stage < 8 && g_stages[stage] != nullptr; }
Texture* gfx_stage_texture(int stage) { return stage >= 0 && stage < 8 ? g_stages[stage] : nullptr; }

void gfx_bind_texture(int stage, Texture* t, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        // The texture already bound stays, unless it waits for a resolve or its mip chain no longer
        // matches the stage's mip-map mode (a game switched mip-maps on or off since it was bound).
        if (g_stages[stage] == t &&
            (!t || (t->device && !(t->device->flags & TEXDEV_RESOLVE_PENDING) &&
                    !mips_mismatch(t, int(g_render_states.get_sampler_applied(stage, SS_MIP_MODE))))))
            return;
        if (t && g_target_level >= 1) {
            const TargetLevel& lv = g_targets[g_target_level];
            if (lv.depth == t || lv.colour[0] == t || lv.colour[1] == t || lv.colour[2] == t || lv.colour[3] == t) {
                gfx_log_error("a texture cannot be drawn with while it is a render target");
                return;
            }
        }
    }
    if (!gfx_device_ready()) return;
    auto has_chain = [](const Texture* x) { return x && x->device && x->device->levels > 1; };
    const bool had_chain = has_chain(g_stages[stage]);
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
    // The sampler's minification filter depends on whether the texture has a mip chain.
    if (has_chain(g_stages[stage]) != had_chain) g_pipeline.dirty |= PIPE_SAMPLER0 << stage;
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
// Inspection for tests: the depth target and the target stack's level.
Texture* gfx_get_depth_target() { return g_targets[g_target_level].depth; }
int gfx_target_level() { return g_target_level; }

void gfx_depth_target_drawn()
{
    Texture* t = g_targets[g_target_level].depth;
    if (t && t->device) t->device->depth_cleared = false;
}

void gfx_apply_targets()
{
    if (!gfx_device_ready()) return;
    TargetLevel& lv = g_targets[g_target_level];
    GLuint colour[4] = {};
    bool renderbuffer[4] = {};
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        Texture* t = lv.colour[i];
        if (!t) continue;
        gfx_texture_ensure(t, false, -1);
        if (!t->device) continue;
        if (t->device->flags & TEXDEV_MULTISAMPLED) {
            colour[i] = t->device->multisampled;
            renderbuffer[i] = true;
            t->device->flags |= TEXDEV_RESOLVE_PENDING;
        } else {
            colour[i] = t->device->texture;
        }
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
        bool same = g_attached.known && depth == g_attached.depth;
        for (int i = 0; i < 4 && same; ++i)
            same = colour[i] == g_attached.colour[i] && renderbuffer[i] == g_attached.renderbuffer[i];
        GLenum bufs[4] = {};
        for (int i = 0; i < 4 && !same; ++i) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(i);
            if (renderbuffer[i]) {
                g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
                g_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, colour[i]);
            } else {
                g_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
                g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, colour[i], 0);
            }
            bufs[i] = colour[i] ? attachment : GL_NONE;
        }
        if (!same) {
            g_gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
            g_gl.glDrawBuffers(4, bufs);
            g_attached.known = true;
            g_attached.depth = depth;
            for (int i = 0; i < 4; ++i) {
                g_attached.colour[i] = colour[i];
                g_attached.renderbuffer[i] = renderbuffer[i];
            }
        }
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
    frame_copy_drop();  // the new frame texture starts cleared, as a rebuilt one always has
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

GLuint gfx_read_framebuffer() { return framebuffer(0); }

void gfx_release_target_framebuffer()
{
    if (g_gl.glDeleteFramebuffers) {
        if (g_target_fbo) g_gl.glDeleteFramebuffers(1, &g_target_fbo);
        for (GLuint& f : g_resolve_fbo)
            if (f) g_gl.glDeleteFramebuffers(1, &f);
    }
    g_target_fbo = 0;
    g_attached.known = false;
    g_resolve_fbo[0] = g_resolve_fbo[1] = 0;
    for (Texture*& s : g_stages) s = nullptr;
}
