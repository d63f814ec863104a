// io/buffer_hooks.h: what buffers need of higher folders: sounds playing from a buffer's storage,
// surfaces, and vertex buffers. Empty entries answer "none" (no sounds, no surface, no vertex
// buffer); world/hooks/hook_install.cpp fills what exists.
#pragma once
#include <cstdint>

class Buffer;

/// What a vertex buffer shows to the buffer built-ins.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    int32_t vertex_count = 0;
    int32_t stride = 0;   ///< bytes per vertex (the format's stride); 0 when it has no format
    bool frozen = false;
    bool has_format = false;
};

struct BufferHooks {
    /// Stops and frees the sounds that play from the buffer's storage; called before the storage
    /// is freed or replaced (delete, resize, growth).
    void (*sounds_release)(Buffer* buffer) = nullptr;
    /// The surface's size; false when it does not exist.
    bool (*surface_size)(int32_t surface, int32_t& width, int32_t& height) = nullptr;
    /// A new malloc'd width x height block of R, G, B, A pixels of the surface, or null.
    uint32_t* (*surface_read)(int32_t surface) = nullptr;
    /// Writes width x height pixels into the surface's texture.
    void (*surface_write)(int32_t surface, const uint32_t* pixels) = nullptr;
    /// Fills `out` for a live vertex buffer; false when it does not exist.
    bool (*vbuffer_get)(int32_t index, BufferVertexSource& out) = nullptr;
};
extern BufferHooks g_buffer_hooks;
