// gfx/frame_copy.cpp: the frame texture's deferred whole-texture copy.
#include "gfx/frame_copy.h"

#include "gfx/device.h"
#include "gfx/known_fill.h"
#include "gfx/texture.h"

namespace {

// Holds at most one pending copy into the frame texture and settles how it ends: by a real copy,
// by swapping device textures, or by being forgotten. A second defer simply replaces the first
// source, since the newer copy would overwrite the whole frame anyway.
Texture* g_owed = nullptr;

}  // namespace

Texture* frame_copy_owed() { return g_owed; }

void frame_copy_defer(Texture* source) { g_owed = source; }

void frame_copy_drop() { g_owed = nullptr; }

void frame_copy_settle()
{
    Texture* source = g_owed;
    // Cleared before the device calls, so a frame_copy_touch reached from them finds nothing owed
    // and cannot recurse.
    g_owed = nullptr;
    Texture* frame = g_frame_texture;
    if (!source || !frame || source == frame || !gfx_device_ready()) return;
    gfx_texture_ensure(frame, false, -1);
    if (!source->device || !frame->device) return;
    gfx_texture_copy_device(source->device, frame->device);
    known_fill_copied(source->device->texture, frame->device->texture);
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
    // Only the texture names trade places; the rest of each TextureDevice stays put, which is why
    // size, levels and format had to match.
    s->texture = f->texture;
    f->texture = name;
    // Stages and the target framebuffer still name the old objects: bind them again.
    for (int stage = 0; stage < 8; ++stage) {
        Texture* bound = gfx_stage_texture(stage);
        if (bound == source || bound == frame) gfx_bind_texture(stage, bound, true);
    }
    gfx_apply_targets();
}
