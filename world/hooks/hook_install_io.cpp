// world/hooks/hook_install_io.cpp: the hook tables of io/: the asynchronous dispatch (events, deferred
// script calls, the HTTP poll, quitting), buffer groups, buffers that read and write surfaces and
// release sounds, images inside streams, and the command line and network map the built-ins read.
#include "world/hooks/hook_install.h"

#include "audio/buffer_sounds.h"
#include "gfx/device.h"
#include "gfx/image.h"
#include "gfx/pixel_read.h"
#include "gfx/pixel_write.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/async_request.h"
#include "io/binary_stream.h"
#include "io/buffer_groups.h"
#include "io/buffer_hooks.h"
#include "io/ds_destroy_all.h"
#include "io/file_builtins.h"
#include "io/stream_compression.h"
#include "net/http_client.h"
#include "net/net_events.h"
#include "world/start/app_shell.h"
#include "world/frame/async_phase.h"
#include "world/start/command_line.h"
#include "world/events/event_phases.h"

namespace {

// Buffers and recordings reach a surface's pixels through its texture (whole surface, R, G, B, A
// bytes); without a device or a texture there is no surface to them.
Texture* buffer_surface_texture(int32_t id, int32_t* width = nullptr, int32_t* height = nullptr)
{
    const Surface* s = gfx_device_ready() ? surface_get(id) : nullptr;
    Texture* texture = s ? texture_get(s->slot) : nullptr;
    if (texture && width) *width = s->width;
    if (texture && height) *height = s->height;
    return texture;
}

void buffer_hooks_install()
{
    g_buffer_hooks.sounds_release = audio_buffer_sounds_release;
    g_buffer_hooks.surface_size = [](int32_t id, int32_t& width, int32_t& height) {
        return buffer_surface_texture(id, &width, &height) != nullptr;
    };
    g_buffer_hooks.surface_read = [](int32_t id) -> uint32_t* {
        int32_t w = 0, h = 0;
        Texture* texture = buffer_surface_texture(id, &w, &h);
        if (!texture) return nullptr;
        gfx_batch_flush();  // drawing still queued for the surface lands first
        return gfx_read_texture_region(texture, 0, 0, w, h);
    };
    g_buffer_hooks.surface_write = [](int32_t id, const uint32_t* pixels) {
        int32_t w = 0, h = 0;
        Texture* texture = buffer_surface_texture(id, &w, &h);
        if (!texture) return;
        gfx_batch_flush();
        gfx_write_texture_region(pixels, texture, 0, 0, w, h);
    };
}

}  // namespace

void hooks_install_io()
{
    g_async_hooks.event_fire = async_event_fire;
    g_async_hooks.script_call = async_script_call;
    g_async_hooks.http_poll = http_poll;
    g_async_hooks.stop_requested = quit_pending;
    g_buffer_group_post = async_buffer_group_post;
    buffer_hooks_install();
    // Images stored in streams: a new image reads itself (a BMP file) from the inflated block; a
    // block that did not inflate leaves it empty.
    g_stream_image_reader = [](BinaryStream* inflated) -> Image* {
        Image* image = image_new();
        if (inflated && inflated->data) image->load_bmp(inflated->data, size_t(inflated->size));
        return image;
    };
    g_command_line_tokens = &g_command_line_args;
    g_ds_network_event_map_id = &g_net_event_map;
}
